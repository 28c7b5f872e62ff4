/*
 * Cuts stretches of device output from a recording held whole in memory. The copy walks the input
 * by the length in each packet's header, asks for a GPS time only where the descriptor set is the
 * device filter's, and gathers the packets to keep in a second buffer. The output is opened only
 * after the walk has reached the end, so a malformed input throws before the target is touched.
 */
#include "support/device_output_cut.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "zeb/data_filter.h"
#include "zeb/data_shared.h"
#include "zeb/field_view.h"
#include "zeb/packet.h"
#include "zeb/serializer.h"

namespace zeb::test_support {

namespace {

constexpr std::size_t header_bytes = 4;  // two sync bytes, descriptor set, payload length
constexpr std::size_t checksum_bytes = 2;
constexpr double seconds_per_week = 604800.0;

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error(path.string() + ": cannot be read");
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The GPS time of a packet from its shared time stamp field, if it holds one.
std::optional<double> packet_gps_time_s(std::uint8_t* packet, std::size_t length) {
    zeb_packet_view view{};
    packet_from_buffer(view, packet, length);
    // The loop header has no step: field_next moves the view on in place, and its false ends the
    // search.
    for (zeb_field_view field = field_first(view); field_is_valid(field);) {
        if (field_descriptor(field) == zeb::data_shared::GpsTimestamp::FIELD_DESCRIPTOR) {
            velkor::Serializer reader{field_payload(field), field_payload_length(field), 0};
            zeb::data_shared::GpsTimestamp stamp;
            stamp.extract(reader);
            // Week 2399 and 135475 s give 2399 * 604800 + 135475 = 1451050675 s, the scale the
            // windows use.
            return stamp.week_number * seconds_per_week + stamp.tow;
        }
        if (!field_next(field)) break;
    }
    return std::nullopt;
}

bool in_a_window(double t, const std::vector<GpsWindow>& windows) {
    // An empty list matches nothing, and the copy is then whole.
    return std::any_of(windows.begin(), windows.end(),
                       [t](const GpsWindow& w) { return t >= w.from_s && t < w.to_s; });
}

}  // namespace

std::size_t copy_without_device_output(const std::filesystem::path& from,
                                       const std::filesystem::path& to,
                                       const std::vector<GpsWindow>& windows) {
    std::vector<std::uint8_t> bytes = read_bytes(from);
    std::vector<std::uint8_t> kept;
    kept.reserve(bytes.size());
    std::size_t left_out = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        // The length test comes first, so the header bytes read here and below lie inside the
        // buffer.
        if (bytes.size() - at < header_bytes || bytes[at] != ZEB_SYNC_1 ||
            bytes[at + 1] != ZEB_SYNC_2) {
            throw std::runtime_error(from.string() + ": no whole packet at byte " +
                                     std::to_string(at));
        }
        // A payload of 10 bytes makes a packet of 4 + 10 + 2 = 16. The length is never below 6, so
        // the walk always moves on.
        const std::size_t length = header_bytes + bytes[at + 3] + checksum_bytes;
        if (bytes.size() - at < length)
            throw std::runtime_error(from.string() + ": cut off at byte " + std::to_string(at));
        const bool device_output = bytes[at + 2] == zeb::data_filter::DESCRIPTOR_SET;
        const std::optional<double> t =
            device_output ? packet_gps_time_s(&bytes[at], length) : std::nullopt;
        // Device output without a time stamp field cannot be placed in a window, so it is kept and
        // not counted.
        if (t && in_a_window(*t, windows)) {
            ++left_out;
        } else {
            kept.insert(kept.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
        }
        at += length;
    }
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(kept.data()),
              static_cast<std::streamsize>(kept.size()));
    // A failed open also leaves the stream in a failed state, so this one check covers both
    // opening and writing.
    if (!out) throw std::runtime_error(to.string() + ": cannot be written");
    return left_out;
}

}  // namespace zeb::test_support
