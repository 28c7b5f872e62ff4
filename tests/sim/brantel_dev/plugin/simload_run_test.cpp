// brantel_dev through the plug-in loader as a user runs it. Given a generated drive and a runner
// settings file, when simload loads brantel_dev by path and runs it, then it ends cleanly, names
// the simulation, and the output recording holds the filter rows at the output times with the
// not-yet-valid solution marked invalid.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runner/process_runner.h"
#include "zebdata/zeb_data.h"

namespace {

using runner_test::console_lines;
using runner_test::fresh_dir;
using runner_test::run_process;
using runner_test::write_text;

TEST(SimloadBrantelDev, RunsAGeneratedDriveAndWritesTheFilterRows) {
    const auto dir = fresh_dir("brantel_dev_simload");
    const auto drive = run_process(
        DRIVEGEN_PROGRAM,
        {std::string(ZEB_SCENARIO_DIR) + "/drive_60s.json", "drive.bin", "truth.csv"}, dir);
    ASSERT_EQ(drive.exit_code, 0) << drive.err;
    const double start = 2300 * 604800.0 + 345600.0;
    write_text(dir / "settings.json", R"({"zeb_input_binary_filename": "drive.bin",
        "zeb_output_binary_filename": "out.bin",
        "simulation_settings": {
            "Simulation Configuration": {"Start Time": )" +
                                          std::to_string(start + 5.0) + R"(, "Stop Time": )" +
                                          std::to_string(start + 25.0) + R"(},
            "Sensor Configuration": {"GNSS Antenna 1": [0.5, -0.6, -1.2]}}})");

    const auto result =
        run_process(SIMLOAD_PROGRAM, {BRANTEL_DEV_PLUGIN_PATH, "settings.json"}, dir);
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    const auto lines = console_lines(result.out);
    ASSERT_GT(lines.size(), 1u);
    EXPECT_EQ(lines.at(0).rfind("Simulation: BRANTEL (brantel_dev) from /", 0), 0U) << lines.at(0);

    ZEB_Data out;
    ASSERT_TRUE(out.load_binary_file((dir / "out.bin").string(), nullptr));
    const auto& stamps = out.filter_gps_timestamp;
    ASSERT_GT(stamps.size(), 600u);
    EXPECT_EQ(out.filter_status.size(), stamps.size());
    EXPECT_EQ(out.filter_position_llh.size(), stamps.size());
    EXPECT_EQ(out.filter_ecef_vel_uncertainty.size(), stamps.size());
    // The vibration row from the first gravity-tilt update on.
    EXPECT_GT(out.filter_linear_accel.size(), 0u);
    EXPECT_LT(out.filter_linear_accel.size(), stamps.size());
    // The solution starts once the course heading and the GNSS samples have initialised it,
    // and then stays; the attitude row follows from the first epoch that sets the NED frame.
    std::uint64_t first_solution = stamps.size();
    for (std::uint64_t i = 0; i < stamps.size(); ++i) {
        const bool valid = out.filter_position_llh.value_at_index(i)->valid_flags == 1;
        if (valid && first_solution == stamps.size()) first_solution = i;
        if (i > first_solution) {
            ASSERT_TRUE(valid) << i;
        }
    }
    EXPECT_LT(first_solution, stamps.size());
    EXPECT_EQ(out.filter_euler_angles.value_at_index(stamps.size() - 1)->valid_flags, 1);
    // The recording files each row under its own time stamp: before the first clock fit
    // that is internal time, marked as no GPS time; from the fit on the recorded GPS time.
    for (std::uint64_t i = 0; i < stamps.size(); ++i) {
        const bool gps = stamps.value_at_index(i)->valid_flags == 1;
        const double t = stamps.time_at_index(i);
        if (gps) {
            EXPECT_GE(t, start + 5.0) << i;
            EXPECT_LE(t, start + 25.0 + 1e-6) << i;
        } else {
            EXPECT_LT(t, 1.0) << i;
        }
    }
    EXPECT_EQ(stamps.value_at_index(stamps.size() - 1)->valid_flags, 1);
}

}  // namespace
