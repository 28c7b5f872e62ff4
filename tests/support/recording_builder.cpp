/*
 * Builds a recording in memory as one growing byte vector. A packet is put together in the fixed
 * packet_buffer_, finalized, and only then copied to the end of bytes_, with its start noted in
 * packet_offsets_. Garbage goes straight onto the end, while spoiling a checksum or cutting the
 * tail changes bytes already there. The order of calls matters: corrupt_last_checksum needs the
 * last packet whole, so it comes before truncate_tail.
 */
#include "support/recording_builder.h"

#include <algorithm>
#include <cstddef>
#include <fstream>

namespace zeb::test_support {

zeb::data_shared::GpsTimestamp shared_gps_timestamp(uint16_t week_number, double tow_s) {
    zeb::data_shared::GpsTimestamp stamp;
    stamp.tow = tow_s;
    stamp.week_number = week_number;
    stamp.valid_flags = zeb::data_shared::GpsTimestamp::ValidFlags::time_valid;
    return stamp;
}

RecordingBuilder& RecordingBuilder::garbage(const std::vector<uint8_t>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

RecordingBuilder& RecordingBuilder::garbage(size_t count) {
    // A small linear congruential sequence; 0x75 is replaced so that no sync pair can appear
    // and the garbage never looks like the start of a packet.
    uint32_t state = 0x2545F491u + static_cast<uint32_t>(bytes_.size());
    // The state starts from the current length, so the same calls give the same bytes on each run.
    // The top byte is used because the low bits of such a generator repeat after short periods.
    for (size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        uint8_t byte = static_cast<uint8_t>(state >> 24);
        if (byte == ZEB_SYNC_1) byte = 0x00;
        bytes_.push_back(byte);
    }
    return *this;
}

RecordingBuilder& RecordingBuilder::corrupt_last_checksum() {
    if (packet_offsets_.empty()) throw std::logic_error("no packet to corrupt");
    const size_t start = packet_offsets_.back();
    // Byte 3 of a packet holds its payload length: a payload of 28 makes a packet of 34 bytes with
    // header and checksum. Garbage appended after the packet doesn't matter, as the start comes
    // from packet_offsets_.
    const size_t end = start + ZEB_HEADER_LENGTH + bytes_[start + 3] + ZEB_CHECKSUM_LENGTH;
    if (end > bytes_.size()) throw std::logic_error("last packet was cut off");
    // XOR with a nonzero value always changes a byte, but a second call on the same packet would
    // restore the checksum.
    bytes_[end - 2] ^= 0xA5;
    bytes_[end - 1] ^= 0x5A;
    return *this;
}

// packet_offsets_ is left alone, so after a deep cut an offset may lie beyond the end of the
// bytes.
RecordingBuilder& RecordingBuilder::truncate_tail(size_t count) {
    // Erased rather than resized down: GCC 12 at -O1 takes the shrinking resize for a growth of
    // nearly 2^64 bytes and refuses to build.
    bytes_.erase(bytes_.end() - static_cast<std::ptrdiff_t>(std::min(count, bytes_.size())), bytes_.end());
    return *this;
}

bool RecordingBuilder::write_file(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes_.data()),
              static_cast<std::streamsize>(bytes_.size()));
    // Closing flushes the buffer, so a write that fails only then still shows in the returned
    // state.
    out.close();
    return static_cast<bool>(out);
}

zeb_packet_view RecordingBuilder::start_packet(uint8_t descriptor_set) {
    return make_packet_view(packet_buffer_, sizeof(packet_buffer_), descriptor_set);
}

RecordingBuilder& RecordingBuilder::finish_packet(zeb_packet_view& view) {
    packet_finalize(view);
    // The offset is taken before the insert, while the size is still the position of the packet's
    // first byte.
    packet_offsets_.push_back(bytes_.size());
    const uint8_t* begin = packet_buffer(view);
    bytes_.insert(bytes_.end(), begin, begin + packet_total_length(view));
    return *this;
}

void RecordingBuilder::does_not_fit(uint8_t descriptor) {
    // One digit for each half of the byte: 0x91 gives '9' and '1'.
    const char* digits = "0123456789ABCDEF";
    const std::string hex = {digits[descriptor >> 4], digits[descriptor & 0xF]};
    throw std::length_error("field 0x" + hex + " does not fit into the packet");
}

void RecordingBuilder::append(zeb_packet_view& view, const RawField& field) {
    uint8_t* payload = nullptr;
    // does_not_fit throws, so the copy below runs only with room reserved. The unfinished packet
    // never reaches bytes_, and the builder can be used again.
    if (packet_alloc_field(view, field.descriptor, field.payload.size(), &payload) < 0) {
        does_not_fit(field.descriptor);
    }
    std::copy(field.payload.begin(), field.payload.end(), payload);
}

}  // namespace zeb::test_support
