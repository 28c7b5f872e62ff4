// antcal_caller: runs one recorded antenna lever-arm calibration through the `vantrel` plug-in,
// the way an outside program would. It loads the library at run time, fills the settings record
// from a recording path and a JSON options file, starts the run, shows its phase, progress,
// status and guidance while it runs, stops it cleanly on Ctrl-C and prints the results.
//
//   antcal_caller [--library PATH] [--options FILE] RECORDING
//
// Exit codes: 0 the run completed; 1 usage, options or library error; otherwise 1 - state for the
// run's final state (-1 no engine: 2, -2 stream not ready: 3, -3 initialisation failed: 4,
// -4 calibration failed: 5).

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "antcal/api/antcal_api.h"
#include "antcal/engine/record_access.h"

namespace {

using AntCal::AntLeverCal;
using Settings = AntLeverCal::Settings;
using json = nlohmann::json;

volatile std::sig_atomic_t interrupted = 0;
void on_interrupt(int) { interrupted = 1; }

// The plug-in exports the API as members of AntLeverCal. On this ABI a non-virtual member is a
// function taking the object first, so the symbols are called through such pointers.
using BeginFn = bool (*)(AntLeverCal*, Settings&);
using EndFn = bool (*)(AntLeverCal*, Settings&);
constexpr const char* kBeginSymbol =
    "_ZN6AntCal11AntLeverCal11AntCalBeginERNS_19AntLeverCalSettingsE";
constexpr const char* kEndSymbol = "_ZN6AntCal11AntLeverCal9AntCalEndERNS_19AntLeverCalSettingsE";

bool read_vec3(const json& options, const char* key, double (&out)[3], std::string& error) {
    if (!options.contains(key)) return true;
    const json& v = options.at(key);
    if (!v.is_array() || v.size() != 3) {
        error = std::string(key) + ": must be an array of three numbers";
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (!v[i].is_number()) {
            error = std::string(key) + ": must be an array of three numbers";
            return false;
        }
        out[i] = v[i].get<double>();
    }
    return true;
}

bool read_flag(const json& options, const char* key, uint8_t& out, std::string& error) {
    if (!options.contains(key)) return true;
    if (!options.at(key).is_boolean()) {
        error = std::string(key) + ": must be true or false";
        return false;
    }
    out = options.at(key).get<bool>() ? 1 : 0;
    return true;
}

// Defaults: automatic initialisation, both receivers, zero priors with loose sigmas, no run files.
void default_settings(Settings& s) {
    std::memset(&s, 0, sizeof s);
    s.gnss1_enabled = s.gnss2_enabled = 1;
    for (int i = 0; i < 3; ++i) {
        s.user_attitude_sigma[i] = 5.0;
        s.arm1_prior_sigma[i] = s.arm2_prior_sigma[i] = 0.5;
        s.accel_bias_prior_sigma[i] = 0.05;
        s.gyro_bias_prior_sigma[i] = 0.0005;
    }
}

bool load_options(const std::string& path, Settings& s, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open";
        return false;
    }
    json options;
    try {
        options = json::parse(in);
    } catch (const json::exception& e) {
        error = std::string("not valid JSON: ") + e.what();
        return false;
    }
    if (!options.is_object()) {
        error = "must hold a JSON object";
        return false;
    }
    static const char* const known[] = {"init_mode",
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
    for (auto it = options.begin(); it != options.end(); ++it) {
        bool ok = false;
        for (const char* k : known) ok = ok || it.key() == k;
        if (!ok) {
            error = "unknown option \"" + it.key() + "\"";
            return false;
        }
    }
    if (options.contains("init_mode")) {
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
    }
    return read_vec3(options, "user_attitude_deg", s.user_attitude, error) &&
           read_vec3(options, "user_attitude_sigma_deg", s.user_attitude_sigma, error) &&
           read_flag(options, "user_roll_pitch", s.user_roll_pitch, error) &&
           read_vec3(options, "arm1_prior_m", s.arm1_prior, error) &&
           read_vec3(options, "arm2_prior_m", s.arm2_prior, error) &&
           read_vec3(options, "arm1_prior_sigma_m", s.arm1_prior_sigma, error) &&
           read_vec3(options, "arm2_prior_sigma_m", s.arm2_prior_sigma, error) &&
           read_vec3(options, "accel_bias_prior_m_s2", s.accel_bias_prior, error) &&
           read_vec3(options, "gyro_bias_prior_rad_s", s.gyro_bias_prior, error) &&
           read_vec3(options, "accel_bias_prior_sigma_m_s2", s.accel_bias_prior_sigma, error) &&
           read_vec3(options, "gyro_bias_prior_sigma_rad_s", s.gyro_bias_prior_sigma, error) &&
           read_flag(options, "gnss1", s.gnss1_enabled, error) &&
           read_flag(options, "gnss2", s.gnss2_enabled, error) &&
           read_flag(options, "record_run_files", s.record_run_files, error) &&
           read_flag(options, "save_priors", s.save_priors, error) &&
           read_flag(options, "load_priors", s.load_priors, error) &&
           read_flag(options, "ordered_replay", s.ordered_replay, error) &&
           read_flag(options, "arrival_order", s.arrival_order, error);
}

const char* phase_name(int state) {
    switch (state) {
        case 1:
            return "loading";
        case 2:
            return "initialising";
        case 3:
            return "calibrating";
        default:
            return "ending";
    }
}

std::string default_library() {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
    dir = dir.substr(0, dir.find_last_of('/') + 1);
    // Beside the program in an install, or in the build tree's plug-in folder.
    for (const std::string& candidate :
         {dir + "libvantrel.so", dir + "../../antcal/libvantrel.so"}) {
        if (access(candidate.c_str(), R_OK) == 0) return candidate;
    }
    return "libvantrel.so";
}

void print_vec(const char* name, const double (&v)[3], const double (&sigma)[3], double scale,
               const char* unit) {
    std::printf("  %-11s %10.4f %10.4f %10.4f %s   sigma %8.4f %8.4f %8.4f\n", name, v[0] * scale,
                v[1] * scale, v[2] * scale, unit, sigma[0] * scale, sigma[1] * scale,
                sigma[2] * scale);
}

}  // namespace

