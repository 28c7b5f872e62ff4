#include "sim/monitors/antenna_heading_check.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

#include "support/case_name.h"

namespace {

using case_name::PrintTo;
using Navigation::AntennaHeadingCheck;
using Navigation::AntennaHeadingFit;
using Navigation::fit_heading_error;

constexpr double antenna_degree = std::numbers::pi / 180.0;

// Two satellites' whitened rows on the yaw, and residuals that a heading `error_rad` off gives
// them, plus a noise that cancels over the pair (+n on the first, the second's share against it).
AntennaHeadingFit set_at(double time_s, double error_rad, double noise = 0.0) {
    const std::array<double, 2> rows{30.0, 40.0};  // per rad: a set weighing 1/50 rad = 1.15 deg
    const std::array<double, 2> residuals{rows[0] * error_rad + noise,
                                          rows[1] * error_rad - noise * rows[0] / rows[1]};
    return fit_heading_error(time_s, rows, residuals, rows.size());
}

TEST(AntennaHeadingFit, RecoversTheHeadingErrorTheResidualsShowAndItsSigma) {
    const AntennaHeadingFit fit = set_at(0.0, 0.25, 3.0);
    EXPECT_DOUBLE_EQ(fit.hh, 2500.0);
    EXPECT_NEAR(fit.hr / fit.hh, 0.25, 1e-12);  // the pair's noise is orthogonal to the rows
    EXPECT_DOUBLE_EQ(1.0 / std::sqrt(fit.hh), 0.02);
}

struct PoolCase {
    const char* name;
    double error_deg;      // the heading error every set shows
    double yaw_sigma_deg;  // the filter's
    double sets_per_s;     // the window pools this many a second
    bool contradicted;
};

class AntennaHeadingPool : public ::testing::TestWithParam<PoolCase> {};

// Twenty sets a second pool to 1.15/sqrt(20) = 0.26 deg: a heading 44 deg off at 0.65 deg (an
// IMU turned in the vehicle, the course taken) is contradicted; 1.5 deg off at 0.2 deg is too,
// beyond the antenna_degree allowed and three combined sigmas (1.0 deg); within the antenna_degree
// never, however small the sigmas; and one set a second pools two at most (0.81 deg), which a
// heading 2 deg off at 0.2 deg stands within (three combined sigmas: 2.5 deg).
TEST_P(AntennaHeadingPool, JudgesThePooledSetsAgainstBothSigmas) {
    const PoolCase& c = GetParam();
    AntennaHeadingCheck check;
    for (int i = 0; i < 3 * static_cast<int>(c.sets_per_s); ++i)
        check.add(set_at(i / c.sets_per_s, c.error_deg * antenna_degree),
                  c.yaw_sigma_deg * antenna_degree);
    EXPECT_EQ(check.contradicted(), c.contradicted);
}

INSTANTIATE_TEST_SUITE_P(
    Pools, AntennaHeadingPool,
    ::testing::Values(PoolCase{"turned_imu_course_44_deg_off", 44.0, 0.65, 20.0, true},
                      PoolCase{"one_and_a_half_deg_off_at_0_2", 1.5, 0.2, 20.0, true},
                      PoolCase{"within_the_degree_allowed", 0.9, 0.01, 20.0, false},
                      PoolCase{"one_set_a_second_weighs_too_little", 2.0, 0.2, 1.0, false},
                      PoolCase{"on_the_heading", 0.0, 0.2, 20.0, false}),
    case_name::ByName());

struct PullCase {
    const char* name;
    double error_deg;      // the heading error the sets show on average
    double scatter_deg;    // each set off that average by this, alternately either way
    double yaw_sigma_deg;  // the filter's
    bool from_course;
    double epochs_per_s;  // four sets an epoch
    bool contradicted;
};

class AntennaHeadingPull : public ::testing::TestWithParam<PullCase> {};

// Sets weighing 1.15 deg each by the device's weights but scattering a few hundredths of a
// degree, as the antennas' phases do, 20 epochs a second: a course heading the pull left, once
// 5 s within the degree, 0.4 deg off at a sigma of
// 0.07 deg is contradicted (three of the scatter and sigma combined: 0.26 deg), though within the
// degree; a heading not from the course so off is not; nor a course heading within three of
// them (0.15 deg); nor one whose sets scatter half a degree (three combined: 1.5 deg); nor
// at 2 Hz, where a window holds two epochs' sets, too few to tell their scatter.
TEST_P(AntennaHeadingPull, JudgesACourseHeadingToTheSetsScatter) {
    const PullCase& c = GetParam();
    AntennaHeadingCheck check;
    if (c.from_course) check.course_heading_set();
    // The first 5 s lie within the degree: the pull is in; the scatter judges from there.
    const int sets = static_cast<int>(8.0 * c.epochs_per_s) * 4;
    for (int i = 0; i < sets; ++i) {
        const double off = c.error_deg + (i % 2 == 0 ? c.scatter_deg : -c.scatter_deg);
        check.add(set_at((i / 4) / c.epochs_per_s, off * antenna_degree),
                  c.yaw_sigma_deg * antenna_degree);
    }
    EXPECT_EQ(check.contradicted(), c.contradicted);
}

INSTANTIATE_TEST_SUITE_P(
    Pulls, AntennaHeadingPull,
    ::testing::Values(
        PullCase{"course_left_0_4_deg_off_at_0_07", 0.4, 0.05, 0.07, true, 20.0, true},
        PullCase{"receivers_at_5_hz", 0.4, 0.05, 0.07, true, 5.0, true},
        PullCase{"receivers_at_2_hz_judged_by_the_weights", 0.4, 0.05, 0.07, true, 2.0, false},
        PullCase{"not_from_the_course", 0.4, 0.05, 0.07, false, 20.0, false},
        PullCase{"course_within_three_combined", 0.15, 0.05, 0.07, true, 20.0, false},
        PullCase{"sets_scattering_half_a_degree", 0.4, 0.5, 0.07, true, 20.0, false}),
    case_name::ByName());

// The filter pulled round onto the antennas: contradicted while it is off, still for 5 s after
// the last pool beyond, then given back.
TEST(AntennaHeadingCheck, GivesTheHeadingBackFiveSecondsAfterThePoolsAgree) {
    AntennaHeadingCheck check;
    double t = 0.0;
    for (; t < 2.0; t += 0.05) check.add(set_at(t, 20.0 * antenna_degree), 0.5 * antenna_degree);
    ASSERT_TRUE(check.contradicted());
    // The pools agree from the first set back at the earliest, a window later at the latest.
    const double back_s = t;
    for (; t < back_s + 4.9; t += 0.05)
        check.add(set_at(t, 0.1 * antenna_degree), 0.5 * antenna_degree);
    EXPECT_TRUE(check.contradicted());
    for (; t < back_s + AntennaHeadingCheck::window_s + 5.1; t += 0.05)
        check.add(set_at(t, 0.1 * antenna_degree), 0.5 * antenna_degree);
    EXPECT_FALSE(check.contradicted());
}

// Receiver 2 silent: no set shows the filter back, so the last judgement holds.
TEST(AntennaHeadingCheck, WithoutSetsTheLastJudgementHolds) {
    AntennaHeadingCheck check;
    for (double t = 0.0; t < 2.0; t += 0.05)
        check.add(set_at(t, 20.0 * antenna_degree), 0.5 * antenna_degree);
    ASSERT_TRUE(check.contradicted());
    check.add(set_at(60.0, 0.0), 0.5 * antenna_degree);
    EXPECT_TRUE(check.contradicted()) << "one agreeing set after a silence is no span of them";
    for (double t = 60.05; t < 66.0; t += 0.05) check.add(set_at(t, 0.0), 0.5 * antenna_degree);
    EXPECT_FALSE(check.contradicted());
}

}  // namespace
