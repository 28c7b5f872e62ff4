#include "sim/sarnex/adapter/gnss_gate_refusals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "sim/monitors/contradicted_fix.h"
#include "sim/sarnex/ekf/measurement_model.h"

namespace {

using sarnex::EpochMeasurements;
using sarnex::GnssGateRefusals;

constexpr double kEpoch_s = 0.5;

EpochMeasurements epoch_with(bool range_rates_over_gate, bool velocity_over_gate = false) {
    EpochMeasurements m;
    m.receivers[0].pseudorange.level[0] = 1;  // a receiver heard
    m.receivers[0].range_rate.status = sarnex::MEAS_CONSIDERED | sarnex::MEAS_APPLIED;
    m.receivers[1].velocity.status = sarnex::MEAS_CONSIDERED | sarnex::MEAS_APPLIED;
    if (range_rates_over_gate) m.receivers[0].range_rate.status |= sarnex::MEAS_OVER_GATE;
    if (velocity_over_gate) m.receivers[1].velocity.status |= sarnex::MEAS_OVER_GATE;
    return m;
}

// An epoch fed as the simulation feeds it: the receivers' speed read from the velocity solutions
// as they were delivered (here no model has marked them).
void feed(GnssGateRefusals& g, double time_s, const EpochMeasurements& m) {
    g.epoch(time_s, m, sarnex::receiver_speed_m_s(m));
}

// Epochs from `start_s` for `seconds`, each as `over_gate` says; whether the navigation was
// trusted after the last.
bool run(GnssGateRefusals& g, double start_s, double seconds, bool over_gate) {
    for (double t = start_s; t < start_s + seconds - 1e-9; t += kEpoch_s)
        feed(g, t, epoch_with(over_gate));
    return g.trusted();
}

TEST(GnssGateRefusals, VelocityRefusedInEveryEpochForFiveSecondsTakesTheTrustAway) {
    GnssGateRefusals g;
    EXPECT_TRUE(run(g, 0.0, 10.0, false));
    EXPECT_TRUE(run(g, 10.0, 5.0, true));  // 4.5 s of refusals
    EXPECT_FALSE(run(g, 15.0, 0.5, true));
    // One passed epoch does not give the trust back: a wrong heading's velocity can pass the
    // gate in one epoch of a turn. Ten seconds without a refusal do, counted from the last.
    EXPECT_FALSE(run(g, 15.5, 0.5, false));
    EXPECT_FALSE(run(g, 16.0, 1.0, true));
    EXPECT_FALSE(run(g, 17.0, 9.5, false));
    EXPECT_TRUE(run(g, 26.5, 1.0, false));
}

TEST(GnssGateRefusals, RefusalsInterruptedByPassedEpochsNeverSustain) {
    GnssGateRefusals g;
    for (int k = 0; k < 40; ++k) {
        run(g, 2.0 * k, 1.5, true);
        EXPECT_TRUE(run(g, 2.0 * k + 1.5, 0.5, false));
    }
    // Either kind of velocity counts.
    GnssGateRefusals v;
    for (int k = 0; k < 12; ++k) feed(v, k * kEpoch_s, epoch_with(false, true));
    EXPECT_FALSE(v.trusted());
}

TEST(GnssGateRefusals, AHeadingFromTheCourseWaitsForTenSecondsWithoutARefusal) {
    GnssGateRefusals g;
    g.course_heading_aligned(0.0);
    EXPECT_FALSE(run(g, 0.5, 6.0, false));
    // A refusal starts the ten seconds over.
    EXPECT_FALSE(run(g, 6.5, 0.5, true));
    EXPECT_FALSE(run(g, 7.0, 9.5, false));
    EXPECT_TRUE(run(g, 16.5, 1.0, false));
}

// The wait runs on what the receivers pass, not on their silence: `silent_s` of epochs without
// any receiver from `silence_from_s` into the wait, the rest passing the gate. The first 2 s of
// a silence count (a 1-Hz receiver's half seconds and a missed epoch are no outage), and so does
// the span from the last refusal to the first epoch passed: the outputs stay invalid
// through 6.5 s of heard epochs and go out valid after 10 s of them.
struct SilenceCase {
    const char* name;
    bool after_refusals;  // the wait follows a sustained run of refusals, else a course heading
    double silence_from_s;
    double silent_s;
    bool one_hz;  // every half second silent
};

TEST(GnssGateRefusals, SilentReceiversDoNotConfirmTheNavigation) {
    const SilenceCase cases[] = {
        {"outage 2 s into the course wait", false, 2.0, 60.0, false},
        {"outage right after a run of refusals", true, 0.5, 30.0, false},
        {"1-Hz receivers, outage 5 s into the course wait", false, 5.0, 20.0, true},
        {"1-Hz receivers without an outage", false, 0.0, 0.0, true},
    };
    for (const SilenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        GnssGateRefusals g;
        double t = 0.0;
        if (c.after_refusals) {
            for (; t < 6.0; t += kEpoch_s) feed(g, t, epoch_with(true));
        } else {
            g.course_heading_aligned(t);
        }
        const double silence_from_s = t + c.silence_from_s;
        const double silence_to_s = silence_from_s + c.silent_s;
        double heard_s = 0.0;
        auto next_epoch = [&] {
            t += kEpoch_s;
            const bool outage = t > silence_from_s && t <= silence_to_s;
            const bool half_second = c.one_hz && std::fmod(t, 1.0) != 0.0;
            feed(g, t, outage || half_second ? EpochMeasurements{} : epoch_with(false));
            if (!outage) heard_s += kEpoch_s;
        };
        while (heard_s < 6.5 - 1e-9) {
            next_epoch();
            EXPECT_FALSE(g.trusted()) << "at " << t << " s";
        }
        while (heard_s < 10.5 - 1e-9) next_epoch();
        EXPECT_TRUE(g.trusted());
    }
}

// An epoch whose receiver 2 gives a velocity solution of `speed_m_s` (east), refused or not.
EpochMeasurements moving_at(double speed_m_s, bool over_gate) {
    EpochMeasurements m = epoch_with(false, over_gate);
    m.receivers[1].velocity.valid = 1;
    m.receivers[1].velocity.value = {0.0, speed_m_s, 0.0};
    return m;
}

// A heading taken at rest (antennas, given) has not been seen against the motion: the first
// refusals once the vehicle moves contradict it, where a heading seen moving for 10 s is given
// the 5 s of a run. `seconds_moving_clean`: epochs at 8 m/s that pass the gate before the
// refusals, which come in one epoch at `refused_speed_m_s`.
struct UnseenHeadingCase {
    const char* name;
    double seconds_moving_clean;
    double refused_speed_m_s;
    bool trusted_after_one_refusal;
};

TEST(GnssGateRefusals, AHeadingNotSeenMovingIsContradictedByTheFirstRefusalInMotion) {
    const UnseenHeadingCase cases[] = {
        {"pulling off", 0.0, 1.5, false},
        {"moved off 9.5 s before", 9.5, 8.0, false},
        {"moved off 10 s before", 10.5, 8.0, true},
        {"still at rest", 0.0, 0.1, true},
    };
    for (const UnseenHeadingCase& c : cases) {
        SCOPED_TRACE(c.name);
        GnssGateRefusals g;
        double t = 0.0;
        for (; t < 20.0; t += kEpoch_s) feed(g, t, moving_at(0.05, false));
        for (const double end = t + c.seconds_moving_clean; t < end - 1e-9; t += kEpoch_s)
            feed(g, t, moving_at(8.0, false));
        feed(g, t, moving_at(c.refused_speed_m_s, true));
        EXPECT_EQ(g.trusted(), c.trusted_after_one_refusal);
    }
}

TEST(GnssGateRefusals, EpochsWithoutAVelocitySolutionNeitherCountNorBreakTheMotion) {
    // 1-Hz receivers: every other epoch has no velocity. 10.5 s of them seen moving.
    GnssGateRefusals g;
    double t = 0.0;
    for (int k = 0; k < 22; ++k, t += kEpoch_s)
        feed(g, t, k % 2 == 0 ? moving_at(8.0, false) : epoch_with(false));
    feed(g, t, moving_at(8.0, true));
    EXPECT_TRUE(g.trusted());
}

TEST(GnssGateRefusals, OnlyTheCourseAidPointsAlongTheNavigatorsXAxis) {
    sarnex::AlignmentAidRecord aid{};
    aid.direction_body = {1.0, 0.0, 0.0};
    EXPECT_FALSE(sarnex::aid_is_course(aid));  // not valid
    aid.direction_valid = 1;
    EXPECT_TRUE(sarnex::aid_is_course(aid));
    aid.direction_body = {0.995, 0.0995, 0.0};  // a dual-antenna baseline
    EXPECT_FALSE(sarnex::aid_is_course(aid));
}

// A heading the filter turns beyond its sigmas waits for the gate to pass every velocity for
// ten seconds after a heading from the course, not after one from the antennas.
TEST(GnssGateRefusals, AHeadingCorrectedBeyondItsSigmasAfterTheCourseAwaitsConfirmation) {
    GnssGateRefusals course;
    course.course_heading_aligned(0.0);
    EXPECT_TRUE(run(course, 0.0, 11.0, false));
    course.heading_corrected_beyond_sigmas(11.0);
    EXPECT_FALSE(run(course, 11.0, 9.5, false));
    EXPECT_TRUE(run(course, 20.5, 1.0, false));

    GnssGateRefusals antennas;
    EXPECT_TRUE(run(antennas, 0.0, 11.0, false));
    antennas.heading_corrected_beyond_sigmas(11.0);
    EXPECT_TRUE(run(antennas, 11.0, 1.0, false));
}

// The receivers' speed changes confirming the heading 3 s into a wait end it where the wait
// stands on the heading alone; a wait on a levelling, on a sustained run of refusals or on the
// heading off its course holds its 10 s.
struct ConfirmedWaitCase {
    const char* name;
    void (*begin)(GnssGateRefusals&);  // at 0 s; the epochs from 0.5 s pass the gate
    bool trusted_after_confirmation;
};

TEST(GnssGateRefusals, AConfirmedHeadingEndsOnlyAWaitThatStandsOnTheHeading) {
    const ConfirmedWaitCase cases[] = {
        {"heading from the course", [](GnssGateRefusals& g) { g.course_heading_aligned(0.0); },
         true},
        {"heading corrected beyond its sigmas after the course",
         [](GnssGateRefusals& g) {
             g.course_heading_aligned(-20.0);
             run(g, -19.5, 19.0, false);
             g.heading_corrected_beyond_sigmas(0.0);
         },
         true},
        {"levelled after a turn", [](GnssGateRefusals& g) { g.levelled_after_turn(0.0); }, false},
        {"tilt contradicted before the receivers' return",
         [](GnssGateRefusals& g) { g.tilt_contradicted_before_return(0.0); }, false},
        {"sustained run of refusals",
         [](GnssGateRefusals& g) {
             g.course_heading_aligned(-30.0);
             run(g, -29.5, 24.0, false);
             run(g, -5.5, 5.5, true);
         },
         false},
        {"heading off its course",
         [](GnssGateRefusals& g) {
             g.course_heading_aligned(-30.0);
             run(g, -29.5, 28.0, false);
             g.course_departure(sarnex::CourseDeparture{5.0 * std::numbers::pi / 180.0,
                                                        std::numbers::pi / 180.0, 0.0});
             run(g, -1.5, 1.5, false);
             g.course_departure(std::nullopt);
         },
         false},
    };
    for (const ConfirmedWaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        GnssGateRefusals g;
        c.begin(g);
        EXPECT_FALSE(run(g, 0.5, 2.5, false));
        g.heading_confirmed(3.0);
        EXPECT_EQ(run(g, 3.0, 0.5, false), c.trusted_after_confirmation);
        // A confirmation while the gate refuses confirms nothing.
        GnssGateRefusals refusing;
        c.begin(refusing);
        run(refusing, 0.5, 2.5, true);
        refusing.heading_confirmed(3.0);
        EXPECT_FALSE(refusing.trusted());
    }
}

// After a heading from the course, a heading that leaves its course driving straight ahead
// beyond three combined sigmas holds the outputs while it stands off, and, by more than a degree,
// for 10 s after it too; after a heading from the antennas it is not judged, nor a departure that
// lasts under a second. `departure_deg` at a sigma of `sigma_deg` from 20 s for `departing_s`,
// the heading on its course before and after.
struct CourseDepartureCase {
    const char* name;
    bool from_course;
    double departure_deg;
    double sigma_deg;
    bool trusted_while_departing;  // at 25 s
    bool waits_after;              // at 35 s, 5 s after a departure of 10 s
    double departing_s = 10.0;
    double slip_allowance_deg = 0.0;
};

TEST(GnssGateRefusals, AHeadingOffItsCourseAfterACourseHeadingWaitsForItToComeBack) {
    const CourseDepartureCase cases[] = {
        {"4.4 deg off at 0.3 deg", true, 4.4, 0.3, false, true},
        {"2.9 deg off at 0.9 deg", true, -2.9, 0.9, false, true},
        {"2.6 deg off at 0.9 deg: within three sigma", true, 2.6, 0.9, true, false},
        {"0.9 deg off at 0.05 deg: under a degree, held while off", true, 0.9, 0.05, false, false},
        {"0.14 deg off at 0.05 deg: within three sigma", true, -0.14, 0.05, true, false},
        {"4.4 deg off after a heading from the antennas", false, 4.4, 0.3, true, false},
        {"4.4 deg off for two epochs", true, 4.4, 0.3, true, false, 1.0},
        {"0.9 deg off at 0.05 deg for two epochs", true, 0.9, 0.05, true, false, 1.0},
        {"4.4 deg off for three epochs", true, 4.4, 0.3, false, false, 1.5},
        // A bend adds its slip once to the three sigmas: 1.56 + 0.12 deg.
        {"2.0 deg off at 0.52 deg in a bend", true, 2.0, 0.52, false, true, 10.0, 0.12},
        {"2.0 deg off at 0.52 deg, a hairpin's slip of 8 deg", true, 2.0, 0.52, true, false, 10.0,
         8.0},
        {"0.5 deg off at 0.1 deg in a bend's slip of 0.3 deg", true, 0.5, 0.1, true, false, 10.0,
         0.3},
    };
    constexpr double kDeg = std::numbers::pi / 180.0;
    for (const CourseDepartureCase& c : cases) {
        SCOPED_TRACE(c.name);
        GnssGateRefusals g;
        if (c.from_course) g.course_heading_aligned(0.0);
        double t = kEpoch_s;
        bool trusted_before = false;
        for (; t <= 40.0 + 1e-9; t += kEpoch_s) {
            const bool off = t >= 20.0 && t < 20.0 + c.departing_s - 1e-9;
            g.course_departure(sarnex::CourseDeparture{(off ? c.departure_deg : 0.0) * kDeg,
                                                       c.sigma_deg * kDeg,
                                                       c.slip_allowance_deg * kDeg});
            feed(g, t, epoch_with(false));
            if (std::fabs(t - 19.5) < 1e-9) trusted_before = g.trusted();
            if (std::fabs(t - 25.0) < 1e-9) {
                EXPECT_EQ(g.trusted(), c.trusted_while_departing) << t;
            }
            if (std::fabs(t - 35.0) < 1e-9 && c.departing_s >= 10.0) {
                EXPECT_EQ(g.trusted(), !c.waits_after) << t;
            }
        }
        EXPECT_TRUE(trusted_before);
        // 10 s after the last departure the outputs go out valid again.
        EXPECT_TRUE(g.trusted());
    }
}

// After a run of refusals the receivers' positions must agree with the navigation before the
// wait ends: each epoch of the wait holds two solutions `down_off_m` below the navigation on the
// down axis (the filter's sigma there `filter_sigma_m`, the receivers' 1.5 m on every axis),
// the other axes agreeing. Three combined sigmas are 5.1 m at a filter sigma of 0.8 m and 4.7 m
// at 0.5 m (the receivers' sigma not shrunk by their count): a filter 8 m off at 0.8 m (the
// height a start backing on a heading half a turn off left) lies beyond them, one 4 m off at
// 0.5 m within them.
struct PositionWaitCase {
    const char* name;
    bool after_refusals;  // else the wait of a heading from the course, which is left as it was
    double down_off_m;
    double filter_sigma_m;
    bool trusted_after_the_wait;
};

class GnssGateRefusalsPositions : public ::testing::TestWithParam<PositionWaitCase> {};

Navigation::AgreementResidual solution_down_by(double off_m, double filter_sigma_m) {
    return {{0.0, 0.0, off_m}, {0.3, 0.3, filter_sigma_m}, {1.5, 1.5, 1.5}};
}

TEST_P(GnssGateRefusalsPositions, AWaitAfterRefusalsEndsOnlyOnPositionsThatAgree) {
    const PositionWaitCase& c = GetParam();
    GnssGateRefusals g;
    double t = 0.0;
    if (c.after_refusals) {
        run(g, 0.0, 10.0, false);
        run(g, 10.0, 6.0, true);
        t = 16.0;
    } else {
        g.course_heading_aligned(0.0);
        t = 0.5;
    }
    const double wait_ends_s = t + GnssGateRefusals::confirming_s + 1.0;
    for (; t < wait_ends_s; t += kEpoch_s) {
        for (int receiver = 0; receiver < 2; ++receiver)
            g.receiver_position(solution_down_by(c.down_off_m, c.filter_sigma_m));
        feed(g, t, epoch_with(false));
    }
    EXPECT_EQ(g.trusted(), c.trusted_after_the_wait) << c.name;
    if (g.trusted()) return;
    // Once the navigation has come back to the receivers, the next 10 s give the trust back.
    for (const double end_s = t + GnssGateRefusals::confirming_s + 1.0; t < end_s; t += kEpoch_s) {
        g.receiver_position(solution_down_by(0.2, c.filter_sigma_m));
        feed(g, t, epoch_with(false));
    }
    EXPECT_TRUE(g.trusted()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GnssGateRefusalsPositions,
    ::testing::Values(PositionWaitCase{"height_8m_off_at_0_8m", true, 8.0, 0.8, false},
                      PositionWaitCase{"height_6m_up_at_0_5m", true, -6.0, 0.5, false},
                      PositionWaitCase{"height_4m_off_at_0_5m", true, 4.0, 0.5, true},
                      PositionWaitCase{"height_2m_off_at_1m", true, 2.0, 1.0, true},
                      PositionWaitCase{"course_wait_height_8m_off", false, 8.0, 0.8, true}),
    [](const ::testing::TestParamInfo<PositionWaitCase>& info) { return info.param.name; });

// A navigation that stays off after the refusals is not let out by the one window whose mean the
// receivers' noise brings within three combined sigmas: the windows that found it off are judged
// with it, the receivers' part of the sigma shrunk by their number. The first window finds the
// height 6 m off (beyond 3 x sqrt(1^2 + 1.5^2) = 5.41 m), each next 5.2 m off: within 5.41 m
// alone (the wait ended there before), beyond 3 x sqrt(1^2 + 1.5^2 / 2) = 4.37 m with the one
// before. Once the navigation comes back within 3 m the next 10 s give the trust back.
TEST(GnssGateRefusals, WindowsThatFoundTheNavigationOffAreJudgedWithTheNext) {
    GnssGateRefusals g;
    run(g, 0.0, 10.0, false);
    run(g, 10.0, 6.0, true);
    double t = 16.0;
    const auto window = [&](double down_off_m) {
        for (const double end_s = t + GnssGateRefusals::confirming_s; t < end_s - 1e-9;
             t += kEpoch_s) {
            g.receiver_position(solution_down_by(down_off_m, 1.0));
            feed(g, t, epoch_with(false));
        }
    };
    window(6.0);
    EXPECT_FALSE(g.trusted());
    for (int i = 0; i < 8; ++i) {
        window(5.2);
        EXPECT_FALSE(g.trusted()) << "window " << i + 2;
    }
    window(0.2);
    window(0.2);
    EXPECT_TRUE(g.trusted());
}

// Without a solution in the wait (ranges only) nothing holds the navigation against the
// receivers' positions: the 10 s without a refusal decide, as before.
TEST(GnssGateRefusals, AWaitAfterRefusalsWithoutSolutionsEndsAfterTenSeconds) {
    GnssGateRefusals g;
    run(g, 0.0, 10.0, false);
    EXPECT_FALSE(run(g, 10.0, 6.0, true));
    EXPECT_FALSE(run(g, 16.0, 9.5, false));
    EXPECT_TRUE(run(g, 25.5, 1.5, false));
}

// A receiver position as the filter's position model leaves it: over its gate (30 of the
// receiver's sigmas), the innovation on the first Earth-fixed axis, the receiver claiming 0.1 m.
EpochMeasurements position_over_gate_by(double innovation_m) {
    EpochMeasurements m;
    m.receivers[0].position.kind = 1;
    m.receivers[0].position.sigma = {0.1, 0.1, 0.1};
    m.receivers[0].position.value = {innovation_m, 0.0, 0.0};
    m.receivers[0].position.status =
        sarnex::MEAS_CONSIDERED | sarnex::MEAS_APPLIED | sarnex::MEAS_OVER_GATE;
    return m;
}

struct FirstFixCase {
    const char* name;
    double innovation_m;
    double filter_sigma_before_m;
    bool contradicts;
};

class PositionContradiction : public ::testing::TestWithParam<FirstFixCase> {};

// The contradicted fix fed as the simulation feeds it: a position over the gate, which the filter
// takes almost whole (its sigma after it 0.12 m), then a minute of agreeing epochs.
TEST_P(PositionContradiction, OnlyAPositionBeyondTheFiltersOwnUncertaintyIsFollowed) {
    const FirstFixCase& c = GetParam();
    const EpochMeasurements m = position_over_gate_by(c.innovation_m);
    EXPECT_EQ(sarnex::position_contradicts_filter(m, c.filter_sigma_before_m), c.contradicts)
        << c.name;
    Navigation::ContradictedFix fix;
    fix.solution_sigma(0.1);
    fix.correction(0.0, {0.9 * c.innovation_m, 0.0, 0.0}, 0.12,
                   sarnex::position_contradicts_filter(m, c.filter_sigma_before_m));
    for (double t = kEpoch_s; t < 60.0; t += kEpoch_s)
        fix.correction(t, {0.0, 0.0, 0.0}, 0.12, false);
    EXPECT_EQ(fix.following(), c.contradicts) << c.name;
}

// The first fix lands a few metres from the position the filter started with at its initial
// uncertainty (20 m): 3.9-6.6 m taken at it where receivers claimed 0.1 m. A settled filter
// (0.12 m) that meets the same few metres has met a jump.
INSTANTIATE_TEST_SUITE_P(
    Cases, PositionContradiction,
    ::testing::Values(FirstFixCase{"first_fix_5m_off_at_20m", 5.0, 20.0, false},
                      FirstFixCase{"first_fix_50m_off_at_20m", 70.0, 20.0, true},
                      FirstFixCase{"jump_5m_at_0_12m", 5.0, 0.12, true},
                      FirstFixCase{"no_epoch_before_5m", 5.0,
                                   std::numeric_limits<double>::infinity(), false}),
    [](const ::testing::TestParamInfo<FirstFixCase>& info) { return info.param.name; });

}  // namespace
