/*
 * Generates one drive, replays it through each chosen build and writes the judged figures as CSV.
 * run_drive has drivegen make the recording and its truth, then replay writes a build's settings,
 * runs simload on them and judges the output against the truth. The programs work in the drive's
 * folder and pass results through files there, so the settings must be written before simload
 * starts and the shared recording kept until the last replay. A failed program becomes the problem
 * text of a BuildRun, which still gets its row in figures.csv.
 */
#include "tools/drivecampaign/drive_run.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tools/drivecampaign/campaign_builds.h"
#include "tools/drivecampaign/child_process.h"
#include "tools/drivecampaign/held_navigation.h"
#include "tools/drivecompare/drive_comparison.h"
#include "tools/drivegen/truth_file.h"
#include "zeb/data_filter.h"
#include "zebdata/zeb_data.h"

namespace drivecampaign {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr unsigned kFullNavigation = static_cast<unsigned>(zeb::data_filter::FilterMode::FULL_NAV);

void write_seconds(const fs::path& file, const std::vector<SecondOfRun>& seconds) {
    std::ofstream out(file);
    out << "time_s,outputs,valid,worst_valid_sigmas\n";
    for (const SecondOfRun& s : seconds)
        out << s.t_s << ',' << s.outputs << ',' << s.valid << ',' << s.worst_valid_sigmas << '\n';
}

// The run's "Error:" line, cut short and without the commas of a CSV cell: a refused recording
// says why.
std::string first_error_line(const fs::path& log) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("Error:")) continue;
        line = line.substr(0, 160);
        for (char& c : line) c = c == ',' ? ';' : c;
        return line;
    }
    return "no error line";
}

// When simload fails or its output does not load, problem says so and the figures and rules stay
// as initialised.
BuildRun replay(const Programs& programs, const CampaignBuild& build, const json& scenario,
                const drivegen::TruthFile& truth, const fs::path& folder, bool keep) {
    BuildRun run{build.key, "", {}, {}};
    const std::string output = std::string("out_") + build.key + ".bin";
    // Bare names suffice, since simload runs with the drive's folder as its working directory.
    const json settings = {{"zeb_input_binary_filename", "drive.bin"},
                           {"zeb_output_binary_filename", output},
                           {"simulation_settings", campaign_settings(build, scenario)}};
    const std::string settings_file = std::string("settings_") + build.key + ".json";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // simload reads it.
    std::ofstream(folder / settings_file) << settings.dump(2) << '\n';
    const std::string attribution = std::string("flags_") + build.key + ".csv";
    const fs::path log = folder / (std::string(build.key) + ".log");
    const int exit_code = run_program(programs.simload, {build.plugin, settings_file}, folder, log,
                                      {"ZEB_FLAG_ATTRIBUTION=" + attribution});
    ZEB_Data out;
    if (exit_code != 0) {
        run.problem = "simload exit " + std::to_string(exit_code) + ": " + first_error_line(log);
    } else if (!out.load_binary_file((folder / output).string(), nullptr)) {
        run.problem = "the output recording does not load";
    } else {
        const std::vector<AttributedOutput> attributed =
            read_flag_attribution(folder / attribution);
        show_held_navigation(out, attributed);
        const double sensor_yaw =
            build.reports_imu_attitude ? imu_yaw_in_vehicle_deg(scenario) : 0.0;
        const auto readings =
            drivecompare::read_outputs(out, truth,
                                       {.position_sigma_multiple = build.position_sigma_multiple,
                                        .sensor_yaw_in_vehicle_deg = sensor_yaw});
        std::vector<SecondOfRun> seconds;
        // judge_run has to come first: judge_rules takes the end of the allowance from its
        // figures.
        run.figures = judge_run(readings, kFullNavigation, &seconds);
        run.rules = judge_rules(readings, drivecompare::drive_start_gps_s(truth),
                                run.figures.allowance_ends_s, attributed);
        write_seconds(folder / (std::string(build.key) + ".csv"), seconds);
        if (readings.empty()) run.problem = "no output with a truth row";
    }
    // The error_code overloads keep a file that was never written, as after a failed run, from
    // throwing.
    std::error_code ignored;
    if (!keep) fs::remove(folder / output, ignored);
    fs::remove(folder / attribution, ignored);
    return run;
}

// Keeps ten significant digits: 1234567.891 stays as it is, where a stream's default of six would
// give 1.23457e+06.
std::string number(double x) {
    std::ostringstream s;
    s.precision(10);
    s << x;
    return s.str();
}

}  // namespace

