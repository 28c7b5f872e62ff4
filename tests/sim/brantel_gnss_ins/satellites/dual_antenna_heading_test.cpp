// Given a vehicle at rest with two antennas on a known baseline under the synthetic GPS and
// Galileo constellation, when the between-receiver phase differences of each epoch go through
// the heading search, then the heading found is the vehicle's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sim/brantel_gnss_ins/satellites/heading_tracker.h"
#include "sim/brantel_gnss_ins/satellites/phase_difference.h"
#include "sim/brantel_gnss_ins/satellites/satellite_state_cache.h"
#include "support/case_name.h"
#include "tests/sim/brantel_gnss_ins/satellites/satellite_test_support.h"
#include "tools/drivegen/earth_model.h"

namespace brantel_gnss_ins {
namespace dual_antenna_heading_test {

using case_name::PrintTo;

using drivegen::GpsTime;
using testing::ConstellationRecords;
using testing::gps_timestamp;
using testing::l1_observation;
using testing::to_vector;

constexpr double pi = 3.14159265358979323846;
constexpr double degree = pi / 180.0;
// Equals the 0.2 s step of the loop below, so each pass lands in a new slot and opens one epoch.
constexpr std::int64_t period_ns = 200'000'000;

struct Placement {
    const char* name;
    double latitude_deg, longitude_deg;
    double heading_deg, roll_deg, pitch_deg;
    // Must lie where the tracker accepts a heading: the extraction cases pass at 0.25 m and 5 m
    // but stay invalid at 0.2 m and 5.01 m.
    double baseline_m;
};

class DualAntennaHeading : public ::testing::TestWithParam<Placement> {};

TEST_P(DualAntennaHeading, FindsTheVehicleHeading) {
    const Placement& p = GetParam();
    const GpsTime reference{2350, 259200.0};
    const ConstellationRecords records(reference, reference);
    const drivegen::Geodetic site{p.latitude_deg * degree, p.longitude_deg * degree, 300.0};
    const AttitudeEstimate vehicle = {
        euler_to_quaternion(p.roll_deg * degree, p.pitch_deg * degree, p.heading_deg * degree),
        Vector3(0.01), true};
    // Antenna 1 ahead of antenna 2 on the body's forward axis.
    const Vector3 body_baseline{p.baseline_m, 0.0, 0.0};
    // Points from antenna 2 to antenna 1, hence the subtraction below. At heading 52° without
    // tilt, 1.2 m gives about (0.74, 0.95, 0) north-east-down, which puts antenna 2 to the
    // south-west.
    const Vector3 baseline_ned = quaternion_rotate(vehicle.value, body_baseline);
    const drivegen::Vec3 antenna_1 = drivegen::ecef_from_geodetic(site);
    const drivegen::Vec3 antenna_2 =
        antenna_1 - drivegen::ned_to_ecef(site) *
                        drivegen::Vec3{baseline_ned[0], baseline_ned[1], baseline_ned[2]};
    const Quaternion ecef_to_ned =
        ecef_to_ned_rotation({to_vector(antenna_1), Vector3(0), true}).value;

    SatelliteStateCache cache;
    HeadingTracker tracker;
    bool found = false;
    int epoch = 0;
    // At most 30 s of epochs; evidence builds up in the histogram until one signal resolves.
    while (!found && epoch < 150) {
        ++epoch;
        const GpsTime t = drivegen::offset_by(reference, 600.0 + 0.2 * epoch);
        std::vector<PhaseDifference> singles;
        for (const drivegen::BroadcastOrbit& orbit : records.orbits) {
            // The last arguments are whole numbers 40 + 4·id apart, such as 45 and -15 for id 5,
            // so an offset made from them cancels neither between antennas nor between satellites.
            // Antenna 1 comes first to match the baseline's direction.
            const auto a = l1_observation(orbit, t, antenna_1, true, 40.0 + orbit.satellite_id);
            const auto b = l1_observation(orbit, t, antenna_2, true, -3.0 * orbit.satellite_id);
            const KinematicState satellite = cache.satellite_state(a, records.table(), period_ns);
            const PhaseDifference d =
                phase_difference(satellite, a, b, to_vector(antenna_1), ecef_to_ned);
            // Orbits are not filtered for visibility beforehand; the elevation mask behind this
            // flag drops the low ones.
            if (d.valid) singles.push_back(d);
        }
        // Pointers are taken only once singles is complete, as a push_back that reallocates would
        // leave them dangling.
        std::vector<const PhaseDifference*> sorted;
        for (const PhaseDifference& d : singles) sorted.push_back(&d);
        std::sort(sorted.begin(), sorted.end(), [](const auto* x, const auto* y) {
            return satellite_elevation(*x) > satellite_elevation(*y);
        });

        tracker.propagate(gps_timestamp(t), vehicle, body_baseline, Vector3(0), period_ns);
        // Must follow propagate, which opens the epoch, and precede the solves, which add to the
        // shifted histogram. It returns false when no epoch is pending.
        ASSERT_TRUE(tracker.shift_heading_histogram());
        // Both signals feed one histogram from the same list; solve_signal uses just the entries
        // of the signal asked for.
        for (const std::uint8_t signal : {std::uint8_t{1}, std::uint8_t{0x40}}) {
            const auto resolved = tracker.solve_signal(sorted, signal);
            found = found || resolved.size() > 0;
        }
    }
    ASSERT_TRUE(found) << "no heading after " << epoch << " epochs";
    EXPECT_TRUE(tracker.heading_sample().value.valid);
    // The tracker reports headings within ±π, so 181° is expected as -179°.
    EXPECT_NEAR(tracker.heading_sample().value.heading,
                std::remainder(p.heading_deg * degree, 2.0 * pi), 0.2 * degree);
}

INSTANTIATE_TEST_SUITE_P(
    Vehicles, DualAntennaHeading,
    ::testing::Values(Placement{"zurich_north_east", 47.4, 8.5, 52.0, 0.0, 0.0, 1.2},
                      Placement{"cape_town_west", -33.9, 18.4, -97.0, 2.0, -1.5, 0.8},
                      Placement{"singapore_south", 1.3, 103.8, 181.0, -1.0, 3.0, 2.0}),
    case_name::ByName());

}  // namespace dual_antenna_heading_test
}  // namespace brantel_gnss_ins
