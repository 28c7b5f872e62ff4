/*
 * Turns raw receiver, antenna and vibration fields into the status words, validity answers and
 * noise figures that the filter output and its settings need. Each function works from its
 * arguments alone and keeps no state, so they can be called in any order. The receiver flags come
 * from a table indexed by solution level, while the other results are computed directly from
 * thresholds and short formulas.
 */
#include "sim/sarnex/adapter/gnss_output_status.h"

#include <cmath>

namespace sarnex {
namespace {

using Flags = zeb::data_filter::GnssAidStatusFlags;

constexpr std::uint8_t measurement_applied = 0x02;

// `base` applies to the whole solution; the other three are added only for constellations marked
// present.
struct LevelFlags {
    std::uint16_t base;
    std::uint16_t gps;
    std::uint16_t glonass;
    std::uint16_t galileo;
};

// Index = first non-zero level byte, 1..5.
constexpr LevelFlags level_flags[] = {
    {0, 0, 0, 0},
    {Flags::tight_coupling, Flags::GPS_L1, Flags::GLO_L1, Flags::GAL_E1},
    {Flags::tight_coupling | Flags::differential, Flags::GPS_L1 | Flags::GPS_L2,
     Flags::GLO_L1 | Flags::GLO_L2, Flags::GAL_E1 | Flags::GAL_E5},
    {Flags::tight_coupling | Flags::differential, Flags::GPS_L1, Flags::GLO_L1, Flags::GAL_E1},
    {Flags::tight_coupling | Flags::differential | Flags::integer_fix,
     Flags::GPS_L1 | Flags::GPS_L2, Flags::GLO_L1 | Flags::GLO_L2, Flags::GAL_E1 | Flags::GAL_E5},
    {Flags::tight_coupling | Flags::differential | Flags::integer_fix, Flags::GPS_L1, Flags::GLO_L1,
     Flags::GAL_E1},
};

}  // namespace

std::uint16_t gnss_pos_aid_status_flags(const ReceiverStatusSource& receiver) {
    if ((receiver.pseudorange_status & measurement_applied) != 0) {
        // Only the first non-zero level counts: levels 0, 4, 2 select row 4. If they are all zero
        // the result is 0, with no fallback to the position kind.
        std::uint8_t level = 0;
        for (std::uint8_t l : receiver.pseudorange_levels) {
            if (l != 0) {
                level = l;
                break;
            }
        }
        // This bound must precede the table lookup, which has rows 0 to 5 only.
        if (level == 0 || level > 5) return 0;
        const LevelFlags& f = level_flags[level];
        std::uint16_t status = f.base;
        if (receiver.constellations_present[0] != 0) status |= f.gps;
        if (receiver.constellations_present[1] != 0) status |= f.glonass;
        if (receiver.constellations_present[2] != 0) status |= f.galileo;
        return status;
    }
    if (receiver.position_kind == 2) return Flags::differential;
    if (receiver.position_kind == 3) return Flags::differential | Flags::integer_fix;
    return 0;
}

zeb::data_filter::GnssDualAntennaStatus dual_antenna_status(const DualAntennaStatusSource& source) {
    using Status = zeb::data_filter::GnssDualAntennaStatus;
    using StatusFlags = zeb::data_filter::DualAntennaStatusFlags;
    Status status;
    // Reducing in double before narrowing keeps resolution: 604801.5 becomes 1.5, whereas a float
    // near 604800 has steps of 0.0625 s.
    status.time_of_week = static_cast<float>(std::fmod(source.carrier_phase_time, 604800.0));
    if (source.receiver_1_data) status.status_flags |= StatusFlags::rcv_1_data_valid;
    if (source.receiver_2_data) status.status_flags |= StatusFlags::rcv_2_data_valid;
    if (source.antenna_offsets_valid) status.status_flags |= StatusFlags::antenna_offsets_valid;
    // Any of the three flags, a valid baseline alone included, or a heading makes the entry
    // valid; the heading fields then carry the engine's heading record as it stands.
    if (!(source.receiver_1_data || source.receiver_2_data || source.antenna_offsets_valid ||
          source.heading_valid)) {
        return status;
    }
    bool fixed = false;
    // One level above 3 is enough for a fixed solution, in line with the table rows that carry
    // integer_fix.
    for (std::uint8_t level : source.carrier_phase_levels) fixed = fixed || level > 3;
    status.fix_type = static_cast<std::uint8_t>(fixed ? Status::FixType::FIX_DA_FIXED
                                                      : Status::FixType::FIX_DA_FLOAT);
    status.heading = static_cast<float>(source.heading);
    status.heading_unc = static_cast<float>(source.heading_sigma);
    status.valid_flags = 1;
    return status;
}

// Arms 0.25 m apart on one axis give a sum of 0.0625 and a length of 0.25, which passes. A NaN
// component fails both comparisons and gives false.
bool dual_antenna_offset_valid(const std::array<double, 3>& antenna_1_lever_arm,
                               const std::array<double, 3>& antenna_2_lever_arm) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto d = static_cast<float>(antenna_1_lever_arm[i] - antenna_2_lever_arm[i]);
        sum += d * d;
    }
    const float length = std::sqrt(sum);
    return length >= 0.25f && length <= 5.0f;
}

// With start 10 and duration 5, time 12 is inside but 10 and 15 are not; a zero duration never
// matches.
bool gnss_outage_active(bool enabled, double start, double duration, double sim_time) {
    return enabled && start < sim_time && sim_time < start + duration;
}

VibrationProcessNoise vibration_process_noise(std::uint8_t adaptive_filter_level,
                                              bool vibration_enabled, double velocity_level) {
    double k = 0.0;
    switch (adaptive_filter_level) {
        case 1:
            k = 0.5;
            break;
        case 2:
            k = 1.0;
            break;
        case 3:
            k = 1.2;
            break;
        // Other levels keep k at 0, so vibration adds nothing.
        default:
            break;
    }
    const double b = vibration_enabled ? k * velocity_level * velocity_level : 0.0;
    // The constants are variance floors, giving about 0.0201 and 0.003 when b is 0. Level 2 with a
    // velocity level of 0.1 gives b = 0.01, hence about 0.0735 and 0.0104.
    return {std::sqrt(0.5 * b + 4.045e-4), std::sqrt(0.1 * 0.1 * b + 9e-6)};
}

}  // namespace sarnex
