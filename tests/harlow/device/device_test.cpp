/*
 * Builds packets in memory, feeds them to a Device through receive() and checks what comes out:
 * fields passed to dispatch handlers, a pending command completed, and parser counts. make_packet
 * supplies the input bytes, while handler_for and record collect dispatched fields in a vector of
 * Seen that the test owns. Handlers and commands are attached to the device as raw pointers to
 * locals, so they have to live until the last receive() call. Other tests pin the byte offsets of
 * Device members and the ordering of the descriptor set behind isSupported.
 */
#include "harlow/device/device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

struct Field {
    uint8_t descriptor;
    std::vector<uint8_t> payload;
};

// Assembles a packet in a stack buffer and returns a copy of its used length, since the buffer
// ends with the function. A field that doesn't fit fails the calling test through EXPECT_GE.
std::vector<uint8_t> make_packet(uint8_t set, std::initializer_list<Field> fields) {
    uint8_t buffer[ZEB_PACKET_MAX_LENGTH];
    zeb_packet_view packet;
    packet_create(packet, buffer, sizeof(buffer), set);
    for (const Field& f : fields) {
        uint8_t* payload = nullptr;
        EXPECT_GE(packet_alloc_field(packet, f.descriptor, f.payload.size(), &payload), 0);
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!f.payload.empty()) std::memcpy(payload, f.payload.data(), f.payload.size());
    }
    // Has to follow the last field: the checksum it adds is what the parser test later damages.
    packet_finalize(packet);
    return {buffer, buffer + packet_total_length(packet)};
}

// One callback as record saw it. The payload is an owned copy, so it can be compared after
// receive() has returned.
struct Seen {
    uint8_t set, field;
    std::vector<uint8_t> payload;
    uint64_t reference_timestamp;
};

// The user pointer must be the std::vector<Seen> that handler_for stored; the cast has no way to
// check it.
void record(void* user, const zeb_field_view* field, uint64_t reference_timestamp) {
    static_cast<std::vector<Seen>*>(user)->push_back(
        {field->descriptor_set, field->field_descriptor,
         std::vector<uint8_t>(field->payload, field->payload + field->payload_length),
         reference_timestamp});
}

// Returns an enabled, unlinked handler for one set and field. The caller sets next to chain it and
// clears enabled to switch it off.
zeb_dispatch_handler handler_for(uint8_t set, uint8_t field, std::vector<Seen>* seen) {
    return zeb_dispatch_handler{nullptr, record, seen, 3, set, field, 1, {}};
}

// Offsets are measured on a live object by subtracting addresses. Adding, removing or reordering a
// member ahead of these fails here before it breaks a plug-in that reads by offset.
TEST(DeviceLayout, MembersSitAtTheirByteOffsetsInALiveObject) {
    zeb::Device device;
    const auto* base = reinterpret_cast<const uint8_t*>(&device);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&device.pending_slot) - base, 320);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&device.queued_command_count) - base, 336);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&device.dispatch_handlers) - base, 344);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&device.send_callback) - base, 352);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&device.update_callback) - base, 368);
    // Inserted in descending order, so finding 0x01 first below shows that the array is kept
    // sorted.
    device.setSupported(0x0C, 0x0F);
    device.setSupported(0x01, 0x02);
    // What a plug-in reads by offset: the head pointer at 576, the count at 584.
    const auto* head = *reinterpret_cast<const zeb::DescriptorPair* const*>(base + 576);
    const size_t count = *reinterpret_cast<const size_t*>(base + 584);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(head[0].descriptor_set, 0x01);
    EXPECT_EQ(head[1].descriptor_set, 0x0C);
}

