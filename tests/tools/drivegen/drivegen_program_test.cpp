// Given the drivegen program, when it is run with good and bad command lines, then it writes
// both files or exits non-zero with one line naming the file and the problem, leaving nothing
// half written behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "support/interrupted_run.h"
#include "tests/tools/drivegen/collected_drive.h"
#include "tools/drivegen/truth_file.h"
#include "zebdata/zeb_data.h"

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
    // A number that no double holds.
    const std::string huge = testing::temp_path("huge_number.json");
    std::ofstream(huge) << R"({"segments": [{"type": "static", "duration_s": 1e999}]})";
    // 100,000 nested objects: a tree that deep overflows the stack when the JSON library copies
    // it.
    const std::string deep = testing::temp_path("deep.json");
    {
        std::ofstream text(deep);
        for (int i = 0; i < 100000; ++i) text << "{\"a\": ";
        text << 1 << std::string(100000, '}');
    }
    const std::string good = testing::example_scenario_path("drive_60s.json");
    const std::string bin = testing::temp_path("cli.bin"), csv = testing::temp_path("cli.csv");
    // A scenario of the user's own, which no spelling of an output may replace or delete.
    const std::string own = testing::temp_path("own.json");
    std::ofstream(own) << std::ifstream(good).rdbuf();
    const std::string own_text = [&] {
        std::stringstream text;
        text << std::ifstream(own).rdbuf();
        return text.str();
    }();
    // The same files spelt with a "./" before their name.
    auto dotted = [](const std::string& path) {
        return path.substr(0, path.rfind('/')) + "/." + path.substr(path.rfind('/'));
    };
    const std::string pipe = testing::temp_path("scenario.pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        std::string arguments;
        int exit_code;
        std::string error;
        std::size_t lines = 1;  // a command line that cannot be used gets the usage line too
    };
    const std::string usage = "\nusage: drivegen SCENARIO.json RECORDING.bin TRUTH.csv [--seed N]";
    const Case cases[] = {
        {"", 1, "drivegen: needs a scenario, a recording and a truth file" + usage, 2},
        {good + " " + bin, 1, "drivegen: needs a scenario, a recording and a truth file", 2},
        {good + " " + bin + " " + csv + " --colour 3", 1,
         "drivegen: unknown option \"--colour\"" + usage, 2},
        {good + " " + bin + " " + csv + " extra", 1,
         "drivegen: unexpected argument \"extra\"" + usage, 2},
        {good + " " + bin + " " + csv + " --seed", 1, "drivegen: --seed needs a value" + usage, 2},
        {"/nonexistent/drive.json " + bin + " " + csv, 1,
         "drivegen: /nonexistent/drive.json: cannot open the scenario file"},
        {bad_json + " " + bin + " " + csv, 1,
         "drivegen: " + bad_json +
             ": not valid JSON: parse error at line 1, column 17: syntax error while parsing "
             "value - unexpected '}'; expected '[', '{', or a literal (in segments[0])"},
        {deep + " " + bin + " " + csv, 1,
         "drivegen: " + deep +
             ": nested deeper than 64 levels (line 1, column 385): no file of the tool set needs "
             "that many, so the file is damaged or of another kind"},
        {huge + " " + bin + " " + csv, 1,
         "drivegen: " + huge + ": segments[0].duration_s: the number 1e999 is too large"},
        {unseen_slip + " " + bin + " " + csv, 1,
         "drivegen: " + unseen_slip +
             ": gnss.raw_observations.cycle_slips[0]: receiver 1 does not track G30"},
        {good + " " + bin + " " + csv + " --seed -4", 1,
         "drivegen: --seed: not a whole number of 0 or more: -4" + usage, 2},
        {good + " " + bin + " " + bin, 1,
         "drivegen: " + bin + ": the recording and the truth file must differ"},
        {good + " /nonexistent-folder/x.bin " + csv, 1,
         "drivegen: /nonexistent-folder/x.bin: cannot create the recording"},
        {good + " " + bin + " /nonexistent-folder/x.csv", 1,
         "drivegen: /nonexistent-folder/x.csv: cannot create the truth file (the folder "
         "/nonexistent-folder cannot be used: No such file or directory)"},
        // The same file however spelt: refused before anything is read or written.
        {own + " " + own + " " + csv, 1,
         "drivegen: " + own + ": the recording would overwrite the scenario"},
        {own + " " + dotted(own) + " " + csv, 1,
         "drivegen: " + dotted(own) + ": the recording would overwrite the scenario"},
        {own + " " + bin + " " + own, 1,
         "drivegen: " + own + ": the truth file would overwrite the scenario"},
        {own + " " + own + " /nonexistent-folder/t.csv", 1,
         "drivegen: " + own + ": the recording would overwrite the scenario"},
        {good + " " + bin + " " + dotted(bin), 1,
         "drivegen: " + bin + ": the recording and the truth file must differ"},
        // Inputs that are not files would be read for ever; a pipe as output would block.
        {"/dev/zero " + bin + " " + csv, 1,
         "drivegen: /dev/zero: cannot open the scenario file (is not a regular file"},
        {pipe + " " + bin + " " + csv, 1,
         "drivegen: " + pipe + ": cannot open the scenario file (is not a regular file"},
        {good + " " + bin + " " + pipe, 1,
         "drivegen: " + pipe + ": cannot create the truth file (is a pipe"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = run_drivegen(c.arguments);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.arguments;
        EXPECT_EQ(r.errors.find(c.error), 0u) << c.arguments << "\ngot: " << r.errors;
        EXPECT_EQ(static_cast<std::size_t>(std::count(r.errors.begin(), r.errors.end(), '\n')),
                  c.lines)
            << r.errors;
        EXPECT_EQ(r.errors.back(), '\n') << r.errors;
        EXPECT_FALSE(exists(bin)) << "left behind by: " << c.arguments;
        std::stringstream own_now;
        own_now << std::ifstream(own).rdbuf();
        EXPECT_EQ(own_now.str(), own_text) << "changed by: " << c.arguments;
        struct stat pipe_status {};
        EXPECT_TRUE(lstat(pipe.c_str(), &pipe_status) == 0 && S_ISFIFO(pipe_status.st_mode));
    }
    std::remove(own.c_str());
    std::remove(pipe.c_str());
    std::remove(bad_json.c_str());
    std::remove(unseen_slip.c_str());
    std::remove(huge.c_str());
    std::remove(deep.c_str());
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

// Given a scenario whose recorder writes the IMU at 200 or 400 Hz, when drivegen runs, then the
// recording holds its IMU samples at that rate, the motion of each 10-ms step in its parts.
TEST(DrivegenProgram, WritesTheImuAtTheRecordersRate) {
    nlohmann::json doc =
        nlohmann::json::parse(std::ifstream(testing::example_scenario_path("drive_60s.json")));
    const std::string scenario = testing::temp_path("imu_rate.json");
    const std::string bin = testing::temp_path("imu_rate.bin"),
                      csv = testing::temp_path("imu_rate.csv");
    for (const int rate_hz : {100, 200, 400}) {
        doc["recorder"] = {{"imu_rate_hz", rate_hz}};
        std::ofstream(scenario) << doc.dump();
        const ProgramRun r = run_drivegen(scenario + " " + bin + " " + csv);
        ASSERT_EQ(r.exit_code, 0) << r.errors;
        ZEB_Data recorded;
        ASSERT_TRUE(recorded.load_binary_file(bin, nullptr));
        const auto& samples = recorded.delta_theta.samples;
        ASSERT_GT(samples.size(), 2u);
        const double span_s = samples.back().first - samples.front().first;
        EXPECT_NEAR(static_cast<double>(samples.size() - 1) / span_s, rate_hz, 0.01 * rate_hz);
        EXPECT_NEAR(samples[1].first - samples[0].first, 1.0 / rate_hz, 1e-6) << rate_hz;
    }
    std::remove(scenario.c_str());
    std::remove(bin.c_str());
    std::remove(csv.c_str());
}

// Given one seed written in each of the forms a user may choose, when drivegen runs, then each
// gives the same recording, and another seed another one: the option is read wherever it stands.
TEST(DrivegenProgram, TheSeedIsReadWhereverItStands) {
    const std::string scenario = testing::example_scenario_path("drive_60s.json");
    const std::string bin = testing::temp_path("seeded.bin");
    const std::string csv = testing::temp_path("seeded.csv");
    const std::string outputs = " " + bin + " " + csv + " ";
    // The recording that drivegen writes for the command line `before SCENARIO` BIN CSV `after`.
    auto recording = [&](const std::string& before, const std::string& after) {
        const ProgramRun r = run_drivegen(before + " " + scenario + outputs + after);
        EXPECT_EQ(r.exit_code, 0) << before << " ... " << after << "\n" << r.errors;
        std::stringstream bytes;
        bytes << std::ifstream(bin, std::ios::binary).rdbuf();
        std::remove(bin.c_str());
        return bytes.str();
    };
    const std::string at_end = recording("", "--seed 7");
    ASSERT_FALSE(at_end.empty());
    EXPECT_EQ(recording("--seed 7", ""), at_end);
    EXPECT_EQ(recording("--seed=7", ""), at_end);
    EXPECT_EQ(recording("", "--seed=7"), at_end);
    EXPECT_NE(recording("--seed 8", ""), at_end);
    std::remove(csv.c_str());
}

// Given an output that is not a regular file (a full device behind a link), when writing
// fails, then the program says so with the system's reason and removes no file it did not make.
TEST(DrivegenProgram, AFailedWriteIsReportedAndNoForeignFileIsRemoved) {
    const std::string full = testing::temp_path("full.bin");
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    const std::string csv = testing::temp_path("full_truth.csv");
    const ProgramRun r =
        run_drivegen(testing::example_scenario_path("drive_60s.json") + " " + full + " " + csv);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.errors.find("drivegen: " + full +
                            ": cannot write the recording (No space left "
                            "on device)"),
              0u)
        << r.errors;
    EXPECT_FALSE(exists(csv));
    struct stat device {};
    EXPECT_EQ(stat("/dev/full", &device), 0);
    EXPECT_TRUE(S_ISCHR(device.st_mode));
    std::remove(full.c_str());
}

