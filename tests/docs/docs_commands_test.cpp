// Every command of docs/ as a user runs it. Each ```sh block of docs/*.md is run verbatim by
// bash (stopping at the first command that fails) from a scratch folder laid out like a checkout
// after scripts/demo: build-release/ is the build tree, examples/, scripts/ and docs/ are the
// source's, and demo-output/ holds the demo drive and its truth as scripts/demo generates them.
// Every block must end with exit code 0 and print the key lines its text promises (the table
// below: a program that ends with 0 but prints the wrong thing, or nothing, fails). Blocks
// fenced as ```text (usage lines, console output) and indented blocks are not run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "runner/process_runner.h"
#include "support/made_once.h"

namespace {

namespace fs = std::filesystem;
using runner_test::fresh_dir;
using runner_test::run_process;
using runner_test::write_text;

struct DocBlock {
    std::string file;  // the name within docs/, or the path from the source's root elsewhere
    int line = 0;      // of the opening fence
    std::string script;
};

void PrintTo(const DocBlock& b, std::ostream* os) { *os << b.file << ":" << b.line; }

std::vector<DocBlock> sh_blocks_of(const fs::path& markdown, const std::string& name) {
    std::vector<DocBlock> blocks;
    std::ifstream file(markdown);
    std::string text;
    bool in_sh = false;
    bool in_other = false;
    int number = 0;
    while (std::getline(file, text)) {
        ++number;
        if (text.rfind("```", 0) != 0) {
            if (in_sh) blocks.back().script += text + "\n";
            continue;
        }
        if (in_sh || in_other) {
            in_sh = in_other = false;
        } else if (text == "```sh") {
            in_sh = true;
            blocks.push_back({name, number, ""});
        } else {
            in_other = true;
        }
    }
    return blocks;
}

std::vector<DocBlock> doc_blocks() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(ZEB_SOURCE_DIR) / "docs")) {
        if (entry.path().extension() == ".md") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<DocBlock> blocks;
    for (const auto& file : files) {
        for (auto& block : sh_blocks_of(file, file.filename().string()))
            blocks.push_back(std::move(block));
    }
    // The pages beside the code whose commands a user copies too.
    for (const char* page : {"examples/scenarios/README.md"}) {
        for (auto& block : sh_blocks_of(fs::path(ZEB_SOURCE_DIR) / page, page))
            blocks.push_back(std::move(block));
    }
    return blocks;
}

// Writes the demo drive and its truth into `dir`.
void write_demo_drive(const fs::path& dir) {
    const auto result =
        run_process(DRIVEGEN_PROGRAM,
                    {std::string(ZEB_SOURCE_DIR) + "/examples/scenarios/demo_10min.json",
                     "demo_drive.bin", "demo_truth.csv"},
                    dir);
    if (result.exit_code != 0) throw std::runtime_error("drivegen failed: " + result.err);
}

// The demo drive and its truth, generated once per test program and removed at its end.
class DemoDrive {
  public:
    DemoDrive() : dir_(fresh_dir("docs_demo_drive")) { write_demo_drive(dir_); }
    ~DemoDrive() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    DemoDrive(const DemoDrive&) = delete;
    DemoDrive& operator=(const DemoDrive&) = delete;
    const fs::path& folder() const { return dir_; }

  private:
    fs::path dir_;
};

// Under ctest, generated once for every case of the run (made_once.h).
const fs::path& demo_drive_folder() {
    if (const auto shared = made_once::shared_folder("ZEB_DEMO_DRIVE_FOLDER")) {
        static const fs::path made = made_once::made_in(*shared, write_demo_drive);
        return made;
    }
    static const DemoDrive drive;
    return drive.folder();
}

// A checkout after scripts/demo, as far as the commands of docs/ can see it.
fs::path checkout_after_demo(const std::string& name) {
    const fs::path root = fresh_dir(name);
    fs::create_directory_symlink(ZEB_BUILD_DIR, root / "build-release");
    for (const char* folder : {"examples", "scripts", "docs"}) {
        fs::create_directory_symlink(fs::path(ZEB_SOURCE_DIR) / folder, root / folder);
    }
    fs::create_directory(root / "demo-output");
    for (const char* file : {"demo_drive.bin", "demo_truth.csv"}) {
        fs::copy_file(demo_drive_folder() / file, root / "demo-output" / file);
    }
    return root;
}

// The key lines of each block's standard output, the block named by its file and a command it
// runs. A new block needs its entry here.
struct KeyLines {
    const char* file;
    const char* command;
    std::vector<std::string> lines;  // each must appear in the output
};

