#include "runner/runner_settings.h"

#include <fstream>

#include "runner/run_error.h"
#include "runner/time_span.h"

namespace runner {

namespace {

using json = nlohmann::json;

// A file-name key: absent when missing, null or empty; otherwise it must be a string.
bool read_name(json& settings, const char* key, std::string& name) {
    json& value = settings[key];
    if (!key_present(value)) return false;
    if (!value.is_string()) {
        throw json::type_error::create(
            302, std::string("\"") + key + "\": type must be string, but is " + value.type_name(),
            &value);
    }
    name = value.get<std::string>();
    return true;
}

}  // namespace

json read_settings_file(const std::string& path) {
    std::ifstream file(path);
    if (!file.is_open()) return json::value_t::discarded;
    json settings;
    try {
        settings = json::parse(file);
    } catch (const json::exception& e) {
        throw RunError(path, e.what());
    }
    if (!settings.is_object() && !settings.is_null()) {
        throw RunError(
            path, std::string("the settings must be a JSON object, not ") + settings.type_name());
    }
    return settings;
}

bool read_runner_keys(json& settings, const std::string& settings_path, RunnerKeys& keys) {
    try {
        if (!read_name(settings, "zeb_input_binary_filename", keys.input)) return false;
        keys.output_wanted = read_name(settings, "zeb_output_binary_filename", keys.output);
        keys.residuals_wanted =
            read_name(settings, "residual_output_json_filename", keys.residuals);
        keys.debug_wanted = read_name(settings, "debug_output_csv_filename", keys.debug);
    } catch (const json::exception& e) {
        throw RunError(settings_path, e.what());
    }
    return true;
}

}  // namespace runner
