// Where a filter navigates a turned IMU on the vehicle's heading: its yaw against receiver 1's
// course, with the IMU's yaw in the vehicle as the motion check found it.
#include "runner/turned_imu_flags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "runner/filter_mode.h"
#include "support/case_name.h"

namespace turned_imu_flags_test {

using case_name::PrintTo;

constexpr double t0 = 2300 * 604800.0 + 1000.0;

// Standing for 10 s, then driving north at `speed_m_s` for 20 s; receiver 1 at 2 Hz, the
// filter's outputs at 10 Hz with `yaw_deg` in `filter_state` throughout.
struct Drive {
    double speed_m_s = 5.0;
    double yaw_deg = 0.0;
    std::uint16_t filter_state = runner::kFullNavigation;
};

struct Recording {
    ZEB_Data in, out;
};

Recording recorded(const Drive& d) {
    Recording r;
    for (int k = 0; k <= 60; ++k) {
        const double s = 0.5 * k;
        zeb::data_gnss::VelNed v;
        v.v.x = static_cast<float>(s < 10.0 ? 0.0 : d.speed_m_s);
        v.valid_flags = zeb::data_gnss::VelNed::ValidFlags::all;
        r.in.gnss_vel_ned[0].add_entry(t0 + s, v);
    }
    for (int k = 0; k <= 300; ++k) {
        const double t = t0 + 0.1 * k;
        r.out.filter_euler_angles.add_entry(
            t, {0.0F, 0.0F, static_cast<float>(d.yaw_deg * std::numbers::pi / 180.0), 1});
        zeb::data_filter::Status status;
        status.filter_state = d.filter_state;
        r.out.filter_status.add_entry(t, status);
    }
    return r;
}

struct SpanCase {
    const char* name;
    Drive drive;
    double imu_turned_deg;
    bool flagged;  // from the epoch before the vehicle moved off to the end
};

class YawOnTheVehiclesHeading : public testing::TestWithParam<SpanCase> {};

TEST_P(YawOnTheVehiclesHeading, FlagsTheDriveWhereTheYawIsTheVehicles) {
    const SpanCase& c = GetParam();
    const Recording r = recorded(c.drive);
    const std::vector<runner::TimeSpanS> spans =
        runner::yaw_on_the_vehicles_heading(r.in, r.out, c.imu_turned_deg);
    if (!c.flagged) {
        EXPECT_TRUE(spans.empty());
        return;
    }
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_NEAR(spans[0].from_s - t0, 9.5, 1e-9);
    EXPECT_TRUE(std::isinf(spans[0].to_s));
}

INSTANTIATE_TEST_SUITE_P(
    Drives, YawOnTheVehiclesHeading,
    testing::Values(
        SpanCase{"backwards_on_the_vehicles_heading", {}, 180.0, true},
        SpanCase{"backwards_on_its_own_heading", {.yaw_deg = 180.0}, 180.0, false},
        SpanCase{"sideways_on_the_vehicles_heading", {.yaw_deg = 20.0}, 90.0, true},
        SpanCase{"sideways_on_its_own_heading", {.yaw_deg = 95.0}, 90.0, false},
        SpanCase{"creeping", {.speed_m_s = 0.5}, 180.0, false},
        // Before full navigation the yaw is no heading the filter holds.
        SpanCase{"vertical_gyro", {.filter_state = 2}, 180.0, false}),
    case_name::ByName());

}  // namespace turned_imu_flags_test
