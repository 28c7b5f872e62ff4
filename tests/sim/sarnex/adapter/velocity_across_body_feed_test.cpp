#include "sim/sarnex/adapter/velocity_across_body_feed.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "sarnex_fixture.h"
#include "withheld_output.h"

namespace sarnex::test::velocity_across_body_feed_test {
namespace {

constexpr double output_s = 0.02;
constexpr double epoch_s = 0.5;
constexpr double speed_m_s = 20.0;

// A level vehicle heading east at 20 m/s, its velocity off by `sideways_m_s` across the body
// (south, the body's y axis) and `roof_m_s` through the roof (down), under velocity one-sigmas
// of 0.05 m/s and a yaw one-sigma of 1 mrad: across the body one sigma of
// hypot(0.05, 20 * 0.001) = 0.0539 m/s, so the bound is 3 * 0.0539 + 0.1 = 0.262 m/s.
std::pair<std::array<double, 80>, std::array<double, 80>> east_at_speed(double sideways_m_s,
                                                                        double roof_m_s) {
    std::array<double, 80> navigator{}, filter{};
    navigator[3] = std::numbers::pi / 2.0;
    navigator[26] = -sideways_m_s;
    navigator[27] = speed_m_s;
    navigator[28] = roof_m_s;
    for (std::size_t k = 26; k <= 28; ++k) filter[k] = 0.05;
    filter[1] = filter[2] = filter[3] = 0.001;
    return {navigator, filter};
}

struct Loss {
    double sideways_m_s = 0.0;
    double roof_m_s = 0.0;
    double heard_until_s = 10.0;  // receivers heard at every epoch before
    double heard_again_s = 1e300;
    bool navigating = true;
    bool velocity_flagged_valid = true;
};

// Drives 30 s, the velocity off as given throughout, the receivers heard as given.
bool contradicted_after(const Loss& loss) {
    VelocityAcrossBodyFeed feed;
    const auto [navigator, filter] = east_at_speed(loss.sideways_m_s, loss.roof_m_s);
    for (int i = 0; i * output_s < 30.0; ++i) {
        const double t_s = i * output_s;
        const bool epoch = std::fmod(t_s + 1e-9, epoch_s) < output_s / 2.0;
        if (epoch) feed.epoch(t_s, t_s < loss.heard_until_s || t_s >= loss.heard_again_s);
        feed.output(t_s, navigator, filter, loss.navigating, loss.velocity_flagged_valid);
    }
    return feed.contradicted();
}

TEST(VelocityAcrossBodyFeed, JudgesTheVelocityAcrossTheBodyThroughALoss) {
    struct Case {
        std::string name;
        Loss loss;
        bool contradicted;
    };
    const std::vector<Case> cases = {
        {"sideways_0.30_beyond", {.sideways_m_s = 0.30}, true},
        {"sideways_0.24_within", {.sideways_m_s = 0.24}, false},
        {"through_the_roof_0.30_beyond", {.roof_m_s = 0.30}, true},
        // Along the body the velocity's error is the speed's, which nothing shows.
        {"on_course_within", {}, false},
        // A receiver heard at every epoch: no loss.
        {"heard_throughout", {.sideways_m_s = 0.30, .heard_until_s = 1e300}, false},
        // The receivers' return ends it: they take the error out.
        {"heard_again", {.sideways_m_s = 0.30, .heard_again_s = 20.0}, false},
        // Short of full navigation the heading is none the device holds.
        {"not_navigating", {.sideways_m_s = 0.30, .navigating = false}, false},
        // The device's velocity warning already withholds the velocity; the attitude it keeps
        // valid is judged by its own rules.
        {"under_the_velocity_warning",
         {.sideways_m_s = 0.30, .velocity_flagged_valid = false},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(contradicted_after(c.loss), c.contradicted);
    }
}

// Once beyond, the flag holds through the loss however the velocity comes back within: driving,
// nothing but the receivers takes the error out.
TEST(VelocityAcrossBodyFeed, HoldsToTheReceiversReturn) {
    VelocityAcrossBodyFeed feed;
    feed.epoch(0.0, true);
    const auto [off_navigator, filter] = east_at_speed(0.30, 0.0);
    const auto [right_navigator, unused] = east_at_speed(0.0, 0.0);
    feed.output(2.0, off_navigator, filter, true, true);
    ASSERT_TRUE(feed.contradicted());
    feed.output(3.0, right_navigator, filter, true, true);
    EXPECT_TRUE(feed.contradicted());
    feed.epoch(3.5, false);
    EXPECT_TRUE(feed.contradicted());
    feed.epoch(4.0, true);
    EXPECT_FALSE(feed.contradicted());
}

struct AcrossProbe : SarnexSimulation {
    using SarnexSimulation::sim_time;
    using SarnexSimulation::velocity_across_body;
};

// A navigating output after the velocity lay across the body goes out with position, velocity
// and attitude invalid, their warnings set, and the rule named.
TEST(VelocityAcrossBodyFeed, AContradictedLossIsWithheld) {
    AcrossProbe probe;
    probe.sim_time = gps(1000.0);
    probe.velocity_across_body.epoch(0.0, true);
    const auto [navigator, filter] = east_at_speed(0.30, 0.0);
    probe.velocity_across_body.output(2.0, navigator, filter, true, true);
    expect_navigating_output_withheld(probe, "velocity_across_vehicle");
}

}  // namespace
}  // namespace sarnex::test::velocity_across_body_feed_test
