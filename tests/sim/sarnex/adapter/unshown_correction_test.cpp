// The part of the EKF's corrections the navigator's eased outputs have yet to show, held against
// the output's sigmas: hand-made corrections and sigmas.
#include "sim/sarnex/adapter/unshown_correction.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/case_name.h"

namespace {

using case_name::PrintTo;

using sarnex::CorrectionRecord;
using sarnex::StrapdownState;

// The EKF's output block with north-east-down position three-sigmas of 1.5 m (0.5 m one-sigma)
// and velocity one-sigmas of 0.02 m/s.
std::array<double, 80> output_sigmas() {
    std::array<double, 80> f{};
    for (std::size_t i = 23; i <= 25; ++i) f[i] = 1.5;
    for (std::size_t i = 26; i <= 28; ++i) f[i] = 0.02;
    return f;
}

// A navigation frame whose Earth-fixed axes are north, east and down.
const std::array<double, 9> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// At 47° N, 8.5° E: a correction along the Earth's axis is north by cos 47° and down by
// -sin 47° (the rows of the frame, column-major).
std::array<double, 9> at_47_north() {
    const double lat = 47.0 * 3.141592653589793 / 180.0, lon = 8.5 * 3.141592653589793 / 180.0;
    const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
    // Rows north, east, down; column j is the ECEF axis j.
    return {-sl * co, -so, -cl * co, -sl * so, co, -cl * so, cl, 0.0, -sl};
}

// A navigator that took a correction `steps_ago` of the 50 steps between its last two.
StrapdownState took(const std::array<double, 3>& position_m, double steps_ago) {
    StrapdownState s{};
    s.position_correction = position_m;
    s.steps_between_corrections = 50.0;
    s.steps_since_correction = steps_ago;
    s.last_correction_time = 100.0;
    return s;
}

CorrectionRecord posted_at(double time_s) {
    CorrectionRecord c{};
    c[0] = time_s;
    return c;
}

struct Case {
    const char* name;
    std::array<double, 3> taken_m;  // the position correction the navigator took
    double steps_ago;
    double posted_north_m;  // a correction posted after it, not yet taken (0: none)
    bool beyond;            // the position's
};

// The eased remainder is (50 - steps ago) / 50 of the correction; three sigmas are 1.5 m.
const Case kCases[] = {
    {"kilometres_just_taken", {3830.0, 0.0, 0.0}, 1.0, 0.0, true},
    {"remainder_2_m_of_100_m_at_49_of_50_steps", {100.0, 0.0, 0.0}, 49.0, 0.0, true},
    {"remainder_1_m_of_50_m_at_49_of_50_steps", {0.0, -50.0, 0.0}, 49.0, 0.0, false},
    {"ordinary_correction_of_a_metre", {1.0, 0.5, -0.3}, 0.0, 0.0, false},
    {"kilometres_posted_and_waiting", {0.2, 0.0, 0.0}, 10.0, 3830.0, true},
    {"a_metre_posted_and_waiting", {0.2, 0.0, 0.0}, 10.0, 1.0, false},
};

class UnshownCorrection : public ::testing::TestWithParam<Case> {};

TEST_P(UnshownCorrection, FlagsWhatLiesBeyondThreeOfTheOutputsSigmas) {
    const Case& c = GetParam();
    const StrapdownState s = took(c.taken_m, c.steps_ago);
    CorrectionRecord posted = posted_at(c.posted_north_m != 0.0 ? 100.5 : 100.0);
    posted[4] = c.posted_north_m;
    const sarnex::UnshownCorrection u =
        sarnex::unshown_correction_beyond_sigmas(s, posted, output_sigmas(), kIdentity);
    EXPECT_EQ(u.position, c.beyond);
    EXPECT_FALSE(u.velocity) << "only the position was corrected";
}

INSTANTIATE_TEST_SUITE_P(Corrections, UnshownCorrection, ::testing::ValuesIn(kCases),
                         case_name::ByName());

sarnex::UnshownCorrection unshown(const StrapdownState& s) {
    return sarnex::unshown_correction_beyond_sigmas(s, posted_at(100.0), output_sigmas(),
                                                    kIdentity);
}

TEST(UnshownCorrection, TheVelocityCountsOnItsOwn) {
    StrapdownState s = took({0.0, 0.0, 0.0}, 1.0);
    s.velocity_correction = {0.0, 0.06, 0.0};  // 0.0588 m/s unshown, within 0.06
    EXPECT_FALSE(unshown(s).velocity);
    s.velocity_correction = {0.0, 0.07, 0.0};  // 0.0686 m/s unshown, beyond 0.06
    EXPECT_TRUE(unshown(s).velocity);
    EXPECT_FALSE(unshown(s).position);
    EXPECT_FALSE(unshown(s).attitude);
    s.attitude_correction = {0.0, 0.0, 0.5};  // a heading's turn is not the tilt's
    s.velocity_correction = {};
    EXPECT_FALSE(unshown(s).position || unshown(s).velocity || unshown(s).attitude);
}

// The tilt a correction turns, split along the heading (roll) and across it (pitch), each
// against three of its own sigma: roll 1.35 deg and pitch 0.62 deg, as at the first epoch after a
// stop of ten minutes without receivers. The navigator heads north-east; its correction turns
// 4.8 deg about one horizontal axis.
struct TiltCase {
    const char* name;
    double axis_from_north_deg;  // the horizontal axis the correction turns about
    double steps_ago;            // of the 50 between corrections
    bool beyond;
};

class UnshownTilt : public ::testing::TestWithParam<TiltCase> {};

TEST_P(UnshownTilt, CountsRollAndPitchAgainstTheirOwnSigmas) {
    const TiltCase& c = GetParam();
    constexpr double rad = 3.14159265358979323846 / 180.0;
    std::array<double, 80> f = output_sigmas();
    f[1] = 1.35 * rad;
    f[2] = 0.62 * rad;
    StrapdownState s = took({0.0, 0.0, 0.0}, c.steps_ago);
    // Body to Earth (north, east, down here): forward north-east, right south-east, down.
    const double h = std::sqrt(0.5);
    s.current_record.attitude = {h, h, 0.0, -h, h, 0.0, 0.0, 0.0, 1.0};
    const double axis = c.axis_from_north_deg * rad;
    s.attitude_correction = {4.8 * rad * std::cos(axis), 4.8 * rad * std::sin(axis), 0.0};
    const sarnex::UnshownCorrection u =
        sarnex::unshown_correction_beyond_sigmas(s, posted_at(100.0), f, kIdentity);
    EXPECT_EQ(u.attitude, c.beyond);
    EXPECT_FALSE(u.position || u.velocity);
}

// Three pitch sigmas are 1.86 deg, three roll sigmas 4.05 deg; half the correction (2.4 deg)
// is still to show 25 steps after it was taken, a tenth (0.48 deg) after 45.
const TiltCase kTiltCases[] = {
    {"roll_2_4_deg_within", 45.0, 25.0, false},
    {"pitch_2_4_deg_beyond", 135.0, 25.0, true},
    {"pitch_2_4_deg_backwards_beyond", -45.0, 25.0, true},
    {"roll_and_pitch_1_7_deg_within", 0.0, 25.0, false},
    {"pitch_0_48_deg_within", 135.0, 45.0, false},
};

INSTANTIATE_TEST_SUITE_P(Turns, UnshownTilt, ::testing::ValuesIn(kTiltCases), case_name::ByName());

// The down sigma three times the north one: a remainder along the Earth's axis counts on each
// of north and down against its own.
TEST(UnshownCorrection, EachAxisCountsAgainstItsOwnSigma) {
    std::array<double, 80> f = output_sigmas();
    f[25] = 4.5;                                    // down one-sigma 1.5 m
    StrapdownState s = took({0.0, 0.0, 3.0}, 0.0);  // 3 m along the Earth's axis, shown whole
    // North 2.05 m (beyond 1.5), down -2.19 m (within 4.5).
    EXPECT_TRUE(
        sarnex::unshown_correction_beyond_sigmas(s, posted_at(100.0), f, at_47_north()).position);
    s.position_correction = {0.0, 0.0, 2.0};  // north 1.36 m, down -1.46 m: within both
    EXPECT_FALSE(
        sarnex::unshown_correction_beyond_sigmas(s, posted_at(100.0), f, at_47_north()).position);
}


// The heading an epoch's correction turns (its down component, rad) against three of the yaw
// sigma the filter gives with it, and no less than a degree: 0.63 deg after a 5-deg turn (the
// epoch that took a start while braking out of its heading warning) is beyond, a MEMS IMU's
// 0.5 deg at 0.1 deg is not.
struct HeadingCase {
    const char* name;
    double heading_turn_deg;
    double yaw_sigma_deg;
    bool beyond;
};

class HeadingCorrection : public ::testing::TestWithParam<HeadingCase> {};

TEST_P(HeadingCorrection, CountsWhatLiesBeyondThreeSigmasAndADegree) {
    const HeadingCase& c = GetParam();
    constexpr double rad = 3.14159265358979323846 / 180.0;
    std::array<double, 80> f = output_sigmas();
    f[3] = c.yaw_sigma_deg * rad;
    CorrectionRecord posted{};
    posted[0] = 81.3;
    posted[3] = c.heading_turn_deg * rad;
    EXPECT_EQ(sarnex::heading_correction_beyond_sigmas(posted, f, kIdentity), c.beyond);
    // The tilt of the correction (north, east) is not the heading's.
    std::swap(posted[1], posted[3]);
    EXPECT_FALSE(sarnex::heading_correction_beyond_sigmas(posted, f, kIdentity));
}

const HeadingCase kHeadingCases[] = {
    {"five_deg_to_a_sigma_of_0_63", 5.0, 0.63, true},
    {"minus_five_deg_to_a_sigma_of_0_63", -5.0, 0.63, true},
    {"five_deg_within_a_sigma_of_1_8", 5.0, 1.8, false},
    {"half_a_deg_at_0_1_under_the_degree", 0.5, 0.1, false},
};

INSTANTIATE_TEST_SUITE_P(Turns, HeadingCorrection, ::testing::ValuesIn(kHeadingCases),
                         case_name::ByName());

}  // namespace
