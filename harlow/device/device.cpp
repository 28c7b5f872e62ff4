/*
 * Turns a raw byte stream into packets and sorts them by descriptor set: data packets go field by
 * field to the registered handlers, others are tried as the reply to the command in the slot.
 * After either path the news count rises and waiters wake. This happens with the link mutex still
 * held by receive, so the lock order is link mutex, then news mutex; code holding the news mutex
 * must not ask for the link mutex.
 */
#include "harlow/device/device.h"

#include <algorithm>
#include <cstring>

#include "zeb/field_view.h"

namespace zeb {
namespace {

constexpr uint8_t REPLY_FIELD = 0xF1;  // payload: command field descriptor, reply code

bool is_data_set(uint8_t set) { return set >= 0x80 && set <= 0xEF; }

}  // namespace

Device::Device() = default;

Device::~Device() {
    // A command still waiting on a dying device is finished, never left pointing here.
    std::lock_guard lock(host.link_mutex);
    // This status counts as finished in command_status_finished, so a caller polling the command
    // stops waiting.
    if (pending_slot != nullptr) {
        pending_slot->status = ZEB_COMMAND_NOT_IN_SLOT;
        pending_slot = nullptr;
    }
}

bool Device::isSupported(uint8_t descriptor_set, uint8_t field_descriptor) const {
    std::lock_guard lock(host.link_mutex);
    if (supported_descriptors.count == 0) return false;
    if (field_descriptor != 0)
        return supported_descriptors.contains(descriptor_set, field_descriptor);
    // Field 0 stands for the whole set: for set 12 the search starts at key 3072, and if the first
    // hit is (13, 1), key 3329, set 12 has no pair.
    const DescriptorPair* first = supported_descriptors.lower_bound(descriptor_set, 0);
    return first != nullptr && first->descriptor_set == descriptor_set;
}

void Device::setSupported(uint8_t descriptor_set, uint8_t field_descriptor, bool supported) {
    std::lock_guard lock(host.link_mutex);
    if (supported)
        supported_descriptors.insert(descriptor_set, field_descriptor);
    else
        supported_descriptors.erase(descriptor_set, field_descriptor);
}

void Device::clearSupported() {
    std::lock_guard lock(host.link_mutex);
    supported_descriptors.clear();
}

void Device::receive(const uint8_t* bytes, size_t length) {
    std::lock_guard lock(host.link_mutex);
    while (length > 0) {
        // Parsing leaves less than one packet behind and the buffer holds two of the greatest
        // length, so each pass finds room and the loop advances.
        const size_t room = sizeof(receive_buffer) - receive_length;
        const size_t take = std::min(room, length);
        std::memcpy(receive_buffer + receive_length, bytes, take);
        receive_length += take;
        bytes += take;
        length -= take;

        size_t at = 0;
        while (receive_length - at >= ZEB_HEADER_LENGTH) {
            const uint8_t* p = receive_buffer + at;
            if (p[0] != ZEB_SYNC_1 || p[1] != ZEB_SYNC_2) {
                ++at;
                ++counts.bytes_skipped;
                continue;
            }
            // Byte 3 gives the payload length without header and checksum. A candidate that is
            // still incomplete stays buffered until more bytes come.
            const size_t total = size_t{p[3]} + ZEB_HEADER_LENGTH + ZEB_CHECKSUM_LENGTH;
            if (receive_length - at < total) break;
            const uint16_t sum = zeb_checksum(p, total - ZEB_CHECKSUM_LENGTH);
            // The checksum covers everything before its own two bytes and is stored high byte
            // first: 0x12AB must end the packet as 0x12, 0xAB.
            if (p[total - 2] != (sum >> 8) || p[total - 1] != (sum & 0xFF)) {
                // Not a packet after all: look for the next start one byte further on.
                ++counts.checksum_errors;
                ++at;
                ++counts.bytes_skipped;
                continue;
            }
            take_packet(p, total);
            at += total;
        }
        std::memmove(receive_buffer, receive_buffer + at, receive_length - at);
        receive_length -= at;
    }
}

void Device::receive_packet(const zeb_packet_view& packet) {
    receive(packet_buffer(packet), packet_total_length(packet));
}

void Device::take_packet(const uint8_t* bytes, size_t length) {
    uint8_t copy[ZEB_PACKET_MAX_LENGTH];
    std::memcpy(copy, bytes, length);
    zeb_packet_view packet;
    packet_from_buffer(packet, copy, length);
    ++counts.packets;
    if (is_data_set(packet_descriptor_set(packet)))
        dispatch_data_fields(packet);
    else
        finish_pending_command(packet);
    {
        // Counted only after the handlers have run or the command is finished, so a woken waiter
        // finds that work done.
        std::lock_guard lock(host.news_mutex);
        ++host.news_count;
    }
    host.news.notify_all();
}

uint64_t Device::next_reference_timestamp() {
    // Receive time in nanoseconds, strictly increasing so that no two packets share one.
    const auto now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
    // If the last stamp was 1000 and the clock still reads 1000, this gives 1001. No lock is taken
    // here, so the caller must hold the link mutex.
    host.last_reference_timestamp = std::max(now, host.last_reference_timestamp + 1);
    return host.last_reference_timestamp;
}

void Device::dispatch_data_fields(const zeb_packet_view& packet) {
    const uint64_t reference_timestamp = next_reference_timestamp();
    std::lock_guard lock(host.link_mutex);
    for (zeb_field_view field = field_first(packet); field_is_valid(field);) {
        ++counts.data_fields;
        for (zeb_dispatch_handler* h = dispatch_handlers; h != nullptr;) {
            // A handler may unlink itself: its successor is read before it runs.
            zeb_dispatch_handler* next = h->next;
            if (h->enabled != 0 && h->kind == ZEB_DISPATCH_HANDLER_KIND_FIELD &&
                h->descriptor_set == field.descriptor_set &&
                h->field_descriptor == field.field_descriptor && h->callback != nullptr) {
                ++counts.handler_calls;
                // The field is a local of this loop, so the pointer is good only during the call.
                h->callback(h->user, &field, reference_timestamp);
            }
            h = next;
        }
        if (!field_next(field)) break;
    }
}

void Device::finish_pending_command(const zeb_packet_view& packet) {
    std::lock_guard lock(host.link_mutex);
    pending_command* command = pending_slot;
    const uint8_t set = packet_descriptor_set(packet);
    zeb_field_view reply;
    bool found = false;
    for (zeb_field_view field = field_first(packet); field_is_valid(field);) {
        // A reply repeats the command's field in payload byte 0 and carries the code in byte 1,
        // hence the minimum of 2. The set must match too, so a late reply to a different command
        // leaves the slot alone.
        if (field.field_descriptor == REPLY_FIELD && field.payload_length >= 2 &&
            command != nullptr && set == command->descriptor_set &&
            field.payload[0] == command->field_descriptor) {
            reply = field;
            found = true;
            break;
        }
        if (!field_next(field)) break;
    }
    if (!found) {
        ++counts.unmatched_replies;
        return;
    }
    uint8_t copied = 0;
    if (command->response_descriptor != 0 && command->response_buffer != nullptr) {
        for (zeb_field_view field = field_first(packet); field_is_valid(field);) {
            if (field.field_descriptor == command->response_descriptor) {
                // response_length comes in as the buffer's capacity: with room for 4 and a payload
                // of 10, 4 bytes are copied. Without a matching field it ends as 0.
                copied = std::min(field.payload_length, command->response_length);
                std::memcpy(command->response_buffer, field.payload, copied);
                break;
            }
            if (!field_next(field)) break;
        }
    }
    command->response_length = copied;
    command->status = reply.payload[1];
    pending_slot = nullptr;
    ++counts.replies;
}

uint64_t Device::wait_for_news(uint64_t seen, std::chrono::nanoseconds timeout) {
    std::unique_lock lock(host.news_mutex);
    // The condition is checked before sleeping, so a packet taken after the caller read `seen` but
    // before this call ends the wait at once.
    host.news.wait_for(lock, timeout,
                       [&] { return host.news_count > seen || host.disconnected.load(); });
    return host.news_count;
}

uint64_t Device::packets_taken() const {
    std::lock_guard lock(host.news_mutex);
    return host.news_count;
}

void Device::set_disconnected(bool value) {
    {
        std::lock_guard lock(host.news_mutex);
        // Stored under the mutex so that a waiter cannot check the flag, miss the notification and
        // then sleep until its timeout.
        host.disconnected.store(value);
    }
    host.news.notify_all();
}

ParserCounts Device::parser_counts() const {
    std::lock_guard lock(host.link_mutex);
    return counts;
}

bool Device::wait_update(Interface* device, uint64_t, bool wait) {
    auto* self = static_cast<Device*>(device);
    if (self->is_disconnected()) return false;
    // The count is read just before waiting, so only packets taken after that end the wait early;
    // the timeout argument is ignored.
    if (wait) self->wait_for_news(self->packets_taken(), std::chrono::milliseconds(1));
    return !self->is_disconnected();
}

}  // namespace zeb
