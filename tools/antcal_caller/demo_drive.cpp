// antcal_demo_drive: writes a calibration drive for the caller's demo. The scenario's receivers
// report at the generator's 5 Hz; the calibration's initialisation wants 2 s of solutions in its
// rings of 8, so every other solution is dropped (2.5 Hz). The device filter's own output goes
// in at 10 Hz. Prints the true lever arms.
//
//   antcal_demo_drive SCENARIO.json RECORDING.bin

#include <cstdio>
#include <string>

#include "runner/command_line.h"
#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/zeb_recording_writer.h"

namespace {

class EveryOtherSolution : public drivegen::DriveSink {
  public:
    explicit EveryOtherSolution(drivegen::ZebRecordingWriter& w) : w_(w) {}
    bool on_truth(const drivegen::TruthRecord& r) override { return w_.on_truth(r); }
    bool on_sensor(const drivegen::SensorRecord& r) override { return w_.on_sensor(r); }
    bool on_gnss(const drivegen::GnssSolution& g) override {
        if ((g.time_of_week_ms / 200) % 2 != 0) return true;
        return w_.on_gnss(g);
    }

  private:
    drivegen::ZebRecordingWriter& w_;
};

constexpr const char* kUsage = "usage: antcal_demo_drive SCENARIO.json RECORDING.bin\n";

}  // namespace

int main(int argc, char** argv) {
    const runner::CommandLine line =
        runner::read_command_line(argc, argv, {{}, 2, 2, "needs a scenario and a recording"});
    if (line.help) {
        return runner::print_help(
            kUsage,
            "Writes the scenario's drive as a calibration recording (receivers at 2.5 Hz, the "
            "device\nfilter's output at 10 Hz) and prints the true lever arms.\n");
    }
    if (!line.problem.empty())
        return runner::refuse_command_line("antcal_demo_drive", line.problem, kUsage);
    const char* scenario_file = line.arguments[0].c_str();
    const char* recording_file = line.arguments[1].c_str();
    const drivegen::ScenarioLoad load = drivegen::load_scenario_file(scenario_file);
    if (!load.ok) {
        std::fprintf(stderr, "antcal_demo_drive: %s: %s\n", scenario_file, load.error.c_str());
        return 1;
    }
    drivegen::Scenario scenario = load.scenario;
    scenario.gnss.raw.enabled = false;
    // A recorded calibration needs the device filter's own output beside the sensor data.
    scenario.device_filter.rate_hz = 10.0;
    if (scenario.gnss.antennas.size() < 2) {
        std::fprintf(stderr, "antcal_demo_drive: %s: needs two antennas\n", scenario_file);
        return 1;
    }
    drivegen::ZebRecordingWriter writer(recording_file);
    writer.write_device_filter(scenario.device_filter.rate_hz);
    EveryOtherSolution sink(writer);
    std::string error;
    if (!drivegen::generate_drive(scenario, {&sink}, &error)) {
        std::fprintf(stderr, "antcal_demo_drive: %s: %s\n", scenario_file, error.c_str());
        return 1;
    }
    if (!writer.close()) {
        std::fprintf(stderr, "antcal_demo_drive: %s: %s\n", recording_file, writer.error().c_str());
        return 1;
    }
    for (int k = 0; k < 2; ++k) {
        const drivegen::Vec3& a = scenario.gnss.antennas[static_cast<size_t>(k)].lever_arm_m;
        std::printf("true lever arm %d: %.4f %.4f %.4f m\n", k + 1, a.x, a.y, a.z);
    }
    return 0;
}
