/*
 * Writes a campaign's folder from drawn drives and reads its manifest and start latitudes back.
 * Writing and reading share the header line, the folder layout and the column order, so a change
 * to one side needs the same change on the other. Problems come back as text or as an empty
 * optional, though a malformed number in the manifest throws.
 */
#include "tools/drivecampaign/campaign_manifest.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace drivecampaign {
namespace {

namespace fs = std::filesystem;
// Written as the first line and compared whole on reading, so a manifest with any other header is
// refused.
constexpr const char* kHeader = "drive,duration_s,recording_starts_s,classes";

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
}

}  // namespace

std::string drive_name(int number) {
    // Pads to four digits, 7 giving "0007"; a number over 9999 just grows longer, and the buffer
    // has room for any 32-bit int.
    char text[16];
    std::snprintf(text, sizeof text, "%04d", number);
    return text;
}

fs::path drive_folder(const fs::path& campaign, const std::string& drive) {
    return campaign / "drives" / drive;
}

std::string write_campaign(const fs::path& campaign, std::uint64_t seed, int count,
                           DriveSize size) {
    std::error_code error;
    // Folders that exist already are no error, so writing again replaces the manifest and the
    // scenarios but leaves other files beside them.
    fs::create_directories(campaign / "drives", error);
    if (error) return campaign.string() + ": " + error.message();
    std::ofstream manifest(campaign / "manifest.csv");
    manifest << kHeader << '\n';
    for (int number = 1; number <= count; ++number) {
        const DrawnDrive d = draw_drive(seed, number, size);
        const fs::path folder = drive_folder(campaign, drive_name(number));
        fs::create_directories(folder, error);
        if (error) return folder.string() + ": " + error.message();
        std::ofstream(folder / "scenario.json") << d.scenario.dump(2) << '\n';
        double duration = 0.0;
        for (const auto& segment : d.scenario["segments"])
            duration += segment["duration_s"].get<double>();
        // Without a recorder section, or without a start time in it, the recording starts at 0.
        const double starts = d.scenario.contains("recorder")
                                  ? d.scenario["recorder"].value("starts_at_s", 0.0)
                                  : 0.0;
        manifest << drive_name(number) << ',' << duration << ',' << starts << ','
                 << joined(d.classes) << '\n';
    }
    // Closing first flushes the buffer, so that a failed last write also shows in the stream's
    // state tested next.
    manifest.close();
    return manifest ? "" : (campaign / "manifest.csv").string() + ": cannot be written";
}

ManifestLoad read_manifest(const fs::path& campaign) {
    ManifestLoad load;
    std::ifstream in(campaign / "manifest.csv");
    std::string line;
    if (!std::getline(in, line) || line != kHeader) {
        load.problem = (campaign / "manifest.csv").string() + ": not a campaign's manifest";
        return load;
    }
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        ManifestRow row;
        std::string duration, starts, classes;
        std::getline(fields, row.drive, ',');
        std::getline(fields, duration, ',');
        std::getline(fields, starts, ',');
        // Read without a delimiter, this takes the rest of the line: the classes are one column of
        // words parted by spaces, as joined() wrote them.
        std::getline(fields, classes);
        row.duration_s = std::stod(duration);
        row.recording_starts_s = std::stod(starts);
        std::istringstream words(classes);
        for (std::string w; words >> w;) row.classes.push_back(w);
        load.rows.push_back(row);
    }
    return load;
}

std::optional<double> start_latitude_deg(const fs::path& campaign, const std::string& drive) {
    std::ifstream in(drive_folder(campaign, drive) / "scenario.json");
    // With exceptions turned off, broken JSON comes back as a discarded value instead of a throw;
    // a file that did not open ends the same way.
    const nlohmann::json scenario = nlohmann::json::parse(in, nullptr, false);
    if (scenario.is_discarded()) return std::nullopt;
    const auto start = scenario.find("start");
    if (start == scenario.end() || !start->is_object()) return std::nullopt;
    const auto latitude = start->find("latitude_deg");
    if (latitude == start->end() || !latitude->is_number()) return std::nullopt;
    return latitude->get<double>();
}

}  // namespace drivecampaign
