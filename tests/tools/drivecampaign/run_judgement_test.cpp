// The campaign's judgement of a run on hand-made outputs: what counts as beyond three sigma, as
// beyond both three sigma and 3 m / 2 deg, as withheld, and the NEES; and outputs withheld as
// brantel_gnss_ins_dev writes them, written to a recording, read back and judged by what they
// carry.

#include "tools/drivecampaign/run_judgement.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>

#include "support/case_name.h"
#include "zebdata/zeb_data.h"

namespace {

using namespace drivecampaign;
using drivecompare::QuantityReading;

constexpr unsigned kFull = 4;
constexpr unsigned kAligning = 2;

// An output at t_s with every group valid, its errors half a sigma (of 1 m, 0.1 m/s, 0.5 deg,
// 1 deg) off.
OutputReading output_at(double t_s, unsigned filter_state = kFull) {
    OutputReading r;
    r.t_s = t_s;
    r.status.filter_state = static_cast<std::uint8_t>(filter_state);
    const std::array<double, 4> sigma = {1.0, 0.1, 0.5, 1.0};
    for (const Quantity q : drivecompare::quantities) {
        QuantityReading& g = r.quantities[static_cast<std::size_t>(q)];
        const double s = sigma[static_cast<std::size_t>(q)];
        g = {true, true, true, true, group_axes(q), {0.5 * s, 0.5 * s, 0.5 * s}, {s, s, s}};
    }
    return r;
}

QuantityReading& group(OutputReading& r, Quantity q) {
    return r.quantities[static_cast<std::size_t>(q)];
}

struct JudgementCase {
    const char* name;
    void (*change)(OutputReading&);  // the judged output, at 100 s
    std::size_t position_beyond, yaw_beyond, gross, withheld;
};
using case_name::PrintTo;

const JudgementCase kCases[] = {
    {"as_claimed", [](OutputReading&) {}, 0, 0, 0, 0},
    {"position_4_sigma_and_4_m_off",
     [](OutputReading& r) { group(r, Quantity::position).error[0] = 4.0; }, 1, 0, 1, 0},
    {"position_4_sigma_but_0_4_m_off",
     [](OutputReading& r) {
         auto& p = group(r, Quantity::position);
         p.sigma = {0.1, 0.1, 0.1};
         p.error = {0.4, 0.0, 0.0};
     },
     1, 0, 0, 0},
    {"yaw_4_sigma_and_4_deg_off", [](OutputReading& r) { group(r, Quantity::yaw).error[0] = -4.0; },
     0, 1, 1, 0},
    {"yaw_2_9_sigma_off", [](OutputReading& r) { group(r, Quantity::yaw).error[0] = 2.9; }, 0, 0, 0,
     0},
    {"yaw_claimed_exact", [](OutputReading& r) { group(r, Quantity::yaw).sigma[0] = 0.0; }, 0, 1, 0,
     0},
    {"invalid_within_sigma", [](OutputReading& r) { group(r, Quantity::position).valid = false; },
     0, 0, 0, 1},
    {"invalid_beyond_sigma",
     [](OutputReading& r) {
         group(r, Quantity::position).valid = false;
         group(r, Quantity::position).error[2] = 4.0;
     },
     0, 0, 0, 0},
    {"invalid_where_the_heading_is_unknown",
     [](OutputReading& r) {
         group(r, Quantity::yaw).valid = false;
         group(r, Quantity::roll_pitch).valid = false;
         group(r, Quantity::yaw).sigma[0] = 90.0;
     },
     0, 0, 0, 0},
    {"invalid_beyond_sigma_is_not_judged_as_valid",
     [](OutputReading& r) {
         group(r, Quantity::yaw).valid = false;
         group(r, Quantity::yaw).error[0] = 10.0;
     },
     0, 0, 0, 0},
};

class Judgement : public ::testing::TestWithParam<JudgementCase> {};

TEST_P(Judgement, CountsTheOutput) {
    const JudgementCase& c = GetParam();
    OutputReading judged = output_at(100.0);
    c.change(judged);
    const RunFigures f = judge_run({output_at(0.0), judged}, kFull);
    EXPECT_EQ(f.outputs, 2u);
    EXPECT_EQ(f[Quantity::position].beyond, c.position_beyond);
    EXPECT_EQ(f[Quantity::yaw].beyond, c.yaw_beyond);
    EXPECT_EQ(f.gross, c.gross);
    EXPECT_EQ(f.withheld, c.withheld);
}

INSTANTIATE_TEST_SUITE_P(Table, Judgement, ::testing::ValuesIn(kCases), case_name::ByName());

// Outputs withheld before the build first reaches full navigation, or before 80 s when it does
// not, are the alignment's documented wait, not navigation withheld.
TEST(Judgement, WithheldCountsFromFullNavigationOrAfter80s) {
    std::vector<OutputReading> run;
    for (int t = 0; t < 100; ++t) {
        OutputReading r = output_at(10.0 + t, t < 30 ? kAligning : kFull);
        group(r, Quantity::velocity).valid = false;
        run.push_back(r);
    }
    RunFigures f = judge_run(run, kFull);
    EXPECT_DOUBLE_EQ(f.allowance_ends_s, 30.0);
    EXPECT_EQ(f.judged_for_withholding, 70u);
    EXPECT_EQ(f.withheld, 70u);
    for (OutputReading& r : run) r.status.filter_state = kAligning;
    f = judge_run(run, kFull);
    EXPECT_DOUBLE_EQ(f.allowance_ends_s, start_allowance_s);
    EXPECT_EQ(f.withheld, 20u);
}

// The NEES of a valid group: its errors over its sigmas squared and summed over its axes.
TEST(Judgement, TheNeesSumsTheSquaredErrorsInSigmas) {
    OutputReading r = output_at(0.0);
    group(r, Quantity::position).error = {1.0, 2.0, 2.0};  // sigma 1 m
    group(r, Quantity::yaw).error[0] = 3.0;                // sigma 1 deg
    const RunFigures f = judge_run({r}, kFull);
    EXPECT_DOUBLE_EQ(f[Quantity::position].nees_sum, 9.0);
    EXPECT_DOUBLE_EQ(f[Quantity::yaw].nees_sum, 9.0);
    EXPECT_DOUBLE_EQ(f[Quantity::roll_pitch].nees_sum, 0.5);  // two axes half a sigma off
    EXPECT_EQ(f[Quantity::yaw].nees_count, 1u);
}

// The per-second series for the plots.
TEST(Judgement, SecondsHoldTheValidShareAndTheWorstValidError) {
    std::vector<OutputReading> run = {output_at(5.0), output_at(5.5), output_at(6.2)};
    group(run[1], Quantity::velocity).valid = false;
    group(run[2], Quantity::yaw).error[0] = 2.0;
    std::vector<SecondOfRun> seconds;
    judge_run(run, kFull, &seconds);
    ASSERT_EQ(seconds.size(), 2u);
    EXPECT_EQ(seconds[0].outputs, 2u);
    EXPECT_EQ(seconds[0].valid, 1u);
    EXPECT_DOUBLE_EQ(seconds[0].worst_valid_sigmas, 0.5);
    EXPECT_DOUBLE_EQ(seconds[1].t_s, 1.0);
    EXPECT_DOUBLE_EQ(seconds[1].worst_valid_sigmas, 2.0);
}

// A drive standing still for 100 s, a truth row every 0.01 s.
drivegen::TruthFile standing_truth() {
    drivegen::TruthFile truth;
    for (int k = 0; k < 10000; ++k) {
        drivegen::TruthRow row;
        row.gps_week = 2300;
        row.time_of_week_s = 1000.0 + 0.01 * k;
        row.latitude_deg = 52.0;
        row.longitude_deg = 4.0;
        row.height_m = 30.0;
        row.roll_deg = 1.0;
        row.pitch_deg = -2.0;
        row.yaw_deg = 40.0;
        truth.rows.push_back(row);
    }
    return truth;
}

struct CarriedCase {
    const char* name;
    double yaw_off_deg;    // the attitude the filter holds, off the truth's yaw
    double yaw_sigma_deg;  // ... and the yaw sigma it gives
    bool attitude_flagged_valid;  // as the device flags it in its vertical-gyro state too
    std::size_t navigation_withheld, no_navigation;
};

const CarriedCase kCarriedCases[] = {
    {"attitude_within_its_sigmas_is_navigation_withheld", 1.0, 1.0, false, 20, 0},
    {"attitude_beyond_its_sigmas_is_not", 5.0, 1.0, false, 0, 0},
    {"no_heading_known_is_no_navigation", 30.0, 180.0, false, 0, 20},
    {"no_heading_known_flagged_valid_is_no_navigation", 30.0, 180.0, true, 0, 20},
};

class WithheldAsTheBuildWritesIt : public ::testing::TestWithParam<CarriedCase> {};

// brantel_gnss_ins_dev out of full navigation writes its position and velocity as zeros with
// zero sigmas, flagged invalid, and its attitude as the filter holds it with its sigmas: the
// output is judged by its attitude, the zeros are no navigation to judge.
TEST_P(WithheldAsTheBuildWritesIt, IsJudgedByWhatItCarries) {
    const CarriedCase& c = GetParam();
    namespace df = zeb::data_filter;
    constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
    const drivegen::TruthFile truth = standing_truth();
    ZEB_Data written;
    for (std::size_t k = 0; k < truth.rows.size(); k += 100) {
        const drivegen::TruthRow& row = truth.rows[k];
        const double t = row.gps_week * 604800.0 + row.time_of_week_s;
        written.filter_gps_timestamp.add_entry(
            t, zeb::data_shared::GpsTimestamp{row.time_of_week_s,
                                              static_cast<std::uint16_t>(row.gps_week), 3});
        written.filter_status.add_entry(t, df::Status{kAligning, 0, 0});
        written.filter_position_llh.add_entry(t, df::PositionLlh{});
        written.filter_position_llh_uncertainty.add_entry(t, df::PositionLlhUncertainty{});
        written.filter_velocity_ned.add_entry(t, df::VelocityNed{});
        written.filter_velocity_ned_uncertainty.add_entry(t, df::VelocityNedUncertainty{});
        df::EulerAngles a;
        a.roll = static_cast<float>(row.roll_deg * kRadiansPerDegree);
        a.pitch = static_cast<float>(row.pitch_deg * kRadiansPerDegree);
        a.yaw = static_cast<float>((row.yaw_deg + c.yaw_off_deg) * kRadiansPerDegree);
        a.valid_flags = c.attitude_flagged_valid ? 1 : 0;
        written.filter_euler_angles.add_entry(t, a);
        df::EulerAnglesUncertainty sd;
        sd.roll = sd.pitch = static_cast<float>(0.5 * kRadiansPerDegree);
        sd.yaw = static_cast<float>(c.yaw_sigma_deg * kRadiansPerDegree);
        sd.valid_flags = a.valid_flags;
        written.filter_euler_angles_uncertainty.add_entry(t, sd);
    }
    const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) /
                                       ("withheld_" + std::to_string(::getpid()) + ".bin");
    ASSERT_TRUE(written.save_binary_file(file.string(), nullptr));
    ZEB_Data read;
    ASSERT_TRUE(read.load_binary_file(file.string(), nullptr));
    std::filesystem::remove(file);

    const std::vector<OutputReading> readings =
        drivecompare::read_outputs(read, truth, {.position_sigma_multiple = 3.0});
    ASSERT_EQ(readings.size(), 100u);
    const RunFigures f = judge_run(readings, kFull);
    EXPECT_EQ(f.valid_outputs, 0u);
    EXPECT_EQ(f.judged_for_withholding, 20u);  // from the 80-s allowance
    EXPECT_EQ(f.withheld, c.navigation_withheld);
    EXPECT_EQ(f.no_navigation, c.no_navigation);
}

INSTANTIATE_TEST_SUITE_P(Table, WithheldAsTheBuildWritesIt, ::testing::ValuesIn(kCarriedCases),
                         case_name::ByName());

}  // namespace
