// The innovations the SARNEX adapter holds against the receivers after its filter followed a
// contradicted fix: turned from the Earth-fixed axes into north, east and down, at a place where
// the turn is known by hand (latitude 0, longitude 0: north is z, east is y, down is -x); and the
// corrections it sums while the receivers disagree, turned the same way.
#include "sim/sarnex/adapter/receiver_innovations.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sim/sarnex/ekf/measurement_model.h"
#include "sim/sarnex/navigator/local_level.h"

namespace {

using sarnex::GnssMeasurementSet;

GnssMeasurementSet fix(std::uint8_t status) {
    GnssMeasurementSet set;
    set.position.kind = 1;
    set.position.status = status;
    set.position.value = {1.0, 2.0, 3.0};
    set.velocity.valid = 1;
    set.velocity.status = status;
    set.velocity.value = {0.1, 0.2, 0.3};
    return set;
}

TEST(ReceiverInnovations, TurnedIntoNorthEastDownWithTheReceiversOwnSigmas) {
    sarnex::EpochMeasurements marked{};
    marked.receivers[1] = fix(sarnex::MEAS_APPLIED);
    GnssMeasurementSet reported_1, reported_2;
    reported_2.position.sigma = {1.0, 2.0, 3.0};
    reported_2.velocity.sigma = {0.1, 0.2, 0.3};
    const std::array<double, 9> ecef_to_ned = sarnex::ecef_to_ned_deg(0.0, 0.0);
    const auto r = sarnex::receiver_innovations(
        {marked, {&reported_1, &reported_2}, ecef_to_ned, {0.1, 0.2, 0.3}, {0.01, 0.02, 0.03}});
    ASSERT_TRUE(r.has_value()) << "receiver 2 went in";
    const std::array<double, 3> ned_m = {3.0, 2.0, -1.0}, sigma_m = {3.0, 2.0, 1.0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(r->first.value[i], ned_m[i], 1e-12);
        EXPECT_NEAR(r->first.receiver_sigma[i], sigma_m[i], 1e-12);
        EXPECT_NEAR(r->second.value[i], 0.1 * ned_m[i], 1e-12);
        EXPECT_NEAR(r->second.receiver_sigma[i], 0.1 * sigma_m[i], 1e-12);
    }
    EXPECT_DOUBLE_EQ(r->first.filter_sigma[2], 0.3);
    EXPECT_DOUBLE_EQ(r->second.filter_sigma[2], 0.03);
}

TEST(ReceiverInnovations, NothingWhenNoReceiverWentIntoTheEpoch) {
    sarnex::EpochMeasurements marked{};
    marked.receivers[0] = fix(0);  // a fix the filter did not take (stale, or refused)
    GnssMeasurementSet reported;
    const std::array<double, 9> ecef_to_ned = sarnex::ecef_to_ned_deg(0.0, 0.0);
    EXPECT_FALSE(
        sarnex::receiver_innovations(
            {marked, {&reported, &reported}, ecef_to_ned, {0.1, 0.1, 0.1}, {0.01, 0.01, 0.01}})
            .has_value());
}

TEST(ReceiverInnovations, CorrectionsTurnedIntoNorthEastDownWithTheFiltersOneSigmas) {
    // Attitude (x, y, z) = (1, 2, 3) mrad, position (1, 2, 3) m, velocity (0.1, 0.2, 0.3) m/s.
    const sarnex::CorrectionRecord correction = {0.0, 1e-3, 2e-3, 3e-3, 1.0,
                                                 2.0, 3.0,  0.1,  0.2,  0.3};
    std::array<double, 80> filter{};
    filter[1] = 3e-4;  // roll, pitch, yaw one sigma (rad)
    filter[2] = 4e-4;
    filter[3] = 2e-3;
    filter[23] = 0.3;  // positions as three sigmas
    filter[24] = 0.6;
    filter[25] = 0.9;
    filter[26] = 0.01;
    filter[27] = 0.02;
    filter[28] = 0.03;
    const auto t = sarnex::taken_corrections(correction, filter, sarnex::ecef_to_ned_deg(0.0, 0.0));
    const std::array<double, 3> ned = {3.0, 2.0, -1.0};
    const double tilt_sigma = std::sqrt((9e-8 + 16e-8) / 2.0);
    const std::array<std::array<double, 3>, 3> sigmas = {
        {{0.1, 0.2, 0.3}, {0.01, 0.02, 0.03}, {tilt_sigma, tilt_sigma, 2e-3}}};
    const std::array<double, 3> unit = {1.0, 0.1, 1e-3};  // position, velocity, attitude
    for (std::size_t g = 0; g < 3; ++g)
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(t[g].correction[i], unit[g] * ned[i], 1e-12) << g << " " << i;
            EXPECT_NEAR(t[g].sigma[i], sigmas[g][i], 1e-12) << g << " " << i;
        }
}

// A receiver's solution against the navigator's output, whether or not the filter took it: the
// output carried by its velocity to the solution's time and to the antenna by its attitude. At
// latitude 0, longitude 0 the vehicle drives east at 10 m/s (body x east, y south, z down); the
// antenna sits 1 m ahead, 0.5 m right and 1.5 m up, and receiver 1 solves it 0.2 s after the
// output 4 m lower than the navigation holds it: 2 m further east, the arm's -0.5 m north, 1 m
// east and -1.5 m down, and the 4 m, so (-0.5, 3.0, 2.5) m from the output, ECEF (-2.5, 3.0,
// -0.5) m. Receiver 2 has no fix.
TEST(ReceiverInnovations, SolutionsAgainstTheNavigatorCarriedToTheirTimeAndAntenna) {
    std::array<double, 80> navigator{};
    navigator[0] = 100.0;
    navigator[17] = 6378137.0;
    navigator[21] = 10.0;  // ECEF y: east
    const std::array<double, 9> body_to_ned = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (std::size_t i = 0; i < 9; ++i) navigator[8 + i] = body_to_ned[i];
    GnssMeasurementSet receiver_1, receiver_2;
    receiver_1.position.kind = 1;
    receiver_1.position.time = 100.2;
    receiver_1.position.value = {6378137.0 - 2.5, 3.0, -0.5};
    receiver_1.position.sigma = {1.0, 2.0, 3.0};
    const std::array<double, 9> ecef_to_ned = sarnex::ecef_to_ned_deg(0.0, 0.0);
    const auto r = sarnex::solutions_against_navigation({{&receiver_1, &receiver_2},
                                                         {{{1.0, 0.5, -1.5}, {0.0, 0.0, 0.0}}},
                                                         navigator,
                                                         ecef_to_ned,
                                                         {0.1, 0.2, 0.3}});
    ASSERT_TRUE(r[0].has_value());
    EXPECT_FALSE(r[1].has_value()) << "receiver 2 has no fix";
    const std::array<double, 3> residual_m = {0.0, 0.0, 4.0}, sigma_m = {3.0, 2.0, 1.0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(r[0]->value[i], residual_m[i], 1e-6) << i;
        EXPECT_NEAR(r[0]->receiver_sigma[i], sigma_m[i], 1e-12) << i;
    }
    EXPECT_DOUBLE_EQ(r[0]->filter_sigma[2], 0.3);
}

}  // namespace
