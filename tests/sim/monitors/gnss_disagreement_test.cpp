#include "sim/monitors/gnss_disagreement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/case_name.h"

namespace {

using namespace Navigation;
using case_name::PrintTo;

constexpr double kRate_hz = 2.0;

// Feeds `seconds` of 2-Hz solutions from `start_s` on, each residual on the north axis given by
// `north(t)`, the receiver claiming 1 m and the filter 0: residuals are in combined sigmas.
// Returns whether the disagreement stood at any solution.
bool feed(GnssDisagreement& d, double start_s, double seconds,
          const std::function<double(double)>& north) {
    bool stood = false;
    for (int k = 0; k < static_cast<int>(seconds * kRate_hz); ++k) {
        const double t = start_s + k / kRate_hz;
        d.add(t, Vector3(north(t), 0.0, 0.0), Vector3(1.0), Vector3(0.0));
        stood = stood || d.standing();
    }
    return stood;
}

struct Case {
    const char* name;
    std::function<double(double)> north;
    bool stands;
};

TEST(GnssDisagreement, StandsForASteadyOffsetOrDriftOnlyNotForJumpsOrNoise) {
    std::mt19937 random(54);
    std::normal_distribution<double> noise(0.0, 5.0);
    const Case cases[] = {
        {"filter 200 m off (200 sigmas)", [](double) { return 200.0; }, true},
        {"filter drifting away, 4 sigmas a second", [](double t) { return 4.0 * t; }, true},
        {"offset of 4 sigmas", [](double) { return 4.0; }, true},
        {"offset within 3 sigmas", [](double) { return 2.5; }, false},
        {"one jump of 50 sigmas", [](double t) { return t == 20.0 ? 50.0 : 0.0; }, false},
        // A receiver noisier than it claims: white noise of five times its sigma.
        {"noise of five sigmas", [&](double) { return noise(random); }, false},
    };
    for (const Case& c : cases) {
        GnssDisagreement d;
        EXPECT_EQ(feed(d, 0.0, 60.0, c.north), c.stands) << c.name;
    }
}

TEST(GnssDisagreement, JudgesOnlyAWholeSpanAndEndsOnlyAfterASpanOfAgreement) {
    GnssDisagreement d;
    // 3.5 s of a 100-sigma offset: less than four fifths of the span, not judged yet.
    feed(d, 0.0, 4.0, [](double) { return 100.0; });
    EXPECT_FALSE(d.standing());
    EXPECT_EQ(d.judged_s(), 0.0);
    feed(d, 4.0, 2.0, [](double) { return 100.0; });
    EXPECT_TRUE(d.standing());
    EXPECT_GT(d.judged_s(), 4.0);
    // The filter's path crosses the receivers': a few solutions agree, the disagreement holds.
    feed(d, 6.0, 1.5, [](double) { return 0.0; });
    EXPECT_TRUE(d.standing());
    // A whole span of agreement ends it.
    feed(d, 7.5, 5.0, [](double) { return 0.0; });
    EXPECT_FALSE(d.standing());
}

TEST(GnssDisagreement, ReceiversNoisierThanTheyClaimEndADisagreementOnceTheFilterIsBack) {
    // Two 5-Hz receivers that scatter 1.8 times what they claim put one residual in ten beyond
    // three sigmas: a span asking all 50 of its residuals to lie within them kept the
    // disagreement to the end of a minute.
    std::mt19937 random(72);
    std::normal_distribution<double> noise(0.0, 1.8);
    auto ten_hz = [&](GnssDisagreement& d, double start_s, double seconds, double offset) {
        for (int k = 0; k < static_cast<int>(seconds * 10); ++k)
            d.add(start_s + k / 10.0, Vector3(offset + noise(random), 0.0, 0.0), Vector3(1.0),
                  Vector3(0.0));
    };
    GnssDisagreement d;
    ten_hz(d, 0.0, 6.0, 36.0);
    ASSERT_TRUE(d.standing());
    ten_hz(d, 6.0, 60.0, 0.0);
    EXPECT_FALSE(d.standing());
    // The same receivers about a filter still 6 sigmas off do not show it back.
    GnssDisagreement off;
    ten_hz(off, 0.0, 6.0, 36.0);
    ten_hz(off, 6.0, 60.0, 6.0);
    EXPECT_TRUE(off.standing());
}

TEST(GnssDisagreement, ReceiversThatLeaveAFilterOnThemDepartButNotOnesThatComeBackToIt) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> agreeing_s;  // stretches of solutions on the filter
        double off_from_s;  // then 36 sigmas off from here (no solution between)
        bool departs;
    };
    const Case cases[] = {
        {"a jump after solutions on the filter", {{0.0, 10.0}}, 10.0, true},
        {"after a 2-s gap, a 1-Hz receiver's missed epoch", {{0.0, 10.0}}, 12.0, true},
        {"the end of a 30-s outage the filter drifted through", {{0.0, 10.0}}, 40.0, false},
        {"the first solutions of the run", {}, 0.0, false},
        {"2 s after a recorder pause, the filter settling", {{0.0, 10.0}, {38.0, 40.0}}, 40.0,
         false},
    };
    for (const Case& c : cases) {
        GnssDisagreement d;
        for (const auto& [from_s, until_s] : c.agreeing_s)
            feed(d, from_s, until_s - from_s, [](double) { return 0.0; });
        bool departed = false;
        for (int k = 0; k < 6; ++k) {
            d.add(c.off_from_s + k / kRate_hz, Vector3(36.0, 0.0, 0.0), Vector3(1.0),
                  Vector3(0.0));
            departed = departed || d.departed();
        }
        EXPECT_EQ(departed, c.departs) << c.name;
        // Solutions back within three sigmas end the departure.
        d.add(c.off_from_s + 2.9, Vector3(0.5, 0.0, 0.0), Vector3(1.0), Vector3(0.0));
        EXPECT_FALSE(d.departed()) << c.name;
        // And one solution beyond them alone is a receiver's outlier, not a departure.
        d.add(c.off_from_s + 2.95, Vector3(36.0, 0.0, 0.0), Vector3(1.0), Vector3(0.0));
        EXPECT_FALSE(d.departed()) << c.name;
    }
}

