#include "sim/sarnex/adapter/tilt_at_rest_feed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "support/seeded_noise.h"

namespace {

using sarnex::InertialDataBus;
using sarnex::TiltAtRestFeed;

constexpr double gravity_m_s2 = 9.80665;
constexpr double degree = 0.017453292519943295;
constexpr double step_s = 0.01;

// A vehicle standing with its body rolled by `true_roll_deg`, seen by a worse-grade IMU (0.05
// m/s^2 a sample) whose y accelerometer is `accel_bias_y_m_s2` off, under a navigator that holds
// `filter_roll_deg` at the sigmas given.
struct Standing {
    double true_roll_deg;
    double accel_bias_y_m_s2;
    double filter_roll_deg;
    double roll_sigma_deg, pitch_sigma_deg;
};

InertialDataBus bus_at(double t_s, const Standing& s, test_support::SeededNoise& noise) {
    const double r = s.true_roll_deg * degree;
    InertialDataBus bus{};
    bus[sarnex::bus_time] = t_s;
    bus[sarnex::bus_dt] = step_s;
    const double force[3] = {0.05 * noise(),
                             -gravity_m_s2 * std::sin(r) + s.accel_bias_y_m_s2 + 0.05 * noise(),
                             -gravity_m_s2 * std::cos(r) + 0.05 * noise()};
    for (int k = 0; k < 3; ++k) {
        bus[sarnex::bus_velocity_increment + k] = force[k] * step_s;
        bus[sarnex::bus_angle_increment + k] = 1e-4 * noise() * step_s;
    }
    return bus;
}

// Standing long enough for the force to be judged; a receiver's velocity every half second where
// `receivers_heard`.
constexpr int steps_standing = static_cast<int>((sarnex::tilt_check_standing_s + 2.0) / step_s);

bool contradicted_after(const Standing& s, bool receivers_heard) {
    test_support::SeededNoise noise(11);
    TiltAtRestFeed feed;
    for (int step = 0; step < steps_standing; ++step) {
        const double t_s = step * step_s;
        if (receivers_heard && step % 50 == 0) feed.epoch(t_s, true, 0.0);
        feed.step(t_s, bus_at(t_s, s, noise), s.filter_roll_deg * degree, 0.0,
                  s.roll_sigma_deg * degree, s.pitch_sigma_deg * degree, true);
    }
    return feed.contradicted();
}

TEST(TiltAtRestFeed, StandingWithoutReceiversTheAccelerometersJudgeTheRoll) {
    struct Case {
        std::string name;
        Standing standing;
        bool receivers_heard;
        bool contradicted;
    };
    const std::vector<Case> cases = {
        // After 16 minutes standing on a worse-grade IMU: beyond three of the larger sigma, not of
        // their root sum of squares (4.05 deg).
        {"roll_3_8_deg_off_at_0_94_deg", {0.0, -0.0055, 3.8, 0.94, 0.97}, false, true},
        {"roll_44_deg_off_at_3_5_deg", {2.0, 0.001, -42.0, 3.5, 4.7}, false, true},
        {"right_under_a_7_5_mg_bias", {1.5, 0.0075, 1.5, 0.02, 0.02}, false, false},
        {"within_three_sigmas", {0.0, 0.001, 1.2, 0.4, 0.4}, false, false},
        {"roll_3_8_deg_off_while_receivers_hold_it", {0.0, -0.0055, 3.8, 0.94, 0.97}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(contradicted_after(c.standing, c.receivers_heard), c.contradicted);
    }
}

// Braking at 1.9 m/s^2 for 15 s without receivers (a drive's outage): the force holds as steady
// as standing's, 11 deg off the vertical that the navigator's right tilt holds at 0.1 deg.
TEST(TiltAtRestFeed, AStretchOfSteadyBrakingIsNotTakenForStanding) {
    test_support::SeededNoise noise(5);
    TiltAtRestFeed feed;
    const Standing level{0.0, 0.001, 0.0, 0.1, 0.1};
    std::size_t contradicted_steps = 0;
    for (int step = 0; step < 1500; ++step) {
        const double t_s = step * step_s;
        InertialDataBus bus = bus_at(t_s, level, noise);
        bus[sarnex::bus_velocity_increment] += -1.9 * step_s;
        feed.step(t_s, bus, 0.0, 0.0, 0.1 * degree, 0.1 * degree, true);
        if (feed.contradicted()) ++contradicted_steps;
    }
    EXPECT_EQ(contradicted_steps, 0u);
}

// The receivers' last velocity shows the vehicle standing (0.1 m/s) or driving (8 m/s), then
// they fall silent and the force holds: roll 3.8 deg off at 0.3 deg, judged 4 s later only on
// the vehicle they saw standing (it cannot have pulled away without the force changing).
TEST(TiltAtRestFeed, AVehicleTheReceiversSawStandingIsJudgedWithinSeconds) {
    for (const auto& [last_speed_m_s, judged] : {std::pair{0.1, true}, std::pair{8.0, false}}) {
        SCOPED_TRACE(last_speed_m_s);
        test_support::SeededNoise noise(9);
        TiltAtRestFeed feed;
        const Standing off{0.0, 0.001, 3.8, 0.3, 0.3};
        feed.epoch(0.0, true, last_speed_m_s);
        for (int step = 0; step < 400; ++step) {
            const double t_s = step * step_s;
            feed.step(t_s, bus_at(t_s, off, noise), off.filter_roll_deg * degree, 0.0,
                      off.roll_sigma_deg * degree, off.pitch_sigma_deg * degree, true);
        }
        EXPECT_EQ(feed.contradicted(), judged);
    }
}

TEST(TiltAtRestFeed, ReceiversBackToAContradictedTiltAreToldSoOnce) {
    const Standing off{0.0, 0.001, 3.8, 0.5, 0.5};
    const Standing right{0.0, 0.001, 0.0, 0.5, 0.5};
    for (const auto& [standing, told] : {std::pair{off, true}, std::pair{right, false}}) {
        test_support::SeededNoise noise(3);
        TiltAtRestFeed feed;
        double t_s = 0.0;
        for (int step = 0; step < steps_standing; ++step, t_s += step_s)
            feed.step(t_s, bus_at(t_s, standing, noise), standing.filter_roll_deg * degree, 0.0,
                      standing.roll_sigma_deg * degree, standing.pitch_sigma_deg * degree, true);
        EXPECT_EQ(feed.epoch(t_s, false, std::nullopt), false) << "no receiver, nothing to tell";
        EXPECT_EQ(feed.epoch(t_s, true, 0.0), told);
        EXPECT_EQ(feed.epoch(t_s + 0.5, true, 0.0), false)
            << "the receivers were heard just before";
    }
}

}  // namespace
