#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace runner {

// The file keys of a runner settings file. A key is wanted when it is present (see
// key_present); any string, the empty one included, is taken as a file name.
struct RunnerKeys {
    std::string input;
    bool output_wanted = false;
    std::string output;
    bool residuals_wanted = false;
    std::string residuals;
    bool debug_wanted = false;
    std::string debug;
};

// The parsed settings file, or a discarded value when the file cannot be opened. Throws
// RunError naming the file when its text is not JSON or not a JSON object.
nlohmann::json read_settings_file(const std::string& path);

// Fills `keys`; false when the settings name no input recording, and then there is nothing
// to run. Throws RunError naming the settings file for a key that is not a string.
bool read_runner_keys(nlohmann::json& settings, const std::string& settings_path, RunnerKeys& keys);

}  // namespace runner
