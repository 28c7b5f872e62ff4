// Given the drivegen program, when it is run with good and bad command lines, then it writes
// both files or exits non-zero with one line naming the file and the problem, leaving nothing
// half written behind.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/tools/drivegen/collected_drive.h"
#include "tools/drivegen/truth_file.h"

namespace drivegen {
namespace {

struct ProgramRun {
    int exit_code = -1;
    std::string errors;
};

bool exists(const std::string& path) { return std::ifstream(path).good(); }

ProgramRun run_drivegen(const std::string& arguments) {
    const std::string err = testing::temp_path("drivegen_stderr.txt");
    const std::string command =
        std::string(DRIVEGEN_PROGRAM) + " " + arguments + " >/dev/null 2>" + err;
    const int status = std::system(command.c_str());
    ProgramRun r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(err);
    std::stringstream text;
    text << in.rdbuf();
    r.errors = text.str();
    std::remove(err.c_str());
    return r;
}

TEST(DrivegenProgram, BadCommandLinesFailWithOneClearLine) {
    const std::string bad_json = testing::temp_path("bad_scenario.json");
    std::ofstream(bad_json) << "{ \"segments\": [ }";
    // Well formed, but the slip names a satellite that the constellation does not have.
    const std::string unseen_slip = testing::temp_path("unseen_slip.json");
    std::ofstream(unseen_slip)
        << R"({"start": {"latitude_deg": 47.4, "longitude_deg": 8.5, "gps_week": 2300,
                         "time_of_week_s": 347400},
              "segments": [{"type": "static", "duration_s": 2}],
              "gnss": {"raw_observations": {"cycle_slips": [
                  {"time_s": 1, "receiver": 1, "satellite": "G30", "cycles": 2}]}}})";
    const std::string good = testing::example_scenario_path("drive_60s.json");
    const std::string bin = testing::temp_path("cli.bin"), csv = testing::temp_path("cli.csv");
    struct Case {
        std::string arguments;
        int exit_code;
        std::string error;
    };
    const Case cases[] = {
        {"", 2, "usage: drivegen SCENARIO.json RECORDING.bin TRUTH.csv [--seed N]"},
        {good + " " + bin, 2, "usage:"},
        {good + " " + bin + " " + csv + " --colour 3", 2, "usage:"},
        {"/nonexistent/drive.json " + bin + " " + csv, 1,
         "drivegen: /nonexistent/drive.json: cannot open the scenario file"},
        {bad_json + " " + bin + " " + csv, 1, "drivegen: " + bad_json + ": not valid JSON"},
        {unseen_slip + " " + bin + " " + csv, 1,
         "drivegen: " + unseen_slip +
             ": gnss.raw_observations.cycle_slips[0]: receiver 1 does not track G30"},
        {good + " " + bin + " " + csv + " --seed -4", 1,
         "drivegen: --seed: not a whole number of 0 or more: -4"},
        {good + " " + bin + " " + bin, 1,
         "drivegen: " + bin + ": the recording and the truth file must differ"},
        {good + " /nonexistent-folder/x.bin " + csv, 1,
         "drivegen: /nonexistent-folder/x.bin: cannot create the recording"},
        {good + " " + bin + " /nonexistent-folder/x.csv", 1,
         "drivegen: /nonexistent-folder/x.csv: cannot create the truth file"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = run_drivegen(c.arguments);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.arguments;
        EXPECT_EQ(r.errors.find(c.error), 0u) << c.arguments << "\ngot: " << r.errors;
        EXPECT_EQ(r.errors.find('\n'), r.errors.size() - 1) << "one line: " << r.errors;
        EXPECT_FALSE(exists(bin)) << "left behind by: " << c.arguments;
    }
    std::remove(bad_json.c_str());
    std::remove(unseen_slip.c_str());
}

TEST(DrivegenProgram, WritesRecordingAndTruth) {
    const std::string bin = testing::temp_path("ok.bin"), csv = testing::temp_path("ok.csv");
    const ProgramRun r = run_drivegen(testing::example_scenario_path("drive_60s.json") + " " + bin +
                                      " " + csv + " --seed 7");
    ASSERT_EQ(r.exit_code, 0) << r.errors;
    EXPECT_TRUE(r.errors.empty());
    const TruthLoad truth = read_truth_file(csv);
    ASSERT_TRUE(truth.ok) << truth.error;
    EXPECT_EQ(truth.truth.rows.size(), 6001u);
    EXPECT_EQ(truth.truth.scenario_name, "60-second drive for tests");
    EXPECT_DOUBLE_EQ(truth.truth.imu.gyro_bias_rad_s.x, 2.0e-5);
    EXPECT_DOUBLE_EQ(truth.truth.imu.accel_scale_factor.y, -200e-6);
    EXPECT_TRUE(exists(bin));
    std::remove(bin.c_str());
    std::remove(csv.c_str());
}

}  // namespace
}  // namespace drivegen
