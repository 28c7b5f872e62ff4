#pragma once
// The drive behind the simulated device: the data packets of a recorded or generated drive, in
// recorded order, as the device's sensors would produce them at each base-rate tick.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "harlow/simulated_device/device_state.h"
#include "zeb/packet.h"

namespace harlow {

struct DrivePacket {
    zeb::PacketBuffer packet;
    double gps_time_s = 0.0;  // of its GPS timestamp field; 0 without one
};

// The packets of the four streamed sets in a ZEB recording (a configuration section or bytes
// that are no packet are skipped, as are packets that fail their checksum). False with `error`
// when the file cannot be read or holds none of them.
bool load_drive_packets(const std::string& path, std::vector<DrivePacket>& packets,
                        std::string& error);

// The packet rate of each streamed set in the drive (order of STREAM_SETS), rounded to whole Hz:
// the base rates of a device whose every base-rate tick is one drive packet. 0 for a set with
// fewer than two timed packets.
std::array<uint16_t, 4> drive_rates_hz(const std::vector<DrivePacket>& packets);

// The packet the device sends at tick `tick` of the set: the fields of `format` whose
// decimation divides the tick, in the format's order, taken from `source`; false when no field
// is due (nothing to send). A field the drive does not have is left out.
bool build_stream_packet(const zeb_packet_view& source, const std::vector<FormatEntry>& format,
                         uint64_t tick, zeb::PacketBuffer& out);

// A polled packet: the listed descriptors in their order, from `source`.
bool build_polled_packet(const zeb_packet_view& source, const std::vector<uint8_t>& descriptors,
                         zeb::PacketBuffer& out);

}  // namespace harlow
