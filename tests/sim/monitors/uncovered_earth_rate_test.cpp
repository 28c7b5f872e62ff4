// The east displacement the left-out Earth rotation builds up without positions, against the
// hand-computed g·Ω·cos(latitude)·t³/6, and the way back after a loss that outgrew the sigma.
#include "sim/monitors/uncovered_earth_rate.h"
#include "sim/navigation/attitude.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using case_name::PrintTo;
using Navigation::AgreementResidual;
using Navigation::UncoveredEarthRate;

constexpr std::int64_t ns_per_s = 1'000'000'000;
const double cos47 = std::cos(47.0 * std::numbers::pi / 180.0);

AgreementResidual residual(double value, double filter_sigma, double receiver_sigma) {
    AgreementResidual r;
    r.value = {value, -value, value};
    r.filter_sigma = {filter_sigma, filter_sigma, filter_sigma};
    r.receiver_sigma = {receiver_sigma, receiver_sigma, receiver_sigma};
    return r;
}

// Receiver epochs at 2 Hz from `from_s` for `seconds`, each position and velocity residual at
// `off` of sigmas 0.5 m and 0.05 m/s (filter and receiver alike).
void receivers(UncoveredEarthRate& e, double from_s, double seconds, double position_off_m,
               double velocity_off_m_s = 0.0) {
    for (double t = from_s; t < from_s + seconds - 1e-9; t += 0.5) {
        const auto ns = static_cast<std::int64_t>(std::llround(t * 1e9));
        e.position_aided(ns, cos47, 0.5);
        e.position_residual(t, residual(position_off_m, 0.5, 0.5), true);
        e.velocity_residual(t, residual(velocity_off_m_s, 0.05, 0.05));
    }
}

TEST(UncoveredEarthRate, GrowsWithTheCubeOfTheTimeWithoutPositions) {
    UncoveredEarthRate e;
    EXPECT_EQ(e.displacement_m(100 * ns_per_s, cos47), 0.0) << "no position yet";
    e.position_aided(100 * ns_per_s, cos47, 0.5);
    // 9.80665 · 7.2921151467e-5 · 0.681998 · 80³ / 6 = 41.62 m.
    EXPECT_NEAR(e.displacement_m(180 * ns_per_s, cos47), 41.62, 0.01);
    EXPECT_NEAR(e.displacement_m(140 * ns_per_s, cos47), 41.62 / 8.0, 0.01);
    EXPECT_EQ(e.displacement_m(180 * ns_per_s, 0.0), 0.0) << "at a pole";
    EXPECT_FALSE(e.uncovered(140 * ns_per_s, cos47, 2.7)) << "5.2 m within two of 2.7 m";
    EXPECT_TRUE(e.uncovered(140 * ns_per_s, cos47, 2.5)) << "5.2 m beyond two of 2.5 m";
}

TEST(UncoveredEarthRate, APositionWithinTheSigmaEndsAShortLoss) {
    UncoveredEarthRate e;
    e.position_aided(100 * ns_per_s, cos47, 0.5);
    // 40 s without a position: 5.2 m, within two of the 3-m sigma the filter had grown to.
    e.position_aided(140 * ns_per_s, cos47, 3.0);
    EXPECT_FALSE(e.coming_back());
    EXPECT_FALSE(e.uncovered(141 * ns_per_s, cos47, 0.5));
}

// After a 10-minute stop the first position takes the filter back by kilometres, but the tilt and
// velocity the Earth rate left stay beyond the sigmas it shrank: the outputs stay flagged until
// the receivers have agreed with the filter for the whole agreement span.
// 80 s without a position: 41.6 m, beyond two horizontal sigmas of 8 m but within six of them,
// as after a tunnel: the first position brings the filter back and ends the flag.
TEST(UncoveredEarthRate, ALossWithinSixSigmasEndsWithTheFirstPosition) {
    UncoveredEarthRate e;
    e.position_aided(100 * ns_per_s, cos47, 0.5);
    EXPECT_TRUE(e.uncovered(180 * ns_per_s, cos47, 8.0));
    e.position_aided(180 * ns_per_s, cos47, 8.0);
    EXPECT_FALSE(e.coming_back());
    EXPECT_FALSE(e.uncovered(181 * ns_per_s, cos47, 0.5));
    UncoveredEarthRate f;
    f.position_aided(100 * ns_per_s, cos47, 0.5);
    f.position_aided(180 * ns_per_s, cos47, 6.0);
    EXPECT_TRUE(f.coming_back()) << "41.6 m beyond six of 6 m";
}

