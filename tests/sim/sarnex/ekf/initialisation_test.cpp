/*
 * Checks the two steps that prepare the filter, which run in a fixed order: nav_filter_initialize
 * sets the frame and ratio defaults on a zeroed block, then initialize_covariance fills the factor
 * S from the configured sigmas. The later tests cover the lower floor put on small sigmas and the
 * turn of the attitude sigmas from north, east, down into ECEF axes.
 */
#include "sim/sarnex/ekf/initialisation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ekf_oracle.h"

namespace sarnex {
namespace {

// The first statistics slot holds an integer in the first four bytes of a double, so it has to be
// copied out bytewise; read as a double it would give an unrelated number.
std::uint32_t since_position(const EpochStatistics& statistics) {
    std::uint32_t value = 0;
    std::memcpy(&value, &statistics[0], sizeof value);
    return value;
}

TEST(NavFilterInitialize, StartingValuesOfAZeroedBlock) {
    auto state = test::zeroed_state();
    nav_filter_initialize(*state);
    EXPECT_EQ(state->local_frame.ecef_to_ned, (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(state->primary_receiver, 1.0);
    for (double r : state->adaptation_ratio) {
        EXPECT_EQ(r, 1.0);
    }
    // Setting the defaults does not yet mark the filter as initialised.
    EXPECT_EQ(state->initialised, 0);
}

TEST(InitializeCovariance, DefaultSigmasStandAndTheStatisticsRestart) {
    auto state = test::zeroed_state();
    nav_filter_initialize(*state);
    state->epoch_statistics[3] = 7.0;
    const FilterConfiguration config = default_filter_configuration();
    initialize_covariance(*state, config);
    // States 1 to 3 are left out because their sigmas pass through the local-level frame.
    for (std::size_t i = 4; i <= kStates; ++i) {
        EXPECT_EQ(state->S[sm(i, i)], config.initial_sigma[i - 1]) << i;
    }
    EXPECT_EQ(since_position(state->epoch_statistics), 999u);
    EXPECT_EQ(state->epoch_statistics[1], 0.0);
    // The restart is partial: slot 3 keeps the value written before the call.
    EXPECT_EQ(state->epoch_statistics[3], 7.0);
    EXPECT_EQ(state->epoch_statistics[41], 1.0);
    EXPECT_EQ(state->status_source.status_values[0], 1.0);
}

struct FloorCase {
    double configured;
    double expected;
};

// 50000 lies between 2^15 and 2^16, where doubles are 2^(15−52) = 2^-37 apart. The floor is
// therefore about 5.38e-10: 1e-9 stands, while 5e-10, zero and negative values are raised to it.
TEST(InitializeCovariance, FloorOf74SpacingsOfTheLargestSigma) {
    // With the default sigmas the norm is just above 50000: one spacing is 2^-37.
    const double floor = 74.0 * std::ldexp(1.0, -37);
    const FloorCase cases[] = {
        {0.0, floor}, {-1.0, floor}, {floor, floor}, {1e-9, 1e-9}, {5e-10, floor}};
    for (const FloorCase& c : cases) {
        auto state = test::zeroed_state();
        nav_filter_initialize(*state);
        FilterConfiguration config = default_filter_configuration();
        config.initial_sigma[state_index(ES_SPEED_SCALE)] = c.configured;
        initialize_covariance(*state, config);
        EXPECT_EQ(state->S[sm(ES_SPEED_SCALE, ES_SPEED_SCALE)], c.expected) << c.configured;
    }
}

// A NaN among the sigmas is copied into S, and the −2.0 of another state then stays negative
// instead of being raised.
TEST(InitializeCovariance, ANaNSigmaDisablesTheFloor) {
    auto state = test::zeroed_state();
    nav_filter_initialize(*state);
    FilterConfiguration config = default_filter_configuration();
    config.initial_sigma[state_index(ES_PRESSURE_BIAS)] = std::nan("");
    config.initial_sigma[state_index(ES_SPEED_SCALE)] = -2.0;
    initialize_covariance(*state, config);
    EXPECT_TRUE(std::isnan(state->S[sm(ES_PRESSURE_BIAS, ES_PRESSURE_BIAS)]));
    EXPECT_EQ(state->S[sm(ES_SPEED_SCALE, ES_SPEED_SCALE)], -2.0);
}

TEST(InitializeCovariance, AttitudeSigmasHoldAboutNorthEastDown) {
    // Given a local-level frame at 48°N 11°E and sigmas of 0.01, 0.02, 0.1 rad about N, E, D
    auto state = test::zeroed_state();
    nav_filter_initialize(*state);
    const double lat = 48.0 * M_PI / 180.0;
    const double lon = 11.0 * M_PI / 180.0;
    Eigen::Matrix3d l;  // rows north, east, down in ECEF
    l << -std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat),
        -std::sin(lon), std::cos(lon), 0.0, -std::cos(lat) * std::cos(lon),
        -std::cos(lat) * std::sin(lon), -std::sin(lat);
    Eigen::Map<Eigen::Matrix3d>(state->local_frame.ecef_to_ned.data()) = l;
    FilterConfiguration config = default_filter_configuration();
    config.initial_sigma[0] = 0.01;
    config.initial_sigma[1] = 0.02;
    config.initial_sigma[2] = 0.1;
    initialize_covariance(*state, config);
    const Eigen::Matrix3d p = test::covariance(state->S).topLeftCorner(3, 3);
    // P is held in ECEF axes, so L·P·Lᵀ brings it back to north, east, down, where it must be
    // diagonal with the squared sigmas, such as 0.02² = 4e-4. The bound of 1e-17 is only about six
    // double spacings at 0.01.
    const Eigen::Matrix3d ned = l * p * l.transpose();
    const Eigen::Matrix3d expected = Eigen::Vector3d(1e-4, 4e-4, 1e-2).asDiagonal();
    EXPECT_LT((ned - expected).cwiseAbs().maxCoeff(), 1e-17);
    EXPECT_EQ(state->S[sm(2, 1)], 0.0);
    EXPECT_EQ(state->S[sm(3, 2)], 0.0);

    // Equal sigmas give σ²·I whatever the place.
    config.initial_sigma[0] = config.initial_sigma[1] = config.initial_sigma[2] = 0.1;
    // The second call on the same state replaces the attitude block instead of adding to it.
    initialize_covariance(*state, config);
    const Eigen::Matrix3d equal = test::covariance(state->S).topLeftCorner(3, 3);
    EXPECT_LT((equal - 0.01 * Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff(), 1e-17);
}

}  // namespace
}  // namespace sarnex
