// Given an output recording made from a truth with known offsets, the comparison finds exactly
// those offsets, only over the stretch asked for and only where a sample is valid.
#include "tools/drivecompare/drive_comparison.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "zebdata/zeb_data.h"

namespace drivecompare {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

drivegen::TruthFile straight_truth(int rows) {
    drivegen::TruthFile truth;
    for (int k = 0; k < rows; ++k) {
        drivegen::TruthRow row;
        row.gps_week = 2300;
        row.time_of_week_s = 1000.0 + 0.01 * k;
        row.latitude_deg = 45.0;
        row.longitude_deg = 10.0 + 1e-6 * k;
        row.height_m = 100.0;
        row.velocity_ned_m_s = {0.0, 1.0, 0.0};
        row.roll_deg = 1.0;
        row.pitch_deg = -2.0;
        row.yaw_deg = 179.5;
        truth.rows.push_back(row);
    }
    return truth;
}

// An output every 0.02 s of the truth, displaced by 3 m north, 1 m up, (0.3, 0.4, 0) m/s,
// roll +0.5° and yaw +1° (across ±180°).
ZEB_Data displaced_output(const drivegen::TruthFile& truth, bool tight) {
    ZEB_Data out;
    namespace df = zeb::data_filter;
    const double metres_per_degree = 6378137.0 * kDeg;
    for (std::size_t k = 0; k < truth.rows.size(); k += 2) {
        const drivegen::TruthRow& row = truth.rows[k];
        const double t = row.gps_week * 604800.0 + row.time_of_week_s;
        out.filter_status.add_entry(t, df::Status{});
        df::PositionLlh llh;
        llh.latitude = row.latitude_deg + 3.0 / metres_per_degree;
        llh.longitude = row.longitude_deg;
        llh.ellipsoid_height = row.height_m + 1.0;
        llh.valid_flags = 1;
        out.filter_position_llh.add_entry(t, llh);
        df::VelocityNed v;
        v.north = 0.3f;
        v.east = 1.4f;
        v.valid_flags = 1;
        out.filter_velocity_ned.add_entry(t, v);
        df::EulerAngles a;
        a.roll = static_cast<float>(1.5 * kDeg);
        a.pitch = static_cast<float>(-2.0 * kDeg);
        a.yaw = static_cast<float>(-179.5 * kDeg);
        a.valid_flags = k < 20 ? 0 : 1;
        out.filter_euler_angles.add_entry(t, a);
        std::vector<zeb::data_filter::GnssPosAidStatus> aid(2);
        aid[1].status = tight ? zeb::data_filter::GnssAidStatusFlags::tight_coupling : 0;
        out.filter_gnss_pos_aid_status.add_entry(t, aid);
    }
    return out;
}

TEST(DriveComparison, FindsTheKnownOffsets) {
    const drivegen::TruthFile truth = straight_truth(200);
    const ZEB_Data out = displaced_output(truth, true);
    const DriveErrors e = compare_with_truth(out, truth);
    EXPECT_EQ(e.outputs, 100u);
    EXPECT_EQ(e.tightly_coupled, 100u);
    EXPECT_NEAR(e.horizontal_m.rms, 3.0, 1e-6);
    EXPECT_NEAR(e.horizontal_m.max, 3.0, 1e-6);
    EXPECT_NEAR(e.vertical_m.last, 1.0, 1e-6);
    EXPECT_NEAR(e.velocity_m_s.max, 0.5, 1e-6);
    // Attitude only where valid (the first ten outputs are not), yaw wrapped across ±180°.
    EXPECT_EQ(e.tilt_deg.count, 90u);
    EXPECT_NEAR(e.tilt_deg.max, 0.5, 1e-5);
    EXPECT_NEAR(e.yaw_deg.rms, 1.0, 1e-5);
}

TEST(DriveComparison, CountsThePositionErrorsWithinTheFiltersOwnSigmas) {
    const drivegen::TruthFile truth = straight_truth(200);
    ZEB_Data out = displaced_output(truth, false);  // 3 m north, 0 east, 1 m up
    std::size_t j = 0;
    for (const auto& [t, llh] : out.filter_position_llh.samples) {
        zeb::data_filter::PositionLlhUncertainty sd;
        sd.north = j < 55 ? 4.0f : 1.5f;  // within 1 sigma, then only within 3
        sd.east = 0.1f;
        sd.down = 0.2f;  // 1 m is beyond 3 sigma
        sd.valid_flags = j < 10 ? 0 : 1;
        out.filter_position_llh_uncertainty.add_entry(t, sd);
        ++j;
    }
    const SigmaCoverage c = compare_with_truth(out, truth).position_coverage;
    EXPECT_EQ(c.count, 90u);
    struct Case {
        const char* axis;
        double within_1, within_3;
    };
    const Case cases[] = {{"north", 50.0, 100.0}, {"east", 100.0, 100.0}, {"down", 0.0, 0.0}};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(c.percent_within_1_sigma(axis), cases[axis].within_1, 1e-9) << cases[axis].axis;
        EXPECT_NEAR(c.percent_within_3_sigma(axis), cases[axis].within_3, 1e-9) << cases[axis].axis;
    }
    EXPECT_EQ(SigmaCoverage{}.percent_within_1_sigma(0), 0.0);
    EXPECT_NEAR(c.percent_horizontal_within_3_sigma(), 100.0, 1e-9);

