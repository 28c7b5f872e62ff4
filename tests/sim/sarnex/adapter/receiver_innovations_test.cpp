// The innovations the SARNEX adapter holds against the receivers after its filter followed a
// contradicted fix: turned from the Earth-fixed axes into north, east and down, at a place where
// the turn is known by hand (latitude 0, longitude 0: north is z, east is y, down is -x).
#include "sim/sarnex/adapter/receiver_innovations.h"

#include <gtest/gtest.h>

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

}  // namespace
