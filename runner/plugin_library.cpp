/*
 * Turns a plug-in argument into a library file, loads it and calls its C entry points.
 * default_plugin_search gives the places, resolve_plugin picks a file from them, and a
 * PluginLibrary built on that file holds the dlopen handle and the function pointers looked up
 * through it. CreateSim and DestroySim are required, the three reporting functions optional. A
 * simulation runs the library's code, so it has to go back through destroy before its
 * PluginLibrary ends.
 */
#include "runner/plugin_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "runner/run_error.h"

namespace runner {

namespace fs = std::filesystem;

namespace {

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::vector<std::string> file_names_of(const std::string& name) {
    return {"lib" + name + ".so", name + ".so"};
}

std::optional<fs::path> in_folder(const fs::path& folder, const std::vector<std::string>& names) {
    std::error_code error;
    for (const auto& name : names) {
        const fs::path candidate = folder / name;
        // With the error_code overload a missing or unreadable folder reads as no match and does
        // not throw.
        if (fs::is_regular_file(candidate, error)) return candidate;
    }
    return std::nullopt;
}

// The first match in path order, so that the same tree always gives the same file.
std::optional<fs::path> in_tree(const fs::path& tree, const std::vector<std::string>& names) {
    std::error_code error;
    std::vector<fs::path> found;
    fs::recursive_directory_iterator it(tree, fs::directory_options::skip_permission_denied, error);
    // A tree that cannot be opened, or a step that fails, ends the walk without an exception;
    // matches found up to then still count.
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        if (it->is_directory(error) && path.filename() == "CMakeFiles") {
            // This has to come before the increment, which `continue` still runs and which would
            // otherwise descend into the folder.
            it.disable_recursion_pending();
            continue;
        }
        if (std::find(names.begin(), names.end(), path.filename().string()) != names.end() &&
            it->is_regular_file(error)) {
            found.push_back(path);
        }
    }
    if (found.empty()) return std::nullopt;
    return *std::min_element(found.begin(), found.end());
}

}  // namespace

PluginSearch default_plugin_search() {
    PluginSearch search;
    if (const char* list = std::getenv("ZEB_PLUGIN_PATH")) {
        std::string folders = list;
        std::size_t begin = 0;
        while (begin <= folders.size()) {
            // After the last ':' find gives npos, which min cuts to the length. "a::b" gives "a"
            // (0 to 1), an empty piece at 2 that is skipped, "b" (3 to 4), then begin is 5 and the
            // loop ends.
            const std::size_t end = std::min(folders.find(':', begin), folders.size());
            if (end > begin) search.folders.emplace_back(folders.substr(begin, end - begin));
            begin = end + 1;
        }
    }
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error) search.folders.push_back(program.parent_path());
#ifdef ZEB_PLUGIN_BUILD_TREE
    if (fs::is_directory(ZEB_PLUGIN_BUILD_TREE, error))
        search.trees.emplace_back(ZEB_PLUGIN_BUILD_TREE);
#endif
    return search;
}

std::optional<fs::path> resolve_plugin(const std::string& argument, const PluginSearch& search,
                                       std::string& looked_in) {
    looked_in.clear();
    // A path is returned without a look at the disk and with `looked_in` empty; a file that is not
    // there shows up only when PluginLibrary fails to load it.
    if (argument.find('/') != std::string::npos || ends_with(argument, ".so")) {
        // dlopen searches the library path for a bare name; a file here is meant.
        fs::path path = argument;
        if (argument.find('/') == std::string::npos) path = fs::path(".") / argument;
        return path;
    }
    const auto names = file_names_of(argument);
    auto note = [&](const fs::path& place) {
        looked_in += (looked_in.empty() ? "" : ", ") + place.string();
    };
    for (const auto& folder : search.folders) {
        if (auto found = in_folder(folder, names)) return found;
        note(folder);
    }
    for (const auto& tree : search.trees) {
        if (auto found = in_tree(tree, names)) return found;
        note(tree / "...");
    }
    return std::nullopt;
}

