// The warnings of a differential output about the device filter output it lacked or that the
// device flagged not valid, on stores made in the test: which stretches and series they name, and
// a long list cut short with a count.
#include "runner/device_output_gaps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zebdata/zeb_data.h"

namespace device_output_gaps_test {

constexpr double start_s = 2300 * 604800.0 + 1000.0;

// A differential output of 10 outputs a second over 20 s.
ZEB_Data differential_output() {
    ZEB_Data out;
    for (int k = 0; k < 200; ++k) {
        const double t = start_s + 0.1 * k;
        out.filter_status.add_entry(t, {4, 2, 0});
        out.filter_ecef_pos.add_entry(t, {});
    }
    return out;
}

bool paused(double after_start_s, const std::vector<std::pair<double, double>>& pauses) {
    for (const auto& [from, to] : pauses)
        if (after_start_s >= from - 1e-9 && after_start_s < to - 1e-9) return true;
    return false;
}

// A device output at 10 Hz over the same 20 s, without the pauses (seconds after the start) and
// flagged not valid in the stretches `not_valid`; the attitude only, or every compared series but
// the position relative to the origin.
ZEB_Data device_output(const std::vector<std::pair<double, double>>& pauses,
                       bool attitude_only = false,
                       const std::vector<std::pair<double, double>>& not_valid = {}) {
    ZEB_Data in;
    for (int k = 0; k < 200; ++k) {
        if (paused(0.1 * k, pauses)) continue;
        const double t = start_s + 0.1 * k;
        const std::uint16_t valid = paused(0.1 * k, not_valid) ? 0 : 1;
        in.filter_euler_angles.add_entry(t, {0.0F, 0.0F, 0.0F, valid});
        if (attitude_only) continue;
        in.filter_ecef_pos.add_entry(t, {{}, valid});
        in.filter_ecef_vel.add_entry(t, {{}, valid});
        in.filter_velocity_ned.add_entry(t, {0.0F, 0.0F, 0.0F, valid});
    }
    return in;
}

bool holds(const std::vector<std::string>& warnings, std::size_t k, const std::string& text) {
    return k < warnings.size() && warnings[k].find(text) != std::string::npos;
}

TEST(DeviceOutputGaps, NamesEachStretchAndEachSeriesMissing) {
    const ZEB_Data out = differential_output();
    struct Case {
        const char* name;
        ZEB_Data in;
        std::vector<std::string> expected;  // a part of each warning, in order
    };
    const Case cases[] = {
        {"nothing_missing_but_the_series_never_recorded",
         device_output({}),
         {"the recording holds no device filter output of the position relative to the "
          "reference origin to take differences from: the differential output holds the "
          "simulated values between GPS 1391041000 s (0 s into the recording"}},
        {"a_pause",
         device_output({{5.0, 7.0}}),
         {"of the position relative to the reference origin",
          "no device filter output in the recording between GPS 1391041005 s (5 s into the "
          "recording, week 2300, time of week 1005 s) and GPS 1391041006.9 s (6.9 s into the "
          "recording, week 2300, time of week 1006.9 s) (20 outputs): the differential output "
          "holds the simulated values there, not differences, flagged not valid"}},
        {"some_series_only",
         device_output({{5.0, 7.0}}, true),
         {"the recording holds no device filter output of the ECEF position, ECEF velocity, NED "
          "velocity and position relative to the reference origin to take differences from",
          "no device filter output in the recording between GPS 1391041005 s"}},
        {"none_at_all",
         ZEB_Data{},
         {"the recording holds no device filter output to take differences from: the "
          "differential output holds the simulated values between GPS 1391041000 s (0 s into "
          "the recording, week 2300, time of week 1000 s) and GPS 1391041019.9 s (19.9 s into "
          "the recording, week 2300, time of week 1019.9 s) (200 outputs), not differences, "
          "flagged not valid"}},
        {"many_pauses_cut_short",
         device_output({{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14.5}}),
         {"of the position relative", "between GPS 1391041001 s", "between GPS 1391041003 s",
          "between GPS 1391041005 s", "between GPS 1391041007 s", "between GPS 1391041009 s",
          "no device filter output in 2 further stretches of the recording after those (25 "
          "outputs): the differential output holds the simulated values there, not "
          "differences, flagged not valid"}},
        {"flagged_not_valid_by_the_device",
         device_output({{15.0, 16.0}}, false, {{0.0, 3.0}}),
         {"of the position relative",
          "no device filter output in the recording between GPS 1391041015 s",
          "the recorded device filter output is flagged not valid in the recording between GPS "
          "1391041000 s (0 s into the recording, week 2300, time of week 1000 s) and GPS "
          "1391041002.9 s (2.9 s into the recording, week 2300, time of week 1002.9 s) (30 "
          "outputs): the differential output's differences from it are flagged not valid"}},
    };
    for (const Case& c : cases) {
        const auto warnings = runner::missing_device_output_warnings(c.in, out, start_s);
        ASSERT_EQ(warnings.size(), c.expected.size()) << c.name;
        for (std::size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_TRUE(holds(warnings, k, c.expected[k])) << c.name << ": " << warnings[k];
    }
}

// A recording of the filter's solution holds no differences: nothing to say of device output.
TEST(DeviceOutputGaps, ASolutionIsNoDifferentialOutput) {
    ZEB_Data out = differential_output();
    out.filter_position_llh.add_entry(start_s, {});
    EXPECT_TRUE(runner::missing_device_output_warnings(ZEB_Data{}, out, start_s).empty());
}

}  // namespace device_output_gaps_test
