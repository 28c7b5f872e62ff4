#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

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

// The keys of "Simulation Configuration" that the runner settles the time span from, in
// seconds; each empty when not given.
struct TimeSpanKeys {
    std::optional<double> start_s;
    std::optional<double> stop_s;
    std::optional<double> duration_s;
    std::optional<double> offset_s;
};

// A runner settings file, read and checked once, before any recording is read: the road and
// every check before the run take what they need from here, never from the file again.
struct RunnerSettings {
    std::string path;
    // False when the settings name no input recording, and then there is nothing to run.
    bool input_named = false;
    RunnerKeys keys;
    // An object: sections that are not given (missing, null, an empty array or object) are
    // left out, and so is the whole value when it is not given.
    nlohmann::json simulation_settings = nlohmann::json::object();
    TimeSpanKeys span;
    // Top-level keys that no program reads, as they stand in the file.
    std::vector<std::string> unknown_keys;
};

// Reads the settings file at `path` into one checked value. Throws RunError naming the file
// for text that is not JSON, for a key given twice in one object (the JSON reader would keep
// the last without a word), and for any value of the wrong kind, naming the section and key,
// what was expected and what was found. A file that cannot be opened gives nothing.
std::optional<RunnerSettings> read_runner_settings(const std::string& path);

// The JSON kind of a value and, for a short value, the value itself, for an error message:
// `string "fast"`, `number 400`, `array of 2`.
std::string found_value(const nlohmann::json& value);

// The text of a JSON library error without the library's tag ("[json.exception.type_error.302]
// "), which tells a user nothing.
std::string without_json_tag(const std::string& text);

}  // namespace runner
