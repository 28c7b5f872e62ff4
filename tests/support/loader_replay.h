#pragma once
// Test support: a scenario file made into a drive by the drivegen program and replayed by a
// simulation program (simrunner, or simload with a plug-in), with the output recording and the
// drive's truth to judge it by.

#include <filesystem>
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
    std::string error;     // what failed, with the program's own message
    std::string warnings;  // what the program wrote to its error stream on a run that ended well
};

// Runs `drivegen` on the scenario in a fresh folder named `folder`, then `command` (the
// program, and for simload the plug-in) with a settings file that reads that drive and holds
// `simulation_settings`.
Replay replay(const std::string& drivegen, const std::vector<std::string>& command,
              const std::string& scenario_path, const nlohmann::json& simulation_settings,
              const std::string& folder);

// A drive made once and replayed by several builds: its folder (removed with it) and truth.
class GeneratedDrive {
  public:
    GeneratedDrive(const std::string& drivegen, const nlohmann::json& scenario,
                   const std::string& folder);
    ~GeneratedDrive();
    GeneratedDrive(const GeneratedDrive&) = delete;
    GeneratedDrive& operator=(const GeneratedDrive&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const drivegen::TruthFile& truth() const { return truth_; }
    // The recording every replay reads; a test may write it over (e.g. loaded and saved again).
    std::filesystem::path recording() const { return dir_ / "drive.bin"; }

    // `command` on the drive with a settings file holding `simulation_settings`; `name` tells
    // apart the settings and output files of the replays of one drive.
    Replay replay(const std::vector<std::string>& command,
                  const nlohmann::json& simulation_settings, const std::string& name) const;

  private:
    std::filesystem::path dir_;
    drivegen::TruthFile truth_;
    std::string error_;
};

// The scenario's two antenna lever arms as "Sensor Configuration" takes them.
nlohmann::json antenna_lever_arms(const nlohmann::json& scenario);

}  // namespace loader_replay
