#pragma once

// A drive replayed by one build as the campaign replays it (drivegen, then simload, judged by the
// campaign's judge), in a scratch folder of its own under TMPDIR that is gone again once the
// figures are read. For the drive tests' program, which is given DRIVEGEN_PROGRAM and
// SIMLOAD_PROGRAM.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/drivecampaign/drive_run.h"

namespace drivecampaign {

// The build's run of the drive; its `problem` says why where the run did not end well.
inline BuildRun replay_drive(const nlohmann::json& scenario, const std::string& build,
                             const std::string& name) {
    namespace fs = std::filesystem;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder =
        fs::path(tmp != nullptr ? tmp : "/tmp") / (name + "_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "scenario.json") << scenario.dump();
    std::vector<BuildRun> runs =
        run_drive({DRIVEGEN_PROGRAM, SIMLOAD_PROGRAM}, folder, false, build);
    fs::remove_all(folder);
    if (runs.size() != 1) {
        BuildRun none;
        none.build = build;
        none.problem = std::to_string(runs.size()) + " runs where one build was asked for";
        return none;
    }
    return runs.front();
}

// The drive tests' common verdict: nothing valid beyond three sigma and 3 m / 2 deg, and at
// least `least_valid` outputs valid, so that the first cannot hold by withholding everything.
inline void expect_no_gross_output_and_keeps_valid(const RunFigures& f, std::size_t least_valid,
                                                   const std::string& label = "") {
    std::cout << label << (label.empty() ? "" : ": ") << f.valid_outputs << " of " << f.outputs
              << " valid, " << f.gross << " beyond three sigma and 3 m / 2 deg\n";
    EXPECT_EQ(f.gross, 0u);
    EXPECT_GE(f.valid_outputs, least_valid);
}

}  // namespace drivecampaign
