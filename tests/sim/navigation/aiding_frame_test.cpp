/*
 * Checks how an aiding frame, which holds a float translation, a float rotation and a format code,
 * becomes a double-precision pose. The tests fill a frame, pass it through
 * frame_pose_from_aiding_frame and compare the pose with exact values or with the double Euler
 * conversion. The format code decides the outcome: 1 gives translation and rotation, 2 gives the
 * translation with an identity rotation, and the other tested codes give an untracked pose with
 * zero translation.
 */
#include "sim/navigation/aiding_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "sim/navigation/attitude.h"

namespace Navigation {
namespace {

// Relies on the default rotation_format of 1, so the three angles, in radians, are read as Euler
// angles without setting the format here.
AidingFrame euler_frame(float roll, float pitch, float yaw) {
    AidingFrame frame;
    frame.rotation[0] = roll;
    frame.rotation[1] = pitch;
    frame.rotation[2] = yaw;
    return frame;
}

TEST(AidingFrame, ConstructionUsesEulerAnglesAndLeavesTheRestZero) {
    const AidingFrame frame;
    EXPECT_EQ(frame.rotation_format, 1);
    EXPECT_EQ(frame.id, 0);
    EXPECT_EQ(frame.error_tracking, 0);
    EXPECT_EQ(frame.offset_limit, 0.0);
    EXPECT_EQ(frame.translation[2], 0.0f);
}

TEST(AidingFrame, SetTranslationStoresTheNearestFloats) {
    AidingFrame frame;
    frame.set_translation(Vector3{0.1, 0.2, 0.3});
    EXPECT_EQ(frame.translation[0], 0.1f);
    EXPECT_EQ(frame.translation[1], 0.2f);
    EXPECT_EQ(frame.translation[2], 0.3f);
    // Widening a float to double is exact, so the pose must show the float's own rounding: 0.1
    // comes back as 0.10000000149011612.
    const FramePose pose = frame_pose_from_aiding_frame(frame);
    EXPECT_EQ(pose.translation[0], 0.10000000149011612);
    EXPECT_EQ(pose.translation[1], 0.20000000298023224);
    EXPECT_EQ(pose.translation[2], 0.30000001192092896);
}

TEST(FramePoseFromAidingFrame, EulerFrameGivesTranslationAndRotation) {
    AidingFrame frame;
    frame.set_translation(Vector3{1.0, 2.0, 3.0});
    FramePose pose = frame_pose_from_aiding_frame(frame);
    EXPECT_TRUE(pose.tracked);
    EXPECT_EQ(pose.translation, (Vector3{1.0, 2.0, 3.0}));
    EXPECT_EQ(pose.rotation.w, 1.0);
    EXPECT_EQ(pose.rotation.vector_norm, 0.0);
    EXPECT_EQ(pose.translation_sigma, Vector3(0));
    EXPECT_EQ(pose.rotation_sigma, Vector3(0));

    // A yaw of 90° turns the frame's x axis onto the body y axis.
    pose = frame_pose_from_aiding_frame(euler_frame(0, 0, static_cast<float>(M_PI / 2)));
    const Vector3 x_axis = quaternion_rotate(pose.rotation, Vector3{1.0, 0.0, 0.0});
    // As a float, π/2 is about 4.4e-8 too large and leaves an error of that size in x, hence a
    // bound of 1e-7 instead of double rounding.
    EXPECT_NEAR(x_axis[0], 0.0, 1e-7);
    EXPECT_NEAR(x_axis[1], 1.0, 1e-7);
    EXPECT_NEAR(x_axis[2], 0.0, 1e-7);
}

TEST(FramePoseFromAidingFrame, FloatPathFollowsTheDoubleEulerConversion) {
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> angle(-3.1f, 3.1f);
    std::uniform_real_distribution<float> pitch(-1.5f, 1.5f);
    for (int k = 0; k < 100; ++k) {
        const AidingFrame frame = euler_frame(angle(generator), pitch(generator), angle(generator));
        const Quaternion q = frame_pose_from_aiding_frame(frame).rotation;
        const Quaternion expected =
            euler_to_quaternion(frame.rotation[0], frame.rotation[1], frame.rotation[2]);
        EXPECT_NEAR(q.x, expected.x, 1e-6);
        EXPECT_NEAR(q.y, expected.y, 1e-6);
        EXPECT_NEAR(q.z, expected.z, 1e-6);
        EXPECT_NEAR(q.w, expected.w, 1e-6);
        EXPECT_NEAR(q.vector_norm, expected.vector_norm, 1e-6);
    }
}

TEST(FramePoseFromAidingFrame, RotationFormats) {
    struct Case {
        std::uint8_t format;
        bool tracked;
    };
    for (const Case c : {Case{0, false}, Case{2, true}, Case{3, false}, Case{255, false}}) {
        SCOPED_TRACE(static_cast<int>(c.format));
        AidingFrame frame = euler_frame(0.5f, 0.2f, 0.1f);
        frame.set_translation(Vector3{1.0, -1.0, 0.5});
        // The three angles and this fourth element are all non-zero, so an identity rotation below
        // can only mean that they were ignored.
        frame.rotation[3] = 0.7f;
        frame.rotation_format = c.format;
        const FramePose pose = frame_pose_from_aiding_frame(frame);
        EXPECT_EQ(pose.tracked, c.tracked);
        // No format but Euler angles has a defined rotation: the identity.
        EXPECT_EQ(pose.rotation.w, 1.0);
        EXPECT_EQ(pose.rotation.vector_norm, 0.0);
        EXPECT_EQ(pose.translation, c.tracked ? (Vector3{1.0, -1.0, 0.5}) : Vector3(0));
    }
}

}  // namespace
}  // namespace Navigation
