// The receivers' course against a heading nothing else holds: synthetic 2-Hz velocities of a
// vehicle whose true heading is known, the filter's heading off by a chosen angle at a chosen
// sigma.
#include "sim/monitors/course_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>

#include "support/case_name.h"

namespace course_check_test {

using case_name::PrintTo;
using Navigation::CourseCheck;

constexpr double deg = std::numbers::pi / 180.0;

// A vehicle at `speed_m_s` (negative: backing) turning at 10 deg/s for 60 s, receivers at 2 Hz
// scattering `noise_m_s` and claiming 0.05 m/s; the filter's heading `off_deg` from the truth at
// `sigma_deg`.
struct Drive {
    double speed_m_s = 8.0;
    double off_deg = 0.0;
    double sigma_deg = 0.3;
    double noise_m_s = 0.05;
};

struct Seen {
    bool ever_contradicted = false;
    bool contradicted_at_end = false;
};

Seen drive(const Drive& d) {
    CourseCheck check;
    std::mt19937 random(72);
    std::normal_distribution<double> noise(0.0, d.noise_m_s);
    Seen seen;
    for (int k = 1; k <= 120; ++k) {
        const double t = 0.5 * k;
        const double psi = 10.0 * deg * t;
        const double heading = psi + d.off_deg * deg;
        check.add(t, d.speed_m_s * std::cos(psi) + noise(random),
                  d.speed_m_s * std::sin(psi) + noise(random), 0.05, std::cos(heading),
                  std::sin(heading), d.sigma_deg * deg, 10.0 * deg);
        seen.ever_contradicted = seen.ever_contradicted || check.contradicted();
    }
    seen.contradicted_at_end = check.contradicted();
    return seen;
}

struct CourseCase {
    const char* name;
    Drive drive;
    bool contradicted;
};

class CourseCheckCases : public testing::TestWithParam<CourseCase> {};

// Given a heading off by more than three of its sigmas and the allowance, when the receivers'
// course arrives, then the check contradicts it throughout; a heading within its sigma, one whose
// sigma claims its error, a vehicle backing or creeping, and receivers noisier than they claim
// are never contradicted.
TEST_P(CourseCheckCases, ContradictsAHeadingBeyondItsSigmaAndNoOther) {
    const CourseCase& c = GetParam();
    const Seen seen = drive(c.drive);
    EXPECT_EQ(seen.ever_contradicted, c.contradicted);
    EXPECT_EQ(seen.contradicted_at_end, c.contradicted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CourseCheckCases,
    testing::Values(
        CourseCase{"heading_right", {}, false},
        CourseCase{"heading_2_deg_off_at_0_3_deg", {.off_deg = 2.0}, true},
        CourseCase{"heading_minus_1_8_deg_off_at_0_3_deg", {.off_deg = -1.8}, true},
        CourseCase{"heading_2_deg_off_at_a_sigma_of_1_deg", {.off_deg = 2.0, .sigma_deg = 1.0},
                   false},
        CourseCase{"heading_right_receivers_four_times_noisier", {.noise_m_s = 0.2}, false},
        CourseCase{"backing_at_3_m_s_heading_off", {.speed_m_s = -3.5, .off_deg = 5.0}, false},
        CourseCase{"creeping_heading_off", {.speed_m_s = 2.0, .off_deg = 5.0}, false}),
    case_name::ByName());

// Given a heading off that the course contradicted, when the vehicle stops (no epoch at speed)
// and drives on with the heading right again, then the contradiction holds; a new heading
// (restart) starts unjudged.
TEST(CourseCheck, AContradictionHoldsUntilANewHeading) {
    CourseCheck check;
    for (int k = 1; k <= 40; ++k) {
        const double t = 0.5 * k;
        check.add(t, 8.0, 0.0, 0.05, std::cos(3.0 * deg), std::sin(3.0 * deg), 0.2 * deg, 0.0);
    }
    ASSERT_TRUE(check.contradicted());
    for (int k = 41; k <= 80; ++k)
        check.add(0.5 * k, 0.0, 0.0, 0.05, std::cos(3.0 * deg), std::sin(3.0 * deg), 0.2 * deg, 0.0);
    EXPECT_TRUE(check.contradicted());
    for (int k = 81; k <= 120; ++k) check.add(0.5 * k, 8.0, 0.0, 0.05, 1.0, 0.0, 0.2 * deg, 0.0);
    EXPECT_TRUE(check.contradicted());
    check.restart();
    EXPECT_FALSE(check.contradicted());
}

// A heading from the course that the velocity solutions aid: a vehicle at `speed_m_s` on a
// straight east for 30 s, or turning at `turn_deg_s`, receivers every `period_s` scattering
// `noise_m_s` and claiming 0.05 m/s; the filter's yaw `off_deg` from the truth at `sigma_deg`.
struct Straight {
    double speed_m_s = 30.0;
    double turn_deg_s = 0.0;
    double off_deg = 0.0;
    double sigma_deg = 0.05;
    double noise_m_s = 0.05;
    double start_s = 0.0;
    double period_s = 0.2;
};

bool contradicted_on(const Straight& d, CourseCheck& check) {
    std::mt19937 random(72);
    std::normal_distribution<double> noise(0.0, d.noise_m_s);
    bool ever = false;
    const int epochs = static_cast<int>(std::lround(30.0 / d.period_s));
    for (int k = 1; k <= epochs; ++k) {
        const double t = d.start_s + d.period_s * k;
        const double psi = d.turn_deg_s * deg * t;
        const double heading = psi + d.off_deg * deg;
        check.add(t, d.speed_m_s * std::cos(psi) + noise(random),
                  d.speed_m_s * std::sin(psi) + noise(random), 0.05, std::cos(heading),
                  std::sin(heading), d.sigma_deg * deg, d.turn_deg_s * deg);
        ever = ever || check.contradicted();
    }
    return ever;
}

struct StraightCase {
    const char* name;
    Straight drive;
    bool contradicted;
};

class CourseOnStraightsCases : public testing::TestWithParam<StraightCase> {};

// Given a yaw the velocity solutions aid, off by more than three combined sigmas and the
// straights' allowance (the highway's drift: tenths of a degree at a sigma of hundredths), when
// the vehicle drives a straight, then the course contradicts it; a yaw within its sigma, one
// whose sigma claims its error, receivers noisier than they claim and a turn (the receivers'
// latency leans the course there) never.
TEST_P(CourseOnStraightsCases, ContradictsAYawBeyondItsSigmaOnStraightsAlone) {
    const StraightCase& c = GetParam();
    CourseCheck check;
    check.restart_on_straights();
    EXPECT_EQ(contradicted_on(c.drive, check), c.contradicted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CourseOnStraightsCases,
    testing::Values(
        StraightCase{"yaw_right", {}, false},
        StraightCase{"yaw_0_4_deg_off_at_0_05_deg", {.off_deg = 0.4}, true},
        StraightCase{"yaw_minus_0_4_deg_off_at_0_05_deg", {.off_deg = -0.4}, true},
        StraightCase{"yaw_0_4_deg_off_at_a_sigma_of_0_2_deg", {.off_deg = 0.4, .sigma_deg = 0.2},
                     false},
        StraightCase{"yaw_right_receivers_four_times_noisier", {.noise_m_s = 0.2}, false},
        StraightCase{"town_speed_yaw_right", {.speed_m_s = 8.0}, false},
        StraightCase{"turning_yaw_2_deg_off", {.turn_deg_s = 10.0, .off_deg = 2.0}, false},
        // A 1-Hz highway's offset: beyond three of the yaw's sigmas, within a tenth of a degree
        // and three combined sigmas of a 4-s pool, as the stands after such straights kept it.
        StraightCase{"one_hz_yaw_0_3_deg_off_at_0_08_deg",
                     {.speed_m_s = 25.0, .off_deg = 0.3, .sigma_deg = 0.08, .period_s = 1.0},
                     true},
        StraightCase{"one_hz_yaw_0_2_deg_off_at_0_08_deg",
                     {.speed_m_s = 25.0, .off_deg = 0.2, .sigma_deg = 0.08, .period_s = 1.0},
                     false}),
    case_name::ByName());

// Given a yaw the course contradicted on a straight, when the velocity solutions have pulled it
// back within, then the contradiction ends with the next judgement: the filter aligns no new
// heading that would end it.
TEST(CourseCheck, OnStraightsAContradictionEndsWhenTheYawComesBack) {
    CourseCheck check;
    check.restart_on_straights();
    ASSERT_TRUE(contradicted_on({.off_deg = 0.5}, check));
    ASSERT_TRUE(check.contradicted());
    contradicted_on({.start_s = 60.0}, check);
    EXPECT_FALSE(check.contradicted());
}

// Given a straight with the yaw 0.4 deg off at a sigma of 0.17 deg (within it), when the
// filter's correction brings the yaw back at a sigma of 0.1 deg on the same straight, then the
// epochs pooled before it are not judged at the new sigma: nothing contradicts a yaw that was
// within its sigma and is right now.
TEST(CourseCheck, OnStraightsEpochsBeforeACorrectionAreLeftOut) {
    CourseCheck check;
    check.restart_on_straights();
    ASSERT_FALSE(contradicted_on({.off_deg = 0.4, .sigma_deg = 0.17}, check));
    EXPECT_FALSE(contradicted_on({.sigma_deg = 0.1, .start_s = 30.0}, check));
}

// One epoch of a vehicle at 30 m/s heading north on 5-Hz receivers claiming 0.05 m/s, the
// filter's yaw `off_deg` from the course at `sigma_deg`, turning at `turn_rate_deg_s`.
void add_northbound_epoch(CourseCheck& check, double t, double off_deg, double sigma_deg,
                          double turn_rate_deg_s = 0.0) {
    const double off = off_deg * deg;
    check.add(t, 30.0 * std::cos(off), 30.0 * std::sin(off), 0.05, 1.0, 0.0, sigma_deg * deg,
              turn_rate_deg_s * deg);
}

// Given a course heading just set at a sigma of 1 deg, 0.5 deg off, when the filter's updates
// bring its sigma to 0.1 deg while the yaw stays off, then the pool judges it at the sigma it
// has now: the epochs at the wide sigma before do not hide it for the pool's span.
TEST(CourseCheck, OnStraightsASigmaShrunkByUpdatesJudgesTheYawAtOnce) {
    CourseCheck check;
    check.restart_on_straights();
    for (int k = 1; k <= 30; ++k) add_northbound_epoch(check, 0.2 * k, 0.5, 1.0);
    ASSERT_FALSE(check.contradicted());
    for (int k = 1; k <= 20; ++k) add_northbound_epoch(check, 6.0 + 0.2 * k, 0.5, 0.1);
    EXPECT_TRUE(check.contradicted());
}

// A heading set from the course on a straight at 30 m/s: its first epoch before the filter
// gives it a sigma, then 2 s at a sigma of 1 deg with the yaw 2.5 deg off (within three), then
// the filter's correction: 2 s at 0.3 deg with the yaw `off_after_deg` off. Whether any
// judgement contradicted it.
bool contradicted_across_a_correction_after_the_course_heading(double off_after_deg) {
    CourseCheck check;
    check.restart_on_straights();
    bool ever = false;
    const auto add = [&](double t, double off_deg, double sigma_deg) {
        add_northbound_epoch(check, t, off_deg, sigma_deg);
        ever = ever || check.contradicted();
    };
    add(0.2, 0.0, 0.0);
    for (int k = 1; k <= 10; ++k) add(0.2 + 0.2 * k, 2.5, 1.0);
    for (int k = 1; k <= 10; ++k) add(2.2 + 0.2 * k, off_after_deg, 0.3);
    return ever;
}

// Given a course heading whose first epoch came before the filter gave it a sigma, when a
// correction shrinks the sigma from 1 deg to 0.3 deg and turns the yaw to the course, then the
// epochs before the correction leave the pool behind that first one too, and nothing
// contradicts a yaw within its sigma throughout (a drive's start in a turn: the yaw 2.8 deg off
// at 0.54 deg pooled with the corrected one and withheld as 1.2 deg off at 0.3 deg, the
// contradiction then held 170 s of turns that no straight judged again); a yaw the correction
// left 1.5 deg off at 0.3 deg is still contradicted.
TEST(CourseCheck, OnStraightsEveryEpochBeforeACorrectionLeavesThePool) {
    EXPECT_FALSE(contradicted_across_a_correction_after_the_course_heading(0.0));
    EXPECT_TRUE(contradicted_across_a_correction_after_the_course_heading(1.5));
}

// Given a yaw the course contradicted on a straight, when a turn mends it and the next straight
// finds it right, then the first judgement there ends the contradiction: the epochs before the
// turn are not pooled with it.
TEST(CourseCheck, OnStraightsATurnRestartsThePool) {
    CourseCheck check;
    check.restart_on_straights();
    ASSERT_TRUE(contradicted_on({.off_deg = 0.5, .sigma_deg = 0.05}, check));
    for (int k = 1; k <= 5; ++k) add_northbound_epoch(check, 30.0 + 0.2 * k, 0.0, 0.05, 10.0);
    for (int k = 1; k <= 4; ++k) add_northbound_epoch(check, 31.0 + 0.2 * k, 0.0, 0.05);
    EXPECT_FALSE(check.contradicted());
}

}  // namespace course_check_test
