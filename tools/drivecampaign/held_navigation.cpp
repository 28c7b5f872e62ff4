#include "tools/drivecampaign/held_navigation.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/drivecampaign/rule_judgement.h"
#include "tools/drivecompare/sample_at.h"
#include "zebdata/zeb_data.h"

namespace drivecampaign {
namespace {

// "rule,gps_time_s", then latitude, longitude, height, the position's three sigmas, the
// velocity's three axes and their sigmas.
constexpr std::size_t kCells = 14;

std::vector<std::string> cells_of(const std::string& line) {
    std::vector<std::string> cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
    if (!line.empty() && line.back() == ',') cells.emplace_back();
    return cells;
}

// The values were written from the output's own floats, to the last bit: back to floats they
// are what the output would have carried.
float narrow(const std::string& cell) { return static_cast<float>(std::stod(cell)); }

bool held_from_cells(const std::vector<std::string>& c, HeldNavigation& h) {
    if (c.size() != kCells || c[2].empty()) return false;
    h.gps_time_s = std::stod(c[1]);
    h.position = {std::stod(c[2]), std::stod(c[3]), std::stod(c[4]), 0};
    h.position_sigma = {narrow(c[5]), narrow(c[6]), narrow(c[7]), 0};
    h.velocity = {narrow(c[8]), narrow(c[9]), narrow(c[10]), 0};
    h.velocity_sigma = {narrow(c[11]), narrow(c[12]), narrow(c[13]), 0};
    return true;
}

// The output's key in the store: the status sample within same_output_s of `t`.
const double* output_key_near(const ZEB_Data& out, double t) {
    const auto& s = out.filter_status.samples;
    const auto it = std::lower_bound(s.begin(), s.end(), t - same_output_s,
                                     [](const auto& x, double key) { return x.first < key; });
    if (it == s.end() || std::fabs(it->first - t) > same_output_s) return nullptr;
    return &it->first;
}

// The value and its sigma at `t` take the held ones where the value is flagged invalid.
template <typename Value, typename Sigma>
bool show_withheld(Timeseries<Value>& values, Timeseries<Sigma>& sigmas, double t,
                   const Value& held, const Sigma& held_sigma) {
    Value* value = drivecompare::sample_at(values, t);
    Sigma* sigma = drivecompare::sample_at(sigmas, t);
    if (value == nullptr || sigma == nullptr || value->valid_flags != 0) return false;
    *value = held;
    *sigma = held_sigma;
    return true;
}

}  // namespace

std::vector<HeldNavigation> read_held_navigation(const std::filesystem::path& file) {
    std::vector<HeldNavigation> held;
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line)) return held;  // the header
    while (std::getline(in, line)) {
        HeldNavigation h;
        try {
            if (held_from_cells(cells_of(line), h)) held.push_back(h);
        } catch (const std::exception&) {
            continue;  // not a row of the attribution
        }
    }
    return held;
}

std::size_t show_held_navigation(ZEB_Data& out, const std::vector<HeldNavigation>& held) {
    std::size_t shown = 0;
    for (const HeldNavigation& h : held) {
        const double* key = output_key_near(out, h.gps_time_s);
        if (key == nullptr) continue;
        const double t = *key;
        const bool position =
            show_withheld(out.filter_position_llh, out.filter_position_llh_uncertainty, t,
                          h.position, h.position_sigma);
        const bool velocity =
            show_withheld(out.filter_velocity_ned, out.filter_velocity_ned_uncertainty, t,
                          h.velocity, h.velocity_sigma);
        shown += position || velocity ? 1 : 0;
    }
    return shown;
}

}  // namespace drivecampaign
