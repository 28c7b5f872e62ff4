#pragma once
// A program run to its end in a folder of its own, its output and error streams appended to a
// log file there: the campaign's drivegen and simload runs.

#include <filesystem>
#include <string>
#include <vector>

namespace drivecampaign {

// The program's exit code; -1 when it could not be started, 128 + the signal that ended it.
// `environment_added`: "NAME=VALUE" entries the program sees besides this one's environment.
int run_program(const std::string& program, const std::vector<std::string>& arguments,
                const std::filesystem::path& folder, const std::filesystem::path& log,
                const std::vector<std::string>& environment_added = {});

}  // namespace drivecampaign
