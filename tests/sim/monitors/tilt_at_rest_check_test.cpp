#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/monitors/tilt_at_rest_check.h"
#include "support/seeded_noise.h"

namespace {

using Navigation::TiltAtRestCheck;
using Vector = TiltAtRestCheck::Vector;

constexpr double gravity_m_s2 = 9.80665;
constexpr double degree = 0.017453292519943295;

using Noise = test_support::SeededNoise;

// The down axis in the body of a body pitched up by `pitch_rad` (nose up: down leans forward).
Vector down_of_pitch(double pitch_rad) { return {std::sin(pitch_rad), 0.0, std::cos(pitch_rad)}; }

struct TiltCase {
    std::string name;
    double true_pitch_deg;      // the body's pitch on the road
    double filter_pitch_deg;    // the filter's
    double tilt_sigma_deg;      // the filter's tilt sigma
    double along_m_s2;          // the vehicle's acceleration along the track (body x)
    double along_swing_m_s2;    // a swing of it at 0.5 Hz on top (a vehicle speeding up and down)
    double turn_rate_deg_s;     // the body rate the gyros give
    bool judging;               // no receiver velocity holds the filter's tilt
    bool contradicted;          // expected
};

// Three seconds at 100 Hz of a worse-grade IMU (0.05 m/s^2 a sample) on the drive of `c`.
bool contradicted_on(const TiltCase& c) {
    Noise noise(7);
    TiltAtRestCheck check;
    const Vector truth = down_of_pitch(c.true_pitch_deg * degree);
    const Vector filter = down_of_pitch(c.filter_pitch_deg * degree);
    for (int step = 0; step < 300; ++step) {
        const double t_s = step * 0.01;
        const double along = c.along_m_s2 + c.along_swing_m_s2 * std::sin(3.14159 * t_s);
        Vector force{};
        for (std::size_t k = 0; k < 3; ++k) force[k] = -gravity_m_s2 * truth[k] + 0.05 * noise();
        force[0] += along;
        check.add(t_s, force, c.turn_rate_deg_s * degree, filter, c.tilt_sigma_deg * degree,
                  c.judging);
    }
    return check.contradicted();
}

TEST(TiltAtRestCheck, TheAccelerometersJudgeAnUnaidedTiltWhereTheVehicleHoldsSteady) {
    const std::vector<TiltCase> cases = {
        // A levelling taken while braking at 1.8 m/s^2: 10.4 deg off once the vehicle stands.
        {"levelled_braking_now_standing", 0.0, 10.4, 0.3, 0.0, 0.0, 0.0, true, true},
        {"levelled_braking_now_cruising_on_a_climb", 5.0, 15.4, 0.3, 0.0, 0.0, 0.5, true, true},
        {"right_standing_on_a_slope", 8.5, 8.5, 0.3, 0.0, 0.0, 0.0, true, false},
        {"right_within_the_lean_a_levelling_may_take", 0.0, 0.4, 0.02, 0.0, 0.0, 0.0, true, false},
        {"off_but_within_three_sigmas", 0.0, 2.0, 0.6, 0.0, 0.0, 0.0, true, false},
        {"off_beyond_three_sigmas", 0.0, 2.5, 0.6, 0.0, 0.0, 0.0, true, true},
        // Where the force keeps changing it tells nothing of the vertical.
        {"off_but_speeding_up_and_down", 0.0, 10.4, 0.3, 0.0, 1.0, 0.0, true, false},
        {"off_but_turning", 0.0, 10.4, 0.3, 0.0, 0.0, 5.0, true, false},
        {"off_but_held_by_receiver_velocities", 0.0, 10.4, 0.3, 0.0, 0.0, 0.0, false, false},
    };
    for (const TiltCase& c : cases) EXPECT_EQ(contradicted_on(c), c.contradicted) << c.name;
}

TEST(TiltAtRestCheck, AVerdictHoldsUntilTheNextSteadySecond) {
    Noise noise(3);
    TiltAtRestCheck check;
    const Vector truth = down_of_pitch(0.0);
    const Vector filter = down_of_pitch(10.0 * degree);
    auto drive = [&](double from_s, double to_s, double along_swing_m_s2) {
        for (double t_s = from_s; t_s < to_s; t_s += 0.01) {
            Vector force{};
            for (std::size_t k = 0; k < 3; ++k)
                force[k] = -gravity_m_s2 * truth[k] + 0.05 * noise();
            force[0] += along_swing_m_s2 * std::sin(3.14159 * t_s);
            check.add(t_s, force, 0.0, filter, 0.3 * degree, true);
        }
    };
    drive(0.0, 1.5, 0.0);
    ASSERT_TRUE(check.contradicted());
    // Driving off with the speed changing: nothing judges the tilt anew.
    drive(1.5, 5.0, 1.0);
    EXPECT_TRUE(check.contradicted());
}

}  // namespace
