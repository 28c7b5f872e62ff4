#pragma once
// The runner's flag attribution as the judge reads it (simload writes it where
// ZEB_FLAG_ATTRIBUTION names, docs/simload.md): a record per output a rule withheld, with every
// rule that withheld it and, where the plug-in tells it, the navigation its filter held there.
// One reading serves both of the judge's uses: each rule judged by the outputs it withheld
// (rule_judgement.h), and what the filter held shown in the outputs it withheld
// (held_navigation.h).

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zeb/data_filter.h"

namespace drivecampaign {

// The position and velocity with their sigmas that an output withheld as zeros at sigmas of 0
// would have carried (SimWithheldNavigation), the output's own floats to the last bit.
struct HeldNavigation {
    zeb::data_filter::PositionLlh position;
    zeb::data_filter::PositionLlhUncertainty position_sigma;  // as the build's output states it
    zeb::data_filter::VelocityNed velocity;
    zeb::data_filter::VelocityNedUncertainty velocity_sigma;
};

struct AttributedOutput {
    double gps_time_s = 0.0;         // the output's, as the run held it
    std::vector<std::string> rules;  // each rule that withheld it, as the attribution lists them
    std::optional<HeldNavigation> held;  // where the plug-in tells what its filter held
};

// The records in the order of their times; empty when there is no file or it holds no row. A
// file written before the held navigation was told has none.
std::vector<AttributedOutput> read_flag_attribution(const std::filesystem::path& file);

// The attribution names the outputs' times as the run held them; the output recording keeps
// them to its own resolution (brantel_dev's, off its clock fit, move by some 20 us), and the
// readings' times are differences to the drive's start. A millisecond is far below any output
// period: an attributed time this near an output's is that output's.
inline constexpr double same_output_s = 1e-3;

// The output of `outputs` (ascending by `time_of`) that an attributed time `t_s` names; null
// where none lies within same_output_s of it.
template <typename Outputs, typename TimeOf>
auto output_named(Outputs& outputs, double t_s, TimeOf time_of) -> decltype(&*outputs.begin()) {
    const auto it = std::lower_bound(outputs.begin(), outputs.end(), t_s - same_output_s,
                                     [&](const auto& o, double key) { return time_of(o) < key; });
    if (it == outputs.end() || std::fabs(time_of(*it) - t_s) > same_output_s) return nullptr;
    return &*it;
}

}  // namespace drivecampaign