// Keys are multiples of 7 split into high and low byte: 999 * 7 = 6993 = 0x1B51 becomes set 0x1B,
// field 0x51. Going downwards, every new pair belongs at the front, so the existing entries have
// to move each time.
TEST(DescriptorPairSet, KeepsPairsOrderedAndUniqueThroughGrowth) {
    zeb::DescriptorPairSet set;
    // Descending inserts, with repeats, past several capacity steps.
    for (int key = 999; key >= 0; --key) {
        EXPECT_TRUE(set.insert(static_cast<uint8_t>(key * 7 >> 8), static_cast<uint8_t>(key * 7)));
        EXPECT_FALSE(set.insert(static_cast<uint8_t>(key * 7 >> 8), static_cast<uint8_t>(key * 7)));
    }
    ASSERT_EQ(set.count, 1000u);
    // With 1000 distinct keys in order, index i holds i * 7; index 37, for example, holds 259 =
    // 0x0103, which is set 1, field 3.
    for (size_t i = 0; i < set.count; ++i)
        EXPECT_EQ(
            zeb::descriptor_pair_key(set.head[i].descriptor_set, set.head[i].field_descriptor),
            i * 7);
    // Pair (0, 7) is the second entry, so erasing it has to close a gap and inserting it again has
    // to reopen one.
    EXPECT_TRUE(set.erase(0, 7));
    EXPECT_FALSE(set.contains(0, 7));
    EXPECT_EQ(set.count, 999u);
    EXPECT_TRUE(set.insert(0, 7));
    EXPECT_EQ(set.count, 1000u);
}

TEST(IsSupported, EmptySetSupportsNothing) {
    zeb::Device device;
    for (int set : {0x00, 0x0C, 0xFF})
        for (int field : {0x00, 0x0F, 0xFF})
            EXPECT_FALSE(
                device.isSupported(static_cast<uint8_t>(set), static_cast<uint8_t>(field)));
}

// Only 0x0C/0x0F is present, yet field 0x00 matches its set. The neighbours 0x0B and 0x0D check
// that the lookup doesn't accept a pair from an adjacent set.
TEST(IsSupported, FieldZeroAsksForAnyCommandOfTheSet) {
    zeb::Device device;
    device.setSupported(0x0C, 0x0F);
    EXPECT_TRUE(device.isSupported(0x0C, 0x0F));
    EXPECT_TRUE(device.isSupported(0x0C, 0x00));
    EXPECT_FALSE(device.isSupported(0x0C, 0x0E));
    EXPECT_FALSE(device.isSupported(0x0D, 0x00));
    EXPECT_FALSE(device.isSupported(0x0B, 0x00));
}

TEST(Dispatch, DataFieldsReachMatchingEnabledHandlersWithOneTimestampPerPacket) {
    zeb::Device device;
    std::vector<Seen> seen, disabled_seen, other_seen;
    zeb_dispatch_handler a = handler_for(0x80, 0xD3, &seen);
    zeb_dispatch_handler b = handler_for(0x80, 0x07, &seen);
    zeb_dispatch_handler off = handler_for(0x80, 0x07, &disabled_seen);
    off.enabled = 0;
    zeb_dispatch_handler other = handler_for(0x82, 0xD3, &other_seen);
    // The disabled handler sits between two enabled ones, so b is reached only if the walk
    // continues past it.
    a.next = &off;
    off.next = &b;
    b.next = &other;
    device.dispatch_handlers = &a;

    // Field 0x08 has no handler. The first packet therefore yields two records and the second one,
    // which makes the three expected below.
    const auto first = make_packet(0x80, {{0xD3, {1, 2, 3}}, {0x08, {9}}, {0x07, {4, 5}}});
    const auto second = make_packet(0x80, {{0xD3, {6}}});
    device.receive(first.data(), first.size());
    device.receive(second.data(), second.size());

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].field, 0xD3);
    EXPECT_EQ(seen[0].payload, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(seen[1].field, 0x07);
    EXPECT_EQ(seen[1].payload, (std::vector<uint8_t>{4, 5}));
    EXPECT_EQ(seen[0].reference_timestamp, seen[1].reference_timestamp);
    // Strictly greater, so two packets received back to back must still get different timestamps.
    EXPECT_GT(seen[2].reference_timestamp, seen[1].reference_timestamp);
    EXPECT_TRUE(disabled_seen.empty());
    EXPECT_TRUE(other_seen.empty());
}

