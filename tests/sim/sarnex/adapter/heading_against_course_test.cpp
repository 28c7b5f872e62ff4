#include "sim/sarnex/adapter/heading_against_course.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// A navigator output heading `yaw_deg`, moving at `speed_m_s` towards `course_deg`, turning at
// `turn_deg_s`; the filter's yaw sigma `yaw_sigma_deg`, its velocity sigmas 0.05 m/s.
struct Motion {
    double yaw_deg, course_deg, speed_m_s, turn_deg_s, yaw_sigma_deg;
};

std::optional<sarnex::CourseDeparture> departure_of(const Motion& m) {
    std::array<double, 80> navigator{}, filter{};
    navigator[3] = m.yaw_deg * kDeg;
    navigator[26] = m.speed_m_s * std::cos(m.course_deg * kDeg);
    navigator[27] = m.speed_m_s * std::sin(m.course_deg * kDeg);
    navigator[73] = m.turn_deg_s * kDeg;
    filter[3] = m.yaw_sigma_deg * kDeg;
    filter[26] = filter[27] = filter[28] = 0.05;
    return sarnex::heading_against_course(navigator, filter);
}

TEST(HeadingAgainstCourse, IsTheCourseLessTheHeadingDrivingForward) {
    struct Case {
        const char* name;
        Motion motion;
        double departure_deg;
    };
    const Case cases[] = {
        {"4.4 deg to the right at 6.8 m/s", {30.0, 34.4, 6.8, 0.2, 0.3}, 4.4},
        {"2 deg to the left", {-10.0, -12.0, 12.0, -0.5, 0.9}, -2.0},
        {"across north", {359.0, 1.0, 20.0, 0.0, 0.3}, 2.0},
        {"across south", {179.0, -179.0, 20.0, 0.0, 0.3}, 2.0},
        {"in a 1.5 deg/s bend at 25 m/s", {120.0, 122.0, 25.0, 1.5, 0.52}, 2.0},
        {"in a slow bend to the left", {80.0, 70.0, 5.0, -10.0, 0.5}, -10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = departure_of(c.motion);
        ASSERT_TRUE(d.has_value());
        EXPECT_NEAR(d->course_less_heading_rad / kDeg, c.departure_deg, 1e-9);
        // The course's sigma: the larger velocity sigma over the speed.
        const double course_sigma_rad = 0.05 / c.motion.speed_m_s;
        EXPECT_NEAR(d->sigma_rad, std::hypot(c.motion.yaw_sigma_deg * kDeg, course_sigma_rad),
                    1e-12);
    }
}

// The velocity of a point 2 m ahead of the rear axle leaves the vehicle's axis by the angle
// whose tangent is 2 m times the turn rate over the speed, whichever way the vehicle turns.
TEST(HeadingAgainstCourse, AllowsForTheSlipOfAPointTwoMetresFromTheAxleInATurn) {
    struct Case {
        double speed_m_s, turn_deg_s, slip_deg;
    };
    const Case cases[] = {
        {25.0, 1.5, 0.1200},   // 2 * 0.02618 / 25 = 0.0020944 rad
        {5.0, -10.0, 3.9935},  // atan(2 * 0.17453 / 5)
        {12.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        const auto d = departure_of({0.0, 1.0, c.speed_m_s, c.turn_deg_s, 0.3});
        ASSERT_TRUE(d.has_value()) << c.turn_deg_s;
        EXPECT_NEAR(d->slip_allowance_rad / kDeg, c.slip_deg, 5e-4) << c.turn_deg_s;
    }
}

TEST(HeadingAgainstCourse, IsNotReadWhereTheMotionCannotTellIt) {
    const Motion cases[] = {
        {30.0, 34.4, 2.9, 0.0, 0.3},    // under 3 m/s
        {30.0, 34.4, 2.9, 12.0, 0.3},   // under 3 m/s in a turn
        {30.0, 214.4, 6.8, 0.0, 0.3},   // backing
        {30.0, 214.4, 6.8, -8.0, 0.3},  // backing in a turn
        {30.0, 34.4, 6.8, 20.0, 0.3},   // a hard turn: 2.4 m/s^2 sideways, the tyres slip
    };
    for (const Motion& m : cases) EXPECT_FALSE(departure_of(m).has_value()) << m.speed_m_s;
}

}  // namespace