    // The same outputs from a build that reports three-sigma values: its one-sigma north is
    // 4/3 m, then 0.5 m, so only the first half of the 3-m north errors lie within 3 sigma.
    const SigmaCoverage three = compare_with_truth(out, truth, {}, {3.0}).position_coverage;
    EXPECT_NEAR(three.percent_within_3_sigma(0), 50.0, 1e-9);
    EXPECT_NEAR(three.percent_within_1_sigma(1), 100.0, 1e-9);
    EXPECT_NEAR(three.percent_horizontal_within_3_sigma(), 50.0, 1e-9);
    EXPECT_EQ(SigmaCoverage{}.percent_horizontal_within_3_sigma(), 0.0);
}

// The velocity error (0.3, 0.4, 0) m/s and the attitude error (roll 0.5 deg, yaw 1 deg) against
// one-sigma values: each axis within 1 and 3 sigma as computed by hand.
TEST(DriveComparison, CountsTheVelocityAndAttitudeErrorsWithinTheirSigmas) {
    const drivegen::TruthFile truth = straight_truth(200);
    ZEB_Data out = displaced_output(truth, false);
    for (const auto& [t, v] : out.filter_velocity_ned.samples)
        out.filter_velocity_ned_uncertainty.add_entry(t, {0.2f, 0.5f, 0.01f, 1});
    for (const auto& [t, a] : out.filter_euler_angles.samples)
        out.filter_euler_angles_uncertainty.add_entry(
            t, {static_cast<float>(0.1 * kDeg), static_cast<float>(1.0 * kDeg),
                static_cast<float>(0.5 * kDeg), 1});
    const DriveErrors e = compare_with_truth(out, truth);
    struct Case {
        const char* axis;
        const SigmaCoverage& coverage;
        std::size_t index;
        double within_1, within_3;
    };
    const Case cases[] = {{"north", e.velocity_coverage, 0, 0.0, 100.0},
                          {"east", e.velocity_coverage, 1, 100.0, 100.0},
                          {"down", e.velocity_coverage, 2, 100.0, 100.0},
                          {"roll", e.attitude_coverage, 0, 0.0, 0.0},
                          {"pitch", e.attitude_coverage, 1, 100.0, 100.0},
                          {"yaw", e.attitude_coverage, 2, 0.0, 100.0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(c.coverage.percent_within_1_sigma(c.index), c.within_1, 1e-9) << c.axis;
        EXPECT_NEAR(c.coverage.percent_within_3_sigma(c.index), c.within_3, 1e-9) << c.axis;
    }
    // Only where the value is valid: the first ten attitudes are not.
    EXPECT_EQ(e.velocity_coverage.count, 100u);
    EXPECT_EQ(e.attitude_coverage.count, 90u);
    const std::string said = describe(e);
    EXPECT_NE(said.find("velocity within 1 / 3 sigma: north   0.0 / 100.0 %"), std::string::npos)
        << said;
    EXPECT_NE(said.find("yaw   0.0 / 100.0 % of 90"), std::string::npos) << said;
}

// Given the same errors and recorded sigmas, when the sigmas are read as three-sigma values,
// then they are divided by three before the errors are held against them.
TEST(DriveComparison, ThreeSigmaPositionSigmasAreJudgedAsSuch) {
    const drivegen::TruthFile truth = straight_truth(200);
    ZEB_Data out = displaced_output(truth, false);  // 3 m north, 0 east, 1 m up
    for (const auto& [t, llh] : out.filter_position_llh.samples)
        out.filter_position_llh_uncertainty.add_entry(t, {4.0f, 0.1f, 2.9f, 1});
    struct Case {
        double multiple;
        std::array<double, 3> within_1, within_3;  // north, east, down
    };
    // North 3 m against 4 m (1.33 m as one sigma of three), down 1 m against 2.9 m (0.97 m).
    const Case cases[] = {{1.0, {100.0, 100.0, 100.0}, {100.0, 100.0, 100.0}},
                          {3.0, {0.0, 100.0, 0.0}, {100.0, 100.0, 100.0}}};
    for (const Case& c : cases) {
        const DriveErrors e = compare_with_truth(out, truth, {}, {c.multiple});
        EXPECT_EQ(e.position_sigma_multiple, c.multiple);
        EXPECT_EQ(e.position_coverage.count, 100u);
        for (std::size_t axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(e.position_coverage.percent_within_1_sigma(axis), c.within_1[axis])
                << c.multiple << " axis " << axis;
            EXPECT_EQ(e.position_coverage.percent_within_3_sigma(axis), c.within_3[axis])
                << c.multiple << " axis " << axis;
        }
    }
    EXPECT_NE(describe(compare_with_truth(out, truth, {}, {3.0}))
                  .find("(recorded sigmas read as 3-sigma)"),
              std::string::npos);
}

// Given outputs with and without a GNSS aiding status, then only those with one are counted
// as saying anything about raw ranges.
TEST(DriveComparison, CountsTheOutputsThatRecordAnAidingStatus) {
    const drivegen::TruthFile truth = straight_truth(200);
    EXPECT_EQ(compare_with_truth(displaced_output(truth, false), truth).with_aiding_status, 100u);
    ZEB_Data without = displaced_output(truth, false);
    without.filter_gnss_pos_aid_status = {};
    const DriveErrors e = compare_with_truth(without, truth);
    EXPECT_EQ(e.with_aiding_status, 0u);
    EXPECT_EQ(e.tightly_coupled, 0u);
}

// Given outputs whose samples are all invalid, then nothing counts as compared and the
// description says so instead of printing zero errors.
TEST(DriveComparison, NoValidSampleIsNotAZeroError) {
    const drivegen::TruthFile truth = straight_truth(20);
    ZEB_Data out;
    for (const auto& [t, status] : displaced_output(truth, false).filter_status.samples) {
        out.filter_status.add_entry(t, status);
        out.filter_position_llh.add_entry(t, zeb::data_filter::PositionLlh{});
    }
    const DriveErrors e = compare_with_truth(out, truth);
    EXPECT_EQ(e.outputs, 10u);
    EXPECT_FALSE(e.compared_anything());
    const std::string text = describe(e);
    EXPECT_NE(text.find("  horizontal position  no valid sample\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("0.000"), std::string::npos) << text;
    EXPECT_TRUE(compare_with_truth(displaced_output(truth, false), truth).compared_anything());
}

TEST(DriveComparison, OnlyTheStretchAskedForCounts) {
    const drivegen::TruthFile truth = straight_truth(200);
    const ZEB_Data out = displaced_output(truth, false);
    const DriveErrors e = compare_with_truth(out, truth, {0.5, 1.0});
    EXPECT_EQ(e.outputs, 26u);  // 0.50 s .. 1.00 s, both ends in
    EXPECT_EQ(e.tightly_coupled, 0u);
    EXPECT_EQ(e.horizontal_m.count, 26u);
    // An output beyond the truth has nothing to be compared with.
    EXPECT_EQ(compare_with_truth(out, straight_truth(100)).outputs, 50u);
    EXPECT_EQ(compare_with_truth(out, drivegen::TruthFile{}).outputs, 0u);
}

TEST(DriveComparison, LastValidBiasEstimate) {
    const drivegen::TruthFile truth = straight_truth(10);
    ZEB_Data out;
    namespace df = zeb::data_filter;
    for (int k = 0; k < 3; ++k) {
        const double t = 2300 * 604800.0 + 1000.0 + 0.02 * k;
        df::AccelBias accel;
        accel.bias = {0.01f * static_cast<float>(k + 1), 0.0f, 0.0f};
        accel.valid_flags = k < 2 ? 1 : 0;
        out.filter_accel_bias.add_entry(t, accel);
        df::GyroBias gyro;
        gyro.bias = {0.0f, 1e-5f * static_cast<float>(k + 1), 0.0f};
        gyro.valid_flags = accel.valid_flags;
        out.filter_gyro_bias.add_entry(t, gyro);
        df::AccelBiasUncertainty as;
        as.bias_uncert = {0.001f, 0.001f, 0.001f};
        out.filter_accel_bias_uncertainty.add_entry(t, as);
        df::GyroBiasUncertainty gs;
        gs.bias_uncert = {2e-6f, 2e-6f, 2e-6f};
        out.filter_gyro_bias_uncertainty.add_entry(t, gs);
    }
    const BiasEstimate b = last_bias_estimate(out, truth);
    ASSERT_TRUE(b.valid);
    EXPECT_NEAR(b.time_s, 0.02, 1e-6);
    EXPECT_FLOAT_EQ(static_cast<float>(b.accel_m_s2[0]), 0.02f);
    EXPECT_FLOAT_EQ(static_cast<float>(b.gyro_rad_s[1]), 2e-5f);
    EXPECT_FLOAT_EQ(static_cast<float>(b.gyro_sigma_rad_s[2]), 2e-6f);
    EXPECT_FALSE(last_bias_estimate(ZEB_Data{}, truth).valid);
}

}  // namespace
}  // namespace drivecompare
