#pragma once

// One decoder per descriptor set. Each walks the fields of a good packet, decodes those it knows
// and adds them to the store under the packet's time key; only the recording reader calls them.
// Each returns false for a packet that carries an impossible time (see possible_time_of_week):
// nothing is stored under that time, and the reader counts the packet as bad.

#include <optional>

#include "zeb/packet.h"
#include "zebdata/zeb_data.h"

bool decode_sensor_packet(ZEB_Data& store, const zeb_packet_view& packet);
// receiver: 0 to 4, from the packet's descriptor set.
bool decode_gnss_packet(ZEB_Data& store, const zeb_packet_view& packet, int receiver);
bool decode_filter_packet(ZEB_Data& store, const zeb_packet_view& packet);
bool decode_system_packet(ZEB_Data& store, const zeb_packet_view& packet);
bool decode_aiding_packet(ZEB_Data& store, const zeb_packet_view& packet);
// Where the bursts of command and reply packets of one file go on: the time key they arrived
// under and the time the last of them was stored at.
struct WholePacketBursts {
    struct Burst {
        std::optional<double> key;
        double last_stored = 0.0;
    };
    Burst command;
    Burst reply;
};

// Command and reply packets of sets below 0x80 that have no decoder of their own.
bool store_whole_packet(ZEB_Data& store, const zeb_packet_view& packet, WholePacketBursts& bursts);

// Time of the last sensor timestamp (shared first, then the sensor set's own), if any: the key of
// packets that carry no time of their own.
std::optional<double> latest_sensor_time(const ZEB_Data& store);
