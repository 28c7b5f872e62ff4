#pragma once
// The recordings the calibration benchmarks run on: a scenario of examples/scenarios generated
// once per program into a temporary file (no raw observations, the device filter at 10 Hz) and
// removed when the program ends. An empty path means the drive could not be generated.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/zeb_recording_writer.h"

namespace bench_support {

// Keeps every other 5-Hz solution: the calibration's initialisation wants 2 s of receiver data
// in its rings.
class EveryOtherSolution : public drivegen::DriveSink {
  public:
    explicit EveryOtherSolution(drivegen::ZebRecordingWriter& w) : w_(w) {}
    bool on_truth(const drivegen::TruthRecord& r) override { return w_.on_truth(r); }
    bool on_sensor(const drivegen::SensorRecord& r) override { return w_.on_sensor(r); }
    bool on_gnss(const drivegen::GnssSolution& g) override {
        return (g.time_of_week_ms / 200) % 2 != 0 || w_.on_gnss(g);
    }

  private:
    drivegen::ZebRecordingWriter& w_;
};

struct TemporaryFile {
    std::string path;
    ~TemporaryFile() {
        if (!path.empty()) std::filesystem::remove(path);
    }
};

// `seed`, when not 0, replaces the scenario's own.
inline std::string generate_calibration_recording(const std::string& scenario_file,
                                                  bool every_other_solution,
                                                  std::uint64_t seed = 0) {
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("calibration_bench_" + std::to_string(getpid()) + "_" +
                               std::to_string(seed) + "_" + scenario_file + ".bin"))
                                 .string();
    const std::filesystem::path scenario =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "examples/scenarios" /
        scenario_file;
    drivegen::ScenarioLoad load = drivegen::load_scenario_file(scenario.string());
    if (!load.ok) {
        std::fprintf(stderr, "%s\n", load.error.c_str());
        return std::string();
    }
    if (seed != 0) load.scenario.seed = seed;
    load.scenario.gnss.raw.enabled = false;
    load.scenario.device_filter.rate_hz = 10.0;
    drivegen::ZebRecordingWriter writer(file);
    writer.write_device_filter(10.0);
    EveryOtherSolution thinned(writer);
    drivegen::DriveSink* sink = every_other_solution ? static_cast<drivegen::DriveSink*>(&thinned)
                                                     : static_cast<drivegen::DriveSink*>(&writer);
    if (!drivegen::generate_drive(load.scenario, {sink}) || !writer.close()) return std::string();
    return file;
}

}  // namespace bench_support
