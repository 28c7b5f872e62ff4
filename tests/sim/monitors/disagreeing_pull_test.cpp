// A filter that weighs far-off receivers down rather than refusing them: hand-made epochs whose
// corrections are shares of a jump, against the filter's own sigmas (position 0.2 m growing with
// its inflation, velocity 0.03 m/s, tilt 0.02 deg, yaw 0.1 deg).
#include "sim/monitors/disagreeing_pull.h"

#include <gtest/gtest.h>

namespace {

using Navigation::DisagreeingPull;

constexpr double deg = 3.14159265358979323846 / 180.0;

struct Epoch {
    double position_m = 0.0, velocity_m_s = 0.0, tilt_deg = 0.0, position_sigma_m = 0.2;
};

std::array<DisagreeingPull::Taken, DisagreeingPull::groups> taken(const Epoch& e) {
    const double tilt = 0.02 * deg;
    return {{{{e.position_m, 0.0, 0.0}, {e.position_sigma_m, e.position_sigma_m, 0.2}},
             {{e.velocity_m_s, 0.0, 0.0}, {0.03, 0.03, 0.015}},
             {{0.0, e.tilt_deg * deg, 0.0}, {tilt, tilt, 0.1 * deg}}}};
}

// The epoch (counted from 1) at which the pull first shows over `epochs` equal epochs; 0 if never.
int pulled_at(DisagreeingPull& p, int epochs, bool disagreeing, const Epoch& e) {
    for (int k = 1; k <= epochs; ++k)
        if (p.epoch(disagreeing, taken(e))) return k;
    return 0;
}

TEST(DisagreeingPull, SharesOfAJumpAddUpInTheVelocityWhileThePositionSigmaCoversThem) {
    // As after `jump_36m_10s`: 0.1 m a time against a position sigma inflated as fast, but
    // 0.015 m/s a time against a velocity sigma of 0.03 m/s.
    DisagreeingPull p;
    EXPECT_EQ(pulled_at(p, 20, true, {.position_m = 0.1, .position_sigma_m = 1.0}), 0);
    EXPECT_FALSE(p.epoch(false, taken({})));
    EXPECT_EQ(
        pulled_at(p, 20, true, {.position_m = 0.1, .velocity_m_s = 0.015, .position_sigma_m = 1.0}),
        7)
        << "0.105 m/s > 0.09 m/s";
}

TEST(DisagreeingPull, AndInTheTilt) {
    DisagreeingPull p;
    EXPECT_EQ(pulled_at(p, 20, true, {.tilt_deg = 0.025}), 3) << "0.075 deg > 0.06 deg";
}

TEST(DisagreeingPull, AnAgreeingEpochStartsTheNextRunFromNothing) {
    // Honest scatter: a solution over three sigmas now and then, a small share of it taken.
    DisagreeingPull p;
    for (int k = 0; k < 100; ++k) {
        EXPECT_FALSE(p.epoch(true, taken({.position_m = 0.3, .velocity_m_s = 0.05})));
        EXPECT_FALSE(p.epoch(false, taken({.position_m = -0.3, .velocity_m_s = -0.05})));
    }
    // Corrections while the receivers agree are the filter's ordinary business.
    EXPECT_EQ(pulled_at(p, 50, false, {.position_m = 1.0, .velocity_m_s = 1.0}), 0);
}

TEST(DisagreeingPull, CorrectionsBackAndForthDoNotAddUp) {
    DisagreeingPull p;
    for (int k = 0; k < 100; ++k) {
        EXPECT_FALSE(p.epoch(true, taken({.velocity_m_s = 0.05})));
        EXPECT_FALSE(p.epoch(true, taken({.velocity_m_s = -0.05})));
    }
}

TEST(DisagreeingPull, AStateWithoutASigmaIsNeverPulled) {
    DisagreeingPull p;
    auto t = taken({});
    t[2].correction = {0.0, 0.0, 1.0};
    t[2].sigma = {0.0, 0.0, 0.0};
    for (int k = 0; k < 10; ++k) EXPECT_FALSE(p.epoch(true, t));
}

TEST(DisagreeingPull, ShownOnceThenStartsAfresh) {
    DisagreeingPull p;
    EXPECT_EQ(pulled_at(p, 20, true, {.velocity_m_s = 0.05}), 2);
    EXPECT_EQ(pulled_at(p, 20, true, {.velocity_m_s = 0.05}), 2);
}

}  // namespace
