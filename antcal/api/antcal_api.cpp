// The calibration API and its worker.

#include "antcal/api/antcal_api.h"

#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <system_error>

#include "antcal/calibration/calibration_run.h"
#include "antcal/engine/engine.h"
#include "antcal/engine/record_access.h"
#include "platform/debug_output.h"

namespace AntCal {

namespace {

bool busy(const AntLeverCalSettings& s) {
    return record::load(s.state) > 0 ||
           (record::load(s.started) != 0 && record::load(s.finished) == 0);
}

// Writes the run's files (the solution, then the engine's own as it is destroyed) and frees the
// EKF and the engine, whatever fails on the way. Returns the first file that could not be
// written, empty when all were.
// `device_note` receives what the user must do about a device that could not be given back as
// it was found.
std::string close_run(AntLeverCal_Internal* engine, AntCalRun* run, std::string& run_path,
                      std::string& device_note) {
    run_path = engine->run_path;
    std::string error;
    const auto note = [&error](const std::string& e) {
        if (error.empty()) error = e;
    };
    if (run != nullptr) {
        try {
            std::string solution_error;
            if (!run->write_solution_file(solution_error)) note(solution_error);
        } catch (const std::exception& e) {
            note(e.what());
        }
        run->cleanup();
    }
    try {
        device_note = engine->release_source();
    } catch (const std::exception& e) {
        device_note = e.what();
    }
    try {
        std::string files_error;
        if (!AntLeverCal_Internal::dtor(engine, &files_error)) note(files_error);
    } catch (const std::exception& e) {
        note(e.what());
    }
    return error;
}

// Where a device that was not restored is named: in place of the disconnect ending's "try
// again", which needs the device back as it was first.
std::string with_device_note(std::string message, const std::string& note) {
    if (note.empty()) return message;
    const std::size_t again = message.rfind("; try again.");
    if (again != std::string::npos && again + 12 == message.size()) message.resize(again);
    return message + (message.ends_with(".") ? " " : ". ") + note;
}

// Ends a run: frees the engine (which writes its run files), then stores the final state and
// text, and last `finished`, so that a caller that sees `finished` finds every file closed. A
// run file that could not be written changes nothing of the calibration's outcome (a complete
// run's results stand): it is named after the status text and on the debug channel.
int AntCalFinish(AntLeverCal_Internal_Settings* s, AntLeverCal_Internal* engine, AntCalRun* run,
                 int code, std::string message) {
    std::string run_path, device_note;
    const std::string files_error =
        engine != nullptr ? close_run(engine, run, run_path, device_note) : std::string();
    if (s->init_mode == AntLeverCalSettings::InitMode::RecordOnly) message = kTextRecordOnly;
    message = with_device_note(std::move(message), device_note);
    if (!files_error.empty()) {
        platform::debug_output("\nAntLeverCal run file not written: " + files_error + "\n");
        // The status line has room for the file's name, not its folder.
        const bool in_run_folder =
            !run_path.empty() && files_error.compare(0, run_path.size(), run_path) == 0;
        message += " Not written: " + files_error.substr(in_run_folder ? run_path.size() : 0);
    }
    // A failure gives no result, whatever the phases left in the record.
    if (code != 0) {
        record::store(s->arm1_valid, uint8_t{0});
        record::store(s->arm2_valid, uint8_t{0});
    }
    record::store(s->state, static_cast<int32_t>(code));
    {
        record::Publication pub(*s);
        pub.text(s->status_text, message);
        pub.text(s->guidance_text, "");
    }
    record::store(s->finished, uint8_t{1});
    return code;
}

// A device that dropped off the link: the text says how much of the drive the arms would have
// rested on.
std::string disconnected_text(const AntLeverCal_Internal_Settings& s) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "CALIBRATION ERROR: Device disconnected after %.0f s of driving, no valid "
                  "result; try again.",
                  record::load(s.elapsed_time));
    return text;
}

std::string calibration_failure_text(const AntLeverCal_Internal_Settings& s, bool stopped,
                                     CalibrationFault fault, const AntCalRun& run) {
    if (!run.failure_text.empty()) return run.failure_text;
    switch (fault) {
        case CalibrationFault::disconnected:
            return disconnected_text(s);
        case CalibrationFault::diverged:
            return kTextDiverged;
        case CalibrationFault::stalled:
            return stopped ? kTextUnexpected : kTextStalled;
        case CalibrationFault::gnss_lost:
            return kTextGnssLost;
        case CalibrationFault::time_reversed:
            return kTextTimeReversed;
        case CalibrationFault::few_updates:
            return kTextFewUpdates;
        default:
            return kTextUnexpected;
    }
}

