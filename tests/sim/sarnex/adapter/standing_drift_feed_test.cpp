#include "sim/sarnex/adapter/standing_drift_feed.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "sarnex_fixture.h"
#include "withheld_output.h"
#include "support/seeded_noise.h"

namespace sarnex::test {
namespace {

constexpr double step_s = 0.01;
constexpr double output_s = 0.02;
constexpr double epoch_s = 0.5;
constexpr double gravity_m_s2 = 9.80665;
constexpr double earth_radius_m = 6378137.0;
constexpr double degrees_per_radian = 57.29577951308232;
constexpr double latitude_deg = 48.0;
constexpr double height_m = 300.0;

// A vehicle standing level on a worse-grade IMU (0.05 m/s^2 a sample).
InertialDataBus standing_bus(double t_s, test_support::SeededNoise& noise) {
    InertialDataBus bus{};
    bus[bus_time] = t_s;
    bus[bus_dt] = step_s;
    for (int k = 0; k < 3; ++k) {
        const double force_m_s2 = (k == 2 ? -gravity_m_s2 : 0.0) + 0.05 * noise();
        bus[bus_velocity_increment + k] = force_m_s2 * step_s;
        bus[bus_angle_increment + k] = 1e-4 * noise() * step_s;
    }
    return bus;
}

// How the navigator's solution leaves the point it stood at once the receivers fall silent: a
// drift (m, north, east, down) that grows linearly to `drift_m` at the end, under position
// one-sigmas that grow from 1 m to `final_sigma_m`; the solution's velocity north through the
// silence (m/s), under one-sigmas of 0.02 m/s.
struct Drift {
    std::array<double, 3> drift_m;
    double final_sigma_m;
    double north_velocity_m_s = 0.0;
};

// The navigator's outputs and the EKF's sigmas (position entries three sigma, as posted) at
// `share` of the silent stretch.
std::pair<std::array<double, 80>, std::array<double, 80>> solution(const Drift& d, double share) {
    std::array<double, 80> navigator{}, filter{};
    navigator[23] = latitude_deg + share * d.drift_m[0] / earth_radius_m * degrees_per_radian;
    const double cos_latitude = std::cos(latitude_deg / degrees_per_radian);
    navigator[24] =
        11.0 + share * d.drift_m[1] / (earth_radius_m * cos_latitude) * degrees_per_radian;
    navigator[25] = height_m - share * d.drift_m[2];
    const double sigma_m = 1.0 + share * (d.final_sigma_m - 1.0);
    for (std::size_t k = 23; k <= 25; ++k) filter[k] = 3.0 * sigma_m;
    for (std::size_t k = 26; k <= 28; ++k) filter[k] = 0.02;
    if (share > 0.0) navigator[26] = d.north_velocity_m_s;
    return {navigator, filter};
}

// Stands 10 s with receivers seeing it at rest, then 60 s without them (or, `heard_on`, with a
// receiver still heard every epoch but no velocity of theirs: a solution the receivers follow).
void stand_and_drift(StandingDriftFeed& feed, const Drift& d, bool position_flagged_valid = true,
                     bool heard_on = false) {
    test_support::SeededNoise noise(5);
    constexpr double seen_s = 10.0, silent_s = 60.0;
    for (double t_s = 0.0; t_s < seen_s + silent_s; t_s += step_s) {
        feed.step(t_s, standing_bus(t_s, noise));
        if (std::fmod(t_s + 1e-9, epoch_s) < step_s) {
            if (t_s < seen_s)
                feed.epoch(t_s, true, 0.02);
            else if (heard_on)
                feed.epoch(t_s, true, std::nullopt);
        }
        if (std::fmod(t_s + 1e-9, output_s) < step_s) {
            const double share = t_s < seen_s ? 0.0 : (t_s - seen_s) / silent_s;
            const auto [navigator, filter] = solution(d, share);
            feed.output(t_s, navigator, filter, position_flagged_valid);
        }
    }
}

// The bound on each axis is three one-sigmas now less the one-sigma when the receivers last saw
// the vehicle stand: 3 * 4 m - 1 m = 11 m at the end.
TEST(StandingDriftFeed, TheSolutionsMoveFromWhereItStoodAgainstItsSigmas) {
    struct Case {
        std::string name;
        Drift drift;
        bool position_flagged_valid;
        bool drifted;
        bool heard_on = false;
    };
    const std::vector<Case> cases = {
        {"north_10_m_within", {{10.0, 0.0, 0.0}, 4.0}, true, false},
        {"north_12_m_beyond", {{12.0, 0.0, 0.0}, 4.0}, true, true},
        {"east_12_m_beyond", {{0.0, -12.0, 0.0}, 4.0}, true, true},
        {"down_12_m_beyond", {{0.0, 0.0, 12.0}, 4.0}, true, true},
        {"north_30_m_under_a_sigma_of_12_m", {{30.0, 0.0, 0.0}, 12.0}, true, false},
        // Standing, the solution's velocity is its error: beyond three of its one-sigmas (0.06
        // m/s) it carries the position off, however little the position has moved yet.
        {"velocity_0.07_m_s_north_beyond", {{0.0, 0.0, 0.0}, 4.0, 0.07}, true, true},
        {"velocity_0.05_m_s_north_within", {{0.0, 0.0, 0.0}, 4.0, 0.05}, true, false},
        // The device's position warning already withholds the position; the attitude it keeps
        // valid is judged by its own rules.
        {"down_12_m_beyond_under_the_position_warning", {{0.0, 0.0, 12.0}, 4.0}, false, false},
        // The receivers still heard: their fixes move the solution, and receivers noisier than
        // they claim move it beyond its sigmas with the attitude right; their own rules judge it.
        {"north_12_m_beyond_with_the_receivers_heard", {{12.0, 0.0, 0.0}, 4.0}, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandingDriftFeed feed;
        stand_and_drift(feed, c.drift, c.position_flagged_valid, c.heard_on);
        EXPECT_EQ(feed.drifted(), c.drifted);
    }
}

struct DriftProbe : SarnexSimulation {
    using SarnexSimulation::sim_time;
    using SarnexSimulation::standing_drift;
};

// A navigating output whose solution has drifted from where the vehicle stands goes out with
// position, velocity and attitude invalid, their warnings set, and the rule named.
TEST(StandingDriftFeed, ADriftedStandingSolutionIsWithheld) {
    DriftProbe probe;
    probe.sim_time = gps(1000.0);
    stand_and_drift(probe.standing_drift, {{12.0, 0.0, 0.0}, 4.0});
    expect_navigating_output_withheld(probe, "standing_drift");
}

}  // namespace
}  // namespace sarnex::test
