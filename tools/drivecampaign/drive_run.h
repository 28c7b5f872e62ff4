#pragma once
// One drive of a campaign made and judged: drivegen turns its scenario into a recording and a
// truth, every campaign build replays it through simload, and each run is judged
// (run_judgement.h). Writes in the drive's folder `figures.csv` (a row per build) and a CSV per
// run of its seconds (`<build>.csv`, for the plots); the recordings are removed afterwards.

#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace drivecampaign
