#pragma once

#include <cstdint>

#include "zeb/data_gnss.h"
#include "zeb/data_shared.h"

namespace brantel_gnss_ins {

// The parts of one receiver's GNSS solution that arrived since its last hand-over to the
// dual-antenna engine; `fresh` marks which parts are new. The caller clears the bits after a
// hand-over, so parts found without a newer timestamp wait for the next one.
struct GnssReceiverRecord {
    // Bits of `fresh`.
    static constexpr std::int32_t gps_timestamp_part = 0x01;
    static constexpr std::int32_t pos_llh_part = 0x04;
    static constexpr std::int32_t pos_ecef_part = 0x08;
    static constexpr std::int32_t vel_ned_part = 0x10;
    static constexpr std::int32_t vel_ecef_part = 0x20;
    static constexpr std::int32_t clock_info_2_part = 0x80;

    std::int32_t fresh = 0;
    zeb::data_shared::GpsTimestamp gps_timestamp{};
    zeb::data_gnss::PosLlh pos_llh{};
    zeb::data_gnss::PosEcef pos_ecef{};
    zeb::data_gnss::VelNed vel_ned{};
    zeb::data_gnss::VelEcef vel_ecef{};
    zeb::data_gnss::ClockInfo2 clock_info_2{};

    bool has(std::int32_t part) const { return (fresh & part) != 0; }
};

// A geodetic solution with the flags of a fix: a receiver without one records zeros with its
// flags clear.
inline bool position_fixed(const zeb::data_gnss::PosLlh& p) {
    constexpr std::uint16_t required = 0x1 | 0x2 | 0x8 | 0x10;
    return (p.valid_flags & required) == required;
}

}  // namespace brantel_gnss_ins
