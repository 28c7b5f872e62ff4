#pragma once
// One drive of a campaign made and judged: drivegen turns its scenario into a recording and a
// truth, every campaign build replays it through simload, and each run is judged
// (run_judgement.h), and so is each validity rule by the outputs it withheld (rule_judgement.h).
// Writes in the drive's folder `figures.csv` (a row per build), `rules.csv` (a row per build and
// rule) and a CSV per run of its seconds (`<build>.csv`, for the plots); the recordings are
// removed afterwards.

#include <filesystem>
#include <string>
#include <vector>

#include "tools/drivecampaign/rule_judgement.h"
#include "tools/drivecampaign/run_judgement.h"

namespace drivecampaign {

struct Programs {
    std::string drivegen;
    std::string simload;
};

// The programs beside this one in the build tree it was built in.
Programs programs_beside(const std::filesystem::path& executable);

struct BuildRun {
    std::string build;    // CampaignBuild::key
    std::string problem;  // empty when the run ended well
    RunFigures figures;
    RuleTally rules;  // each validity rule's figures, where the run tells them
};

// Runs and judges the drive in `folder` (which holds its scenario.json); also on failure every
// build gets a row. `keep_recordings` leaves the recording, truth and outputs for a look;
// `only_build` (a CampaignBuild::key) replays that build alone, to judge a change to one build
// in a fraction of the time.
std::vector<BuildRun> run_drive(const Programs& programs, const std::filesystem::path& folder,
                                bool keep_recordings = false, const std::string& only_build = "");

// figures.csv: its header and the row of a run.
extern const char* const figures_header;
std::string figures_row(const std::string& drive, const BuildRun& run);

// rules.csv: its header and the rows of a run, one per rule it attributes outputs to.
extern const char* const rules_header;
std::string rules_rows(const std::string& drive, const BuildRun& run);

}  // namespace drivecampaign
