/*
 * Runs the brantel simulation, linked into the program, over the recording named in a settings
 * file. The command line is checked first, then a host object is handed to run_simulation_road,
 * which drives the run through the SimulationHost interface. The host owns the simulation, and its
 * other calls that touch the simulation need one to exist, so they belong between
 * create_simulation and destroy_simulation.
 */
#include "runner/simrunner.h"

#include <iostream>
#include <memory>
#include <string>

#include "command_line/command_line.h"
#include "runner/output_files.h"
#include "runner/simulation_road.h"
#include "safe_files/interrupt_cleanup.h"
#include "sim/brantel_gnss_ins/adapter/brantel_simulation.h"

namespace runner {

namespace {

// simrunner links the plug-in and reaches past the plug-in interface for the residual log and
// the debug ring.
class BrantelHost : public SimulationHost {
  public:
    // A second call replaces the simulation and destroys the one before it, so a reference from an
    // earlier call must not be used again.
    ZebSimulation& create_simulation() override {
        simulation_ = std::make_unique<BrantelSimulation>();
        return *simulation_;
    }
    void destroy_simulation() override { simulation_.reset(); }
    bool writes_analysis_files() const override { return true; }
    void prepare_run(const RunnerKeys& keys) override {
        // Set on the current simulation only: one created later needs prepare_run again. The flag
        // is never cleared here.
        if (keys.residuals_wanted) simulation_->nav().residual_logging = true;
    }
    bool write_residuals(const std::string& path) override {
        return write_residuals_json(*simulation_, path);
    }
    bool write_debug(const std::string& path) override {
        return write_debug_csv(*simulation_, path);
    }
    // Copies the entries out, so the result stays usable after the simulation is destroyed.
    std::vector<FilterWithholding> filter_withholdings() const override {
        std::vector<FilterWithholding> told;
        for (const WithheldOutputs::Entry& e : simulation_->withheld_outputs().entries())
            told.push_back({e.output_time_s, e.rule});
        return told;
    }
    std::vector<DropCount> drop_counts() const override {
        const auto& nav = simulation_->nav();
        const auto& dropped = simulation_->dual_antenna_engine().dropped;
        // Every counter is listed, also those at zero. Each text follows its number in a sentence,
        // so it has to read on from a count.
        return {
            {nav.rejected_imu_samples,
             "IMU samples with values that are not finite were passed "
             "over by the filter"},
            {nav.estimator.refused_factor_count(),
             "aiding measurements were refused by the estimator (values that are not finite, or "
             "no room left)"},
            {nav.delta_range_sets_before_history,
             "delta-range sets spanned more than the filter's motion history (the first after a "
             "gap) and were not applied"},
            {nav.input.monitor.ignored_samples,
             "IMU samples were ignored by the vibration monitor (time, interval or values not "
             "usable)"},
            {dropped.single_differences,
             "satellite single differences did not fit the dual-antenna engine and were dropped"},
            {dropped.galileo_ephemerides,
             "Galileo ephemerides did not fit the dual-antenna engine and were dropped"},
            {dropped.delta_ranges,
             "delta-range records were overwritten in a full set of the dual-antenna engine"},
        };
    }

  private:
    std::unique_ptr<BrantelSimulation> simulation_;
};

}  // namespace

int simrunner_main(int argc, char** argv) {
    const char* usage = "usage: simrunner SETTINGS.json\n";
    const CommandLine line = read_command_line(argc, argv, {{}, 1, 1, "no settings file given"});
    if (line.help) {
        return print_help(usage,
                          "Replays the recording named in the runner settings file through the "
                          "brantel_gnss_ins_dev filter and writes the outputs it names (see "
                          "docs/simrunner.md).\n");
    }
    // Help and a faulty command line both return before the interrupt handling is set up and a
    // host exists.
    if (!line.problem.empty()) return refuse_command_line("simrunner", line.problem, usage);
    safe_files::remove_temporaries_on_interrupt();
    BrantelHost host;
    return run_simulation_road(line.arguments[0], host);
}

}  // namespace runner
