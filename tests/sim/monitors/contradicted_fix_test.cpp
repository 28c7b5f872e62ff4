// A filter that takes receiver positions its inertial solution turned away: hand-made epochs of
// position corrections (0.2 s apart), the receivers claiming 1 m and the filter 0.25 m.
#include "sim/monitors/contradicted_fix.h"

#include <gtest/gtest.h>

namespace {

using Navigation::ContradictedFix;

constexpr double epoch_s = 0.2;

// `epochs` epochs from `start_s`, each correcting north by `north_m`, with `disagreeing` as the
// receivers' agreement. Returns whether the outputs were flagged at the last one.
bool feed(ContradictedFix& f, double& t, int epochs, double north_m, bool disagreeing) {
    for (int k = 0; k < epochs; ++k, t += epoch_s) {
        f.solution_sigma(1.0);
        f.correction(t, {north_m, 0.0, 0.0}, 0.25, disagreeing);
    }
    return f.following();
}

TEST(ContradictedFix, AJumpTakenIsFollowedUntilItIsTakenBack) {
    ContradictedFix f;
    double t = 0.0;
    EXPECT_FALSE(feed(f, t, 45, 0.0, true)) << "refusing takes nothing";
    EXPECT_TRUE(feed(f, t, 5, 10.0, true)) << "50 m taken against the inertial solution";
    EXPECT_TRUE(feed(f, t, 50, 0.0, false)) << "following the jumped solutions, agreeing";
    EXPECT_NEAR(f.taken_m()[0], 50.0, 1e-9);
    // The solutions return: refused, then taken back over five epochs, then agreeing again.
    EXPECT_TRUE(feed(f, t, 45, 0.0, true));
    EXPECT_TRUE(feed(f, t, 5, -9.6, true)) << "still settling";
    EXPECT_TRUE(feed(f, t, 20, 0.0, false)) << "until 5 s after the disagreement";
    EXPECT_FALSE(feed(f, t, 10, 0.0, false)) << "2 m left of 50: taken back";
    EXPECT_NEAR(f.taken_m()[0], 0.0, 1e-9) << "forgotten once taken back and settled";
}

TEST(ContradictedFix, AJumpTakenBackWithoutATurningAwayEndsTheFollowing) {
    // A filter the jump inflated takes the returning solutions at once, none of them beyond its
    // gate: the way back is taken while agreeing, and still undoes the sum.
    ContradictedFix f;
    double t = 0.0;
    EXPECT_TRUE(feed(f, t, 5, 4.0, true)) << "20 m taken against the inertial solution";
    EXPECT_TRUE(feed(f, t, 40, 0.0, false)) << "following the jumped solutions";
    EXPECT_FALSE(feed(f, t, 5, -3.8, false)) << "1 m left of 20: taken back";
}

TEST(ContradictedFix, AJumpThatNeverReturnsStaysFlagged) {
    ContradictedFix f;
    double t = 0.0;
    feed(f, t, 5, 8.0, true);
    EXPECT_TRUE(feed(f, t, 3000, 0.0, false));
}

TEST(ContradictedFix, CorrectionsWhileAgreeingAreNotCounted) {
    ContradictedFix f;
    double t = 0.0;
    // A filter pulled 40 m by solutions it never disagreed with (after an outage its sigma
    // covers them).
    EXPECT_FALSE(feed(f, t, 20, 2.0, false));
    EXPECT_NEAR(f.taken_m()[0], 0.0, 1e-9);
}

TEST(ContradictedFix, SmallCorrectionsOfADisagreementAreForgottenAfterIt) {
    ContradictedFix f;
    double t = 0.0;
    // 2.5 m taken, within three combined sigmas (3.09 m): nothing to flag, forgotten after.
    EXPECT_FALSE(feed(f, t, 25, 0.1, true));
    EXPECT_FALSE(feed(f, t, 30, 0.0, false));
    EXPECT_NEAR(f.taken_m()[0], 0.0, 1e-9);
    // So a second one starts from nothing.
    EXPECT_FALSE(feed(f, t, 25, 0.1, true));
}

}  // namespace
