#pragma once

#include <array>
#include <optional>
#include <vector>

#include "runner/sensor_gaps.h"
#include "zebdata/zeb_data.h"

namespace runner {

// Whether a filter's yaw after a gap is where it was before it, held against receiver 1's course.
// The course at the IMU less the filter's yaw is the same before and after the gap while the yaw
// is right: whatever the IMU's mounting or the vehicle's slip adds to it stays. A gap that left
// the yaw a few tenths of a degree off (0.44 deg at a sigma of 0.04 deg) shows in no position or
// velocity the receivers give for minutes, only in that difference, and only over many epochs:
// one epoch's course at 8 m/s with 0.05 m/s of velocity noise is 0.36 deg off.
//
// Each epoch at speed gives the course less the yaw and the turn rate there. A clock a little off
// GPS time, or a lever arm a little off, leans the course by a part that grows with the turn rate;
// the two sides are fitted with an offset each and one common slope on the rate, so a figure of
// eight does not show a jump where the turns before and after the gap differ.
struct CourseLessYaw {
    double time_s = 0.0;
    double value_rad = 0.0;
    double variance_rad2 = 0.0;
    double rate_rad_s = 0.0;
};

// Receiver 1's epochs at speed from `from_s` to `to_s` at which the filter's outputs either side
// are valid, with the course moved to the IMU by the antenna's arm (forward, right, down, m).
std::vector<CourseLessYaw> course_less_yaw(const ZEB_Data& in, const ZEB_Data& out, double from_s,
                                           double to_s, const std::array<double, 3>& antenna_m);

// The change of the course less the yaw from `before` to `after`, and its sigma: from the
// receivers' claimed speed accuracy, widened where the epochs scatter more than it claims.
struct YawChange {
    double change_rad = 0.0;
    double sigma_rad = 0.0;
};
inline constexpr int least_epochs_each_side = 10;
std::optional<YawChange> yaw_change(const std::vector<CourseLessYaw>& before,
                                    const std::vector<CourseLessYaw>& after);

// Whether the change lies within three combined sigmas, its own and the filter's yaw sigma (at
// the judgement, and over the reference before the gap as its epochs are weighted).
bool yaw_as_before(const YawChange& change, double filter_yaw_sigma_rad);

// Where, from `back_s` (the receivers' positions and velocities show the filter back after `gap`)
// to `until_s`, the filter's yaw is not shown as before the gap: judged at each epoch of receiver 1
// over the last yaw_span_s of epochs after the gap against the last yaw_reference_span_s of valid
// outputs at speed before it (past a stand where the two minutes before the gap hold too few).
// Where `held_until_confirmed`, the yaw is held from `back_s` until a judgement finds it as before:
// positions and velocities back within their sigmas say nothing of a yaw a few tenths of a degree
// off, and a comeback at a stand gives the course nothing to judge it by until the vehicle drives
// on. Where the vehicle drove too little in the two minutes before the gap (fewer than ten epochs
// at speed) nothing is held, though the judgements run, nor where the first judgement finds the yaw
// as before within judged_at_once_s of the comeback: ten epochs of a 1-Hz receiver, and some (held
// for those first seconds, the condition matrix's figures of eight lost 1.7-1.9 % of their right
// outputs). A span ends at a judgement that finds the yaw as before, and another begins at one that
// finds it off; where the course cannot judge it (too few epochs at speed, a stop) the judgement
// stands as it was. Longer spans judge finer (60 s of 2-Hz epochs at 8 m/s either side: some 0.05
// deg) but later; a yaw left off holds for minutes.
inline constexpr double yaw_span_s = 60.0;
inline constexpr double judged_at_once_s = 12.0;
inline constexpr double yaw_reference_span_s = 60.0;
struct YawOffSpan {
    double from_s = 0.0, to_s = 0.0;
    // The judgement furthest off within it, in its sigmas; none where no judgement found the yaw
    // off (held from the comeback until one confirmed it).
    std::optional<YawChange> worst;
};
std::vector<YawOffSpan> yaw_off_after_gap(const ZEB_Data& in, const ZEB_Data& out,
                                          const SensorGap& gap, double back_s, double until_s,
                                          const std::array<double, 3>& antenna_m,
                                          bool held_until_confirmed);

}  // namespace runner
