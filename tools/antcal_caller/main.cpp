// antcal_caller: runs one recorded antenna lever-arm calibration through the `vantrel` plug-in,
// the way an outside program would. It loads the library at run time, fills the settings record
// from a recording path and a JSON options file, starts the run, shows its phase, progress,
// status and guidance while it runs, stops it cleanly on Ctrl-C and prints the results.
//
//   antcal_caller [--library PATH] [--options FILE] RECORDING
//
// Exit codes (run_outcome.h): 0 the run completed; 1 usage, options or library error; 2 no
// engine (its run folder could not be made); 3 the recording or a file beside it cannot be used;
// 4 the initialisation failed; 5 the calibration failed; 6 stopped on request (Ctrl-C).

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "antcal/api/antcal_api.h"
#include "antcal/engine/record_access.h"
#include "command_line/command_line.h"
#include "safe_files/input_file.h"
#include "tools/antcal_caller/command_line.h"
#include "tools/antcal_caller/options.h"
#include "tools/antcal_caller/progress_line.h"
#include "tools/antcal_caller/result_lines.h"
#include "tools/antcal_caller/run_folder.h"
#include "tools/antcal_caller/run_outcome.h"

namespace {

using AntCal::AntLeverCal;
using Settings = AntLeverCal::Settings;

volatile std::sig_atomic_t interrupted = 0;
void on_interrupt(int) { interrupted = 1; }

// Ctrl-C and a polite kill both ask the run to stop, so that its run files are written whole;
// so does a reader of its output that has gone (`| head -1`), which would otherwise end the
// program at its next line and cut its run files off.
void catch_stop_requests() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : {SIGINT, SIGTERM, SIGPIPE}) {
        sigaction(signal_number, &action, nullptr);
    }
}

std::string working_folder() {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    return error ? std::string(".") : here.string();
}

// The plug-in exports the API as members of AntLeverCal. On this ABI a non-virtual member is a
// function taking the object first, so the symbols are called through such pointers.
using BeginFn = bool (*)(AntLeverCal*, Settings&);
using EndFn = bool (*)(AntLeverCal*, Settings&);
constexpr const char* kBeginSymbol =
    "_ZN6AntCal11AntLeverCal11AntCalBeginERNS_19AntLeverCalSettingsE";
constexpr const char* kEndSymbol = "_ZN6AntCal11AntLeverCal9AntCalEndERNS_19AntLeverCalSettingsE";

// Where the plug-in is looked for when no --library is given: beside the program in an install,
// or in the build tree's plug-in folder; failing both, the loader's own search by name.
std::vector<std::string> default_library_places() {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
    dir = dir.substr(0, dir.find_last_of('/') + 1);
    return {dir + "libvantrel.so",
            std::filesystem::path(dir + "../../antcal/libvantrel.so").lexically_normal().string()};
}

std::string default_library() {
    for (const std::string& candidate : default_library_places())
        if (access(candidate.c_str(), R_OK) == 0) return candidate;
    return "libvantrel.so";
}

// What a plug-in that was not found by default was looked for as: a copy of the program outside
// the build tree finds none of the places, and the loader's message names only the bare name.
std::string default_library_search() {
    std::string places;
    for (const std::string& candidate : default_library_places()) places += candidate + ", ";
    return "looked for at " + places +
           "then by name on the loader's search path (LD_LIBRARY_PATH); give the plug-in with "
           "--library PATH";
}

struct CalibrationApi {
    BeginFn begin = nullptr;
    EndFn end = nullptr;
};

bool load_api(const std::string& library, CalibrationApi& api, std::string& error) {
    // A bare name is searched for by the loader; a path must be a file, not a pipe it would
    // wait on.
    if (library.find('/') != std::string::npos) {
        error = safe_files::input_file_problem(library);
        if (!error.empty()) return false;
    }
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = std::string("cannot load: ") + dlerror();
        return false;
    }
    api.begin = reinterpret_cast<BeginFn>(dlsym(handle, kBeginSymbol));
    api.end = reinterpret_cast<EndFn>(dlsym(handle, kEndSymbol));
    if (api.begin == nullptr || api.end == nullptr) {
        error = "the calibration API is missing";
        return false;
    }
    // The library stays loaded: the worker ends before the program does, and unloading buys
    // nothing at exit.
    return true;
}

