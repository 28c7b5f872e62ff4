#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runner/flag_attribution.h"

class ZebSimulation;

namespace runner {

// Where a plug-in given by its build name is looked for, in this order: each folder of
// `folders` (not below it), then each folder of `trees` with everything below it.
struct PluginSearch {
    std::vector<std::filesystem::path> folders;
    std::vector<std::filesystem::path> trees;
};

// The folders of the environment variable ZEB_PLUGIN_PATH (separated by ':'), the folder of
// the running program, and the build tree's sim/ folder when the program runs from the tree
// it was built in.
PluginSearch default_plugin_search();

// The file that a plug-in argument names. An argument holding a '/' or ending in ".so" is a
// path and is taken as it is; anything else is a build name N, found as libN.so or N.so in
// the places of `search`. Nothing when no such file exists; `looked_in` then lists the places.
std::optional<std::filesystem::path> resolve_plugin(const std::string& argument,
                                                    const PluginSearch& search,
                                                    std::string& looked_in);

// One loaded plug-in and its factory pair; the library stays loaded while the object lives.
class PluginLibrary {
  public:
    // Throws RunError naming the file when it cannot be loaded or does not export the pair.
    explicit PluginLibrary(const std::filesystem::path& file);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const std::filesystem::path& file() const { return file_; }
    // Throws RunError when the plug-in gives no simulation.
    ZebSimulation& create() const;
    void destroy(ZebSimulation* simulation) const;
    // What the simulation's last run passed over, as the plug-in tells it (SimPassedOver);
    // nothing when the plug-in does not.
    struct PassedOver {
        std::uint64_t count = 0;
        std::string what;
    };
    std::vector<PassedOver> passed_over(ZebSimulation* simulation) const;
    // Which rule of its own filter withheld each output of the simulation's last run, as the
    // plug-in tells it (SimWithheldBy); nothing when the plug-in does not.
    std::vector<FilterWithholding> withheld_by(ZebSimulation* simulation) const;
    // What its filter held at the outputs its monitors withheld, as the plug-in tells it
    // (SimWithheldNavigation); nothing when the plug-in does not.
    std::vector<SimHeldNavigation> withheld_navigation(ZebSimulation* simulation) const;

  private:
    std::filesystem::path file_;
    void* handle_ = nullptr;
    ZebSimulation* (*create_)() = nullptr;
    void (*destroy_)(ZebSimulation*) = nullptr;
    void (*passed_over_)(ZebSimulation*, void (*)(void*, unsigned long long, const char*),
                         void*) = nullptr;
    void (*withheld_by_)(ZebSimulation*, void (*)(void*, double, const char*), void*) = nullptr;
    void (*withheld_navigation_)(ZebSimulation*, void (*)(void*, const SimHeldNavigation*),
                                 void*) = nullptr;
};

}  // namespace runner
