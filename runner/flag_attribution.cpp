/*
 * Traces each output that lacks valid position, velocity or attitude to the rule that took it, and
 * writes the result as CSV. Outputs are known by their index among the filter status samples: the
 * masks, the recorded indices and output_times_s must all count in that order. Masks taken before
 * and after a rule give its losses, while what the filter itself withheld is matched by time, so
 * output_times_s has to be filled before that step. The CSV turns indices back into times and adds
 * the held navigation found there.
 */
#include "runner/flag_attribution.h"

#include <algorithm>
#include <cstdio>

#include "zebdata/zeb_data.h"

namespace runner {

namespace {

template <typename Series>
bool valid_at(const Series& series, double t) {
    // The search needs samples in ascending time. Times are compared exactly, so a sample a
    // fraction off the status time counts as missing, and so as not valid.
    const auto& s = series.samples;
    const auto it = std::lower_bound(s.begin(), s.end(), t,
                                     [](const auto& x, double key) { return x.first < key; });
    return it != s.end() && it->first == t && it->second.valid_flags != 0;
}

// The rule `told` names for an output at exactly `t`; null where it names none.
const std::string* rule_told_at(const std::vector<FilterWithholding>& by_time, double t) {
    const auto it = std::lower_bound(
        by_time.begin(), by_time.end(), t,
        [](const FilterWithholding& w, double key) { return w.output_time_s < key; });
    return it != by_time.end() && it->output_time_s == t ? &it->rule : nullptr;
}

}  // namespace

std::vector<unsigned> valid_groups(const ZEB_Data& out) {
    std::vector<unsigned> groups;
    groups.reserve(out.filter_status.samples.size());
    for (const auto& sample : out.filter_status.samples) {
        const double t = sample.first;
        groups.push_back((valid_at(out.filter_position_llh, t) ? position_valid_bit : 0u) |
                         (valid_at(out.filter_velocity_ned, t) ? velocity_valid_bit : 0u) |
                         (valid_at(out.filter_euler_angles, t) ? attitude_valid_bit : 0u));
    }
    return groups;
}

// Only bits lost count: before 0b011 and after 0b010 leave 0b001, so the output is listed, while a
// bit gained is ignored. A rule that took nothing still gets an entry, with no outputs.
void FlagAttribution::record(const std::string& rule, const std::vector<unsigned>& before,
                             const std::vector<unsigned>& after) {
    Withheld withheld{rule, {}};
    const std::size_t n = std::min(before.size(), after.size());
    for (std::size_t i = 0; i < n; ++i)
        if ((before[i] & ~after[i]) != 0) withheld.outputs.push_back(i);
    by_rule.push_back(std::move(withheld));
}

void record_filter_rules(FlagAttribution& attribution, const std::vector<unsigned>& flagged,
                         const std::vector<FilterWithholding>& told) {
    // Sorted in a copy for the binary search; stable, so the first rule told for a time wins. The
    // order of `told` itself still sets the order of the entries below.
    std::vector<FilterWithholding> by_time = told;
    std::stable_sort(by_time.begin(), by_time.end(),
                     [](const FilterWithholding& a, const FilterWithholding& b) {
                         return a.output_time_s < b.output_time_s;
                     });
    std::vector<FlagAttribution::Withheld> rules;
    for (const FilterWithholding& w : told)
        if (std::none_of(rules.begin(), rules.end(),
                         [&](const FlagAttribution::Withheld& r) { return r.rule == w.rule; }))
            rules.push_back({w.rule, {}});
    // Must stay last: rules.back() below is the fallback for outputs no told rule explains.
    rules.push_back({filter_rule_key, {}});
    const std::size_t n = std::min(flagged.size(), attribution.output_times_s.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (flagged[i] == all_groups_valid) continue;
        const std::string* rule = rule_told_at(by_time, attribution.output_times_s[i]);
        const std::string& key = rule != nullptr ? *rule : rules.back().rule;
        for (FlagAttribution::Withheld& r : rules)
            if (r.rule == key) {
                // Stopping at the first match lists an output once, even if `told` also names the
                // fallback key.
                r.outputs.push_back(i);
                break;
            }
    }
    for (FlagAttribution::Withheld& r : rules) attribution.by_rule.push_back(std::move(r));
}

// Twelve columns, in the order held_cells writes them; change both together.
const char* const held_navigation_columns =
    "latitude_deg,longitude_deg,height_m,"
    "position_sigma_north_m,position_sigma_east_m,position_sigma_down_m,"
    "velocity_north_m_s,velocity_east_m_s,velocity_down_m_s,"
    "velocity_sigma_north_m_s,velocity_sigma_east_m_s,velocity_sigma_down_m_s";

namespace {

std::string exact(double x) {
    // 17 significant digits let any double read back unchanged.
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

const SimHeldNavigation* held_at(const std::vector<SimHeldNavigation>& by_time, double t) {
    const auto it = std::lower_bound(
        by_time.begin(), by_time.end(), t,
        [](const SimHeldNavigation& h, double key) { return h.output_time_s < key; });
    return it != by_time.end() && it->output_time_s == t ? &*it : nullptr;
}

std::string held_cells(const SimHeldNavigation* held) {
    // Eleven commas make twelve empty cells, which keeps the row as wide as the header.
    if (held == nullptr) return std::string(11, ',');
    std::string cells =
        exact(held->latitude_deg) + "," + exact(held->longitude_deg) + "," + exact(held->height_m);
    for (const double* axes :
         {held->position_sigma_m, held->velocity_ned_m_s, held->velocity_sigma_m_s})
        for (int k = 0; k < 3; ++k) cells += "," + exact(axes[k]);
    return cells;
}

}  // namespace

std::string flag_attribution_csv(const FlagAttribution& attribution) {
    std::vector<SimHeldNavigation> held = attribution.held_navigation;
    std::stable_sort(held.begin(), held.end(),
                     [](const SimHeldNavigation& a, const SimHeldNavigation& b) {
                         return a.output_time_s < b.output_time_s;
                     });
    std::string text = std::string("rule,gps_time_s,") + held_navigation_columns + "\n";
    // Rows are grouped by rule, not by time, and an output listed under two rules gets two rows.
    for (const FlagAttribution::Withheld& w : attribution.by_rule)
        for (const std::size_t i : w.outputs) {
            if (i >= attribution.output_times_s.size()) continue;
            const double t = attribution.output_times_s[i];
            text += w.rule + "," + exact(t) + "," + held_cells(held_at(held, t)) + "\n";
        }
    return text;
}

}  // namespace runner
