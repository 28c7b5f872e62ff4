// The part of the EKF's corrections the navigator's eased outputs have yet to show, held against
// the output's sigmas: hand-made corrections and sigmas.
#include "sim/sarnex/adapter/unshown_correction.h"

#include <gtest/gtest.h>

namespace {

using sarnex::CorrectionRecord;
using sarnex::StrapdownState;

// The EKF's output block with position three-sigmas of 1.5 m (0.5 m one-sigma), velocity
// one-sigmas of 0.02 m/s and attitude one-sigmas of 0.001 rad.
std::array<double, 80> output_sigmas() {
    std::array<double, 80> f{};
    for (std::size_t i = 1; i <= 3; ++i) f[i] = 0.001;
    for (std::size_t i = 17; i <= 19; ++i) f[i] = 1.5;
    for (std::size_t i = 20; i <= 22; ++i) f[i] = 0.02;
    return f;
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
    bool beyond;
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
    EXPECT_EQ(sarnex::unshown_correction_beyond_sigmas(s, posted, output_sigmas()), c.beyond);
}

INSTANTIATE_TEST_SUITE_P(Corrections, UnshownCorrection, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UnshownCorrection, VelocityAndAttitudeCountAsThePositionDoes) {
    StrapdownState s = took({0.0, 0.0, 0.0}, 1.0);
    s.velocity_correction = {0.0, 0.07, 0.0};  // 0.0686 m/s unshown, beyond 0.06
    EXPECT_TRUE(sarnex::unshown_correction_beyond_sigmas(s, posted_at(100.0), output_sigmas()));
    s.velocity_correction = {};
    s.attitude_correction = {0.0, 0.0, 0.0025};  // 0.00245 rad unshown, within 0.003
    EXPECT_FALSE(sarnex::unshown_correction_beyond_sigmas(s, posted_at(100.0), output_sigmas()));
    s.attitude_correction = {0.0, 0.0, 0.004};
    EXPECT_TRUE(sarnex::unshown_correction_beyond_sigmas(s, posted_at(100.0), output_sigmas()));
}

}  // namespace
