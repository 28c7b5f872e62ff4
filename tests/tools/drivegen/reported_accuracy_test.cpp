// Given receivers that claim other accuracies than the noise they carry (better horizontally
// and in speed, worse vertically), when the drive's recording is read back, then every fix
// reports the configured claims while the measured spread of the solutions about the truth is
// the configured noise.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "tests/tools/drivegen/read_back_drive.h"

namespace drivegen {
namespace {

TEST(ReportedAccuracy, ClaimsAsConfiguredWhileTheSpreadIsTheNoise) {
    Scenario s = testing::without_noise_or_errors(testing::load_example("drive_60s.json"));
    s.gnss.horizontal_noise_m = 2.0;
    s.gnss.vertical_noise_m = 3.0;
    s.gnss.velocity_noise_m_s = 0.2;
    s.gnss.reported_horizontal_accuracy_m = 0.5;  // better than it is
    s.gnss.reported_vertical_accuracy_m = 8.0;    // worse than it is
    s.gnss.reported_speed_accuracy_m_s = 0.05;
    testing::ReadBackDrive read_back;
    testing::write_and_read_back(s, "reported_accuracy.bin", read_back);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const testing::CollectedDrive& drive = read_back.generated;
    const std::unique_ptr<ZEB_Data>& data = read_back.loaded;

    for (int r = 0; r < 2; ++r) {
        ASSERT_EQ(data->gnss_pos_llh[r].size(), 300u);
        for (std::uint64_t i = 0; i < data->gnss_pos_llh[r].size(); ++i) {
            const auto& llh = *data->gnss_pos_llh[r].value_at_index(i);
            ASSERT_FLOAT_EQ(llh.horizontal_accuracy, 0.5f);
            ASSERT_FLOAT_EQ(llh.vertical_accuracy, 8.0f);
            ASSERT_FLOAT_EQ(data->gnss_vel_ned[r].value_at_index(i)->speed_accuracy, 0.05f);
        }
    }

    // Spread about the truth in north-east-down axes, both receivers, 600 fixes: a standard
    // deviation estimated from n samples is off by about 1/sqrt(2n), 3 %; four of those bound it.
    double sum_sq[3] = {0, 0, 0}, velocity_sq = 0.0;
    for (const GnssSolution& g : drive.gnss) {
        ASSERT_TRUE(g.fix);
        const Mat3 e2n = transpose(ned_to_ecef(geodetic_from_ecef(g.true_antenna_ecef_m)));
        const Vec3 error = e2n * (g.position_ecef_m - g.true_antenna_ecef_m);
        const Vec3 velocity_error = e2n * (g.velocity_ecef_m_s - g.true_antenna_velocity_ecef_m_s);
        sum_sq[0] += error.x * error.x;
        sum_sq[1] += error.y * error.y;
        sum_sq[2] += error.z * error.z;
        velocity_sq += dot(velocity_error, velocity_error) / 3.0;
    }
    const double n = static_cast<double>(drive.gnss.size());
    EXPECT_NEAR(std::sqrt(sum_sq[0] / n), 2.0, 2.0 * 0.12);
    EXPECT_NEAR(std::sqrt(sum_sq[1] / n), 2.0, 2.0 * 0.12);
    EXPECT_NEAR(std::sqrt(sum_sq[2] / n), 3.0, 3.0 * 0.12);
    EXPECT_NEAR(std::sqrt(velocity_sq / n), 0.2, 0.2 * 0.08);
}

// Given receivers that report their own noise (twice as much vertically as across), when the
// drive's recording is read back, then the one ECEF accuracy each fix carries is the length of
// the position error that the fixes show (their three-dimensional accuracy), so that taken on
// each axis, as the navigation builds take it, it covers the height too. The root mean square
// of the three axes' accuracies (0.71 m here) claimed the height 1.4 times better than its noise.
TEST(ReportedAccuracy, EcefAccuracyIsTheLengthOfThePositionError) {
    Scenario s = testing::without_noise_or_errors(testing::load_example("drive_60s.json"));
    s.gnss.horizontal_noise_m = 0.5;
    s.gnss.vertical_noise_m = 1.0;
    testing::ReadBackDrive read_back;
    testing::write_and_read_back(s, "ecef_accuracy.bin", read_back);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const testing::CollectedDrive& drive = read_back.generated;
    const std::unique_ptr<ZEB_Data>& data = read_back.loaded;

    double length_sq = 0.0, up_sq = 0.0;
    for (const GnssSolution& g : drive.gnss) {
        ASSERT_TRUE(g.fix);
        const Mat3 e2n = transpose(ned_to_ecef(geodetic_from_ecef(g.true_antenna_ecef_m)));
        const Vec3 error = e2n * (g.position_ecef_m - g.true_antenna_ecef_m);
        length_sq += dot(error, error);
        up_sq += error.z * error.z;
    }
    const double n = static_cast<double>(drive.gnss.size());
    const double length_rms_m = std::sqrt(length_sq / n), up_rms_m = std::sqrt(up_sq / n);
    for (int r = 0; r < 2; ++r) {
        ASSERT_EQ(data->gnss_pos_ecef[r].size(), 300u);
        for (std::uint64_t i = 0; i < data->gnss_pos_ecef[r].size(); ++i) {
            const float accuracy_m = data->gnss_pos_ecef[r].value_at_index(i)->x_accuracy;
            ASSERT_NEAR(accuracy_m, length_rms_m, 0.12 * length_rms_m);
            ASSERT_GE(accuracy_m, up_rms_m);
        }
    }
}

}  // namespace
}  // namespace drivegen
