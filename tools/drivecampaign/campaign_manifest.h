#pragma once
// A campaign's folder: `manifest.csv` (a row per drive: its number, length, where its recording
// starts and its condition classes) and `drives/NNNN/scenario.json`, each drive's drivegen
// scenario, beside which its run writes its figures.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/drivecampaign/drive_drawing.h"

namespace drivecampaign {

struct ManifestRow {
    std::string drive;  // "0007": its folder under drives/
    double duration_s = 0.0;
    double recording_starts_s = 0.0;
    std::vector<std::string> classes;
};

std::string drive_name(int number);
std::filesystem::path drive_folder(const std::filesystem::path& campaign, const std::string& drive);

// Draws `count` drives and writes the manifest and the scenarios; an empty string or the problem.
std::string write_campaign(const std::filesystem::path& campaign, std::uint64_t seed, int count,
                           DriveSize size);

struct ManifestLoad {
    std::vector<ManifestRow> rows;
    std::string problem;
};
ManifestLoad read_manifest(const std::filesystem::path& campaign);

// The latitude the drive's scenario starts at; none where it cannot be read.
std::optional<double> start_latitude_deg(const std::filesystem::path& campaign,
                                         const std::string& drive);

}  // namespace drivecampaign