int main(int argc, char** argv) {
    std::string library, options_path, recording;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--library" && i + 1 < argc)
            library = argv[++i];
        else if (a == "--options" && i + 1 < argc)
            options_path = argv[++i];
        else if (!a.empty() && a[0] != '-' && recording.empty())
            recording = a;
        else {
            std::fprintf(stderr,
                         "usage: antcal_caller [--library PATH] [--options FILE] RECORDING\n");
            return 1;
        }
    }
    if (recording.empty()) {
        std::fprintf(stderr, "usage: antcal_caller [--library PATH] [--options FILE] RECORDING\n");
        return 1;
    }
    Settings settings;
    default_settings(settings);
    std::string error;
    if (!options_path.empty() && !load_options(options_path, settings, error)) {
        std::fprintf(stderr, "antcal_caller: %s: %s\n", options_path.c_str(), error.c_str());
        return 1;
    }
    settings.source = recording.c_str();

    if (library.empty()) library = default_library();
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "antcal_caller: %s: cannot load: %s\n", library.c_str(), dlerror());
        return 1;
    }
    const auto begin = reinterpret_cast<BeginFn>(dlsym(handle, kBeginSymbol));
    const auto end = reinterpret_cast<EndFn>(dlsym(handle, kEndSymbol));
    if (begin == nullptr || end == nullptr) {
        std::fprintf(stderr, "antcal_caller: %s: the calibration API is missing\n",
                     library.c_str());
        return 1;
    }

    std::signal(SIGINT, on_interrupt);
    AntLeverCal api;
    if (!begin(&api, settings)) {
        std::fprintf(stderr, "antcal_caller: the settings record is busy\n");
        return 1;
    }
    const bool tty = isatty(STDOUT_FILENO) != 0;
    bool stop_sent = false;
    std::string last_line;
    AntCal::record::Snapshot snap;
    for (;;) {
        if (interrupted != 0 && !stop_sent) {
            AntCal::record::store(settings.stop, uint8_t{1});
            stop_sent = true;
        }
        snap = AntCal::record::read_snapshot(settings);
        if (snap.finished != 0 && !end(&api, settings)) break;
        constexpr int width = 30;
        const float p = snap.progress < 0.0f ? 0.0f : (snap.progress > 1.0f ? 1.0f : snap.progress);
        const int filled = static_cast<int>(p * width + 0.5f);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(width - filled), '.');
        char line[512];
        std::snprintf(line, sizeof line, "%-12s [%s] %3d%%  %s%s%s",
                      snap.finished != 0 ? "ending" : phase_name(snap.state), bar.c_str(),
                      static_cast<int>(p * 100.0f + 0.5f), snap.status_text,
                      snap.guidance_text[0] != '\0' ? "  | " : "", snap.guidance_text);
        if (tty) {
            std::printf("\r%-150.150s", line);
            std::fflush(stdout);
        } else if (line != last_line) {
            std::printf("%s\n", line);
            last_line = line;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (tty) std::printf("\n");

    std::printf("final state %d: %s\n", snap.state, snap.status_text);
    std::printf("elapsed %.2f s; IMU interval %.5f s (std %.5f)\n", snap.elapsed_time,
                snap.imu_interval_mean, snap.imu_interval_std);
    for (int k = 0; k < 2; ++k)
        std::printf("GNSS %d: fix type %d, interval %.3f s (std %.4f)\n", k + 1,
                    snap.gnss_fix_type[k], snap.gnss_interval_mean[k], snap.gnss_interval_std[k]);
    // A failed run's record holds no result (a diverged filter's numbers may not even be
    // finite): nothing is printed as if it were one.
    if (snap.state != 0) {
        std::printf("no estimates: the run did not complete\n");
        return 1 - snap.state;
    }
    std::printf("estimates (vehicle frame):\n");
    for (int k = 0; k < 2; ++k) {
        const char* name = k == 0 ? "lever arm 1" : "lever arm 2";
        if (snap.arm_valid[k] != 0)
            print_vec(name, snap.arm[k], snap.arm_sigma[k], 1.0, "m");
        else
            std::printf("  %-11s not estimated\n", name);
    }
    print_vec("accel bias", snap.accel_bias, snap.accel_bias_sigma, 1.0, "m/s2");
    print_vec("gyro bias", snap.gyro_bias, snap.gyro_bias_sigma, 1.0, "rad/s");
    // The library stays loaded: the worker has ended, but unloading buys nothing at exit.
    return 0;
}
