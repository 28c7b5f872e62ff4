#include "runner/simload.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "command_line/command_line.h"
#include "runner/build_facts.h"
#include "runner/plugin_library.h"
#include "runner/run_error.h"
#include "runner/simulation_road.h"
#include "safe_files/input_file.h"
#include "safe_files/interrupt_cleanup.h"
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
        if (!announced_) {
            std::cout << "Simulation: " << simulation.sim_name() << " from "
                      << library_.file().string() << std::endl;
            announced_ = true;
        }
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
    std::string plugin_file() const override { return library_.file().string(); }
    // For the campaign of generated drives, which judges each validity rule by what it withheld:
    // written only where the environment names a file.
    void keep_flag_attribution(const FlagAttribution& attribution) override {
        const char* path = std::getenv("ZEB_FLAG_ATTRIBUTION");
        if (path == nullptr || *path == '\0') return;
        std::ofstream file(path);
        file << flag_attribution_csv(attribution);
        if (!file) std::cerr << "Warning: " << path << ": cannot be written" << std::endl;
    }
    std::vector<FilterWithholding> filter_withholdings() const override {
        return library_.withheld_by(simulation_);
    }
    std::vector<SimHeldNavigation> filter_held_navigation() const override {
        return library_.withheld_navigation(simulation_);
    }
    // What the plug-in tells, if it exports SimPassedOver.
    std::vector<DropCount> drop_counts() const override {
        std::vector<DropCount> counts;
        for (const auto& passed : library_.passed_over(simulation_)) {
            counts.push_back({passed.count, passed.what});
        }
        return counts;
    }

  private:
    const PluginLibrary& library_;
    ZebSimulation* simulation_ = nullptr;
    // The road makes a simulation to check the settings and another to run: one line says which.
    bool announced_ = false;
};

// The builds a user can name instead, as found where a build name is looked for.
std::string loadable_builds_text() {
    const PluginSearch search = default_plugin_search();
    std::string names;
    for (const auto& name : known_build_names()) {
        std::string looked_in;
        if (!resolve_plugin(name, search, looked_in)) continue;
        names += (names.empty() ? "" : ", ") + name;
    }
    return names.empty() ? "no build can be loaded from there"
                         : "the builds that can be loaded: " + names;
}

}  // namespace

int simload_main(int argc, char** argv) {
    const char* usage = "usage: simload PLUGIN SETTINGS.json\n";
    const CommandLine line =
        read_command_line(argc, argv, {{}, 2, 2, "no plug-in and settings file given"});
    if (line.help) {
        return print_help(usage,
                          "Runs the simulation plug-in PLUGIN (a path, or a build name such as "
                          "brantel_dev or sarnex_1103) over the recording named in the runner "
                          "settings file (see docs/simload.md).\n");
    }
    if (!line.problem.empty()) return refuse_command_line("simload", line.problem, usage);
    safe_files::remove_temporaries_on_interrupt();
    const std::string plugin = line.arguments[0];
    std::string looked_in;
    const auto file = resolve_plugin(plugin, default_plugin_search(), looked_in);
    if (!file) {
        std::cerr << "Error: " << plugin << ": no plug-in of this name in "
                  << (looked_in.empty() ? std::string("any search folder") : looked_in)
                  << " (give a path, or set ZEB_PLUGIN_PATH); " << loadable_builds_text()
                  << std::endl;
        return 1;
    }
    // dlopen of a pipe would wait for a writer for ever, and of a device read without end.
    const std::string problem_of_file = safe_files::input_file_problem(file->string());
    std::error_code exists_error;
    if (!problem_of_file.empty() && std::filesystem::exists(*file, exists_error)) {
        std::cerr << "Error: " << file->string()
                  << ": the plug-in cannot be loaded: " << problem_of_file << std::endl;
        return 1;
    }
    try {
        const PluginLibrary library(*file);
        LoaderHost host(library);
        return run_simulation_road(line.arguments[1], host);
    } catch (const RunError& e) {
        std::cerr << "Error: " << e.file() << ": " << e.what() << std::endl;
    }
    return 1;
}

}  // namespace runner
