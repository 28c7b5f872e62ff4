#pragma once
// A recording made in memory-sized steps by the drive generator from a scenario's text and read
// back as a run reads it: the runner checks' tests judge it against the drive they asked for.

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/zeb_recording_writer.h"
#include "zebdata/zeb_data.h"

namespace generated_drive {

inline ZEB_Data recorded(const std::string& scenario_text, const std::string& name) {
    const drivegen::ScenarioLoad load = drivegen::parse_scenario_text(scenario_text);
    if (!load.ok) throw std::runtime_error(load.error);
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("generated_" + name + "_" + std::to_string(getpid()) + ".bin"))
                                 .string();
    {
        drivegen::ZebRecordingWriter writer(path);
        std::string error;
        if (!drivegen::generate_drive(load.scenario, {&writer}, &error) || !writer.close())
            throw std::runtime_error(error + writer.error());
    }
    ZEB_Data in;
    const bool loaded = in.load_binary_file(path, nullptr);
    std::filesystem::remove(path);
    if (!loaded) throw std::runtime_error("cannot read " + path);
    return in;
}

}  // namespace generated_drive