// Given earlier outputs, when drivegen is interrupted while it writes, then it ends by the
// signal, leaves no temporary file, and the earlier recording and truth file are as they were.
TEST(DrivegenProgram, AnInterruptedRunLeavesTheEarlierFiles) {
    const std::string dir = testing::temp_path("drivegen_interrupted");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/drive.bin") << "earlier recording";
    std::ofstream(dir + "/truth.csv") << "earlier truth";

    const auto run = test_support::interrupt_while_writing(
        DRIVEGEN_PROGRAM,
        {testing::example_scenario_path("demo_10min.json"), "drive.bin", "truth.csv"}, dir, SIGINT);

    ASSERT_TRUE(run.signalled_while_writing);
    EXPECT_TRUE(WIFSIGNALED(run.wait_status));
    EXPECT_TRUE(test_support::hidden_files(dir).empty());
    auto text = [&](const char* name) {
        std::stringstream t;
        t << std::ifstream(dir + "/" + name).rdbuf();
        return t.str();
    };
    EXPECT_EQ(text("drive.bin"), "earlier recording");
    EXPECT_EQ(text("truth.csv"), "earlier truth");
    std::filesystem::remove_all(dir);
}

// Given earlier outputs and another run holding the folder's lock, when drivegen's standard
// error goes into a pipe whose reader has gone (`drivegen ... 2>&1 | head -1`), then the line
// that says it waits ends it by SIGPIPE, with no temporary file left and the earlier files as
// they were.
TEST(DrivegenProgram, ABrokenPipeLeavesTheEarlierFiles) {
    const std::string dir = testing::temp_path("drivegen_broken_pipe");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/drive.bin") << "earlier recording";
    std::ofstream(dir + "/truth.csv") << "earlier truth";
    const int held = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const auto run = test_support::break_pipe_while_writing(
        DRIVEGEN_PROGRAM,
        {testing::example_scenario_path("drive_60s.json"), "drive.bin", "truth.csv"}, dir);
    ::close(held);

    ASSERT_TRUE(run.signalled_while_writing);
    ASSERT_TRUE(WIFSIGNALED(run.wait_status)) << run.wait_status;
    EXPECT_EQ(WTERMSIG(run.wait_status), SIGPIPE);
    EXPECT_TRUE(test_support::hidden_files(dir).empty());
    auto text = [&](const char* name) {
        std::stringstream t;
        t << std::ifstream(dir + "/" + name).rdbuf();
        return t.str();
    };
    EXPECT_EQ(text("drive.bin"), "earlier recording");
    EXPECT_EQ(text("truth.csv"), "earlier truth");
    std::filesystem::remove_all(dir);
}

