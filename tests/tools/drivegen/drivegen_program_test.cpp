// Given the drivegen program, when it is run with good and bad command lines, then it writes
// both files or exits non-zero with one line naming the file and the problem, leaving nothing
// half written behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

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

bool is_fifo(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// A pipe that takes whatever is written into it until it is stopped, so that a writer never
// blocks on it.
class DrainedPipe {
  public:
    explicit DrainedPipe(const std::string& path) : path_(path) {
        ok_ = mkfifo(path.c_str(), 0600) == 0;
        if (ok_) fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        ok_ = ok_ && fd_ >= 0;
        if (ok_) reader_ = std::thread([this] { drain(); });
    }
    ~DrainedPipe() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) close(fd_);
        std::remove(path_.c_str());
    }
    bool ok() const { return ok_; }

  private:
    void drain() {
        char chunk[4096];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) (void)!read(fd_, chunk, sizeof chunk);
        }
    }
    std::string path_;
    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

// Given outputs that are not regular files (a full device behind a link, a pipe), when writing
// fails, then the program says so and removes none of them: they are not files it made.
TEST(DrivegenProgram, AFailedWriteIsReportedAndNoForeignFileIsRemoved) {
    const std::string full = testing::temp_path("full.bin");
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    const std::string pipe = testing::temp_path("truth.pipe");
    {
        DrainedPipe drained(pipe);
        ASSERT_TRUE(drained.ok());
        const ProgramRun r = run_drivegen(testing::example_scenario_path("drive_60s.json") + " " +
                                          full + " " + pipe);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.errors.find("drivegen: " + full + ": cannot write the recording"), 0u)
            << r.errors;
        EXPECT_TRUE(is_fifo(pipe));
    }
    struct stat device {};
    EXPECT_EQ(stat("/dev/full", &device), 0);
    EXPECT_TRUE(S_ISCHR(device.st_mode));
    std::remove(full.c_str());
}

}  // namespace
}  // namespace drivegen
