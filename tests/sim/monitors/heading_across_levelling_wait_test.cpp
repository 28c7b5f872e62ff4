#include "sim/monitors/heading_across_levelling_wait.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <numbers>

namespace Navigation {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// Given a body with a tilt and the heading at the first sample, when it turns by a rotation in
// its own axes and is levelled there with any heading, then the carried heading is the one its
// attitude has after that turn (Eigen, Hamilton and active like ours, builds the truth).
struct CarriedCase {
    const char* name;
    double roll_deg, pitch_deg, heading_deg;  // at the first sample
    Eigen::Vector3d turned_deg;               // rotation vector in the body, deg
};

const CarriedCase kCases[] = {
    {"no turn, tilted", 3.0, -2.0, -44.07, {0.0, 0.0, 0.0}},
    {"level, a quarter turn right", 0.0, 0.0, 30.0, {0.0, 0.0, 90.0}},
    {"a figure of eight's lobe, rolled", -1.08, 0.0, -44.07, {0.0, 0.0, 119.0}},
    {"left across north, tilted", 4.0, 2.0, 10.0, {0.5, -0.3, -160.0}},
    {"pitched up, turning and rolling", 2.0, 20.0, 170.0, {8.0, 3.0, 45.0}},
};

Eigen::Matrix3d body_to_ned(double roll, double pitch, double heading) {
    return (Eigen::AngleAxisd(heading, Eigen::Vector3d::UnitZ()) *
            Eigen::AngleAxisd(pitch, Eigen::Vector3d::UnitY()) *
            Eigen::AngleAxisd(roll, Eigen::Vector3d::UnitX()))
        .toRotationMatrix();
}

Quaternion from_eigen(const Eigen::Matrix3d& m) {
    const Eigen::Quaterniond q(m);
    return quaternion_from_coefficients(q.w(), q.x(), q.y(), q.z(), true);
}

TEST(HeadingAcrossLevellingWait, CarriesTheGivenHeadingByTheTurn) {
    for (const CarriedCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const Eigen::Vector3d turned = c.turned_deg * kDeg;
        const Eigen::Matrix3d turn =
            turned.norm() > 0
                ? Eigen::AngleAxisd(turned.norm(), turned.normalized()).toRotationMatrix()
                : Eigen::Matrix3d::Identity();
        const Eigen::Matrix3d now =
            body_to_ned(c.roll_deg * kDeg, c.pitch_deg * kDeg, c.heading_deg * kDeg) * turn;
        const double heading_now = std::atan2(now(1, 0), now(0, 0));
        // The levelling knows the tilt, not the heading: the same attitude turned about down.
        const Eigen::Matrix3d levelled =
            Eigen::AngleAxisd(1.234 - heading_now, Eigen::Vector3d::UnitZ()).toRotationMatrix() *
            now;

        const double carried = heading_carried_to_levelling(
            c.heading_deg * kDeg, from_eigen(levelled),
            rotation_vector_to_quaternion(Vector3{turned[0], turned[1], turned[2]}));

        EXPECT_NEAR(std::remainder(carried - heading_now, 2 * std::numbers::pi), 0.0, 1e-9);
    }
}

}  // namespace
}  // namespace Navigation
