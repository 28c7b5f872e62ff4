#pragma once

// Builds ZEB recordings for tests: packets back to back, each made from field structs with the
// protocol library, optionally with garbage bytes between them, a spoilt checksum or a cut-off
// tail. A recording file has no header, so the bytes are the file.
//
//   RecordingBuilder rec;
//   rec.packet(zeb::data_sensor::DESCRIPTOR_SET, shared_gps_timestamp(2174, 480000.0), accel)
//      .garbage({0x75, 0x00, 0x13})
//      .packet(0x91, gnss_time, llh)
//      .corrupt_last_checksum()
//      .truncate_tail(3);
//   rec.write_file(path);

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "zeb/add_field.h"
#include "zeb/data_shared.h"
#include "zeb/packet.h"

namespace zeb::test_support {

// A field given as raw bytes: any descriptor, any payload (also one shorter or longer than the
// struct the descriptor names, or a field the reader does not know).
struct RawField {
    uint8_t descriptor = 0;
    std::vector<uint8_t> payload;
};

// A field struct written under another descriptor than its own.
template <class T>
struct WithDescriptor {
    const T& value;
    uint8_t descriptor;
};

template <class T>
WithDescriptor<T> with_descriptor(const T& value, uint8_t descriptor) {
    return {value, descriptor};
}

// A shared GPS time stamp with both validity bits (0x3) set.
zeb::data_shared::GpsTimestamp shared_gps_timestamp(uint16_t week_number, double tow_s);

class RecordingBuilder {
  public:
    // Appends one finalized packet of `descriptor_set` holding `fields` in the given order.
    // Throws std::length_error when the fields do not fit into one packet: a fixture that cannot
    // be built as written is a mistake in the test.
    template <class... Fields>
    RecordingBuilder& packet(uint8_t descriptor_set, const Fields&... fields) {
        zeb_packet_view view = start_packet(descriptor_set);
        (append(view, fields), ...);
        return finish_packet(view);
    }

    // Appends bytes as they are, e.g. garbage between packets or a stray sync byte.
    RecordingBuilder& garbage(const std::vector<uint8_t>& bytes);
    // Appends `count` bytes of a fixed pseudo-random sequence that holds no sync pair 0x75 0x65.
    RecordingBuilder& garbage(size_t count);
    // Spoils the checksum of the packet appended last (both bytes change).
    RecordingBuilder& corrupt_last_checksum();
    // Cuts `count` bytes off the end of the recording (all of it when `count` is larger).
    RecordingBuilder& truncate_tail(size_t count);

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // Packets appended so far, the corrupted and cut ones included.
    size_t packet_count() const { return packet_offsets_.size(); }
    // Offset of each appended packet's first sync byte.
    const std::vector<size_t>& packet_offsets() const { return packet_offsets_; }

    // Writes the bytes to `path` (truncating it); false when the file cannot be written.
    bool write_file(const std::filesystem::path& path) const;

  private:
    zeb_packet_view start_packet(uint8_t descriptor_set);
    RecordingBuilder& finish_packet(zeb_packet_view& view);
    [[noreturn]] static void does_not_fit(uint8_t descriptor);

    template <class T>
    static void append(zeb_packet_view& view, const T& value) {
        if (!zeb::add_field(view, value)) does_not_fit(T::FIELD_DESCRIPTOR);
    }
    template <class T>
    static void append(zeb_packet_view& view, const WithDescriptor<T>& field) {
        if (!zeb::add_field(view, field.value, field.descriptor)) does_not_fit(field.descriptor);
    }
    static void append(zeb_packet_view& view, const RawField& field);

    uint8_t packet_buffer_[ZEB_PACKET_MAX_LENGTH] = {};
    std::vector<uint8_t> bytes_;
    std::vector<size_t> packet_offsets_;
};

}  // namespace zeb::test_support
