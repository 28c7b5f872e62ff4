// A filter held against its receivers over a span: hand-made residuals every 0.5 s, the
// receivers claiming 1 m and 0.1 m/s, the filter 0.15 m and 0.03 m/s.
#include "sim/monitors/agreement_span.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Navigation::AgreementResidual;
using Navigation::AgreementSpan;

constexpr double span_epoch_s = 0.5;

AgreementResidual position_residual(double north_m) {
    return {{north_m, 0.0, 0.0}, {0.15, 0.15, 0.15}, {1.0, 1.0, 1.0}};
}
AgreementResidual velocity_residual(double north_m_s) {
    return {{north_m_s, 0.0, 0.0}, {0.03, 0.03, 0.03}, {0.1, 0.1, 0.1}};
}

// The first time (s from 0) at which the span shows the filter back, the velocity residual of
// each epoch given by `north_m_s`; a negative figure when it never does within `until_s`.
template <class Residual>
double back_at(AgreementSpan& span, Residual north_m_s, double until_s = 60.0,
               double north_m = 0.0) {
    for (double t = 0.0; t <= until_s; t += span_epoch_s)
        if (span.add(t, position_residual(north_m), velocity_residual(north_m_s(t)))) return t;
    return -1.0;
}

TEST(AgreementSpan, AFilterOnTheTruthIsBackAfterOneSpan) {
    AgreementSpan span;
    EXPECT_DOUBLE_EQ(back_at(span, [](double t) { return t < 10 ? 0.02 : -0.02; }),
                     Navigation::agreement_span_s);
}

TEST(AgreementSpan, AFilterOffByItsOwnSigmasIsNotBackThoughEachSolutionPasses) {
    // 0.2 m/s off: within three combined sigmas (0.31 m/s) at every epoch, but the mean of 41
    // solutions lies beyond three sigmas of it (0.10 m/s).
    AgreementSpan span;
    EXPECT_TRUE(velocity_residual(0.2).within_combined_sigmas());
    EXPECT_LT(back_at(span, [](double) { return 0.2; }), 0.0);
    // Off for the first 15 s: back once no more than 20 of the span's 41 solutions carry the
    // error (their mean 0.098 m/s), at 25 s.
    AgreementSpan later;
    EXPECT_DOUBLE_EQ(back_at(later, [](double t) { return t < 15.0 ? 0.2 : 0.0; }), 25.0);
}

TEST(AgreementSpan, AResidualBeyondItsCombinedSigmasStartsTheSpanAfresh) {
    AgreementSpan span;
    EXPECT_DOUBLE_EQ(back_at(span, [](double t) { return t == 5.0 ? 0.4 : 0.0; }), 25.5);
    AgreementSpan restarted;
    for (double t = 0.0; t < 15.0; t += span_epoch_s)
        restarted.add(t, position_residual(0.0), velocity_residual(0.0));
    restarted.restart();
    EXPECT_FALSE(restarted.add(20.0, position_residual(0.0), velocity_residual(0.0)));
    EXPECT_FALSE(restarted.add(39.5, position_residual(0.0), velocity_residual(0.0)));
    EXPECT_TRUE(restarted.add(40.0, position_residual(0.0), velocity_residual(0.0)));
}

// What each way of asking makes of the same residuals: a lone one beyond its combined sigmas
// (0.4 m/s at 0.104 m/s), a filter off by its own sigmas, and residuals that swing each within
// their combined sigmas (0.25 m/s) but twice as wide as the receivers and filter say: the spread
// passes them each within, not beside the lone one. Lone ones every 10 s never leave the span
// each is asked within: beside a filter on the truth the spread passes them, beside one 0.6 m
// north (four of its sigmas, the mean's three 0.65 m) it does not, the mean's standard error
// 0.16 m.
struct AskedCase {
    const char* name;
    Navigation::SpanAsks asks;
    double (*north_m_s)(double);
    double back_at_s;  // negative: never within 60 s
    double north_m = 0.0;
};

void PrintTo(const AskedCase& c, std::ostream* out) { *out << c.name; }

class SpanAsked : public ::testing::TestWithParam<AskedCase> {};

TEST_P(SpanAsked, ShowsTheFilterBackWhereTheResidualsAllowIt) {
    const AskedCase& c = GetParam();
    AgreementSpan span(c.asks);
    EXPECT_DOUBLE_EQ(back_at(span, c.north_m_s, 60.0, c.north_m), c.back_at_s);
}

double lone_every_ten_seconds(double t) { return std::fmod(t, 10.0) == 5.0 ? 0.4 : 0.0; }

constexpr auto each = Navigation::SpanAsks::each_within_sigmas;
constexpr auto spread = Navigation::SpanAsks::spread_within_sigmas;

INSTANTIATE_TEST_SUITE_P(
    Cases, SpanAsked,
    ::testing::Values(
        AskedCase{"lone_residual_beyond_restarts_each", each,
                  [](double t) { return t == 5.0 ? 0.4 : 0.0; }, 25.5},
        AskedCase{"lone_residual_beyond_passes_the_spread", spread,
                  [](double t) { return t == 5.0 ? 0.4 : 0.0; }, 20.0},
        AskedCase{"off_by_its_sigmas_fails_each", each, [](double) { return 0.2; }, -1.0},
        AskedCase{"off_by_its_sigmas_fails_the_spread", spread, [](double) { return 0.2; }, -1.0},
        AskedCase{"wide_swing_passes_each", each,
                  [](double t) { return std::fmod(t, 1.0) == 0.0 ? 0.25 : -0.25; }, 20.0},
        AskedCase{"wide_swing_with_a_lone_residual_beyond_waits_for_it_to_leave", spread,
                  [](double t) { return t == 5.0                   ? 0.4
                                        : std::fmod(t, 1.0) == 0.0 ? 0.25
                                                                   : -0.25; },
                  25.5},
        AskedCase{"lone_residuals_every_ten_seconds_pass_the_spread_on_the_truth", spread,
                  lone_every_ten_seconds, 20.0},
        AskedCase{"lone_residuals_every_ten_seconds_hide_four_sigmas_off_from_each", each,
                  lone_every_ten_seconds, -1.0, 0.6},
        AskedCase{"four_sigmas_off_fails_the_spread_by_its_mean", spread, lone_every_ten_seconds,
                  -1.0, 0.6}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
