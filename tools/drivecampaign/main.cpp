// drivecampaign: draws a campaign of generated drives from a seed, runs every build on one of
// them, and adds up what the builds did (README.md beside this file).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "command_line/command_line.h"
#include "tools/drivecampaign/campaign_builds.h"
#include "tools/drivecampaign/campaign_manifest.h"
#include "tools/drivecampaign/campaign_report.h"
#include "tools/drivecampaign/drive_run.h"

namespace {

namespace fs = std::filesystem;
using namespace drivecampaign;

constexpr const char* kUsage =
    "usage: drivecampaign draw COUNT SEED FOLDER [--size ci|bench]\n"
    "       drivecampaign run FOLDER DRIVE [--build KEY]\n"
    "       drivecampaign report FOLDER [--markdown FILE] [--title TEXT] [--how TEXT]";

constexpr const char* kDescription =
    "draw: draws COUNT drives from SEED (short CI drives or the bench campaign's) and writes\n"
    "  FOLDER/manifest.csv and FOLDER/drives/NNNN/scenario.json.\n"
    "run: makes drive NNNN with drivegen, replays it through every build with simload (the\n"
    "  programs beside this one in its build tree) and writes its figures and a CSV per run;\n"
    "  --build replays only the build of that key (sarnex_1103, brantel_dev, ...).\n"
    "report: adds up the drives run so far per build and per condition class: prints the table,\n"
    "  writes FOLDER/classes.csv and, with --markdown, the report.";

// Requires strtoll to reach the end of the text, so "12x" is refused, as is empty text. A number
// too large for long long comes back as its largest value, which lies above both upper bounds used
// below and so is refused as well. `value` is written even when the result is false.
bool whole_number(const std::string& text, long long low, long long high, long long& value) {
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && value >= low && value <= high;
}

int draw(const runner::CommandLine& c) {
    long long count = 0, seed = 0;
    if (!whole_number(c.arguments[1], 1, 100000, count))
        return runner::refuse_command_line("drivecampaign", "COUNT must be 1 to 100000", kUsage);
    // The upper bound of 2^62 still fits a long long, and with no negative seed let through the
    // cast to unsigned below keeps the number as typed. COUNT's bound does the same for its cast
    // to int.
    if (!whole_number(c.arguments[2], 0, 1LL << 62, seed))
        return runner::refuse_command_line("drivecampaign", "SEED must be a whole number", kUsage);
    const std::string* size = c.option("--size");
    if (size && *size != "ci" && *size != "bench")
        return runner::refuse_command_line("drivecampaign", "--size must be ci or bench", kUsage);
    // Without --size the campaign gets the bench drives.
    const DriveSize drive_size = size && *size == "ci" ? DriveSize::ci : DriveSize::bench;
    const std::string problem = write_campaign(c.arguments[3], static_cast<std::uint64_t>(seed),
                                               static_cast<int>(count), drive_size);
    if (!problem.empty()) {
        std::cerr << "drivecampaign: " << problem << '\n';
        return 2;
    }
    return 0;
}

// Exit code 2 means the drive has no scenario and nothing was run; 3 means that at least one
// build's run ended with a problem, while the rows of the others still stand.
int run(const runner::CommandLine& c) {
    const fs::path folder = drive_folder(c.arguments[1], c.arguments[2]);
    if (!fs::is_regular_file(folder / "scenario.json")) {
        std::cerr << "drivecampaign: " << (folder / "scenario.json").string()
                  << ": no such drive in the campaign\n";
        return 2;
    }
    const std::string* only = c.option("--build");
    // An unknown key is refused before drivegen starts, so a typing error costs no simulation
    // time.
    if (only && campaign_build(*only) == nullptr)
        return runner::refuse_command_line("drivecampaign",
                                           "--build " + *only + ": no campaign build of that key",
                                           kUsage);
    // The link names the running executable itself, so drivegen and simload are found whatever the
    // working directory or the way the command was typed.
    const Programs programs = programs_beside(fs::read_symlink("/proc/self/exe"));
    const std::vector<BuildRun> runs = run_drive(programs, folder, false, only ? *only : "");
    // Goes through all the runs before returning, so one call names each build that failed, not
    // just the first.
    int failed = 0;
    for (const BuildRun& r : runs) {
        if (r.problem.empty()) continue;
        std::cerr << "drivecampaign: drive " << c.arguments[2] << ", " << r.build << ": "
                  << r.problem << '\n';
        ++failed;
    }
    return failed == 0 ? 0 : 3;
}

int report(const runner::CommandLine& c) {
    const fs::path folder = c.arguments[1];
    std::string problem;
    // `problem` is filled by add_up and has to be looked at before the totals are used; nothing is
    // printed or written when it is set.
    const CampaignTotals totals = add_up(folder, problem);
    if (!problem.empty()) {
        std::cerr << "drivecampaign: " << problem << '\n';
        return 2;
    }
    std::cout << terminal_table(totals);
    std::ofstream(folder / "classes.csv") << classes_csv(totals);
    if (const std::string* markdown = c.option("--markdown")) {
        const std::string* title = c.option("--title");
        const std::string* how = c.option("--how");
        std::ofstream out(*markdown);
        out << markdown_report(totals, title ? *title : "Campaign of generated drives",
                               how ? *how : "");
        // Tested after the writing: a file that could not be opened also ends up here, since the
        // stream stays failed.
        if (!out) {
            std::cerr << "drivecampaign: " << *markdown << ": cannot be written\n";
            return 2;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The limits of 2 and 4 span the three commands, counting the command word itself: report
    // takes 2, run 3 and draw 4. The exact number is checked per command below.
    const runner::CommandLine c = runner::read_command_line(
        argc, argv,
        {.options = {"--size", "--markdown", "--title", "--how", "--build"},
         .least = 2,
         .most = 4,
         .missing = "a command (draw, run or report) and its folder are missing"});
    if (c.help) return runner::print_help(kUsage, kDescription);
    if (!c.problem.empty()) return runner::refuse_command_line("drivecampaign", c.problem, kUsage);
    const std::string& command = c.arguments[0];
    const std::size_t n = c.arguments.size();
    // These counts are what lets draw, run and report index `arguments` without checks of their
    // own; a new positional argument needs its count changed here and perhaps `most` above.
    if (command == "draw" && n == 4) return draw(c);
    if (command == "run" && n == 3) return run(c);
    if (command == "report" && n == 2) return report(c);
    return runner::refuse_command_line(
        "drivecampaign", "unknown command or wrong number of arguments: " + command, kUsage);
}
