#pragma once

#include <array>
#include <cstdint>

#include "zeb/data_filter.h"

// The GNSS status entries of the filter output, from the fields of the EKF's echo of its GNSS
// input that they read.

namespace sarnex {

struct ReceiverStatusSource {
    double position_time;
    std::uint8_t position_kind;
    std::uint8_t pseudorange_status;
    std::array<std::uint8_t, 8> pseudorange_levels;
    std::array<std::uint8_t, 3> constellations_present;  // GPS, GLONASS, Galileo
};

// GnssAidStatusFlags of one receiver: from the pseudorange block when the EKF applied it, else
// from the position record's kind.
std::uint16_t gnss_pos_aid_status_flags(const ReceiverStatusSource& receiver);

struct DualAntennaStatusSource {
    double carrier_phase_time;
    std::array<std::uint8_t, 8> carrier_phase_levels;
    double heading;
    double heading_sigma;
    bool heading_valid;
    bool receiver_1_data;  // position kind not 0
    bool receiver_2_data;
    bool antenna_offsets_valid;
};

zeb::data_filter::GnssDualAntennaStatus dual_antenna_status(const DualAntennaStatusSource& source);

// The device's baseline bounds (0.25 m to 5 m, inclusive), in single precision.
bool dual_antenna_offset_valid(const std::array<double, 3>& antenna_1_lever_arm,
                               const std::array<double, 3>& antenna_2_lever_arm);

// The configured outage window, both ends open.
bool gnss_outage_active(bool enabled, double start, double duration, double sim_time);

struct VibrationProcessNoise {
    double position;
    double velocity;
};

// Position and velocity process noise from the velocity vibration level.
VibrationProcessNoise vibration_process_noise(std::uint8_t adaptive_filter_level,
                                              bool vibration_enabled, double velocity_level);

}  // namespace sarnex
