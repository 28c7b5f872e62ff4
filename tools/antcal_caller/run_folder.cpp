/*
 * Finds a run's folder by comparing two listings of the working folder. list_run_folders walks two
 * levels below the runs folder and new_run_folder takes the difference, so the first listing must
 * be made before the run starts.
 */
#include "tools/antcal_caller/run_folder.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace antcal_caller {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRunsFolder = "AntLeverCal";

// The folders directly inside `folder`, by name; none when it cannot be read.
std::vector<std::string> subfolders(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overloads report a failure without throwing; an error midway ends the loop
    // and keeps the names already read.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind;
        if (it->is_directory(kind)) names.push_back(it->path().filename().string());
    }
    return names;
}

}  // namespace

std::set<std::string> list_run_folders(const std::string& working_folder) {
    std::set<std::string> runs;
    const fs::path root = fs::path(working_folder) / kRunsFolder;
    for (const std::string& day : subfolders(root))
        for (const std::string& run : subfolders(root / day))
            runs.insert(std::string(kRunsFolder) + "/" + day + "/" + run + "/");
    return runs;
}

std::string new_run_folder(const std::set<std::string>& before,
                           const std::set<std::string>& after) {
    std::string found;
    for (const std::string& folder : after) {
        if (before.count(folder) != 0) continue;
        // A second new folder leaves the answer ambiguous, so neither is returned.
        if (!found.empty()) return {};
        found = folder;
    }
    return found;
}

}  // namespace antcal_caller
