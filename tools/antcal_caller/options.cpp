/*
 * Fills the settings record of a run from defaults and then from a JSON options file.
 * default_settings has to run first, because a key missing from the file leaves the record as it
 * is. load_options checks and parses the file, refuses unknown keys, reads the known ones in a
 * fixed order and finally judges how they combine. The first failure ends the chain with one
 * message; values read before it are already in the record, so the record is meant for use only
 * after true.
 */
#include "tools/antcal_caller/options.h"

#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "antcal/engine/prior_limits.h"
#include "json_input/json_reader.h"
#include "safe_files/input_file.h"

namespace antcal_caller {
namespace {

using json = nlohmann::json;
using AntCal::PriorLimit;

// Roll, pitch and heading: a heading may be given from -180 or from 0 up, one turn either way.
constexpr PriorLimit kRollLimit{180.0, 0.0, "deg"};
constexpr PriorLimit kPitchLimit{90.0, 0.0, "deg"};
constexpr PriorLimit kHeadingLimit{360.0, 0.0, "deg"};
constexpr PriorLimit kAttitudeSigmaLimit{180.0, AntCal::kSmallestSigma, "deg"};

using AxisLimits = const PriorLimit* [3];

// Each key that read_keys asks for must stand here as well, or load_options refuses it as unknown
// before it is read.
const char* const kKnownKeys[] = {"init_mode",
                                  "user_attitude_deg",
                                  "user_attitude_sigma_deg",
                                  "user_roll_pitch",
                                  "arm1_prior_m",
                                  "arm2_prior_m",
                                  "arm1_prior_sigma_m",
                                  "arm2_prior_sigma_m",
                                  "accel_bias_prior_m_s2",
                                  "gyro_bias_prior_rad_s",
                                  "accel_bias_prior_sigma_m_s2",
                                  "gyro_bias_prior_sigma_rad_s",
                                  "gnss1",
                                  "gnss2",
                                  "record_run_files",
                                  "save_priors",
                                  "load_priors",
                                  "ordered_replay",
                                  "arrival_order"};

// A missing key counts as success and leaves out untouched. Elements are stored as they pass, so
// with [1, 2, "x"] the first two are already in out when the third is refused.
bool read_vec3(const json& options, const char* key, const AxisLimits& limits, double (&out)[3],
               std::string& error) {
    if (!options.contains(key)) return true;
    const json& v = options.at(key);
    if (!v.is_array() || v.size() != 3) {
        error = std::string(key) + ": must be an array of three numbers";
        return false;
    }
    static const char* const axes[] = {"x", "y", "z"};
    // An attitude is recognised by the address of its first limit, not by the limit's value, so
    // that messages say roll, pitch or heading instead of x, y or z. Callers must therefore pass
    // these very constants; a copy would get the axis names.
    const bool attitude = limits[0] == &kRollLimit || limits[0] == &kAttitudeSigmaLimit;
    static const char* const angles[] = {"roll", "pitch", "heading"};
    for (int i = 0; i < 3; ++i) {
        if (!v[i].is_number()) {
            error = std::string(key) + ": must be an array of three numbers";
            return false;
        }
        const double value = v[i].get<double>();
        const std::string problem = AntCal::prior_value_problem(*limits[i], value);
        if (!problem.empty()) {
            error = std::string(key) + ": " + (attitude ? angles[i] : axes[i]) + " " + problem;
            return false;
        }
        out[i] = value;
    }
    return true;
}

bool read_vec3(const json& options, const char* key, const PriorLimit& limit, double (&out)[3],
               std::string& error) {
    // The limit came in by reference, so these pointers still hold the caller's address and
    // kAttitudeSigmaLimit is recognised in the other overload.
    const AxisLimits limits = {&limit, &limit, &limit};
    return read_vec3(options, key, limits, out, error);
}

// Only JSON true and false pass; a 1 or a quoted "true" is refused. A missing key keeps the flag
// that the record holds.
bool read_flag(const json& options, const char* key, uint8_t& out, std::string& error) {
    if (!options.contains(key)) return true;
    if (!options.at(key).is_boolean()) {
        error = std::string(key) + ": must be true or false";
        return false;
    }
    out = options.at(key).get<bool>() ? 1 : 0;
    return true;
}

// Names are compared exactly, so "Automatic" with a capital is refused. Without the key the mode
// already in the record stays.
bool read_init_mode(const json& options, Settings& s, std::string& error) {
    if (!options.contains("init_mode")) return true;
    const json& m = options.at("init_mode");
    const std::string name = m.is_string() ? m.get<std::string>() : "";
    if (name == "automatic")
        s.init_mode = Settings::InitMode::Automatic;
    else if (name == "device_attitude")
        s.init_mode = Settings::InitMode::DeviceAttitude;
    else if (name == "user_attitude")
        s.init_mode = Settings::InitMode::UserAttitude;
    else if (name == "record_only")
        s.init_mode = Settings::InitMode::RecordOnly;
    else {
        error = "init_mode: one of automatic, device_attitude, user_attitude, record_only";
        return false;
    }
    return true;
}

bool read_keys(const json& options, Settings& s, std::string& error) {
    // The order must be roll, pitch, heading, since read_vec3 pairs limit i with element i and
    // with the i-th name in its message.
    const AxisLimits attitude = {&kRollLimit, &kPitchLimit, &kHeadingLimit};
    // Each && stops the chain at the first failure, so error holds a single message. Faults are
    // met in this order and not in the file's: if both gnss1 and arm1_prior_m are wrong, the arm
    // is reported.
    return read_init_mode(options, s, error) &&
           read_vec3(options, "user_attitude_deg", attitude, s.user_attitude, error) &&
           read_vec3(options, "user_attitude_sigma_deg", kAttitudeSigmaLimit, s.user_attitude_sigma,
                     error) &&
           read_flag(options, "user_roll_pitch", s.user_roll_pitch, error) &&
           read_vec3(options, "arm1_prior_m", AntCal::kLeverArmLimit, s.arm1_prior, error) &&
           read_vec3(options, "arm2_prior_m", AntCal::kLeverArmLimit, s.arm2_prior, error) &&
           read_vec3(options, "arm1_prior_sigma_m", AntCal::kLeverArmSigmaLimit, s.arm1_prior_sigma,
                     error) &&
           read_vec3(options, "arm2_prior_sigma_m", AntCal::kLeverArmSigmaLimit, s.arm2_prior_sigma,
                     error) &&
           read_vec3(options, "accel_bias_prior_m_s2", AntCal::kAccelBiasLimit, s.accel_bias_prior,
                     error) &&
           read_vec3(options, "gyro_bias_prior_rad_s", AntCal::kGyroBiasLimit, s.gyro_bias_prior,
                     error) &&
           read_vec3(options, "accel_bias_prior_sigma_m_s2", AntCal::kAccelBiasSigmaLimit,
                     s.accel_bias_prior_sigma, error) &&
           read_vec3(options, "gyro_bias_prior_sigma_rad_s", AntCal::kGyroBiasSigmaLimit,
                     s.gyro_bias_prior_sigma, error) &&
           read_flag(options, "gnss1", s.gnss1_enabled, error) &&
           read_flag(options, "gnss2", s.gnss2_enabled, error) &&
           read_flag(options, "record_run_files", s.record_run_files, error) &&
           read_flag(options, "save_priors", s.save_priors, error) &&
           read_flag(options, "load_priors", s.load_priors, error) &&
           read_flag(options, "ordered_replay", s.ordered_replay, error) &&
           read_flag(options, "arrival_order", s.arrival_order, error);
}

// Keys that do nothing without another: the calibration would run and silently skip them.
bool check_combinations(const Settings& s, std::string& error) {
    // The record is judged, not the file, so defaults count too: after default_settings
    // record_run_files is 0, and a file with save_priors alone set to true is refused.
    if (s.save_priors != 0 && s.record_run_files == 0) {
        error =
            "save_priors: needs record_run_files: the tuning block is written into the run's "
            "folder with the other run files";
        return false;
    }
    if (s.arrival_order != 0 && s.record_run_files == 0) {
        error =
            "arrival_order: needs record_run_files: the arrival order is kept in the run's "
            "order log";
        return false;
    }
    if (s.init_mode == Settings::InitMode::RecordOnly && s.record_run_files == 0) {
        error =
            "init_mode: record_only needs record_run_files: a run that only records and keeps "
            "no run files writes nothing";
        return false;
    }
    // default_settings turns both receivers on, so from there a file gets here only by turning
    // both off.
    if (s.gnss1_enabled == 0 && s.gnss2_enabled == 0) {
        error = "gnss1, gnss2: at least one receiver must be used";
        return false;
    }
    // The calibration holds its arms within these limits at every update: from such priors its
    // estimate could only rest on the limit.
    const std::string arms = AntCal::arm_priors_problem(s.arm1_prior, s.arm2_prior,
                                                        s.gnss1_enabled != 0, s.gnss2_enabled != 0);
    if (!arms.empty()) {
        error = "arm1_prior_m, arm2_prior_m: " + arms;
        return false;
    }
    return true;
}

}  // namespace

void default_settings(Settings& s) {
    // Clears the whole record, source included, so the recording's path must be set after this
    // call. Prior values and the remaining flags start at zero this way.
    std::memset(&s, 0, sizeof s);
    s.gnss1_enabled = s.gnss2_enabled = 1;
    for (int i = 0; i < 3; ++i) {
        // Units are those in the option keys: 5 degrees, 0.5 m, 0.05 m/s2 and 0.0005 rad/s. A file
        // that gives a prior without its sigma keeps these.
        s.user_attitude_sigma[i] = 5.0;
        s.arm1_prior_sigma[i] = s.arm2_prior_sigma[i] = 0.5;
        s.accel_bias_prior_sigma[i] = 0.05;
        s.gyro_bias_prior_sigma[i] = 0.0005;
    }
}

bool load_options(const std::string& path, Settings& s, std::string& error) {
    // A folder or a pipe given as the options file would throw or block in the reader.
    error = safe_files::input_file_problem(path);
    if (!error.empty()) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        error = "cannot be opened";
        return false;
    }
    std::string text;
    try {
        // The file buffer reports a read error by throwing, past the stream's own flags.
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception& e) {
        error = std::string("cannot be read: ") + e.what();
        return false;
    }
    json_input::JsonRead read = json_input::read_json(text);
    if (!read.ok) {
        error = json_input::describe(read, [](const json_input::KeyPath& place) {
            return json_input::dotted_path(place, "the options");
        });
        return false;
    }
    // The document is moved out, so read must not be used for it below.
    const json options = std::move(read.document);
    // Valid JSON may also be an array or a bare number, and key() on an iterator throws for
    // anything but an object, so those are turned away before the loop.
    if (!options.is_object()) {
        error = "must hold a JSON object";
        return false;
    }
    // A misspelt key would otherwise pass for a missing one and quietly leave the default in
    // force. "arm1_prior" instead of "arm1_prior_m" ends here, before any setting has been
    // changed.
    for (auto it = options.begin(); it != options.end(); ++it) {
        bool known = false;
        for (const char* k : kKnownKeys) known = known || it.key() == k;
        if (!known) {
            error = "unknown option \"" + it.key() + "\"";
            return false;
        }
    }
    // Combinations are checked only once all keys have been read, so two keys that depend on each
    // other may stand in either order in the file.
    return read_keys(options, s, error) && check_combinations(s, error);
}

}  // namespace antcal_caller
