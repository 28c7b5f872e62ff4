#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zebdata/zeb_data.h"

namespace runner {

// A gap in a recording's IMU data: the times (store GPS seconds) of the IMU samples at its edges.
struct SensorGap {
    double from_s = 0.0;
    double to_s = 0.0;
    double sample_period_s = 0.0;  // the recording's (imu_sample_period)
    long lost_samples = 0;         // the samples of the grid that are missing in it (ImuGrid)
    double length_s() const { return to_s - from_s; }
};

// The longest gap after which a run's outputs stay valid. Bridged across a longer one, the
// filters come out of it off by more than their own uncertainty says and, their updates
// de-weighted against the very corrections that would mend them, are not back within it for
// tens of seconds: the outputs from such a gap on are flagged invalid (flag_outputs_invalid_from).
inline constexpr double longest_gap_with_valid_outputs_s = 1.5;

// The IMU sample period of a recording: the most common spacing of its rotation samples
// (delta_theta, else scaled_gyro); 0 when it has fewer than two.
double imu_sample_period(const ZEB_Data& in);

// The gaps in the IMU data that touch [from_s, to_s]: wherever two rotation samples lie more
// than one and a half sample periods apart.
std::vector<SensorGap> imu_gaps(const ZEB_Data& in, double from_s, double to_s);

// The gap in the IMU data longer than longest_gap_with_valid_outputs_s (and shorter than
// shortest_unbridged_gap_s: a longer one splits the recording) that `t_s` lies inside, after the
// sample that opens it and before the one that ends it; none when `t_s` lies in no such gap.
std::optional<SensorGap> imu_gap_around(const ZEB_Data& in, double t_s);

struct BridgedSamples;

// What a user is told of the gaps a run bridges: how many, the longest and where, the total.
// `recording_start_ns` is the start of the recording's sensor data (GPS nanoseconds).
std::string bridged_gaps_warning(const std::vector<SensorGap>& gaps,
                                 std::int64_t recording_start_ns, const BridgedSamples& bridged);

// Where the outputs stop being valid: after the first gap too long for valid outputs after it
// (longest_gap_with_valid_outputs_s), if any, one and a half sample periods after the last sample
// before it. Some builds key an output by the end of the step it comes from: the output of the
// last recorded step keeps its flags however it is keyed.
std::optional<double> outputs_invalid_from(const std::vector<SensorGap>& gaps);

// Clears the valid flags of the navigation solution a run output after `from_s`: position,
// velocity, attitude, their uncertainties and the sensor bias estimates.
void flag_outputs_invalid_from(ZEB_Data& out, double from_s);
// The same for the outputs after `from_s` and before `to_s`.
void flag_outputs_invalid_between(ZEB_Data& out, double from_s, double to_s);

// The times filled into each series by bridge_imu_gaps, and what the gaps' edges held.
struct BridgedSamples {
    std::vector<double> delta_theta, delta_velocity, scaled_gyro, scaled_accel, gps_timestamp,
        sensor_gps_timestamp;
    // Gaps with a damaged IMU sample at an edge (bridged from the nearest usable samples), and
    // gaps beside which an IMU series held no usable sample within the slope window (that
    // series left unfilled there).
    std::size_t gaps_beside_damaged_samples = 0;
    std::size_t gaps_left_unfilled = 0;
};

// Fills each gap with the samples it lost, IMU samples and sensor time stamps on the
// recording's own sample grid, each value interpolated between the usable samples nearest the
// gap's edges (a time stamp moved on by the time since the one before), so that every build
// integrates the gap over its real length from the data around it instead of stepping on the
// last sample before it. One pass over each series takes all gaps' samples in: the cost grows
// with the recording once and with the samples added, not with their product.
BridgedSamples bridge_imu_gaps(ZEB_Data& in, const std::vector<SensorGap>& gaps);

// Takes the filled samples out of the sensor series of a run's output (the builds copy their
// input's sensor data into it): the output holds only what was recorded.
void remove_bridged_samples(ZEB_Data& out, const BridgedSamples& filled);

}  // namespace runner
