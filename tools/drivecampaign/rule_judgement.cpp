#include "tools/drivecampaign/rule_judgement.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace drivecampaign {
namespace {

const OutputReading* reading_at(const std::vector<OutputReading>& readings, double t_s) {
    const auto it =
        std::lower_bound(readings.begin(), readings.end(), t_s - same_output_s,
                         [](const OutputReading& r, double key) { return r.t_s < key; });
    if (it == readings.end() || std::fabs(it->t_s - t_s) > same_output_s) return nullptr;
    return &*it;
}

}  // namespace

void RuleFigures::add(const RuleFigures& other) {
    withheld += other.withheld;
    false_alarms += other.false_alarms;
    catches += other.catches;
    no_navigation += other.no_navigation;
}

std::vector<AttributedOutput> read_flag_attribution(const std::filesystem::path& file) {
    std::vector<AttributedOutput> attributed;
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line)) return attributed;  // the header
    while (std::getline(in, line)) {
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        try {
            attributed.push_back({line.substr(0, comma), std::stod(line.substr(comma + 1))});
        } catch (const std::exception&) {
            continue;  // not a row of the attribution
        }
    }
    return attributed;
}

RuleTally judge_rules(const std::vector<OutputReading>& readings, double drive_start_gps_s,
                      double allowance_ends_s, const std::vector<AttributedOutput>& attributed) {
    RuleTally tally;
    if (readings.empty()) return tally;
    const double first_s = readings.front().t_s;
    for (const AttributedOutput& a : attributed) {
        RuleFigures& figures = tally[a.rule];
        const OutputReading* r = reading_at(readings, a.gps_time_s - drive_start_gps_s);
        if (r == nullptr || r->t_s - first_s < allowance_ends_s) continue;
        ++figures.withheld;
        const WithheldOutput w = judge_withheld(*r);
        figures.false_alarms += w == WithheldOutput::within ? 1 : 0;
        figures.catches += w == WithheldOutput::beyond ? 1 : 0;
        figures.no_navigation += w == WithheldOutput::no_navigation ? 1 : 0;
    }
    return tally;
}

}  // namespace drivecampaign
