// Where the vehicle first stands in a run: a receiver's speed under 0.5 m/s for 2 s that the
// receiver saw throughout, not a pass through rest from backing to driving forward.
#include "runner/vehicle_stand.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

namespace vehicle_stand_test {

constexpr double t0 = 2300 * 604800.0 + 1000.0;
constexpr double run_s = 40.0;

// A 2-Hz receiver heading north at `speed_m_s(t)` (s after t0) wherever `heard(t)`.
void receiver(ZEB_Data& in, int index, const std::function<double(double)>& speed_m_s,
              const std::function<bool(double)>& heard) {
    for (int k = 0; k <= static_cast<int>(2 * run_s); ++k) {
        const double t_s = 0.5 * k;
        if (!heard(t_s)) continue;
        zeb::data_gnss::VelNed v;
        v.v.x = static_cast<float>(speed_m_s(t_s));
        v.speed_accuracy = 0.05F;
        v.valid_flags = zeb::data_gnss::VelNed::ValidFlags::velocity;
        in.gnss_vel_ned[index].add_entry(t0 + t_s, v);
    }
}

bool always(double) { return true; }

struct Case {
    const char* name;
    std::function<double(double)> speed_m_s;
    std::function<bool(double)> receiver_1_heard;
    std::optional<double> stands_from_s;  // expected, s after t0
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class VehicleStand : public ::testing::TestWithParam<Case> {};

TEST_P(VehicleStand, StandsWhereTheReceiverSawItUnderWalkingPaceFor2s) {
    const Case& c = GetParam();
    ZEB_Data in;
    receiver(in, 0, c.speed_m_s, c.receiver_1_heard);
    // Receiver 2 stands throughout: it counts only where receiver 1 gave no velocity at all.
    receiver(in, 1, [](double) { return 0.0; }, always);
    const std::optional<double> stands = runner::vehicle_first_stands_at(in, t0, t0 + run_s);
    ASSERT_EQ(stands.has_value(), c.stands_from_s.has_value());
    if (stands) {
        EXPECT_NEAR(*stands - t0, *c.stands_from_s, 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, VehicleStand,
    ::testing::Values(
        Case{"braking_to_a_stop_at_12s",
             [](double t) { return t < 12.0 ? 8.0 - 0.6 * t : 0.05; }, always, 12.0},
        // Backing at 3 m/s, through rest at 10 s, forward at 1 m/s² after: one epoch at rest.
        Case{"through_rest_from_backing_to_forward", [](double t) { return t - 10.0; }, always,
             std::nullopt},
        Case{"stand_of_1_5s_between_drives",
             [](double t) { return t >= 20.0 && t <= 21.5 ? 0.2 : 8.0; }, always, std::nullopt},
        // At rest in the last epoch before 6 s of silence, and in the first after it: the
        // receiver did not see the vehicle stand between.
        Case{"rest_only_either_side_of_a_silence",
             [](double t) { return t >= 14.5 && t <= 20.5 ? 0.1 : 8.0; },
             [](double t) { return t < 15.0 || t > 20.0; }, std::nullopt},
        Case{"receiver_1_never_heard_receiver_2_standing", [](double) { return 8.0; },
             [](double) { return false; }, 0.0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace vehicle_stand_test