// Given another run putting its pair in place (the lock on the folder of the recording, or of
// the truth file, held here), when drivegen is ready to put its own pair in place, then it says
// that it waits and leaves the earlier pair as it was until the other run is done, then puts
// both files in place: ten runs at once never leave one's recording beside another's truth.
TEST(DrivegenProgram, APairIsPutInPlaceOnlyUnderItsFoldersLock) {
    struct Case {
        const char* name;
        const char* truth;   // relative to the run's folder
        const char* locked;  // the folder held by the "other run"
    };
    const Case cases[] = {
        {"one_folder", "truth.csv", "."},
        {"truth_elsewhere", "elsewhere/truth.csv", "elsewhere"},
    };
    for (const Case& c : cases) {
        const std::string dir = testing::temp_path(std::string("drivegen_pair_lock_") + c.name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir + "/elsewhere");
        const std::string truth = dir + "/" + c.truth;
        std::ofstream(dir + "/drive.bin") << "earlier recording";
        std::ofstream(truth) << "earlier truth";
        auto text = [](const std::string& path) {
            std::stringstream t;
            t << std::ifstream(path).rdbuf();
            return t.str();
        };
        const int held = ::open((dir + "/" + c.locked).c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        int err_pipe[2];
        ASSERT_EQ(::pipe(err_pipe), 0);
        const std::string scenario = testing::example_scenario_path("drive_60s.json");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(held);
            ::dup2(err_pipe[1], 2);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            if (::chdir(dir.c_str()) != 0) ::_exit(127);
            ::execl(DRIVEGEN_PROGRAM, DRIVEGEN_PROGRAM, scenario.c_str(), "drive.bin", c.truth,
                    "--seed", "5", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(err_pipe[1]);
        // Read until the run says it waits, or ends (then the line is missing and it did not).
        std::string errors;
        char buffer[256];
        ssize_t n = 0;
        while (errors.find('\n') == std::string::npos &&
               (n = ::read(err_pipe[0], buffer, sizeof buffer)) > 0)
            errors.append(buffer, static_cast<std::size_t>(n));
        EXPECT_EQ(errors,
                  "drivegen: drive.bin: waiting for another run to put its recording and truth "
                  "file in place\n")
            << c.name;
        EXPECT_TRUE(text(dir + "/drive.bin") == "earlier recording") << c.name;
        EXPECT_TRUE(text(truth) == "earlier truth") << c.name;

        ::close(held);
        while ((n = ::read(err_pipe[0], buffer, sizeof buffer)) > 0) {
        }
        ::close(err_pipe[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
        const TruthLoad written = read_truth_file(truth);
        EXPECT_TRUE(written.ok) << c.name << ": " << written.error;
        EXPECT_EQ(text(dir + "/drive.bin").rfind("earlier", 0), std::string::npos) << c.name;
        EXPECT_TRUE(test_support::hidden_files(dir).empty()) << c.name;
        std::filesystem::remove_all(dir);
    }
}

}  // namespace
}  // namespace drivegen