// Nothing of the previous run may be read as this run's while it starts: neither its ending nor
// its figures (drive time, intervals, epochs, a hole in the IMU data) nor its results.
void forget_previous_run(AntLeverCalSettings& s) {
    record::store(s.arm1_valid, uint8_t{0});
    record::store(s.arm2_valid, uint8_t{0});
    record::store(s.progress, 0.0f);
    for (double* figure :
         {&s.elapsed_time, &s.imu_interval_mean, &s.imu_interval_std, &s.gnss1_interval_mean,
          &s.gnss1_interval_std, &s.gnss2_interval_mean, &s.gnss2_interval_std, &s.last_update_time,
          &s.imu_gap_at, &s.imu_gap_length})
        record::store(*figure, 0.0);
    for (uint32_t* count : {&s.epochs_due, &s.epoch_updates, &s.failed_updates, &s.refused_updates})
        record::store(*count, uint32_t{0});
    record::store(s.arm_limits, uint8_t{0});
    record::store(s.imu_turn, std::numeric_limits<double>::quiet_NaN());
    // No fix yet: 0 would read as a 3D fix.
    constexpr uint8_t kNoFix = 3;
    record::store(s.gnss1_fix_type, kNoFix);
    record::store(s.gnss2_fix_type, kNoFix);
    const double zero[3] = {0.0, 0.0, 0.0};
    record::Publication pub(s);
    for (double(*result)[3] : {&s.arm1, &s.arm2, &s.arm1_sigma, &s.arm2_sigma, &s.accel_bias,
                               &s.gyro_bias, &s.accel_bias_sigma, &s.gyro_bias_sigma})
        pub.vec(*result, zero);
    pub.text(s.status_text, "");
    pub.text(s.guidance_text, "");
}

// Why an initialisation failed that was not stopped and found its receivers: its own text, or
// the insufficient-data text with what cut the data short or what it lacked.
std::string init_failure_text(AntLeverCal_Internal& engine, const AntCalRun& run) {
    if (!run.failure_text.empty()) return run.failure_text;
    switch (engine.stream_break()) {
        case StreamBreak::disconnected:
            return kTextInitDisconnected;
        case StreamBreak::silent:
            return kTextInitStalled;
        case StreamBreak::none:
            break;
    }
    if (!run.no_rest_to_level) return kTextInitInsufficient;
    // A rest at the start that ended before the levelling could run is a rest too short, not
    // none: the user needs to know how long to stand.
    if (run.rest_at_start_s < kShortestRestNamed_s) return kTextInitNoRest;
    char text[128];
    std::snprintf(text, sizeof text, kTextInitRestTooShort, run.rest_at_start_s,
                  run.levelling_from_s);
    return text;
}

}  // namespace

int AntCalWorker(AntLeverCal_Internal_Settings* s) {
    record::store(s->started, uint8_t{1});
    record::store(s->state, int32_t{1});
    {
        record::Publication pub(*s);
        pub.text(s->status_text, "");
        pub.text(s->guidance_text, "");
    }
    AntLeverCal_Internal* engine = nullptr;
    std::unique_ptr<AntCalRun> run;
    // Nothing may leave the worker: an exception would end the caller's process and keep the one
    // engine slot taken. Whatever is raised ends the run with a failure that names it.
    int failure_code = -1;
    try {
        engine = AntLeverCal_Internal::ctor(s);
        if (engine == nullptr) return AntCalFinish(s, nullptr, nullptr, -1, kTextNoEngine);
        failure_code = -2;
        // A stop that came before the device was configured cancels the initialisation.
        if (!engine->ready()) {
            if (record::load(s->stop) != 0)
                return AntCalFinish(s, engine, nullptr, -3, kTextInitCancelled);
            return AntCalFinish(s, engine, nullptr, -2, kTextNotReady);
        }

        failure_code = -3;
        record::store(s->state, int32_t{2});
        run = std::make_unique<AntCalRun>(*engine);
        bool stopped = false, no_gnss = false;
        CalibrationFault fault = CalibrationFault::none;
        const bool initialised = run->init_devices(stopped, no_gnss) && run->filter_init();
        if (!initialised) {
            engine->stopped_on_request = stopped;
            const std::string text = stopped   ? kTextInitCancelled
                                     : no_gnss ? kTextNoReceivers
                                               : init_failure_text(*engine, *run);
            return AntCalFinish(s, engine, run.get(), -3, text);
        }
        failure_code = -4;
        record::store(s->state, int32_t{3});
        stopped = false;
        const bool calibrated = run->calibrate(stopped, fault);
        engine->stopped_on_request = stopped;
        if (calibrated)
            return AntCalFinish(s, engine, run.get(), 0, stopped ? kTextStopped : kTextStreamEnded);
        return AntCalFinish(s, engine, run.get(), -4,
                            calibration_failure_text(*s, stopped, fault, *run));
    } catch (const std::exception& e) {
        const char* prefix = failure_code == -1   ? "STREAM ERROR: "
                             : failure_code == -2 ? "STREAM ERROR: "
                             : failure_code == -3 ? "INITIALIZATION ERROR: "
                                                  : "CALIBRATION ERROR: ";
        return AntCalFinish(s, engine, run.get(), failure_code, prefix + std::string(e.what()));
    } catch (...) {
        return AntCalFinish(s, engine, run.get(), failure_code < 0 ? failure_code : -4,
                            "CALIBRATION ERROR: Unexpected failure, try again.");
    }
}

bool AntLeverCal::AntCalBegin(Settings& s) {
    if (busy(s)) return false;
    // Busy from here on: a second AntCalBegin or an AntCalEnd right after this returns must see
    // the run, although the worker may not have started yet.
    record::store(s.finished, uint8_t{0});
    record::store(s.started, uint8_t{1});
    const int32_t previous_state = record::load(s.state);
    record::store(s.state, int32_t{1});
    forget_previous_run(s);
    try {
        thread = std::thread(AntCalWorker, &s);
    } catch (...) {
        record::store(s.state, previous_state);
        record::store(s.started, uint8_t{0});
        throw;
    }
    thread.detach();
    return true;
}

bool AntLeverCal::AntCalEnd(Settings& s) { return busy(s); }

}  // namespace AntCal