// A receiver that claims 0.65 m over a filter at 0.17 m (0.67 m combined), as on a drive where
// the filter crept toward a 14-m jump.
constexpr double kReceiverSigma_m = 0.65;
constexpr double kFilterSigma_m = 0.17;

// Residuals (m) that hold each value until its time (s since the jump), then lie on the filter.
std::function<double(double)> piecewise(std::vector<std::pair<double, double>> until_s_value) {
    return [until_s_value](double s) {
        for (const auto& [until_s, value] : until_s_value)
            if (s < until_s) return value;
        return 0.0;
    };
}

struct JumpCase {
    const char* name;
    std::function<double(double)> after_jump;  // the north residual (m), s since the jump
    bool ends_within_a_second_and_a_half;
};

// Ten seconds of 5-Hz solutions on the filter, then the case's residuals from 10 s on: whether
// the disagreement stood at the first solution back within three sigmas, and whether it still
// stood 1.5 s after it.
std::pair<bool, bool> stood_at_and_after_return(GnssDisagreement& d, const JumpCase& c) {
    double back_s = 0;
    bool stood_at_return = false;
    bool standing_after = true;
    const double combined_m = std::hypot(kReceiverSigma_m, kFilterSigma_m);
    for (int k = 0; k < 5 * 30; ++k) {
        const double t = k / 5.0;
        const double north = t < 10.0 ? 0.0 : c.after_jump(t - 10.0);
        d.add(t, Vector3(north, 0.0, 0.0), Vector3(kReceiverSigma_m), Vector3(kFilterSigma_m));
        if (t >= 10.0 && back_s == 0 && std::fabs(north) <= GnssDisagreement::sigmas * combined_m) {
            back_s = t;
            stood_at_return = d.standing();
        }
        if (back_s > 0 && t <= back_s + 1.5) standing_after = d.standing();
    }
    return {stood_at_return, standing_after};
}