TEST(UncoveredEarthRate, AfterALossThatOutgrewTheSigmaTheReceiversMustShowTheFilterBack) {
    UncoveredEarthRate e;
    receivers(e, 90.0, 10.0, 0.1);
    // 17.4 km at a 279-m sigma.
    e.position_aided(700 * ns_per_s, cos47, 279.0);
    EXPECT_TRUE(e.coming_back());
    EXPECT_TRUE(e.uncovered(701 * ns_per_s, cos47, 0.5)) << "the first position ends nothing";
    receivers(e, 700.5, 10.0, 0.1, 10.0);  // velocity 10 m/s off at 0.05
    EXPECT_TRUE(e.uncovered(711 * ns_per_s, cos47, 0.5)) << "receivers that disagree";
    receivers(e, 711.0, 19.0, 0.1);
    EXPECT_TRUE(e.uncovered(730 * ns_per_s, cos47, 0.5)) << "19 s of agreement, short of 20";
    receivers(e, 730.0, 1.5, 0.1);
    EXPECT_FALSE(e.uncovered(732 * ns_per_s, cos47, 0.5)) << "20 s of agreement";
}

// The position that ends a loss far beyond the filter's sigma is the one the build aligns afresh
// on: said once, at it, and not for a loss the sigma covers (42 m at 9.4 m after an 80-s one).
TEST(UncoveredEarthRate, SaysWhichPositionEndsALossFarBeyondTheSigma) {
    UncoveredEarthRate e;
    EXPECT_FALSE(e.position_aided(100 * ns_per_s, cos47, 0.5)) << "the first position";
    EXPECT_FALSE(e.position_aided(180 * ns_per_s, cos47, 9.4)) << "4.5 of its sigmas";
    EXPECT_TRUE(e.position_aided(780 * ns_per_s, cos47, 279.0)) << "17.4 km at 279 m";
    EXPECT_FALSE(e.position_aided(780 * ns_per_s + 500'000'000, cos47, 279.0)) << "said once";
}

// The yaw a filter that leaves the Earth rate out turns unseen through a far loss: the vertical
// rate, 7.292e-5 rad/s times sin 47 deg, over the 600 s between the last position and the one
// that ends the loss (0.0320 rad, 1.83 deg), kept while the positions after it come back.
TEST(UncoveredEarthRate, SaysTheYawTheVerticalRateTurnedThroughAFarLoss) {
    UncoveredEarthRate e;
    e.position_aided(100 * ns_per_s, cos47, 0.5);
    e.position_aided(180 * ns_per_s, cos47, 9.4);
    EXPECT_EQ(e.yaw_through_loss_rad(), 0.0) << "no far loss yet";
    ASSERT_TRUE(e.position_aided(780 * ns_per_s, cos47, 279.0));
    const double expected_rad = 7.2921151467e-5 * std::sin(47.0 * std::numbers::pi / 180.0) * 600.0;
    EXPECT_NEAR(e.yaw_through_loss_rad(), expected_rad, 1e-9);
    e.position_aided(780 * ns_per_s + 500'000'000, cos47, 279.0);
    EXPECT_NEAR(e.yaw_through_loss_rad(), expected_rad, 1e-9) << "the next position";
}

TEST(UncoveredEarthRate, WithoutVelocitySolutionsThePositionsAloneShowTheFilterBack) {
    UncoveredEarthRate e;
    e.position_aided(100 * ns_per_s, cos47, 0.5);
    e.position_aided(700 * ns_per_s, cos47, 279.0);
    for (double t = 700.5; t < 721.0; t += 0.5) {
        e.position_aided(static_cast<std::int64_t>(std::llround(t * 1e9)), cos47, 0.5);
        e.position_residual(t, residual(0.1, 0.5, 0.5), false);
    }
    EXPECT_FALSE(e.coming_back());
}

}  // namespace

namespace {

// brantel_dev with 10-Hz receivers gives its first positions a sigma of 0 while it aligns: the
// millimetres between them are no loss (it held every output of a 30-s tunnel drive's first 22 s
// flagged).
TEST(UncoveredEarthRate, PositionsBeforeTheFilterHasASigmaEndNoLoss) {
    UncoveredEarthRate e;
    e.position_aided(1 * ns_per_s, cos47, 0.0);
    e.position_aided(1 * ns_per_s + 100'000'000, cos47, 0.0);
    EXPECT_FALSE(e.coming_back());
}

}  // namespace

