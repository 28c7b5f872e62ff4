// antcal_demo_drive: writes a scenario's drive as a recording that the calibration can run on,
// and prints the true lever arms of both antennas.
//
//   antcal_demo_drive SCENARIO.json RECORDING.bin
//
// The recording holds what a device records for a calibration: the 100-Hz sensor set, both
// receivers' solutions and the device filter's own output at 10 Hz. The calibration's
// initialisation never passes receivers faster than 4 Hz, so solutions that come more often are
// thinned to the fewest epochs that keep them 250 ms apart (the generator's 5 Hz becomes
// 2.5 Hz); slower receivers keep every solution.
//
// Errors go to standard error as one line naming the file and the problem, exit code 1. The
// recording is written beside its target and put in place only when complete, so a failed or
// interrupted run leaves the earlier file (and the scenario) as it was.

#include <cstdint>
#include <cstdio>
#include <string>

#include "command_line/command_line.h"
#include "safe_files/input_file.h"
#include "safe_files/interrupt_cleanup.h"
#include "safe_files/output_target.h"
#include "tools/antcal_caller/init_receiver_window.h"
#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/zeb_recording_writer.h"

namespace {

// The device filter's output beside the sensor data, as a recorded calibration needs it.
constexpr double kDeviceFilterRate_hz = 10.0;

class ThinnedSolutions : public drivegen::DriveSink {
  public:
    ThinnedSolutions(drivegen::ZebRecordingWriter& w, std::int64_t period_ms)
        : w_(w),
          period_ms_(period_ms),
          every_(antcal_caller::epochs_per_kept_solution(period_ms)) {}
    bool on_truth(const drivegen::TruthRecord& r) override { return w_.on_truth(r); }
    bool on_sensor(const drivegen::SensorRecord& r) override { return w_.on_sensor(r); }
    bool on_gnss(const drivegen::GnssSolution& g) override {
        // Epochs fall on whole periods of the second, so their number on that grid picks the
        // same epochs of both receivers.
        if ((g.time_of_week_ms / period_ms_) % every_ != 0) return true;
        return w_.on_gnss(g);
    }

  private:
    drivegen::ZebRecordingWriter& w_;
    std::int64_t period_ms_;
    std::int64_t every_;
};

constexpr const char* kUsage = "usage: antcal_demo_drive SCENARIO.json RECORDING.bin\n";

constexpr const char* kHelp =
    "Writes RECORDING.bin: the scenario's drive (see examples/scenarios/) as a ZEB recording for\n"
    "a calibration run of antcal_caller: the 100-Hz sensor set, the solutions of both GNSS\n"
    "receivers and the device filter's own output at 10 Hz; no raw observations and no truth\n"
    "file. Receivers faster than 4 Hz keep only the solutions that are 250 ms or more apart,\n"
    "since the calibration's initialisation never passes faster ones. Prints the true lever\n"
    "arms of both antennas. The recording is put in place only when it is complete.\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "antcal_demo_drive: %s\n", message.c_str());
    return 1;
}

struct Paths {
    std::string scenario;
    std::string recording;
};

// A device or a pipe as the scenario would never end, and a recording that reaches the
// scenario's file, however spelt, would overwrite it: both refused before anything is written.
std::string input_problem(const Paths& p) {
    const std::string unreadable = safe_files::input_file_problem(p.scenario);
    if (!unreadable.empty())
        return p.scenario + ": cannot open the scenario file (" + unreadable + ")";
    if (safe_files::same_file(p.recording, p.scenario))
        return p.recording + ": the recording would overwrite the scenario";
    return {};
}

int write_recording(const Paths& paths, const drivegen::Scenario& scenario) {
    safe_files::OutputTarget target(paths.recording);
    if (!target.prepare())
        return fail(paths.recording + ": cannot create the recording (" + target.problem() + ")");
    drivegen::ZebRecordingWriter writer(target.write_path(), paths.recording);
    if (!writer.ok()) return fail(writer.error());
    writer.write_device_filter(scenario.device_filter);
    ThinnedSolutions sink(writer, scenario.gnss.period_ms);
    std::string drive_error;
    const bool generated = drivegen::generate_drive(scenario, {&sink}, &drive_error);
    if (!writer.close()) return fail(writer.error());
    if (!generated) return fail(paths.scenario + ": " + drive_error);
    if (!target.commit()) {
        return fail(paths.recording + ": cannot put the recording in place (" + target.problem() +
                    ")");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const runner::CommandLine line =
        runner::read_command_line(argc, argv, {{}, 2, 2, "needs a scenario and a recording"});
    if (line.help) return runner::print_help(kUsage, kHelp);
    if (!line.problem.empty())
        return runner::refuse_command_line("antcal_demo_drive", line.problem, kUsage);
    const Paths paths{line.arguments[0], line.arguments[1]};
    const std::string problem = input_problem(paths);
    if (!problem.empty()) return fail(problem);
    const drivegen::ScenarioLoad load = drivegen::load_scenario_file(paths.scenario);
    if (!load.ok) return fail(load.error);
    drivegen::Scenario scenario = load.scenario;
    scenario.gnss.raw.enabled = false;
    scenario.device_filter.rate_hz = kDeviceFilterRate_hz;
    if (scenario.gnss.antennas.size() < 2) return fail(paths.scenario + ": needs two antennas");
    safe_files::remove_temporaries_on_interrupt();
    const int written = write_recording(paths, scenario);
    if (written != 0) return written;
    for (int k = 0; k < 2; ++k) {
        const drivegen::Vec3& a = scenario.gnss.antennas[static_cast<size_t>(k)].lever_arm_m;
        std::printf("true lever arm %d: %.4f %.4f %.4f m\n", k + 1, a.x, a.y, a.z);
    }
    return 0;
}
