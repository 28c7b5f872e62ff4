// Given a drive whose scenario asks for the device filter's output, when it is written and
// loaded, then the filter series hold the truth at the asked rate with the fixed uncertainties.

#include "tools/drivegen/device_filter_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "tests/tools/drivegen/collected_drive.h"
#include "tools/drivegen/zeb_recording_writer.h"
#include "zebdata/zeb_data.h"

namespace drivegen {
namespace {

TEST(DeviceFilterOutput, TheTruthAtTheAskedRateWithFixedUncertainties) {
    Scenario s = testing::load_example("dual_antenna_60s.json");
    s.gnss.raw.enabled = false;
    s.device_filter.rate_hz = 10.0;
    testing::CollectedDrive drive;
    const std::string path = testing::temp_path("device_filter.bin");
    {
        // The inner scope destroys the writer before the file is read back. The filter output has
        // to be requested before the drive is generated, since the packets are written while the
        // records arrive.
        ZebRecordingWriter writer(path);
        writer.write_device_filter(s.device_filter.rate_hz);
        // Both sinks take part in the same run, so the collected truth is what the file was
        // written from.
        ASSERT_TRUE(generate_drive(s, {&drive, &writer}));
        ASSERT_TRUE(writer.close()) << writer.error();
        EXPECT_EQ(writer.device_filter_packets(), 601);  // 0 to 60 s, truth at the start too
    }
    auto data = std::make_unique<ZEB_Data>();
    ASSERT_TRUE(data->load_binary_file(path, {}));
    // The checks below need only the loaded data, so the file can go now.
    std::remove(path.c_str());
    EXPECT_EQ(data->statistics.filter_bad_packets, 0u);
    ASSERT_EQ(data->filter_gps_timestamp.size(), 601u);
    // Equal lengths let one index address the same epoch in every filter series.
    for (auto n :
         {data->filter_position_llh.size(), data->filter_velocity_ned.size(),
          data->filter_euler_angles.size(), data->filter_ecef_pos.size(),
          data->filter_ecef_vel.size(), data->filter_position_llh_uncertainty.size(),
          data->filter_velocity_ned_uncertainty.size(),
          data->filter_euler_angles_uncertainty.size(), data->filter_ecef_pos_uncertainty.size(),
          data->filter_ecef_vel_uncertainty.size()})
        EXPECT_EQ(n, 601u);

    // Every tenth truth record is one filter output.
    for (size_t k = 0; k < 601; k += 100) {
        // Truth comes at 100 Hz and the filter at 10 Hz, so k = 100 pairs with truth[1000] at 10
        // s, and the last, k = 600, with truth[6000] at 60 s.
        const TruthRecord& truth = drive.truth[k * 10];
        // Compared without a tolerance: the time must survive writing and loading unchanged.
        EXPECT_EQ(data->filter_gps_timestamp.time_at_index(k), truth.time.seconds());
        const auto& llh = *data->filter_position_llh.value_at_index(k);
        // The truth holds radians and the loaded latitude degrees; 1e-12 degrees is about 0.1
        // micrometres on the ground. The Euler angles below stay in radians on both sides.
        EXPECT_NEAR(llh.latitude, truth.state.position.latitude_rad / deg_to_rad, 1e-12);
        EXPECT_NEAR(llh.ellipsoid_height, truth.state.position.height_m, 1e-9);
        const auto& ecef = *data->filter_ecef_pos.value_at_index(k);
        EXPECT_NEAR(ecef.position_ecef.x, truth.state.position_ecef_m.x, 1e-6);
        const Vec3 euler = euler_from_dcm(truth.state.body_to_ned);
        EXPECT_NEAR(data->filter_euler_angles.value_at_index(k)->yaw, euler.z, 1e-6);
        EXPECT_NEAR(data->filter_velocity_ned.value_at_index(k)->north,
                    truth.state.velocity_ned_m_s.x, 1e-5);
        EXPECT_FLOAT_EQ(data->filter_euler_angles_uncertainty.value_at_index(k)->yaw,
                        static_cast<float>(device_filter_attitude_sigma_rad));
    }
}

TEST(DeviceFilterOutput, AFilterThatStartsLateAndSearchesItsHeading) {
    // Given the output from 1 s on and no heading until 2 s,
    Scenario s = testing::load_example("dual_antenna_60s.json");
    s.gnss.raw.enabled = false;
    // The order is rate, end of the unknown heading, start of the output: swapping the last two
    // would start the output at 2 s.
    s.device_filter = {10.0, 2.0, 1.0};
    testing::CollectedDrive drive;
    const std::string path = testing::temp_path("device_filter_late.bin");
    {
        ZebRecordingWriter writer(path);
        // Takes the whole settings, where the test above passes only a rate; the late start and
        // the heading search need this form.
        writer.write_device_filter(s.device_filter);
        ASSERT_TRUE(generate_drive(s, {&drive, &writer}));
        ASSERT_TRUE(writer.close()) << writer.error();
        // 59 s at 10 Hz is 590 intervals, and the outputs at both ends count, hence 591.
        EXPECT_EQ(writer.device_filter_packets(), 591);  // 1 to 60 s
    }
    auto data = std::make_unique<ZEB_Data>();
    ASSERT_TRUE(data->load_binary_file(path, {}));
    std::remove(path.c_str());
    ASSERT_EQ(data->filter_euler_angles.size(), 591u);
    EXPECT_EQ(data->filter_gps_timestamp.time_at_index(0), drive.truth[100].time.seconds());
    // then until 2 s the yaw is 0 at half a turn, from 2 s the truth at its fixed uncertainty.
    for (size_t k : {size_t{0}, size_t{9}, size_t{10}, size_t{300}}) {
        // Output 0 lies 100 truth records into the drive, at 1 s. The chosen indices straddle the
        // change: k = 9 is truth[190] at 1.9 s, the last without a heading, and k = 10 is
        // truth[200] at 2.0 s, the first with one.
        const TruthRecord& truth = drive.truth[100 + k * 10];
        const bool known = truth.state.t_s >= 2.0;
        const auto& angles = *data->filter_euler_angles.value_at_index(k);
        const auto& sigma = *data->filter_euler_angles_uncertainty.value_at_index(k);
        const Vec3 euler = euler_from_dcm(truth.state.body_to_ned);
        // Roll follows the truth during the search as well; of the two angles checked here, only
        // yaw is withheld.
        EXPECT_NEAR(angles.roll, euler.x, 1e-6);
        EXPECT_NEAR(angles.yaw, known ? euler.z : 0.0, 1e-6) << k;
        EXPECT_FLOAT_EQ(sigma.yaw,
                        static_cast<float>(known ? device_filter_attitude_sigma_rad
                                                 : device_filter_unknown_heading_sigma_rad))
            << k;
        EXPECT_FLOAT_EQ(sigma.roll, static_cast<float>(device_filter_attitude_sigma_rad));
    }
}

TEST(DeviceFilterOutput, ScenarioRateMustKeepTheOutputOnTheImuGrid) {
    // Splices the given object into an otherwise complete two-second scenario, so the outcome of
    // each parse depends on the device_filter settings alone.
    auto parse = [](const char* device_filter) {
        return parse_scenario_text(std::string(R"({"start": {"latitude_deg": 47, "longitude_deg": 8,
            "gps_week": 2300, "time_of_week_s": 1000}, "segments": [{"type": "static",
            "duration_s": 2}], "device_filter": )") +
                                   device_filter + "}");
    };
    const ScenarioLoad ok = parse(R"({"rate_hz": 20})");
    ASSERT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.scenario.device_filter.rate_hz, 20.0);
    // Both times count from the start of the drive, not from each other: output begins at 5 s and
    // the heading is known from 12 s, seven seconds later.
    const ScenarioLoad late = parse(R"({"rate_hz": 10, "starts_s": 5, "heading_unknown_s": 12})");
    ASSERT_TRUE(late.ok) << late.error;
    EXPECT_EQ(late.scenario.device_filter.starts_s, 5.0);
    EXPECT_EQ(late.scenario.device_filter.heading_unknown_s, 12.0);
    EXPECT_FALSE(parse(R"({"rate_hz": 10, "starts_s": -1})").ok);
    // An output every third of a second would fall between samples: on a 100 Hz grid that is 33.3
    // steps, while 20 Hz is exactly 5.
    const ScenarioLoad bad = parse(R"({"rate_hz": 3})");
    EXPECT_FALSE(bad.ok);
    // The message has to name the setting by its full path, so that whoever wrote the scenario can
    // find it.
    EXPECT_NE(bad.error.find("device_filter.rate_hz"), std::string::npos) << bad.error;
    // A key the parser does not know fails the load, so a misspelt rate_hz cannot pass unnoticed.
    EXPECT_FALSE(parse(R"({"rate": 10})").ok);
}

}  // namespace
}  // namespace drivegen