TEST(GnssDisagreement, ADisagreementOnAJumpTheFilterNeverFollowedEndsOnceTheReceiversAreBack) {
    // The filter moves over to receivers 12 m off after 4 s, halving its residual at each
    // solution.
    auto taken = [](double s) {
        return s < 4.0 ? 12.0 : 12.0 * std::pow(0.5, 5.0 * (s - 4.0) + 1.0);
    };
    auto scattering = [](double s) {
        return s < 6.0 ? 12.0 : (static_cast<int>(s * 5.0) % 2 == 0 ? 1.7 : -1.7);
    };
    const JumpCase cases[] = {
        {"12 m for 6 s, the filter never moving", piecewise({{6.0, 12.0}}), true},
        {"the same after a receiver's outlier of 4 sigmas", piecewise({{0.1, 2.7}, {6.0, 12.0}}),
         true},
        {"the filter moving over to the jumped receivers after 4 s", taken, false},
        {"the filter 4 m toward the jump as the receivers return",
         piecewise({{6.0, 12.0}, {8.0, -4.0}}), false},
        // Within three combined sigmas of the receivers, 6.5 of its own off the truth.
        {"the filter crept 1.1 m toward the jump", piecewise({{6.0, 12.0}, {20.0, -1.1}}), false},
        {"receivers back but scattering 2.5 sigmas about the filter", scattering, false},
    };
    for (const JumpCase& c : cases) {
        GnssDisagreement d;
        d.end_on_unfollowed_jumps();
        const auto [stood_at_return, standing_after] = stood_at_and_after_return(d, c);
        EXPECT_TRUE(stood_at_return) << c.name;
        EXPECT_EQ(!standing_after, c.ends_within_a_second_and_a_half) << c.name;
    }
    // Where the build does not ask for it, a whole span of agreement still ends it.
    GnssDisagreement d;
    const auto [stood_at_return, standing_after] = stood_at_and_after_return(d, cases[0]);
    EXPECT_TRUE(stood_at_return && standing_after);
}

TEST(GnssDisagreement, AnOutageKeepsTheJudgementAndARestartForgetsIt) {
    GnssDisagreement d;
    feed(d, 0.0, 6.0, [](double) { return 100.0; });
    ASSERT_TRUE(d.standing());
    // After 30 s without solutions the first ones make no whole span: the judgement stays.
    feed(d, 36.0, 1.0, [](double) { return 0.0; });
    EXPECT_TRUE(d.standing());
    d.restart();
    EXPECT_FALSE(d.standing());
    EXPECT_EQ(d.judged_s(), 0.0);
}

TEST(GnssDisagreement, AxesWithoutASigmaOrFiniteResidualCountAsAgreeing) {
    GnssDisagreement d;
    for (int k = 0; k < 20; ++k) {
        d.add(k / kRate_hz, Vector3(100.0, NAN, 100.0), Vector3(0.0, 1.0, 0.0), Vector3(0.0));
    }
    EXPECT_FALSE(d.standing());
    EXPECT_GT(d.judged_s(), 0.0);
}

// Driving off north at 2 m/s^2 for `seconds` from `start_s`, the IMU facing `imu_sign` (1
// forward, -1 backwards under a heading from the course).
void drive_off(HeadingCheck& check, double start_s, double seconds, double imu_sign) {
    for (int k = 1; k <= static_cast<int>(seconds * 100); ++k) {
        const double t = start_s + k * 0.01;
        check.add_imu(t, Vector3(imu_sign * 0.02, 0.0, 0.0), Vector3(1.0, 0.0, 0.0));
        if (k % 50 == 0) check.add_velocity(1, t, Vector3(2.0 * (t - start_s), 0.0, 0.0), 0.05);
    }
}