TEST(Parser, FindsPacketsAcrossSplitsGarbageAndBadChecksums) {
    zeb::Device device;
    std::vector<Seen> seen;
    zeb_dispatch_handler h = handler_for(0x80, 0xD3, &seen);
    device.dispatch_handlers = &h;
    const auto good = make_packet(0x80, {{0xD3, {7, 7}}});
    auto bad = good;
    // XOR with a nonzero value always changes the last byte, so the stored checksum no longer
    // matches the contents.
    bad.back() ^= 0x55;
    const uint8_t garbage[] = {0x00, 0x75, 0x13};
    std::vector<uint8_t> stream;
    stream.reserve(64);
    stream.insert(stream.end(), std::begin(garbage), std::end(garbage));
    stream.insert(stream.end(), bad.begin(), bad.end());
    stream.insert(stream.end(), good.begin(), good.end());
    // A stray 0x75 directly before a good packet must not cost the parser that packet.
    stream.push_back(0x75);
    stream.insert(stream.end(), good.begin(), good.end());
    // One byte at a time: every packet boundary falls inside a call.
    for (uint8_t byte : stream) device.receive(&byte, 1);
    EXPECT_EQ(seen.size(), 2u);
    const zeb::ParserCounts counts = device.parser_counts();
    // The damaged packet counts as a checksum error and not as a packet.
    EXPECT_EQ(counts.packets, 2u);
    EXPECT_EQ(counts.checksum_errors, 1u);
}

TEST(Completion, ReplyFinishesThePendingCommandAndCopiesAtMostItsCapacity) {
    struct Case {
        const char* name;
        uint8_t reply_set, echoed_field, code;
        uint8_t capacity;
        int status;
        uint8_t length;
        bool slot_cleared;
    };
    const Case cases[] = {
        {"acknowledged", 0x0C, 0x0E, 0, 8, 0, 3, true},
        {"device code", 0x0C, 0x0E, 3, 8, 3, 3, true},
        {"capacity cuts the copy", 0x0C, 0x0E, 0, 2, 0, 2, true},
        {"reply of another command", 0x0C, 0x0F, 0, 8, -2, 8, false},
        {"reply in another set", 0x0D, 0x0E, 0, 8, -2, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zeb::Device device;
        uint8_t response[8] = {};
        // Status starts at -2, and response_length starts as the buffer's capacity. A reply that
        // doesn't match leaves both alone, which is why those cases expect -2 and 8. A match
        // replaces the length with the bytes copied: 3 for the full payload, or 2 when the
        // capacity is 2.
        pending_command command{0, response, 0, 0x0C, 0x0E, 0x8E, c.capacity, -2};
        device.pending_slot = &command;
        // The 0xF1 field echoes the command's field descriptor and gives the result code; the 0x8E
        // field carries the response bytes.
        const auto reply = make_packet(
            c.reply_set, {{0xF1, {c.echoed_field, c.code}}, {0x8E, {0x80, 0x03, 0xE8}}});
        device.receive(reply.data(), reply.size());
        EXPECT_EQ(command.status, c.status);
        EXPECT_EQ(command.response_length, c.length);
        EXPECT_EQ(device.pending_slot == nullptr, c.slot_cleared);
        if (c.status == 0) {
            EXPECT_EQ(response[0], 0x80);
        }
    }
}

TEST(Completion, ReplyWithNoCommandInTheSlotWritesNothing) {
    zeb::Device device;
    const auto reply = make_packet(0x0C, {{0xF1, {0x0E, 0}}});
    device.receive(reply.data(), reply.size());
    EXPECT_EQ(device.parser_counts().unmatched_replies, 1u);
    EXPECT_EQ(device.pending_slot, nullptr);
}

// Both calls pass the same arguments, so the disconnected flag alone accounts for the different
// result.
TEST(WaitUpdate, FailsOnceTheDeviceIsDisconnected) {
    zeb::Device device;
    EXPECT_TRUE(zeb::Device::wait_update(&device, 0, true));
    device.set_disconnected(true);
    EXPECT_FALSE(zeb::Device::wait_update(&device, 0, true));
}

}  // namespace