// Polls the record until the run has finished, showing its progress line (on a terminal in
// place, otherwise one line per change, flushed so that a pipe sees it while the run goes, with
// a line for each phase the run went through between two looks), and
// passes a stop request on once. Returns the record as it finished.
AntCal::record::Snapshot watch_run(const CalibrationApi& api, AntLeverCal& calibration,
                                   Settings& settings, bool tty, bool& stop_sent) {
    std::string last_line;
    int last_phase = 0;
    AntCal::record::Snapshot snap;
    for (;;) {
        if (interrupted != 0 && !stop_sent) {
            AntCal::record::store(settings.stop, uint8_t{1});
            stop_sent = true;
        }
        snap = AntCal::record::read_snapshot(settings);
        if (!tty) {
            for (const std::string& passed : antcal_caller::passed_phase_lines(last_phase, snap))
                std::printf("%s\n", passed.c_str());
            std::fflush(stdout);
        }
        last_phase = std::max(last_phase, antcal_caller::phase_reached(snap));
        if (snap.finished != 0 && !api.end(&calibration, settings)) return snap;
        const std::string line = antcal_caller::progress_line(snap);
        if (tty) {
            std::printf("\r%-150.150s", line.c_str());
            std::fflush(stdout);
        } else if (line != last_line) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
            last_line = line;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace

static_assert(runner::usage_exit_code == antcal_caller::exit_usage_or_input);

int main(int argc, char** argv) {
    antcal_caller::CommandLine command;
    std::string error;
    if (!antcal_caller::parse_command_line(argc, argv, command, error)) {
        return runner::refuse_command_line("antcal_caller", error, antcal_caller::kUsage);
    }
    if (command.help) return runner::print_help(antcal_caller::kUsage, "");
    Settings settings;
    antcal_caller::default_settings(settings);
    const std::string& options_path = command.options_path;
    if (!options_path.empty() && !antcal_caller::load_options(options_path, settings, error)) {
        std::fprintf(stderr, "antcal_caller: %s: %s\n", options_path.c_str(), error.c_str());
        return antcal_caller::exit_usage_or_input;
    }
    // The recording and the files beside it are the engine's to judge: it names what is wrong
    // with them on standard error and ends the run as a stream that cannot be started.
    settings.source = command.recording.c_str();

    const std::string library = command.library.empty() ? default_library() : command.library;
    CalibrationApi api;
    if (!load_api(library, api, error)) {
        if (command.library.empty() && library.find('/') == std::string::npos)
            error += "; " + default_library_search();
        std::fprintf(stderr, "antcal_caller: %s: %s\n", library.c_str(), error.c_str());
        return antcal_caller::exit_usage_or_input;
    }
    catch_stop_requests();
    const std::string here = working_folder();
    const std::set<std::string> runs_before = antcal_caller::list_run_folders(here);
    AntLeverCal calibration;
    if (!api.begin(&calibration, settings)) {
        std::fprintf(stderr, "antcal_caller: the settings record is busy\n");
        return antcal_caller::exit_usage_or_input;
    }
    const bool tty = isatty(STDOUT_FILENO) != 0;
    bool stop_sent = false;
    const AntCal::record::Snapshot snap = watch_run(api, calibration, settings, tty, stop_sent);
    if (tty) std::printf("\n");

    const std::string run_folder =
        settings.record_run_files != 0
            ? antcal_caller::new_run_folder(runs_before, antcal_caller::list_run_folders(here))
            : std::string();
    for (const std::string& line : antcal_caller::quality_lines(snap))
        std::printf("%s\n", line.c_str());
    const std::string updates = antcal_caller::update_summary(snap);
    if (!updates.empty()) std::printf("%s\n", updates.c_str());
    for (const std::string& line : antcal_caller::estimate_lines(snap, run_folder))
        std::printf("%s\n", line.c_str());
    antcal_caller::RunEnd run_end;
    run_end.snapshot = snap;
    run_end.stop_sent = stop_sent;
    run_end.record_run_files = settings.record_run_files != 0;
    run_end.working_folder = here;
    std::fflush(stdout);
    for (const std::string& line : antcal_caller::explanation(run_end))
        std::fprintf(stderr, "antcal_caller: %s\n", line.c_str());
    return antcal_caller::exit_code(run_end);
}
