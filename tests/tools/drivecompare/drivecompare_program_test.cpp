// drivecompare as a user meets it: its command line and the inputs it refuses, each with the
// exit code and the start of what it prints.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct ProgramRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

std::string text_of(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

ProgramRun run_drivecompare(const std::string& arguments) {
    const std::string out = testing::TempDir() + "drivecompare_out.txt";
    const std::string err = testing::TempDir() + "drivecompare_err.txt";
    const int status = std::system((std::string(DRIVECOMPARE_PROGRAM) + " " + arguments + " >" +
                                    out + " 2>" + err + " </dev/null")
                                       .c_str());
    ProgramRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, text_of(out), text_of(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

TEST(DrivecompareProgram, RefusesWhatItCannotReadAndWrongCommandLines) {
    const std::string pipe = testing::TempDir() + "drivecompare_truth.pipe";
    std::remove(pipe.c_str());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string csv = testing::TempDir() + "drivecompare_truth.csv";
    std::ofstream(csv) << "not a truth file\n";
    struct Case {
        std::string arguments;
        int exit_code;
        std::string out_start;
        std::string err_start;
    };
    const Case cases[] = {
        {"--help", 0, "Usage: drivecompare SIMULATED.bin TRUTH.csv [FROM_S [TO_S]]\n", ""},
        {"a.bin b.csv 1 2 extra", 1, "", "Usage: drivecompare"},
        {"a.bin", 1, "", "Usage: drivecompare"},
        // A device or a pipe would be read for ever.
        {"/dev/zero " + csv, 1, "", "Error: /dev/zero: is not a regular file"},
        {csv + " " + pipe, 1, "", "Error: " + pipe + ": is not a regular file"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = run_drivecompare(c.arguments);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.arguments;
        EXPECT_EQ(r.out.rfind(c.out_start, 0), 0U) << c.arguments << ": " << r.out;
        EXPECT_EQ(r.err.rfind(c.err_start, 0), 0U) << c.arguments << ": " << r.err;
    }
    std::remove(pipe.c_str());
    std::remove(csv.c_str());
}

}  // namespace
