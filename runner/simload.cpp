#include "runner/simload.h"

#include <iostream>
#include <string>

#include "runner/plugin_library.h"
#include "runner/run_error.h"
#include "runner/simulation_road.h"
#include "sim/frame/zeb_simulation.h"

namespace runner {

namespace {

// A plug-in seen only through its interface: the recording is all that it can give, since the
// residual log and the debug ring lie past the interface.
class LoaderHost : public SimulationHost {
  public:
    explicit LoaderHost(const PluginLibrary& library) : library_(library) {}

    ZebSimulation& create_simulation() override {
        ZebSimulation& simulation = library_.create();
        simulation_ = &simulation;
        std::cout << "Simulation: " << simulation.sim_name() << " from " << library_.file().string()
                  << std::endl;
        return simulation;
    }
    void destroy_simulation() override {
        library_.destroy(simulation_);
        simulation_ = nullptr;
    }
    bool writes_analysis_files() const override { return false; }
    void prepare_run(const RunnerKeys&) override {}
    bool write_residuals(const std::string&) override { return false; }
    bool write_debug(const std::string&) override { return false; }

  private:
    const PluginLibrary& library_;
    ZebSimulation* simulation_ = nullptr;
};

}  // namespace

int simload_main(int argc, char** argv) {
    if (argc < 3 || argv[1] == nullptr || argv[2] == nullptr) {
        std::cerr << "Error: no plug-in and settings file given. Usage: simload PLUGIN "
                     "SETTINGS.json"
                  << std::endl;
        return 1;
    }
    const std::string plugin = argv[1];
    std::string looked_in;
    const auto file = resolve_plugin(plugin, default_plugin_search(), looked_in);
    if (!file) {
        std::cerr << "Error: " << plugin << ": no plug-in of this name in "
                  << (looked_in.empty() ? std::string("any search folder") : looked_in)
                  << " (give a path, or set ZEB_PLUGIN_PATH)" << std::endl;
        return 1;
    }
    try {
        const PluginLibrary library(*file);
        LoaderHost host(library);
        return run_simulation_road(argv[2], host);
    } catch (const RunError& e) {
        std::cerr << "Error: " << e.file() << ": " << e.what() << std::endl;
    }
    return 1;
}

}  // namespace runner