namespace {

// The position that ends a loss reaches brantel_dev's solution some steps after its factor: until
// the solution's sigma shows it taken, the outputs stand where the loss left them.
TEST(UncoveredEarthRate, AfterALossTheOutputsWaitForTheSolutionToTakeThePosition) {
    UncoveredEarthRate e;
    e.position_aided(100 * ns_per_s, cos47, 0.5);
    e.position_aided(180 * ns_per_s, cos47, 8.0);  // 41.6 m beyond two of 8 m
    EXPECT_TRUE(e.uncovered(180 * ns_per_s + 20'000'000, cos47, 8.0)) << "not yet taken";
    EXPECT_FALSE(e.uncovered(180 * ns_per_s + 40'000'000, cos47, 0.5)) << "taken";
    e.position_aided(180 * ns_per_s + 500'000'000, cos47, 0.5);
    EXPECT_FALSE(e.uncovered(190 * ns_per_s, cos47, 9.0)) << "the next position ends the wait";
}

}  // namespace

namespace {

// The lean the aiding stands behind when the positions stop, read from the tilt corrections of
// the last 200 s (one each 2-Hz epoch, a position with it), and the drift 28 s into the loss.
struct LeanCase {
    const char* name;
    double correction_rad;    // every epoch's correction about the first axis
    bool alternating;         // its sign flips each epoch
    double tilt_sigma_rad;    // the filter's tilt sigma
    double drift_at_28_s_m;   // hand-computed (below)
    bool uncovered_at_1_2_m;  // beyond two of a 1.2-m sigma
};

// The Earth rate alone 28 s into the loss at 47 deg N:
// 9.80665 · 7.2921151467e-5 · 0.681998 · 28³ / 6 = 1.7844 m. Corrections of 2.47e-5 rad each
// 0.5 s, summed with a 20-s memory, give 5.0018e-5 rad/s (the Earth rate at 47 deg N, 4.97e-5);
// over the aiding's 11-s lag a lean of 0.5502 mrad, 0.2002 mrad beyond a tilt sigma of 0.35 mrad:
// 9.80665 · 0.20020e-3 · 28² / 2 = 0.7696 m more.
const LeanCase kLeanCases[] = {
    {"corrections_one_way_beyond_the_tilt_sigma", 2.47e-5, false, 0.35e-3, 2.5540, true},
    {"corrections_one_way_within_the_tilt_sigma", 2.47e-5, false, 0.60e-3, 1.7844, false},
    {"corrections_that_cancel", 2.47e-5, true, 0.35e-3, 1.7844, false},
};

class UncoveredEarthRateLean : public testing::TestWithParam<LeanCase> {};

TEST_P(UncoveredEarthRateLean, TheLeanAtTheLossAddsItsDrift) {
    const LeanCase& c = GetParam();
    UncoveredEarthRate e;
    std::int64_t t_ns = 0;
    for (int k = 0; k < 400; ++k) {
        t_ns = 100 * ns_per_s + k * (ns_per_s / 2);
        const double sign = c.alternating && k % 2 == 1 ? -1.0 : 1.0;
        e.tilt_corrected(t_ns, sign * c.correction_rad, 0.0, c.tilt_sigma_rad);
        e.position_aided(t_ns, cos47, 0.5);
    }
    const std::int64_t at_ns = t_ns + 28 * ns_per_s;
    EXPECT_NEAR(e.drift_m(at_ns, cos47), c.drift_at_28_s_m, 0.002);
    EXPECT_NEAR(e.displacement_m(at_ns, cos47), 1.7844, 0.001)
        << "how the loss ends rests on the Earth rate alone";
    EXPECT_EQ(e.uncovered(at_ns, cos47, 1.2), c.uncovered_at_1_2_m);
}

INSTANTIATE_TEST_SUITE_P(Cases, UncoveredEarthRateLean, testing::ValuesIn(kLeanCases),
                         [](const testing::TestParamInfo<LeanCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
// The vertical Coriolis acceleration the strapdown leaves out, 2·Ω·cos(latitude)·v_east, against
// hand-computed drifts after a minute driven at 25 m/s without positions (at 47° N the factor is
// 2 · 7.2921151467e-5 · 0.681998 = 9.9465e-5 /s).
struct CoriolisCase {
    const char* name;
    double east_m_s_first_half;
    double east_m_s_second_half;
    double down_velocity_m_s;
    double down_m;
};

void drive(UncoveredEarthRate& e, double from_s, double seconds, double east_m_s) {
    for (double t = from_s; t < from_s + seconds - 1e-9; t += 0.02) {
        e.moved(static_cast<std::int64_t>(std::llround((t + 0.02) * 1e9)), east_m_s);
    }
}

TEST(UncoveredEarthRate, DrivingEastOrWestCarriesTheVerticalOffByTheCoriolisAcceleration) {
    const CoriolisCase cases[] = {
        // 9.9465e-5 · 25 · 60 = 0.1492 m/s; · 60² / 2 = 4.476 m.
        {"east_for_a_minute", 25.0, 25.0, 0.1492, 4.476},
        {"west_for_a_minute", -25.0, -25.0, 0.1492, 4.476},
        {"north_for_a_minute", 0.0, 0.0, 0.0, 0.0},
        // Back where it started: no velocity left, the height by 9.9465e-5 · 750 m · 60 s / 2.
        {"east_then_back_west", 25.0, -25.0, 0.0, 2.238},
    };
    for (const CoriolisCase& c : cases) {
        UncoveredEarthRate e;
        e.moved(0, c.east_m_s_first_half);
        drive(e, 0.0, 10.0, c.east_m_s_first_half);
        EXPECT_EQ(e.coriolis_down_m(cos47), 0.0) << c.name << ": no position yet";
        e.position_aided(10 * ns_per_s, cos47, 0.5);
        e.moved(10 * ns_per_s, c.east_m_s_first_half);
        drive(e, 10.0, 30.0, c.east_m_s_first_half);
        drive(e, 40.0, 30.0, c.east_m_s_second_half);
        EXPECT_NEAR(e.coriolis_down_velocity_m_s(cos47), c.down_velocity_m_s, 0.002) << c.name;
        EXPECT_NEAR(e.coriolis_down_m(cos47), c.down_m, 0.03) << c.name;
    }
}

TEST(UncoveredEarthRate, TheCoriolisDriftFlagsBeyondTwoVerticalSigmasUntilTheNextPosition) {
    UncoveredEarthRate e;
    e.position_aided(0, cos47, 0.5);
    e.moved(0, 25.0);
    drive(e, 0.0, 60.0, 25.0);  // 0.149 m/s and 4.48 m, as above
    EXPECT_FALSE(e.coriolis_uncovered(cos47, 2.3, 0.08)) << "both within two sigmas";
    EXPECT_TRUE(e.coriolis_uncovered(cos47, 2.3, 0.07)) << "the down velocity beyond two of 0.07";
    EXPECT_TRUE(e.coriolis_uncovered(cos47, 2.2, 0.08)) << "the height beyond two of 2.2 m";
    EXPECT_FALSE(e.uncovered(60 * ns_per_s, cos47, 200.0)) << "the Earth-rate tilt alone is covered";
    e.position_aided(60 * ns_per_s, cos47, 0.5);
    EXPECT_FALSE(e.coriolis_uncovered(cos47, 0.2, 0.01)) << "a position ends it";
}

// After 30 s east at 25 m/s the drift is 0.0746 m/s and 1.12 m. Once the height's has gone
// beyond two down sigmas, the height stays where it went: neither a turn back west (the east
// distance back to 0, the height at 2.24 m, within two of 1.2 m) nor down sigmas grown past it
// give the outputs back before a position does. The down velocity's drift comes back with the
// east distance, and with it the outputs.
TEST(UncoveredEarthRate, AHeightOnceBeyondStaysFlaggedUntilTheNextPosition) {
    struct Case {
        const char* name;
        double down_sigma_at_30_s_m;
        double east_m_s_back;  // the second 30 s of the drive
        double down_sigma_m;   // the sigmas at its end
        double down_velocity_sigma_m_s;
        bool flagged;
    };
    const Case cases[] = {
        {"height_beyond_then_turned_back_west", 0.5, -25.0, 1.2, 0.04, true},
        {"height_beyond_then_sigmas_grown", 0.5, 25.0, 3.0, 0.1, true},
        {"down_velocity_beyond_then_turned_back_west", 1.0, -25.0, 1.2, 0.04, false},
    };
    for (const Case& c : cases) {
        UncoveredEarthRate e;
        e.position_aided(0, cos47, 0.5);
        e.moved(0, 25.0);
        drive(e, 0.0, 30.0, 25.0);
        EXPECT_TRUE(e.coriolis_uncovered(cos47, c.down_sigma_at_30_s_m, 0.03))
            << c.name << ": beyond at 30 s";
        drive(e, 30.0, 30.0, c.east_m_s_back);
        EXPECT_LT(e.coriolis_down_velocity_m_s(cos47), 2.0 * c.down_velocity_sigma_m_s) << c.name;
        EXPECT_LT(e.coriolis_down_m(cos47), 2.0 * c.down_sigma_m) << c.name;
        EXPECT_EQ(e.coriolis_uncovered(cos47, c.down_sigma_m, c.down_velocity_sigma_m_s),
                  c.flagged)
            << c.name << ": within its sigmas again";
        e.position_aided(60 * ns_per_s, cos47, 0.5);
        EXPECT_FALSE(e.coriolis_uncovered(cos47, 0.2, 0.01)) << c.name << ": a position ends it";
    }
}

// Driving north (no Coriolis drift), the receivers showed the down velocity 0.05 m/s off for a
// minute (residuals of -0.05 +- 0.08 m/s at 1 Hz, two standard errors 0.026 m/s); 20 s without
// positions carry the height 0.05 * 20 = 1.0 m off: beyond two of a 0.45-m down sigma, not of a
// 0.55-m one. The drift only grows, so it is judged against the sigma at each output: a sigma
// grown past it gives the outputs back, and a position ends it.
TEST(UncoveredEarthRate, TheDownVelocityTheReceiversShowedOffCarriesTheHeightThroughALoss) {
    UncoveredEarthRate e;
    for (int k = 0; k < 60; ++k) {
        e.position_aided(static_cast<std::int64_t>(k) * ns_per_s, cos47, 0.5);
        e.down_velocity_residual(k, -0.05 + (k % 2 == 0 ? 0.08 : -0.08));
        e.moved(static_cast<std::int64_t>(k) * ns_per_s, 0.0);
    }
    drive(e, 59.0, 20.0, 0.0);
    EXPECT_NEAR(e.height_drift_m(cos47), 1.0, 0.05);
    EXPECT_FALSE(e.coriolis_uncovered(cos47, 0.55, 0.5)) << "within two of 0.55 m";
    EXPECT_TRUE(e.coriolis_uncovered(cos47, 0.45, 0.5)) << "beyond two of 0.45 m";
    EXPECT_FALSE(e.coriolis_uncovered(cos47, 0.55, 0.5)) << "not held once the sigma grew past it";
    e.position_aided(79 * ns_per_s, cos47, 0.5);
    EXPECT_EQ(e.height_drift_m(cos47), 0.0) << "a position ends it";
    EXPECT_FALSE(e.coriolis_uncovered(cos47, 0.45, 0.5));

    UncoveredEarthRate noise_alone;
    for (int k = 0; k < 60; ++k) {
        noise_alone.position_aided(static_cast<std::int64_t>(k) * ns_per_s, cos47, 0.5);
        noise_alone.down_velocity_residual(k, k % 2 == 0 ? 0.08 : -0.08);
        noise_alone.moved(static_cast<std::int64_t>(k) * ns_per_s, 0.0);
    }
    drive(noise_alone, 59.0, 20.0, 0.0);
    EXPECT_EQ(noise_alone.height_drift_m(cos47), 0.0) << "the receivers' noise shows no error";
}

// The position that ends a highway outage: its height 4.48 m off by the Coriolis acceleration
// (as above) is beyond two of the 2-m down sigma but not six: flagged until the down sigma shows
// the solution took it; beyond six of a 0.7-m one, until the receivers show the filter back.
TEST(UncoveredEarthRate, APositionThatEndsAnOutageWaitsForTheHeightToBeTaken) {
    UncoveredEarthRate e;
    e.position_aided(0, cos47, 0.5, 0.5);
    e.moved(0, 25.0);
    drive(e, 0.0, 60.0, 25.0);
    EXPECT_FALSE(e.position_aided(60 * ns_per_s, cos47, 50.0, 2.0));
    EXPECT_TRUE(e.coriolis_uncovered(cos47, 2.0, 1.0)) << "the outputs still stand where it left";
    EXPECT_FALSE(e.coriolis_uncovered(cos47, 1.9, 1.0)) << "the down sigma shrank: taken";

    UncoveredEarthRate f;
    f.position_aided(0, cos47, 0.5, 0.5);
    f.moved(0, 25.0);
    drive(f, 0.0, 60.0, 25.0);
    EXPECT_TRUE(f.position_aided(60 * ns_per_s, cos47, 50.0, 0.7)) << "4.48 m beyond six of 0.7 m";
    EXPECT_TRUE(f.uncovered(61 * ns_per_s, cos47, 0.5)) << "until the receivers agree";
}

namespace {

// A level body heading `heading_deg`, as body to north-east-down.
Navigation::Matrix3 level_at(double heading_deg) {
    return Navigation::quaternion_to_dcm(
        Navigation::euler_to_quaternion(0.0, 0.0, heading_deg * std::numbers::pi / 180.0));
}

const double lat47 = 47.0 * std::numbers::pi / 180.0;

// What the learnt biases leave of the horizontal Earth rate (4.9732e-5 rad/s at 47 deg N): at the
// heading they learnt at, their sigma on the horizontal axes alone (two of 1.4142e-5 rad/s when
// 1e-5 on each); turned 30 deg from it, the body-axis rate's change as well, 2·sin 15 deg of the
// whole; learnt over opposite headings, whose body-axis rates cancel, the whole.
struct HeldCase {
    const char* name;
    std::vector<double> learnt_headings_deg;
    double held_heading_deg;
    double bias_sigma_rad_s;
    double share;
};

class EarthRateHeldByBiasesShare : public testing::TestWithParam<HeldCase> {};

TEST_P(EarthRateHeldByBiasesShare, LeavesTheRateTheBiasesDoNotHold) {
    const HeldCase& c = GetParam();
    Navigation::EarthRateHeldByBiases held;
    const Navigation::Vector3 rate = Navigation::EarthRateHeldByBiases::earth_rate_ned(lat47);
    for (double heading : c.learnt_headings_deg) held.learn(level_at(heading), rate);
    const Navigation::Vector3 sigma(c.bias_sigma_rad_s, c.bias_sigma_rad_s, 2e-4);
    EXPECT_NEAR(held.uncovered_share(level_at(c.held_heading_deg), rate, sigma), c.share, 1e-4)
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EarthRateHeldByBiasesShare,
    testing::Values(HeldCase{"nothing_learnt", {}, 75.0, 0.0, 1.0},
                    HeldCase{"learnt_at_the_heading_held", {75.0, 75.0}, 75.0, 0.0, 0.0},
                    HeldCase{"turned_30_deg_from_it", {75.0}, 105.0, 0.0, 0.5176},
                    HeldCase{"learnt_over_opposite_headings", {75.0, 255.0}, 75.0, 0.0, 1.0},
                    HeldCase{"at_the_heading_with_sigmas", {75.0}, 75.0, 1e-5, 0.5687},
                    HeldCase{"sigmas_over_the_whole_rate", {75.0}, 75.0, 5e-5, 1.0}),
    case_name::ByName());

// Four minutes aided at one heading, the biases' sigma 1e-5 rad/s on each horizontal axis: a loss
// at that heading is charged 0.5687 of the whole rate, 23.67 m after 80 s where the whole gives
// 41.62 m; a turn of 30 deg during the loss charges the whole from then on, and positions at
// the learnt heading charge the learnt share again.
TEST(UncoveredEarthRate, ChargesTheShareTheLearntBiasesLeave) {
    UncoveredEarthRate e;
    const Navigation::Vector3 sigma(1e-5, 1e-5, 2e-4);
    for (int tenth = 0; tenth <= 2400; tenth += 2) {
        const std::int64_t ns = tenth * (ns_per_s / 10);
        if (tenth % 10 == 0) e.position_aided(ns, cos47, 0.5);
        e.attitude(ns, level_at(75.0), lat47, sigma);
    }
    for (int tenth = 2402; tenth <= 3200; tenth += 2)
        e.attitude(tenth * (ns_per_s / 10), level_at(75.0), lat47, sigma);
    EXPECT_NEAR(e.uncovered_share(), 0.5687, 1e-4);
    EXPECT_NEAR(e.displacement_m(320 * ns_per_s, cos47), 0.5687 * 41.62, 0.02);
    e.attitude(321 * ns_per_s, level_at(105.0), lat47, sigma);
    e.attitude(322 * ns_per_s, level_at(75.0), lat47, sigma);
    EXPECT_DOUBLE_EQ(e.uncovered_share(), 1.0) << "the largest share since the last position";
    e.position_aided(323 * ns_per_s, cos47, 0.5);
    e.attitude(323 * ns_per_s, level_at(75.0), lat47, sigma);
    EXPECT_NEAR(e.uncovered_share(), 0.5687, 0.01) << "aided again at the learnt heading";
}

}  // namespace