// figures_row must write its 27 cells in this order: five for the run, four for each group in the
// order of f.groups, then six more.
const char* const figures_header =
    "drive,build,problem,outputs,valid_outputs,"
    "position_valid,position_beyond,position_nees_sum,position_nees_count,"
    "velocity_valid,velocity_beyond,velocity_nees_sum,velocity_nees_count,"
    "roll_pitch_valid,roll_pitch_beyond,roll_pitch_nees_sum,roll_pitch_nees_count,"
    "yaw_valid,yaw_beyond,yaw_nees_sum,yaw_nees_count,"
    "gross,allowance_ends_s,judged_for_withholding,withheld,valid_beyond,no_navigation";

std::string figures_row(const std::string& drive, const BuildRun& run) {
    const RunFigures& f = run.figures;
    std::string row = drive + "," + run.build + "," + run.problem + "," +
                      std::to_string(f.outputs) + "," + std::to_string(f.valid_outputs);
    for (const GroupFigures& g : f.groups)
        row += "," + std::to_string(g.valid) + "," + std::to_string(g.beyond) + "," +
               number(g.nees_sum) + "," + std::to_string(g.nees_count);
    row += "," + std::to_string(f.gross) + "," + number(f.allowance_ends_s) + "," +
           std::to_string(f.judged_for_withholding) + "," + std::to_string(f.withheld) + "," +
           std::to_string(f.valid_beyond) + "," + std::to_string(f.no_navigation);
    return row;
}

const char* const rules_header = "drive,build,rule,withheld,false_alarms,catches,no_navigation";

// Each row brings its own line end, unlike that of figures_row, so a run without rules adds
// nothing, not even an empty line.
std::string rules_rows(const std::string& drive, const BuildRun& run) {
    std::string rows;
    for (const auto& [rule, f] : run.rules)
        rows += drive + "," + run.build + "," + rule + "," + std::to_string(f.withheld) + "," +
                std::to_string(f.false_alarms) + "," + std::to_string(f.catches) + "," +
                std::to_string(f.no_navigation) + "\n";
    return rows;
}

// Goes up two levels from the executable: build/tools/drivecampaign/drivecampaign gives
// build/tools/drivegen/drivegen and build/runner/simload.
Programs programs_beside(const fs::path& executable) {
    const fs::path tools = executable.parent_path().parent_path();
    return {(tools / "drivegen" / "drivegen").string(),
            (tools.parent_path() / "runner" / "simload").string()};
}

// The folder must already hold scenario.json, and its path must not end in a slash, since its last
// part names the drive in the rows.
std::vector<BuildRun> run_drive(const Programs& programs, const fs::path& folder,
                                bool keep_recordings, const std::string& only_build) {
    std::vector<BuildRun> runs;
    json scenario;
    // A missing or malformed file throws the JSON library's parse_error here, before any program
    // has run.
    std::ifstream(folder / "scenario.json") >> scenario;
    const int generated =
        run_program(programs.drivegen, {"scenario.json", "drive.bin", "truth.csv"}, folder,
                    folder / "drivegen.log");
    const drivegen::TruthLoad truth =
        generated == 0 ? drivegen::read_truth_file((folder / "truth.csv").string())
                       : drivegen::TruthLoad{};
    for (const CampaignBuild& build : campaign_builds()) {
        if (!only_build.empty() && only_build != build.key) continue;
        if (generated != 0 || !truth.ok) {
            // Each chosen build gets a row all the same; "drivegen exit 0" means that the truth
            // file could not be read.
            runs.push_back({build.key, "drivegen exit " + std::to_string(generated), {}, {}});
            continue;
        }
        runs.push_back(replay(programs, build, scenario, truth.truth, folder, keep_recordings));
    }
    // Both CSV files are written anew, so with only_build set they hold that build alone.
    std::ofstream figures(folder / "figures.csv");
    figures << figures_header << '\n';
    for (const BuildRun& run : runs)
        figures << figures_row(folder.filename().string(), run) << '\n';
    std::ofstream rules(folder / "rules.csv");
    rules << rules_header << '\n';
    for (const BuildRun& run : runs) rules << rules_rows(folder.filename().string(), run);
    std::error_code ignored;
    // Removed only now, since each replay runs on the same drive.bin.
    if (!keep_recordings) {
        fs::remove(folder / "drive.bin", ignored);
        fs::remove(folder / "truth.csv", ignored);
    }
    return runs;
}

}  // namespace drivecampaign