const std::vector<KeyLines>& key_lines() {
    static const std::vector<KeyLines> table = {
        {"antcal_caller.md",
         "antcal_caller --options",
         {"true lever arm 1: 1.2000 -0.5000 -1.6000 m", "loading      [", "\ninitialising [",
          "\ncalibrating  [", "final state 0: CALIBRATION COMPLETE: Data stream ended.",
          // The example of the page, word for word.
          "\n  lever arm 1     1.2335    -0.4954    -1.5195 m     sigma   0.0065   0.0061   "
          "0.0273\n",
          "\n  lever arm 2    -0.8757     0.5993    -1.4402 m     sigma   0.0065   0.0061   "
          "0.0273\n"}},
        {"examples/scenarios/README.md",
         "drivegen examples/scenarios/drive_60s.json",
         {"drivegen: demo-output/drive_60s.bin: 6000 sensor packets"}},
        {"brantel_dev.md",
         "simload brantel_dev",
         {"Simulation: BRANTEL (brantel_dev)", "Final filter state: 4 (full navigation)",
          "Last position: latitude 52.54"}},
        {"results.md",
         "--csv demo-output/demo_simulated.csv",
         {"Final filter state: 4 (full navigation)", "Full navigation from GPS time",
          "Filter output as CSV: demo-output/demo_simulated.csv ("}},
        {"results.md",
         "scripts/plot-run demo-output/demo_simulated_errors.csv",
         {"Filter output as CSV, every value with its valid flags: "
          "demo-output/demo_simulated_all.csv (",
          "Errors of every output with their sigmas and valid flags as CSV: "
          "demo-output/demo_simulated_errors.csv (5901 rows)",
          "Plot: demo-output/demo_simulated_plot.png (5901 outputs, "}},
        {"results.md",
         "drivecompare demo-output/demo_sarnex_1103.bin",
         {"Simulation: BRANTEL (brantel_dev)", "Simulation: SARNEX (sarnex_1103)",
          "Errors against the truth, 5401 outputs from 60.0 s:",
          "Errors against the truth, 27000 outputs from 60.0 s:",
          "Errors against the truth, 27001 outputs from 60.0 s (0 with raw GNSS ranges):"}},
        {"sarnex.md",
         "simload sarnex_1103",
         {"drivegen: demo_drive.bin: 60000 sensor packets", "Simulation: SARNEX (sarnex_1103)",
          "Final filter state: 4 (full navigation)",
          "Errors against the truth, 27001 outputs from 60.0 s"}},
        {"validity.md",
         "scripts/clock-lag-spans 0.1",
         {"build,group,hold_s,judged,beyond,kept,kept_beyond,flagged_right,flagged_beyond,"
          "beyond_after_median_s,beyond_after_p90_s,beyond_after_p99_s\n",
          "\nbrantel_gnss_ins_dev,position,10.0,5101,", "\nbrantel_gnss_ins_dev,velocity,20.0,5101,",
          "\nbrantel_gnss_ins_dev,attitude,120.0,5101,"}},
        {"simload.md",
         "simload ../build-release/sim/brantel_gnss_ins",
         {"Simulation: BRANTEL (brantel_gnss_ins_dev)", "Final filter state: 4 (full navigation)"}},
        {"simrunner.md",
         "simrunner paused_60s_settings.json",
         {"Final filter state: 1 (initialising)",
          "Warning: paused_60s.bin: the filter reached full navigation at GPS 1391385635.2 s but "
          "left it at GPS 1391385635.8 s and did not come back (full navigation in 3 of 170 "
          "outputs, final state 1, initialising)"}},
        {"simrunner.md",
         "simrunner ../examples/simrunner_demo.json",
         {"Final filter state: 4 (full navigation)", "Full navigation from GPS time",
          "Errors against the truth, 5401 outputs from 60.0 s:"}},
    };
    return table;
}

const KeyLines* key_lines_of(const DocBlock& b) {
    for (const KeyLines& k : key_lines())
        if (b.file == k.file && b.script.find(k.command) != std::string::npos) return &k;
    return nullptr;
}

