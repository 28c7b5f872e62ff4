// The yaw a solution turns at a short stop through an outage, against the gyro bias's sigma and
// the stop's own gyro noise combined (hand-computed: a stop of 2 s on a gyro of 5e-5 rad/sqrt(s)
// at a bias one-sigma of 3.9e-5 rad/s gives 5.3e-5 rad/s, 38 deg/h at 3.5 of them).
#include "sim/monitors/yaw_rate_at_stop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/seeded_noise.h"

namespace yaw_rate_at_stop_test {

using Navigation::Vector3;
using Navigation::YawRateAtStop;

constexpr double step_s = 0.005;
constexpr double output_s = 0.02;
constexpr double gravity_m_s2 = 9.80665;
constexpr double rad_s_per_deg_h = 3.141592653589793 / 180.0 / 3600.0;
constexpr double gyro_noise_rad_per_sqrt_s = 5e-5;

// Driving at 15 m/s with a braking force, standing `stop_s` with the solution's yaw turning at
// `yaw_rate_deg_h`, then driving off; the receivers silent from 5 s, heard again at `heard_at_s`
// (after the drive-off) when given. Returns the verdict just before they are heard and after.
struct Drive {
    double stop_s = 2.0;
    double yaw_rate_deg_h = 0.0;
    double bias_sigma_deg_h = 8.0;
    double stop_speed_m_s = 0.0;  // the solution's at the stop
    bool receivers_heard_through = false;
};
struct Verdict {
    bool before_heard = false;
    bool after_heard = false;
};

Verdict drive(const Drive& d) {
    test_support::SeededNoise noise(11);
    YawRateAtStop stop;
    constexpr double stop_from_s = 10.0, heard_at_s = 20.0;
    const double stop_to_s = stop_from_s + d.stop_s;
    double yaw_rad = 0.3, last_output_s = -1.0;
    Verdict v;
    for (double t = step_s; t < heard_at_s + 2.0; t += step_s) {
        const bool stands = t >= stop_from_s && t < stop_to_s;
        const Vector3 force{stands ? 0.0 : (t < stop_from_s ? -2.0 : 2.0), 0.0, -gravity_m_s2};
        const double sample_noise = gyro_noise_rad_per_sqrt_s / std::sqrt(step_s);
        const Vector3 rate{sample_noise * noise(), sample_noise * noise(), sample_noise * noise()};
        stop.imu_step(t, force, rate, step_s);
        if (stands) yaw_rad += d.yaw_rate_deg_h * rad_s_per_deg_h * step_s;
        if (t - last_output_s >= output_s - 1e-9) {
            last_output_s = t;
            const double speed_m_s = stands ? d.stop_speed_m_s : 15.0;
            stop.output(speed_m_s, 0.05, yaw_rad, d.bias_sigma_deg_h * rad_s_per_deg_h, true);
        }
        if (t < 5.0 || d.receivers_heard_through || t >= heard_at_s) {
            if (std::fmod(t + 1e-9, 0.5) < step_s) stop.receiver_heard(t);
        }
        if (t < heard_at_s) v.before_heard = stop.turned_beyond();
        v.after_heard = stop.turned_beyond();
    }
    return v;
}

TEST(YawRateAtStop, TheYawsTurnAtAStopWithoutReceiversAgainstTheBiasAndTheStopsNoise) {
    struct Case {
        std::string name;
        Drive drive;
        bool beyond;
    };
    const std::vector<Case> cases = {
        // 2 s at a bias sigma of 8 deg/h: 3.5 combined sigmas lie near 38 deg/h.
        {"2_s_at_60_deg_h_beyond", {2.0, 60.0}, true},
        {"2_s_at_20_deg_h_within", {2.0, 20.0}, false},
        // A tighter bias claim over a longer stop: 3.5 sigmas near 23 deg/h.
        {"3_s_at_30_deg_h_under_a_sigma_of_2_deg_h_beyond", {3.0, 30.0, 2.0}, true},
        // The stop's noise grows as it shortens: 0.8 s stands too briefly to be judged.
        {"0.8_s_at_200_deg_h_not_judged", {0.8, 200.0}, false},
        // A solution at 2 m/s is not a stop the IMU's steadiness alone can tell from a drive.
        {"2_s_at_60_deg_h_the_solution_driving", {2.0, 60.0, 8.0, 2.0}, false},
        // With receivers heard the filter sees the heading through them; other watches judge it.
        {"2_s_at_60_deg_h_receivers_heard", {2.0, 60.0, 8.0, 0.0, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Verdict v = drive(c.drive);
        EXPECT_EQ(v.before_heard, c.beyond) << "held from the stop to the receivers' return";
        EXPECT_FALSE(v.after_heard) << "a receiver heard takes the verdict back";
    }
}

}  // namespace yaw_rate_at_stop_test
