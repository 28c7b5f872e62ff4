#include "sim/sarnex/adapter/vertical_gyro_lean_feed.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "sarnex_fixture.h"
#include "withheld_output.h"

namespace sarnex::test::vertical_gyro_lean_feed_test {
namespace {

constexpr double step_s = 0.01;
constexpr double epoch_s = 0.5;
constexpr double degree = 0.017453292519943295;

// A level vehicle for 20 s, the receivers heard to 2 s: from there the navigator's pitch moves
// evenly to `pitch_deg` by 20 s, and the gyros read `turned_share` of that move about the body's
// y axis. Tilt one-sigmas of 0.2 deg, gyro biases of none at a one-sigma of 1e-5 rad/s: the bound
// at 20 s is three of the sigmas then and now combined (0.849 deg) and (7.29e-5 + 3e-5) rad/s
// over 18 s (0.106 deg), 0.955 deg.
struct Lean {
    double pitch_deg = 0.0;
    double turned_share = 0.0;
    double gyro_bias_sigma_rad_s = 1e-5;
    double heard_until_s = 2.0;
    double heard_again_s = 1e300;
    bool vertical_gyro = true;
};

bool leaned_after(const Lean& lean, bool* back_to_leaned = nullptr) {
    VerticalGyroLeanFeed feed;
    std::array<double, 80> navigator{}, filter{};
    filter[1] = filter[2] = 0.2 * degree;
    filter[35] = filter[36] = filter[37] = lean.gyro_bias_sigma_rad_s;
    const double pull_rate_rad_s = lean.pitch_deg * degree / (20.0 - lean.heard_until_s);
    InertialDataBus bus{};
    bus[bus_dt] = step_s;
    for (int i = 0; i * step_s < 20.0; ++i) {
        const double t_s = i * step_s;
        const bool epoch = std::fmod(t_s + 1e-9, epoch_s) < step_s / 2.0;
        if (epoch) {
            const bool came_back =
                feed.epoch(t_s, t_s < lean.heard_until_s || t_s >= lean.heard_again_s);
            if (came_back && back_to_leaned != nullptr) *back_to_leaned = true;
        }
        const double pulling_s = std::fmax(0.0, t_s - lean.heard_until_s);
        navigator[2] = pull_rate_rad_s * pulling_s;
        bus[bus_angle_increment + 1] =
            pulling_s > 0.0 ? lean.turned_share * pull_rate_rad_s * step_s : 0.0;
        feed.step(t_s, bus, navigator, filter, lean.vertical_gyro);
    }
    return feed.leaned();
}

TEST(VerticalGyroLeanFeed, JudgesTheTiltsPullAgainstTheGyrosWithoutReceivers) {
    struct Case {
        std::string name;
        Lean lean;
        bool leaned;
    };
    const std::vector<Case> cases = {
        {"pulled_1.05_deg_the_gyros_still", {.pitch_deg = 1.05}, true},
        {"pulled_0.85_deg_within", {.pitch_deg = 0.85}, false},
        // The vehicle pitched as the gyros show: no pull.
        {"turned_2_deg_with_the_gyros", {.pitch_deg = 2.0, .turned_share = 1.0}, false},
        // Half of 3 deg turned, half pulled: 1.5 deg of pull.
        {"half_of_3_deg_pulled", {.pitch_deg = 3.0, .turned_share = 0.5}, true},
        // Gyro biases the filter knows little of could have turned it: 3 * 1e-3 rad/s over 18 s.
        {"within_the_gyro_biases_sigmas", {.pitch_deg = 2.0, .gyro_bias_sigma_rad_s = 1e-3}, false},
        // Heard at every epoch: the receivers hold the tilt.
        {"heard_throughout", {.pitch_deg = 2.0, .heard_until_s = 1e300}, false},
        // Their return ends the verdict.
        {"heard_again", {.pitch_deg = 2.0, .heard_again_s = 19.0}, false},
        // In full navigation the device's own tilt measurement is not the vertical gyro's.
        {"navigating", {.pitch_deg = 2.0, .vertical_gyro = false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(leaned_after(c.lean), c.leaned);
    }
}

// The receivers' return to a leaned tilt is told to the caller: the tilt they find is still the
// leaned one, and the gate's wait holds the outputs until it agrees with them.
TEST(VerticalGyroLeanFeed, TellsTheReceiversReturnToALeanedTilt) {
    bool back_to_leaned = false;
    EXPECT_FALSE(leaned_after({.pitch_deg = 2.0, .heard_again_s = 19.0}, &back_to_leaned));
    EXPECT_TRUE(back_to_leaned);
    back_to_leaned = false;
    leaned_after({.pitch_deg = 0.3, .heard_again_s = 19.0}, &back_to_leaned);
    EXPECT_FALSE(back_to_leaned);
}

struct LeanProbe : SarnexSimulation {
    using SarnexSimulation::sim_time;
    using SarnexSimulation::vertical_gyro_lean;
};

// Once leaned, an output goes out with everything invalid and the rule named.
TEST(VerticalGyroLeanFeed, ALeanedTiltIsWithheld) {
    LeanProbe probe;
    probe.sim_time = gps(1000.0);
    std::array<double, 80> navigator{}, filter{};
    filter[1] = filter[2] = 0.2 * degree;
    InertialDataBus bus{};
    bus[bus_dt] = step_s;
    probe.vertical_gyro_lean.step(2.0, bus, navigator, filter, true);
    navigator[2] = 1.0 * degree;
    probe.vertical_gyro_lean.step(2.01, bus, navigator, filter, true);
    ASSERT_TRUE(probe.vertical_gyro_lean.leaned());
    expect_navigating_output_withheld(probe, "vertical_gyro_lean");
}

}  // namespace
}  // namespace sarnex::test::vertical_gyro_lean_feed_test
