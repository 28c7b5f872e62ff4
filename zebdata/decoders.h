#pragma once

// One decoder per descriptor set. Each walks the fields of a good packet, decodes those it knows
// and adds them to the store under the packet's time key; only the recording reader calls them.

#include <optional>

#include "zeb/packet.h"
#include "zebdata/zeb_data.h"

void decode_sensor_packet(ZEB_Data& store, const zeb_packet_view& packet);
// receiver: 0 to 4, from the packet's descriptor set.
void decode_gnss_packet(ZEB_Data& store, const zeb_packet_view& packet, int receiver);
void decode_filter_packet(ZEB_Data& store, const zeb_packet_view& packet);
void decode_system_packet(ZEB_Data& store, const zeb_packet_view& packet);
void decode_aiding_packet(ZEB_Data& store, const zeb_packet_view& packet);
// Command and reply packets of sets below 0x80 that have no decoder of their own.
void store_whole_packet(ZEB_Data& store, const zeb_packet_view& packet);

// Time of the last sensor timestamp (shared first, then the sensor set's own), if any: the key of
// packets that carry no time of their own.
std::optional<double> latest_sensor_time(const ZEB_Data& store);
