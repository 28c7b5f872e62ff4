#include "tools/drivecampaign/flag_attribution_file.h"

#include <fstream>
#include <map>

#include "tools/drivecampaign/csv_cells.h"

namespace drivecampaign {
namespace {

// "rule,gps_time_s", then latitude, longitude, height, the position's three sigmas, the
// velocity's three axes and their sigmas: empty where the filter held none there.
constexpr std::size_t kCellsWithHeld = 14;

// The values were written from the output's own floats, to the last bit: back to floats they
// are what the output would have carried.
float narrow(const std::string& cell) { return static_cast<float>(std::stod(cell)); }

HeldNavigation held_from(const std::vector<std::string>& c) {
    HeldNavigation h;
    h.position = {std::stod(c[2]), std::stod(c[3]), std::stod(c[4]), 0};
    h.position_sigma = {narrow(c[5]), narrow(c[6]), narrow(c[7]), 0};
    h.velocity = {narrow(c[8]), narrow(c[9]), narrow(c[10]), 0};
    h.velocity_sigma = {narrow(c[11]), narrow(c[12]), narrow(c[13]), 0};
    return h;
}

std::optional<HeldNavigation> held_in(const std::vector<std::string>& cells) {
    if (cells.size() != kCellsWithHeld || cells[2].empty()) return {};
    try {
        return held_from(cells);
    } catch (const std::exception&) {
        return {};  // cells that are not a held navigation's
    }
}

std::optional<double> time_in(const std::vector<std::string>& cells) {
    if (cells.size() < 2) return {};
    try {
        const double t = std::stod(cells[1]);
        return std::isfinite(t) ? std::optional<double>(t) : std::nullopt;
    } catch (const std::exception&) {
        return {};  // not a time
    }
}

using ByTime = std::map<double, AttributedOutput>;

// A row names an output and a rule that withheld it; every row of an output carries the same
// held navigation, the first one read is kept.
void add_row(ByTime& outputs, const std::vector<std::string>& cells) {
    const std::optional<double> t = time_in(cells);
    if (!t) return;  // not a row of the attribution
    AttributedOutput& output = outputs[*t];
    output.gps_time_s = *t;
    output.rules.push_back(cells[0]);
    if (!output.held) output.held = held_in(cells);
}

}  // namespace

std::vector<AttributedOutput> read_flag_attribution(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line)) return {};  // the header
    ByTime by_time;
    while (std::getline(in, line)) add_row(by_time, csv_cells(line));
    std::vector<AttributedOutput> outputs;
    outputs.reserve(by_time.size());
    for (auto& [t, output] : by_time) outputs.push_back(std::move(output));
    return outputs;
}

}  // namespace drivecampaign
