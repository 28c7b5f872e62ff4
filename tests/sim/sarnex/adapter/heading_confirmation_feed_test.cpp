#include "sim/sarnex/adapter/heading_confirmation_feed.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

namespace sarnex::test::heading_confirmation_feed_test {
namespace {

using sarnex::HeadingConfirmationFeed;

constexpr double deg = std::numbers::pi / 180.0;
constexpr double step_s = 0.01;
constexpr double epoch_s = 0.5;
constexpr double gravity_m_s2 = 9.81;

// A level vehicle driving north from 3 m/s, speeding up at `accel_m_s2` for 10 s, seen by one
// 2-Hz receiver at the reference point whose velocity is exact but claims 0.05 m/s on each axis.
// The navigator holds the heading `heading_error` east of the truth, with a yaw one-sigma of
// `yaw_sigma`. The Earth-fixed frame is taken as north-east-down itself.
struct Drive {
    double heading_error_rad = 0.0;
    double yaw_sigma_rad = 3.0 * deg;
    double accel_m_s2 = 1.5;
};

// Whether some epoch of the drive confirmed the heading.
bool confirmed_on(const Drive& drive) {
    HeadingConfirmationFeed feed;
    std::array<double, 80> navigator{};
    const double c = std::cos(drive.heading_error_rad), s = std::sin(drive.heading_error_rad);
    // Body to NED, column-major: the body's x axis at the navigator's heading.
    navigator[8] = c, navigator[9] = s, navigator[10] = 0.0;
    navigator[11] = -s, navigator[12] = c, navigator[13] = 0.0;
    navigator[16] = 1.0;
    const std::array<double, 9> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    sarnex::GnssMeasurementSet receiver, silent;
    sarnex::InertialDataBus bus{};
    bus[sarnex::bus_dt] = step_s;
    bus[sarnex::bus_velocity_increment] = drive.accel_m_s2 * step_s;
    bus[sarnex::bus_velocity_increment + 2] = -gravity_m_s2 * step_s;
    feed.restart(100.0);
    bool confirmed = false;
    const int steps_per_epoch = static_cast<int>(std::lround(epoch_s / step_s));
    for (int k = 1; k * step_s <= 10.0 + 1e-9; ++k) {
        const double t_s = 100.0 + k * step_s;
        navigator[0] = t_s;
        feed.step(bus, navigator, true);
        if (k % steps_per_epoch != 0) continue;
        receiver.velocity.time = t_s;
        receiver.velocity.value = {3.0 + drive.accel_m_s2 * k * step_s, 0.0, 0.0};
        receiver.velocity.sigma = {0.05, 0.05, 0.05};
        receiver.velocity.valid = 1;
        confirmed = feed.epoch({{&receiver, &silent}, {}, identity, navigator},
                               drive.yaw_sigma_rad) ||
                    confirmed;
    }
    return confirmed;
}

// 2-Hz changes of 0.75 m/s over the 10 s measure the heading to sqrt(2) * 0.05 / (0.75 *
// sqrt(19)) = 1.24 deg: within the alignment's yaw sigma, not within one a turn has narrowed.
TEST(HeadingConfirmationFeed, SpeedChangesConfirmOnlyAHeadingWithinTheFiltersSigmas) {
    struct Case {
        Drive drive;
        bool confirmed;
    } cases[] = {
        {{.heading_error_rad = 0.5 * deg}, true},
        {{.heading_error_rad = -2.0 * deg}, true},
        // Beyond the heading check's own allowance and three of its sigmas: contradicted.
        {{.heading_error_rad = 10.5 * deg}, false},
        // A yaw sigma finer than the judgement: right or not, the changes cannot tell.
        {{.heading_error_rad = 0.0, .yaw_sigma_rad = 1.0 * deg}, false},
        // At a steady speed the changes are noise: nothing judged.
        {{.heading_error_rad = 0.0, .accel_m_s2 = 0.0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(confirmed_on(c.drive), c.confirmed)
            << c.drive.heading_error_rad / deg << " deg off at " << c.drive.yaw_sigma_rad / deg
            << " deg, " << c.drive.accel_m_s2 << " m/s^2";
}

// The bound by hand: three of hypot(yaw sigma, judgement sigma).
TEST(HeadingConfirmationFeed, ConfirmsWithinThreeCombinedSigmasOfAJudgementAsFineAsTheYaw) {
    struct Case {
        double error_deg, judgement_deg, yaw_deg;
        bool confirms;
    } cases[] = {
        {14.9, 3.0, 4.0, true},   // 3 * 5 = 15
        {15.1, 3.0, 4.0, false},
        {-14.9, 3.0, 4.0, true},
        {0.0, 1.01, 1.0, false},  // coarser than the yaw
        {4.2, 1.0, 1.0, true},    // 3 * 1.414 = 4.24
        {4.3, 1.0, 1.0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HeadingConfirmationFeed::confirms(c.error_deg * deg, c.judgement_deg * deg,
                                                    c.yaw_deg * deg),
                  c.confirms)
            << c.error_deg << " at " << c.judgement_deg << " against " << c.yaw_deg;
}

}  // namespace
}  // namespace sarnex::test::heading_confirmation_feed_test