TEST(ReceiverAgreement, AHeadingFromTheCourseWaitsForTwoSpansAndFallsWhenDrivingOffContradictsIt) {
    ReceiverAgreement a;
    EXPECT_TRUE(a.outputs_trusted());  // a heading given: nothing to confirm
    a.course_heading_set();
    EXPECT_FALSE(a.outputs_trusted());
    feed(a.velocity, 0.0, 9.0, [](double) { return 0.0; });
    EXPECT_FALSE(a.outputs_trusted());
    feed(a.velocity, 9.0, 2.0, [](double) { return 0.0; });
    EXPECT_TRUE(a.outputs_trusted());  // nothing has shown the heading wrong
    drive_off(a.heading, 11.0, 5.0, 1.0);
    EXPECT_TRUE(a.outputs_trusted());
    // The same heading over an IMU facing backwards: driving off contradicts it.
    a.course_heading_set();
    feed(a.velocity, 0.0, 11.0, [](double) { return 0.0; });
    drive_off(a.heading, 11.0, 5.0, -1.0);
    EXPECT_FALSE(a.outputs_trusted());
    a.course_heading_set();
    feed(a.velocity, 0.0, 11.0, [](double) { return 0.0; });
    EXPECT_TRUE(a.outputs_trusted());
    // The position contradicting the navigation takes the trust away again.
    feed(a.position, 0.0, 6.0, [](double) { return 100.0; });
    EXPECT_FALSE(a.outputs_trusted());
}

// Which of these monitors a build's outputs are withheld by: the first that holds them, in the
// order of the builds' rule lists (the receivers disagreeing, then the heading's check).
struct WithholdingCase {
    const char* name;
    bool course_heading;      // a heading taken from the course, not yet confirmed
    bool kept_heading;        // a heading a new alignment kept, at rest (no motion judges it)
    bool course_confirmed;    // two spans of agreeing velocities since
    bool position_disagrees;  // 6 s of positions 100 combined sigmas off
    const char* expected;     // the rule's key; null: none
};

const WithholdingCase kWithholdingCases[] = {
    {"a_heading_given_and_receivers_agreeing", false, false, false, false, nullptr},
    {"a_course_heading_not_yet_confirmed", true, false, false, false, rule_key::heading_check},
    {"a_course_heading_confirmed", true, false, true, false, nullptr},
    {"a_kept_heading_before_two_spans", false, true, false, false, rule_key::heading_check},
    {"a_kept_heading_after_two_spans_at_rest", false, true, true, false, nullptr},
    {"positions_disagreeing", false, false, false, true, rule_key::gnss_disagreement},
    {"positions_disagreeing_under_an_unconfirmed_course", true, false, false, true,
     rule_key::gnss_disagreement},
};

class Withholding : public ::testing::TestWithParam<WithholdingCase> {};

TEST_P(Withholding, TheFirstMonitorThatHoldsTheOutputsNamesThem) {
    const WithholdingCase& c = GetParam();
    ReceiverAgreement a;
    if (c.course_heading) a.course_heading_set();
    if (c.kept_heading) a.kept_heading_set();
    if (c.course_confirmed) feed(a.velocity, 0.0, 11.0, [](double) { return 0.0; });
    if (c.position_disagrees) feed(a.position, 0.0, 6.0, [](double) { return 100.0; });
    const char* rule = a.withholding_rule();
    EXPECT_EQ(std::string(rule != nullptr ? rule : "none"),
              std::string(c.expected != nullptr ? c.expected : "none"));
    EXPECT_EQ(a.outputs_trusted(), rule == nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, Withholding, ::testing::ValuesIn(kWithholdingCases),
                         case_name::ByName());

TEST(ReceiverAgreement, TheUntrustedStatusWordSaysDegradedWithItsWarnings) {
    // Condition 1 with the bias warning: condition 2, the bias warning kept, heading, position,
    // velocity and mounting warnings added.
    EXPECT_EQ(status_flags_while_untrusted(0x41), 0x27A);
    EXPECT_EQ(rms_on_each_axis(Vector3(1.0, 2.0, 2.0))[1], std::sqrt(3.0));
}

}  // namespace
