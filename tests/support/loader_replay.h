#pragma once
// Test support: a scenario file made into a drive by the drivegen program and replayed by a
// simulation program (simrunner, or simload with a plug-in), with the output recording and the
// drive's truth to judge it by.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/drivegen/truth_file.h"
#include "zebdata/zeb_data.h"

namespace loader_replay {

struct Replay {
    drivegen::TruthFile truth;
    ZEB_Data out;
    bool ok = false;
    std::string error;  // what failed, with the program's own message
};

// Runs `drivegen` on the scenario in a fresh folder named `folder`, then `command` (the
// program, and for simload the plug-in) with a settings file that reads that drive and holds
// `simulation_settings`.
Replay replay(const std::string& drivegen, const std::vector<std::string>& command,
              const std::string& scenario_path, const nlohmann::json& simulation_settings,
              const std::string& folder);

// The scenario's two antenna lever arms as "Sensor Configuration" takes them.
nlohmann::json antenna_lever_arms(const nlohmann::json& scenario);

}  // namespace loader_replay
