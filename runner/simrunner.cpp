#include "runner/simrunner.h"

#include <iostream>
#include <memory>
#include <string>

#include "runner/output_files.h"
#include "runner/simulation_road.h"
#include "sim/brantel_gnss_ins/brantel_simulation.h"

namespace runner {

namespace {

// simrunner links the plug-in and reaches past the plug-in interface for the residual log and
// the debug ring.
class BrantelHost : public SimulationHost {
  public:
    ZebSimulation& create_simulation() override {
        simulation_ = std::make_unique<BrantelSimulation>();
        return *simulation_;
    }
    void destroy_simulation() override { simulation_.reset(); }
    bool writes_analysis_files() const override { return true; }
    void prepare_run(const RunnerKeys& keys) override {
        if (keys.residuals_wanted) simulation_->nav().residual_logging = true;
    }
    bool write_residuals(const std::string& file_name) override {
        return write_residuals_json(*simulation_, file_name);
    }
    bool write_debug(const std::string& file_name) override {
        return write_debug_csv(*simulation_, file_name);
    }

  private:
    std::unique_ptr<BrantelSimulation> simulation_;
};

}  // namespace

int simrunner_main(int argc, char** argv) {
    if (argc < 2 || argv[1] == nullptr) {
        std::cerr << "Error: no settings file given. Usage: simrunner SETTINGS.json" << std::endl;
        return 1;
    }
    BrantelHost host;
    return run_simulation_road(argv[1], host);
}

}  // namespace runner
