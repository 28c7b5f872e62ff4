#pragma once

// What a device clock a fraction of a second off GPS time spoils of a run's outputs. Every
// build takes the IMU's stamps for GPS time, so with them off it fuses each receiver solution
// with the IMU's motion of that much earlier or later: in the turns its heading goes degrees
// off, its velocity follows the receivers' course late or early, and its position is pulled
// along the track, while its sigmas, which know nothing of the lag, stay those of an honest
// run. The warning alone would leave those outputs flagged valid many sigmas off, with nothing
// in the output files to show it.

#include <cstddef>
#include <string>

#include "runner/motion_time_check.h"
#include "runner/receiver_claims.h"
#include "zebdata/zeb_data.h"

namespace runner {

// The BRANTEL builds' positions stay within their sigmas below this lag while the receivers'
// positions hold them (without them: runner/clock_lag_positions.h): on the condition
// matrix's figure of eight 0.1 s ahead 3.4 % (brantel_gnss_ins_dev) and 0.7 % (brantel_dev) of
// them lay beyond three sigma, at most 0.76 m off (0.1 s behind 3.8 and 4.9 %, 1.3 m); 0.2 s
// ahead 28.6 % and 7.9 %, up to 2.0 m.
// SARNEX's, which lean on its attitude, do not even at 0.1 s (35 %, 2.4 m off).
inline constexpr double brantel_positions_kept_below_lag_s = 0.15;

// The outputs of the build named `build_name` that the lag found by the motion check (at or
// beyond `warned_lag_s`) leaves without honest sigmas: the velocities (0.22 m/s off with sigmas
// of 5 mm/s at 0.1 s) and the attitude (yaw 3.6-3.9 deg off with sigmas of 0.07-0.11 deg)
// always, the positions as above. Where the antennas' lever arms explain the lag, the positions
// too: every build puts them at the antennas, metres off at sigmas of decimetres. With the
// status word's bits for them in that build's word (the time synchronisation warning only for
// the clock).
Overclaimed spoiled_by_clock_lag(const ImuTurnLag& lag, const std::string& build_name);

// What antennas elsewhere than the settings put them leave without honest sigmas in every
// build: the positions throughout, the velocities and the attitude in the turns.
Overclaimed spoiled_by_misplaced_arms(const std::string& build_name);

// The lag's cause as the cause of what was flagged: "the device's time stamps run 0.199 s ahead
// of GPS time", or "the antennas' lever arms left at zero in the settings".
std::string clock_lag_cause(const ImuTurnLag& lag);

// The line said after the run about what was flagged, or "" when nothing was; `carried_gaps`:
// the gaps of the receivers' positions through which the lag carried the positions beyond their
// sigmas (runner/clock_lag_positions.h), where they are not flagged for the whole run.
std::string clock_lag_flags_line(const ImuTurnLag& lag, const Overclaimed& spoiled,
                                 std::size_t carried_gaps = 0);

}  // namespace runner
