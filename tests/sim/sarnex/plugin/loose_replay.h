#pragma once

// sarnex_1103 replaying a generated drive loosely coupled: on its receivers' solutions alone,
// as the drives without raw observations that a user brings are run.
#include <nlohmann/json.hpp>

#include <string>

#include "support/loader_replay.h"

namespace sarnex_loose {

// The drive drawn from `scenario` under the name `name`, replayed; a drive that could not be
// made comes back as a failed replay with drivegen's error.
inline loader_replay::Replay replay_loosely_coupled(const nlohmann::json& scenario,
                                                    const std::string& name) {
    const loader_replay::GeneratedDrive drive(DRIVEGEN_PROGRAM, scenario, name);
    if (!drive.ok()) {
        loader_replay::Replay failed;
        failed.error = drive.error();
        return failed;
    }
    const nlohmann::json settings = {
        {"Sensor Configuration", loader_replay::antenna_lever_arms(scenario)},
        {"Quenby Filter Configuration",
         {{"GNSS Coupling Tight", 0}, {"Dual Antenna Measurements Enabled", 0}}}};
    return drive.replay({SIMLOAD_PROGRAM, "sarnex_1103"}, settings, "sarnex_1103");
}

}  // namespace sarnex_loose
