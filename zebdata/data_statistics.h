#pragma once

// What the reader saw in the last file it read, for the caller's information. The counters go on
// counting when a second file is loaded into the same store; only file_size is set anew.

#include <cstdint>

#include "zebdata/store_layout.h"

inline constexpr int kGnssCountedFieldKinds = 18;

// Rows of gnss_field_counts, in the order the device tools have always listed them.
enum GnssFieldCountKind : int {
    kGnssCountGpsTime = 0,          // 0x09
    kGnssCountSharedTimestamp = 1,  // 0xD3
    kGnssCountPosEcef = 2,          // 0x04
    kGnssCountVelEcef = 3,          // 0x06
    kGnssCountPosLlh = 4,           // 0x03
    kGnssCountVelNed = 5,           // 0x05
    kGnssCountRaw = 6,              // 0x22
    kGnssCountSatelliteStatus = 7,  // 0x20
    kGnssCountSbasCorrection = 8,   // 0x13
    kGnssCountDop = 9,              // 0x07
    kGnssCountUtcTime = 10,         // 0x08
    kGnssCountClockInfo = 11,       // 0x0A
    kGnssCountFixInfo = 12,         // 0x0B
    kGnssCountHwStatus = 13,        // 0x0D
    kGnssCountClockInfo2 = 14,      // 0x10
    kGnssCountLeapSeconds = 15,     // 0x11
    kGnssCountSbasInfo = 16,        // 0x12
    kGnssCountOther = 17,           // any descriptor the GNSS decoder does not handle
};

ZEB_DATA_LAYOUT_BEGIN
struct DataStatistics {
    uint32_t valid_packets = 0;
    uint32_t sensor_valid_packets = 0;
    uint32_t sensor_bad_packets = 0;
    uint32_t sensor_gps_time_fields = 0;
    uint32_t sensor_shared_time_fields = 0;
    uint32_t sensor_reference_time_fields = 0;
    uint32_t filter_valid_packets = 0;
    uint32_t filter_bad_packets = 0;
    uint32_t filter_timestamp_fields = 0;
    uint32_t filter_shared_time_fields = 0;
    uint32_t aiding_valid_packets = 0;
    uint32_t aiding_bad_packets = 0;
    uint32_t reply_code_0 = 0;
    uint32_t reply_code_1 = 0;
    uint32_t reply_code_3 = 0;
    uint32_t reply_code_4 = 0;
    uint32_t reply_code_5 = 0;
    uint32_t other_valid_packets = 0;
    uint32_t system_valid_packets = 0;
    uint32_t system_bad_packets = 0;
    // One counter for two field kinds: aiding position echoes (0x13, 0xA2) and system
    // timestamps (0xA0, 0xD3).
    uint32_t position_echo_and_system_time_fields = 0;
    uint32_t command_packets_stored = 0;
    uint32_t reply_packets_stored = 0;
    uint32_t gnss_valid_packets[5] = {};
    uint32_t gnss_bad_packets[5] = {};
    uint32_t gnss_field_counts[kGnssCountedFieldKinds][5] = {};
    // Low 32 bits of the file's size in bytes.
    uint32_t file_size = 0;
    // Bytes that belong to no good packet: passed over while searching for a packet start, or
    // part of a packet that failed its check. A tail cut off inside a packet is not counted.
    uint32_t bytes_skipped = 0;
#if defined(ZEB_DATA_VANTREL_LAYOUT)
    // Where the data section starts behind a configuration section; 0 without one.
    uint32_t data_offset = 0;
#endif
};
ZEB_DATA_LAYOUT_END
