#pragma once

#include <vector>

#include "sim/brantel_gnss_ins/filter/nav_filter.h"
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
PointOutput get_point_position_output(const NavFilterOrvaneGnssIns& filter);  // ECEF m
PointOutput get_point_offset_output(const NavFilterOrvaneGnssIns& filter);  // NED m from the origin
PointOutput get_point_velocity_output(const NavFilterOrvaneGnssIns& filter);  // ECEF m/s
PointOutput get_velocity_output(const NavFilterOrvaneGnssIns& filter);        // NED m/s

// The entries of the solution's aiding-summary ring, oldest first.
std::vector<zeb::data_filter::AidingMeasurementSummary> aiding_summary_output(
    const NavSolution& solution);

}  // namespace brantel_gnss_ins