PluginLibrary::PluginLibrary(const fs::path& file) : file_(file) {
    // Reading dlerror clears any message an earlier call left behind.
    dlerror();
    // RTLD_NOW binds the functions at once, so a missing symbol fails here as a RunError and not
    // in the middle of a run. RTLD_LOCAL keeps this plug-in's names from resolving symbols of
    // libraries loaded later.
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        throw RunError(file.string(), std::string("the plug-in cannot be loaded: ") +
                                          (why != nullptr ? why : "unknown reason"));
    }
    // dlsym gives null for a name that is not exported; only the first two are checked below, the
    // other three where they are used.
    create_ = reinterpret_cast<ZebSimulation* (*)()>(dlsym(handle_, "CreateSim"));
    destroy_ = reinterpret_cast<void (*)(ZebSimulation*)>(dlsym(handle_, "DestroySim"));
    passed_over_ = reinterpret_cast<decltype(passed_over_)>(dlsym(handle_, "SimPassedOver"));
    withheld_by_ = reinterpret_cast<decltype(withheld_by_)>(dlsym(handle_, "SimWithheldBy"));
    withheld_navigation_ =
        reinterpret_cast<decltype(withheld_navigation_)>(dlsym(handle_, "SimWithheldNavigation"));
    if (create_ == nullptr || destroy_ == nullptr) {
        // The destructor does not run for a constructor that throws, so the handle is closed here.
        dlclose(handle_);
        throw RunError(file.string(),
                       "not a simulation plug-in: it does not export CreateSim and DestroySim");
    }
}

PluginLibrary::~PluginLibrary() { dlclose(handle_); }

// The caller owns the simulation behind the reference and gives it back through destroy, so that
// the library that made it also ends it.
ZebSimulation& PluginLibrary::create() const {
    ZebSimulation* simulation = create_();
    if (simulation == nullptr) throw RunError(file_.string(), "CreateSim gave no simulation");
    return *simulation;
}

void PluginLibrary::destroy(ZebSimulation* simulation) const { destroy_(simulation); }

std::vector<PluginLibrary::PassedOver> PluginLibrary::passed_over(ZebSimulation* simulation) const {
    std::vector<PassedOver> counts;
    if (passed_over_ == nullptr || simulation == nullptr) return counts;
    // A lambda without captures converts to the plain function pointer the C interface takes, and
    // the vector travels as `context`. The vector is local, so the plug-in may call back only
    // until this call returns.
    passed_over_(
        simulation,
        [](void* context, unsigned long long count, const char* what) {
            static_cast<std::vector<PassedOver>*>(context)->push_back(
                {count, what != nullptr ? what : ""});
        },
        &counts);
    return counts;
}

std::vector<FilterWithholding> PluginLibrary::withheld_by(ZebSimulation* simulation) const {
    std::vector<FilterWithholding> told;
    if (withheld_by_ == nullptr || simulation == nullptr) return told;
    withheld_by_(
        simulation,
        [](void* context, double output_time_s, const char* rule) {
            static_cast<std::vector<FilterWithholding>*>(context)->push_back(
                {output_time_s, rule != nullptr ? rule : ""});
        },
        &told);
    return told;
}

std::vector<SimHeldNavigation> PluginLibrary::withheld_navigation(ZebSimulation* simulation) const {
    std::vector<SimHeldNavigation> held;
    if (withheld_navigation_ == nullptr || simulation == nullptr) return held;
    withheld_navigation_(
        simulation,
        [](void* context, const SimHeldNavigation* h) {
            // The struct is copied, so the plug-in's pointer needs to hold only during the
            // callback; a null one is skipped.
            if (h != nullptr) static_cast<std::vector<SimHeldNavigation>*>(context)->push_back(*h);
        },
        &held);
    return held;
}

}  // namespace runner
