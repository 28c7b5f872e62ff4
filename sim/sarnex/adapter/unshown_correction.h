#pragma once

#include <array>

#include "sim/sarnex/navigator/strapdown_state.h"

namespace sarnex {

// The part of the corrections the navigator's outputs have yet to show. The EKF's sigmas drop
// at its epoch, but the navigator takes the epoch's correction 0.3 s after its time of validity,
// puts it into its solution at once and eases the outputs towards it over the interval between
// corrections (the smoothing factor falls from 1 to 0). After a stop without GNSS the first
// correction moves the solution by kilometres: after ten minutes the first output valid again lay
// 3830 m off at a three-sigma of 537 m, and 1.3 s of outputs (velocity 33 m/s off at 0.03 m/s after
// twenty minutes) went out valid beyond their sigmas. A north, east or down component of the
// position's or the velocity's remainder beyond three of the output's sigma on that axis lies
// beyond it in the output too: that quantity goes out with its warning and flagged invalid while it
// does. So does the attitude, with the roll/pitch warning, while the roll or pitch the remainder
// turns lies beyond three of its sigma: after a stop of ten minutes without receivers the first
// epoch back dropped the pitch sigma from 1.6 deg to 0.6 deg while the outputs still held the
// pitch 2.35 deg off. The heading's part is judged where the heading is (the gate's wait).
// Nothing of the navigator's numerics depends on it.
struct UnshownCorrection {
    bool position = false, velocity = false, attitude = false;
};
// `filter_output` is the EKF's output block (position sigmas there are three-sigma values, roll
// and pitch one-sigmas in rad), `posted` the correction the EKF posted last, taken or still
// waiting, `ecef_to_ned` the navigation frame's rotation (column-major).
UnshownCorrection unshown_correction_beyond_sigmas(const StrapdownState& strapdown,
                                                   const CorrectionRecord& posted,
                                                   const std::array<double, 80>& filter_output,
                                                   const std::array<double, 9>& ecef_to_ned);

// The heading of the correction the EKF posted at its epoch (`posted`, ECEF side, rad; its down
// component) lies beyond three of the yaw sigma it gives with it (`filter_output`, rad).
bool heading_correction_beyond_sigmas(const CorrectionRecord& posted,
                                       const std::array<double, 80>& filter_output,
                                       const std::array<double, 9>& ecef_to_ned);

}  // namespace sarnex
