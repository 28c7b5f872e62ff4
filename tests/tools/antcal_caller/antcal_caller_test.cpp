// The calibration caller as a user runs it: on a generated figure-8 drive, with options, and with
// the errors it must name.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Outcome {
    int exit_code = -1;
    std::string output;
};

Outcome run(const std::string& arguments) {
    const std::string log = "caller_output.txt";
    const std::string command = std::string(ANTCAL_CALLER_PROGRAM) + " --library " +
                                VANTREL_LIBRARY + " " + arguments + " > " + log + " 2>&1";
    const int status = std::system(command.c_str());
    Outcome o;
    o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    o.output = text.str();
    return o;
}

class CallerTest : public ::testing::Test {
  protected:
    CallerTest() : previous_(std::filesystem::current_path()) {
        folder_ = std::filesystem::temp_directory_path() /
                  ("antcal_caller_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        std::filesystem::current_path(folder_);
    }
    ~CallerTest() override {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path previous_, folder_;
};

TEST_F(CallerTest, CalibratesAGeneratedFigureEightDrive) {
    const std::string make =
        std::string(ANTCAL_DEMO_DRIVE_PROGRAM) + " " + ANTCAL_SCENARIO + " drive.bin > truth.txt";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const Outcome o = run("--options " + std::string(ANTCAL_OPTIONS) + " drive.bin");
    EXPECT_EQ(o.exit_code, 0) << o.output;
    EXPECT_NE(o.output.find("final state 0: CALIBRATION COMPLETE: Data stream ended."),
              std::string::npos)
        << o.output;
    // Both arms estimated: the first near (1.2, -0.5, -1.6).
    const size_t at = o.output.find("lever arm 1 ");
    ASSERT_NE(at, std::string::npos) << o.output;
    double x = 0.0, y = 0.0;
    ASSERT_EQ(std::sscanf(o.output.c_str() + at, "lever arm 1 %lf %lf", &x, &y), 2);
    EXPECT_NEAR(x, 1.2, 0.05);
    EXPECT_NEAR(y, -0.5, 0.05);
    EXPECT_NE(o.output.find("lever arm 2 "), std::string::npos);
    // Which phases the progress lines show depends on when the caller polls a run this short,
    // so only the final lines are checked here.
}

TEST_F(CallerTest, ExitCodesNameTheProblem) {
    // An unloadable recording: the stream cannot be started (state -2).
    Outcome o = run("missing.bin");
    EXPECT_EQ(o.exit_code, 3) << o.output;
    EXPECT_NE(o.output.find("STREAM ERROR"), std::string::npos);
    // A failed run has no result: no estimate or sigma is printed as one.
    EXPECT_NE(o.output.find("no estimates: the run did not complete"), std::string::npos);
    EXPECT_EQ(o.output.find("sigma"), std::string::npos) << o.output;
    // An unknown option: one line naming the file and the key.
    { std::ofstream("options.json") << R"({"init_mode": "automatic", "arm3_prior_m": [0, 0, 0]})"; }
    o = run("--options options.json missing.bin");
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_NE(o.output.find("options.json: unknown option \"arm3_prior_m\""), std::string::npos)
        << o.output;
    // A library that cannot be loaded.
    const std::string command =
        std::string(ANTCAL_CALLER_PROGRAM) + " --library ./nothing.so missing.bin > out.txt 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
