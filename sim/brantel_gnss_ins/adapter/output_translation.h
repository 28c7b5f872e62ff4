#pragma once

#include <vector>

#include "sim/brantel_gnss_ins/filter/nav_filter.h"
#include "sim/frame/withheld_navigation.h"
#include "zeb/data_filter.h"

namespace brantel_gnss_ins {

// Derived outputs of the filter's current solution, all at the output reference point (the
// navigation point moved by the settings' output lever arm, body axes). Position and velocity
// outputs are zero, with no valid flag, until the filter reaches full navigation.

struct PointOutput {
    double value[3] = {0.0, 0.0, 0.0};
    std::uint16_t valid_flags = 0;
};

zeb::data_filter::EulerAngles get_attitude_output(const NavFilterOrvaneGnssIns& filter);

// The one-sigma uncertainty of roll (axis 0), pitch (1) or yaw (2), rad, as the output reports
// it. A heading that no source has given yet (vertical-gyro state) is unknown: half a turn, the
// largest error a heading can have, rather than the 0 the state holds then. Until the
// estimator's first attitude update the state's sigmas hold 0 too; they are then the
// estimator's own prior for the attitude ("initial attitude sigma").
double attitude_sigma_output(const NavFilterOrvaneGnssIns& filter, int axis);
// The position (three-sigma, m) and velocity (one-sigma, m/s) uncertainties as the output reports
// them: a component the estimator has not yet given (0, as the alignment leaves it when it takes
// a receiver's fix) is the estimator's prior for it.
Vector3 position_sigma_output(const NavFilterOrvaneGnssIns& filter);
Vector3 velocity_sigma_output(const NavFilterOrvaneGnssIns& filter);
PointOutput get_point_position_output(const NavFilterOrvaneGnssIns& filter);  // ECEF m
PointOutput get_point_offset_output(const NavFilterOrvaneGnssIns& filter);  // NED m from the origin
PointOutput get_point_velocity_output(const NavFilterOrvaneGnssIns& filter);  // ECEF m/s
PointOutput get_velocity_output(const NavFilterOrvaneGnssIns& filter);        // NED m/s

// The solution's velocity and attitude at an output, shown to the Earth-rate monitor: through a
// loss of positions a road vehicle's velocity across its body is the filter's error.
void show_output_velocity(NavFilterOrvaneGnssIns& filter);

// The receivers' speed, the position, the velocity and the heading at an output, for what the
// solution drifts and turns while the vehicle stands.
void show_output_stand(NavFilterOrvaneGnssIns& filter);

// The rule that withholds the filter's outputs now (its key, sim/monitors/rule_keys.h): the
// monitor that holds the alignment, else the device's state, else the first monitor, in the order
// of the build's rule list, that holds them; null when the outputs go out as the filter has them.
const char* withholding_rule(const NavFilterOrvaneGnssIns& filter);

// What the filter holds at an output its monitors withhold while its device navigates, as the
// output would have written it had they not; false at every other output (one written as the
// filter holds it, or one the device's own state leaves without navigation).
bool held_navigation_output(const NavFilterOrvaneGnssIns& filter, double output_time_s,
                            SimHeldNavigation& held);

// The entries of the solution's aiding-summary ring, oldest first.
std::vector<zeb::data_filter::AidingMeasurementSummary> aiding_summary_output(
    const NavSolution& solution);

// The entries of the ring pushed since `written` entries had been counted, oldest first; then
// `written` takes the solution's count. A count below `written` means the filter started over:
// everything the ring holds is new. Entries that were pushed out of the ring before this call
// are gone and cannot be listed.
std::vector<zeb::data_filter::AidingMeasurementSummary> new_aiding_summary_output(
    const NavSolution& solution, std::uint64_t& written);

}  // namespace brantel_gnss_ins
