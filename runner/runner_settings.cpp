/*
 * Turns a runner's JSON settings into one RunnerSettings value, or refuses them with a RunError.
 * read_runner_settings drives the work: it opens the file, has parse_settings turn the text into a
 * document, sets aside the top-level keys it does not know, takes the file names through
 * read_name, then reduces the simulation sections and picks the time span out of them. The helpers
 * share no changing state; those that refuse a value are handed the path so that the message names
 * the file.
 */
#include "runner/runner_settings.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "json_input/json_reader.h"
#include "runner/build_facts.h"
#include "runner/run_error.h"
#include "runner/time_span.h"

namespace runner {

namespace {

using json = nlohmann::json;

// A key that read_runner_settings reads has to stand here too, or it would be both used and
// reported in unknown_keys.
const char* const runner_keys[] = {"zeb_input_binary_filename", "simulation_settings",
                                   "zeb_output_binary_filename", "residual_output_json_filename",
                                   "debug_output_csv_filename"};

// Seconds that still fit in signed 64-bit nanoseconds.
constexpr double largest_settings_seconds = 9.2e9;

// Order matters: read_time_span_keys picks these by index for start, stop, duration and offset.
// read_simulation_settings also searches them to recognise a time key written one level too high.
const char* const time_keys[] = {"Start Time", "Stop Time", "Simulation Duration",
                                 "Start Time Offset"};

// Where a key stands in the file, for a message: "simulation_settings" > "Sensor Configuration",
// and an array element after its key: "IMU Accel Bias"[0].
std::string place_of(const std::vector<std::string>& names) {
    std::string place;
    for (const auto& name : names) {
        // An array element as it is written: "IMU Accel Bias"[0].
        if (name.rfind('[', 0) == 0) {
            place += name;
        } else {
            place += (place.empty() ? "\"" : " > \"") + name + "\"";
        }
    }
    return place;
}

json parse_settings(std::ifstream& file, const std::string& path) {
    std::string text;
    try {
        // The file buffer reports a read error by throwing, past the stream's own flags.
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::exception& e) {
        throw RunError(path, std::string("cannot be read: ") + e.what());
    }
    // The shared reader refuses a key given twice, as every program's reader does.
    json_input::JsonRead read = json_input::read_json(text);
    // A member of a local is not moved on return by itself; without std::move the whole document
    // would be copied.
    if (read.ok) return std::move(read.document);
    if (read.kind == json_input::JsonRead::Problem::syntax) {
        throw RunError(path, "is not valid JSON: " + read.problem +
                                 (read.place.empty() ? "" : " (in " + place_of(read.place) + ")"));
    }
    throw RunError(path, json_input::describe(read, [](const json_input::KeyPath& place) {
                       return place.empty() ? std::string("at the top level") : place_of(place);
                   }));
}

// Callers have no branch after this call: read_name and read_time_key go straight on to convert
// the value, so it has to throw. An empty place means a top-level key and gives no prefix.
[[noreturn]] void wrong_kind(const std::string& path, const std::vector<std::string>& place,
                             const std::string& key, const char* expected, const json& value) {
    std::vector<std::string> names = place;
    const std::string where = names.empty() ? "" : place_of(names) + ": ";
    throw RunError(path,
                   where + "\"" + key + "\" must be " + expected + ", found " + found_value(value));
}

// A file-name key: absent when not given; otherwise it must be a string.
bool read_name(const json& settings, const std::string& path, const char* key, std::string& name) {
    const auto found = settings.find(key);
    if (found == settings.end() || !key_present(*found)) return false;
    if (!found->is_string()) wrong_kind(path, {}, key, "a file name (a string)", *found);
    name = found->get<std::string>();
    return true;
}

std::optional<double> read_time_key(const json& section, const std::string& path, const char* key) {
    const auto found = section.find(key);
    if (found == section.end() || !key_present(*found)) return std::nullopt;
    if (!found->is_number()) {
        wrong_kind(path, {"simulation_settings", "Simulation Configuration"}, key,
                   "a number of seconds", *found);
    }
    // The span is settled in 64-bit nanoseconds.
    const double seconds = found->get<double>();
    // The negated less-than refuses a NaN as well. The bound itself is refused too: 9.2e9 s is
    // 9.2e18 ns, just under the signed 64-bit limit of about 9.223e18.
    if (!(std::fabs(seconds) < largest_settings_seconds)) {
        wrong_kind(path, {"simulation_settings", "Simulation Configuration"}, key,
                   "a number of seconds within ±9.2e9", *found);
    }
    return seconds;
}

// Sections not given are left out, so that every build sees an object or nothing; a section
// of another kind is refused here rather than by the build, after the recording is read.
json read_simulation_settings(const json& settings, const std::string& path) {
    const auto found = settings.find("simulation_settings");
    if (found == settings.end() || !key_present(*found)) return json::object();
    if (!found->is_object()) {
        wrong_kind(path, {}, "simulation_settings", "an object of sections", *found);
    }
    json sections = json::object();
    for (const auto& [name, section] : found->items()) {
        // Comes before the kind check, so a section given as null or as an empty array is dropped,
        // not refused.
        if (!key_present(section)) continue;
        if (!section.is_object()) {
            const bool time_key = std::any_of(std::begin(time_keys), std::end(time_keys),
                                              [&](const char* k) { return name == k; });
            // With "Start Time": 100 directly under "simulation_settings", time_key is true and
            // home is "Simulation Configuration", so the message says "found number 100" and names
            // that section. Other names are looked up with section_of_key; one without a home gets
            // the plain message.
            const std::optional<std::string> home =
                time_key ? std::optional<std::string>("Simulation Configuration")
                         : section_of_key(name);
            if (!home)
                wrong_kind(path, {"simulation_settings"}, name, "an object of keys", section);
            // A key one level too high: say where it goes.
            throw RunError(path, place_of({"simulation_settings"}) + ": \"" + name +
                                     "\" must be an object of keys, found " + found_value(section) +
                                     "; \"" + name + "\" is a key of the section \"" + *home +
                                     "\": put it inside \"" + *home + "\"");
        }
        sections[name] = section;
    }
    return sections;
}

// Expects the sections as read_simulation_settings returns them, each already known to be an
// object, so the kind is not checked again. Without the section all four times stay empty.
TimeSpanKeys read_time_span_keys(const json& simulation_settings, const std::string& path) {
    TimeSpanKeys span;
    const auto section = simulation_settings.find("Simulation Configuration");
    if (section == simulation_settings.end()) return span;
    span.start_s = read_time_key(*section, path, time_keys[0]);
    span.stop_s = read_time_key(*section, path, time_keys[1]);
    span.duration_s = read_time_key(*section, path, time_keys[2]);
    span.offset_s = read_time_key(*section, path, time_keys[3]);
    return span;
}

}  // namespace

std::string found_value(const json& value) {
    const std::string kind = value.type_name();
    if (value.is_array()) return "an array of " + std::to_string(value.size());
    if (value.is_object()) return "an object of " + std::to_string(value.size()) + " keys";
    std::string text = value.dump();
    // A text of 40 bytes is shown whole; one of 41 is cut to its first 37 and three dots, 40
    // again. The quotes of a string count, since dump writes them.
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    return kind + " " + text;
}

std::string without_json_tag(const std::string& text) {
    return json_input::without_library_tag(text);
}

std::optional<RunnerSettings> read_runner_settings(const std::string& path) {
    std::ifstream file(path);
    if (!file.is_open()) return std::nullopt;
    const json settings = parse_settings(file, path);
    if (!settings.is_object() && !settings.is_null()) {
        throw RunError(path, "the settings must be a JSON object, found " + found_value(settings));
    }
    RunnerSettings read;
    read.path = path;
    // A document that is just null counts as settings with nothing given: the path is set,
    // input_named stays false and the other defaults stand.
    if (settings.is_null()) return read;
    for (const auto& [key, value] : settings.items()) {
        const bool known = std::any_of(std::begin(runner_keys), std::end(runner_keys),
                                       [&](const char* k) { return key == k; });
        // Unknown keys are collected, not refused. The library keeps object keys sorted, so they
        // come out in that order.
        if (!known) read.unknown_keys.push_back(key);
    }
    read.input_named = read_name(settings, path, "zeb_input_binary_filename", read.keys.input);
    RunnerKeys& keys = read.keys;
    // The flag tells whether a name was given, not the string: read_name leaves the string
    // untouched when the key is absent.
    keys.output_wanted = read_name(settings, path, "zeb_output_binary_filename", keys.output);
    keys.residuals_wanted =
        read_name(settings, path, "residual_output_json_filename", keys.residuals);
    keys.debug_wanted = read_name(settings, path, "debug_output_csv_filename", keys.debug);
    read.simulation_settings = read_simulation_settings(settings, path);
    // Reads the reduced sections, not the raw document, so it has to follow the line above.
    read.span = read_time_span_keys(read.simulation_settings, path);
    return read;
}

}  // namespace runner