std::string case_name(const DocBlock& b) {
    std::string name =
        fs::path(b.file).replace_extension().string() + "_line_" + std::to_string(b.line);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

class DocCommands : public ::testing::TestWithParam<DocBlock> {};

TEST_P(DocCommands, RunVerbatimAfterTheDemo) {
    const DocBlock& block = GetParam();
    const KeyLines* key = key_lines_of(block);
    ASSERT_NE(key, nullptr) << block.file << ":" << block.line
                            << ": no key lines for this block in the table";
    // The plug-ins by build name come from the build tree, whatever the caller's environment.
    unsetenv("ZEB_PLUGIN_PATH");
    const fs::path root = checkout_after_demo("docs_" + case_name(block));
    write_text(root / "doc_block.sh", block.script);

    const auto result = run_process("bash", {"-e", "-o", "pipefail", "doc_block.sh"}, root);

    EXPECT_EQ(result.exit_code, 0) << block.file << ":" << block.line << "\n"
                                   << block.script << "--- standard output:\n"
                                   << result.out << "--- standard error:\n"
                                   << result.err;
    for (const std::string& line : key->lines) {
        EXPECT_NE(result.out.find(line), std::string::npos)
            << block.file << ":" << block.line << ": the output lacks \"" << line << "\"\n"
            << result.out;
    }
    fs::remove_all(root);
}

// A command line of a block as it runs, whichever folder the block starts from: without its
// comment, the `cd demo-output` it runs in and the folder parts that only say where it starts
// from, so that the same run spelt from the checkout and from demo-output/ reads the same.
std::string command_as_run(std::string line) {
    line = line.substr(0, line.find(" #"));
    if (line.rfind("(cd demo-output && ", 0) == 0 && line.back() == ')')
        line = line.substr(19, line.size() - 20);
    for (const std::string part : {"../", "demo-output/"}) {
        for (auto at = line.find(part); at != std::string::npos; at = line.find(part, at))
            line.erase(at, part.size());
    }
    const auto first = line.find_first_not_of(' ');
    const auto last = line.find_last_not_of(' ');
    return first == std::string::npos ? "" : line.substr(first, last - first + 1);
}

// The block's runs of this build's programs (the scripts are Python and bash, the same in
// every build).
std::vector<std::string> build_programs_run(const DocBlock& b) {
    std::vector<std::string> runs;
    std::istringstream script(b.script);
    for (std::string line; std::getline(script, line);) {
        const std::string run = command_as_run(line);
        if (run.rfind("build-release/", 0) == 0) runs.push_back(run);
    }
    return runs;
}

// The plain build runs every block. The sanitized one leaves out a block whose every run of a
// program of the build an earlier block, or the making of the demo drive, runs with the same
// arguments on the same files: the sanitizers would only see the same replay again, at some
// fifteen seconds each.
std::vector<DocBlock> blocks_to_run() {
#ifdef ZEB_DOCS_SANITIZER_CUT
    std::set<std::string> run = {command_as_run(
        "build-release/tools/drivegen/drivegen examples/scenarios/demo_10min.json demo_drive.bin "
        "demo_truth.csv")};
    std::vector<DocBlock> blocks;
    for (DocBlock& block : doc_blocks()) {
        const auto runs = build_programs_run(block);
        if (!runs.empty() &&
            std::all_of(runs.begin(), runs.end(), [&](const auto& r) { return run.count(r); }))
            continue;
        run.insert(runs.begin(), runs.end());
        blocks.push_back(std::move(block));
    }
    return blocks;
#else
    return doc_blocks();
#endif
}

INSTANTIATE_TEST_SUITE_P(Docs, DocCommands, ::testing::ValuesIn(blocks_to_run()),
                         [](const auto& info) { return case_name(info.param); });

// The parse above finds the blocks at all: the docs of simrunner and simload show runs, and the
// scenarios' page how to make a drive.
TEST(DocBlocks, TheRunnerDocsHoldCommands) {
    const auto blocks = doc_blocks();
    for (const char* file : {"simrunner.md", "simload.md", "examples/scenarios/README.md"}) {
        EXPECT_TRUE(std::any_of(blocks.begin(), blocks.end(), [&](const DocBlock& b) {
            return b.file == file;
        })) << file;
    }
}

// The same run spelt from the checkout and from demo-output/ is one, so that the sanitized build
// leaves out only a block it has seen run; another argument or another program is another run.
TEST(DocBlocks, ARunReadsTheSameFromEitherFolder) {
    const std::string simload_from_checkout =
        "(cd demo-output && ../build-release/runner/simload sarnex_1103 "
        "../examples/simload_sarnex_demo.json)";
    EXPECT_EQ(command_as_run(simload_from_checkout),
              command_as_run("../build-release/runner/simload sarnex_1103 "
                             "../examples/simload_sarnex_demo.json   # writes demo_sarnex_1103.bin"));
    EXPECT_EQ(command_as_run("build-release/tools/drivecompare/drivecompare "
                             "demo-output/demo_simulated.bin demo-output/demo_truth.csv 60"),
              command_as_run("../build-release/tools/drivecompare/drivecompare demo_simulated.bin "
                             "demo_truth.csv 60"));
    EXPECT_NE(command_as_run("build-release/runner/simrunner_summary demo-output/demo_simulated.bin"),
              command_as_run("build-release/runner/simrunner_summary demo-output/demo_simulated.bin "
                             "--csv demo-output/demo_simulated.csv"));
    EXPECT_NE(command_as_run(simload_from_checkout),
              command_as_run("(cd demo-output && ../build-release/runner/simload brantel_dev "
                             "../examples/simload_sarnex_demo.json)"));
    // The folder changes and the scripts are no runs of the build's programs.
    const DocBlock block{"validity.md", 1,
                         "cd demo-output\n" + simload_from_checkout +
                             "\nscripts/clock-lag-spans 0.1 demo_truth.csv errors.csv\n"};
    EXPECT_EQ(build_programs_run(block),
              std::vector<std::string>{command_as_run(simload_from_checkout)});
}

}  // namespace
