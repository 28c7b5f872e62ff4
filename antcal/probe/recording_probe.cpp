#include "antcal/probe/recording_probe.h"

#include <algorithm>

#include "antcal/probe/descriptor_tests.h"
#include "zeb/field_view.h"

namespace {

constexpr uint8_t kBaseCommandSet = 0x01;
constexpr uint8_t kBinaryConfigHeaderField = 0x7A;

struct File {
    std::FILE* handle;
    ~File() {
        if (handle != nullptr) std::fclose(handle);
    }
};

}  // namespace

bool summarize_first_packet(const zeb_packet_view& packet, FirstPacketSummary& summary) {
    if (!packet_is_valid(packet)) return false;
    const zeb_field_view field = field_first(packet);
    if (!field_is_valid(field)) return false;
    summary.descriptor_set = packet_descriptor_set(packet);
    summary.field_descriptor = field_descriptor(field);
    return true;
}

bool first_packet_is_sane(const uint8_t* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return false;
    // The view never writes; it only needs a mutable pointer by its type.
    zeb_packet_view packet;
    packet_from_buffer(packet, const_cast<uint8_t*>(buffer), std::min(size, ZEB_PACKET_MAX_LENGTH));
    FirstPacketSummary first;
    if (!summarize_first_packet(packet, first)) return false;
    if (is_non_data_descriptor_set(first.descriptor_set))
        return is_command_field_descriptor(first.field_descriptor);
    if (is_data_descriptor_set(first.descriptor_set))
        return is_valid_field_descriptor(first.field_descriptor);
    return false;
}

// Every payload length (0 to 255) makes a legal packet of at most 261 bytes, so a packet is
// always read whole and the next read starts behind it.
bool is_config_header_packet(std::FILE* file, uint16_t* length) {
    if (length != nullptr) *length = 0;
    uint8_t bytes[ZEB_PACKET_MAX_LENGTH] = {};
    if (std::fread(bytes, 1, ZEB_HEADER_LENGTH, file) != ZEB_HEADER_LENGTH) return false;
    const size_t payload = bytes[3];
    const size_t rest = payload + ZEB_CHECKSUM_LENGTH;
    if (std::fread(bytes + ZEB_HEADER_LENGTH, 1, rest, file) != rest) return false;
    zeb_packet_view packet;
    packet_from_buffer(packet, bytes, ZEB_HEADER_LENGTH + rest);
    FirstPacketSummary summary;
    if (!summarize_first_packet(packet, summary)) return false;
    if (length != nullptr) *length = static_cast<uint16_t>(ZEB_HEADER_LENGTH + rest);
    const zeb_field_view field = field_first(packet);
    return summary.descriptor_set == kBaseCommandSet &&
           summary.field_descriptor == kBinaryConfigHeaderField &&
           field_payload_length(field) >= 1 && field_payload(field)[0] == 0;
}

bool probe_binary_file(const char* path, uint64_t* file_size, uint64_t* data_offset) {
    if (file_size != nullptr) *file_size = 0;
    if (data_offset != nullptr) *data_offset = 0;
    File file{std::fopen(path, "rb")};
    if (file.handle == nullptr) return false;
    if (fseeko(file.handle, 0, SEEK_END) != 0) return false;
    const off_t end = ftello(file.handle);
    if (end < 0) return false;
    const uint64_t size = static_cast<uint64_t>(end);
    if (file_size != nullptr) *file_size = size;
    std::rewind(file.handle);

    uint8_t first[ZEB_PACKET_MAX_LENGTH] = {};
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, ZEB_PACKET_MAX_LENGTH));
    if (n == 0 || std::fread(first, 1, n, file.handle) != n) return false;
    if (!first_packet_is_sane(first, n)) return false;
    std::rewind(file.handle);
    uint16_t length = 0;
    if (!is_config_header_packet(file.handle, &length)) return false;
    if (data_offset == nullptr) return true;

    // The data start is where the reading stands behind the second header; a damaged packet in
    // between was read whole, so it moves the start on by its length as a good one does. Without
    // a second header nothing marks a data section, and the reader is best left to read it all.
    while (!std::feof(file.handle)) {
        if (is_config_header_packet(file.handle, &length)) {
            const off_t position = ftello(file.handle);
            if (position > 0) *data_offset = static_cast<uint64_t>(position);
            break;
        }
    }
    return true;
}
