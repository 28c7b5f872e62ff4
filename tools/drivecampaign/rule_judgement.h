#pragma once
// Each validity rule judged on one run by the outputs it withheld: the runner's flag attribution
// (which outputs the build's filter, as one rule, and each of the runner's flag passes turned
// invalid; simload writes it where ZEB_FLAG_ATTRIBUTION names) read against the run's outputs
// and the drive's truth. Counted from the start allowance's end, as the withheld share is
// (run_judgement.h).

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tools/drivecampaign/run_judgement.h"

namespace drivecampaign {

struct RuleFigures {
    std::size_t withheld = 0;       // outputs the rule withheld
    std::size_t false_alarms = 0;   // ... while every group lay within three sigma
    std::size_t catches = 0;        // ... while a group lay beyond three sigma
    std::size_t no_navigation = 0;  // ... carrying no navigation to judge (run_judgement.h)

    void add(const RuleFigures& other);
};

// Rule key -> its figures on a run.
using RuleTally = std::map<std::string, RuleFigures>;

struct AttributedOutput {
    std::string rule;
    double gps_time_s = 0.0;
};

// The attribution names the outputs' times as the run held them; the output recording keeps
// them to its own resolution (brantel_dev's, off its clock fit, move by some 20 us), and the
// readings' times are differences to the drive's start. A millisecond is far below any output
// period: an attributed time this near an output's is that output's.
inline constexpr double same_output_s = 1e-3;

// The attribution file ("rule,gps_time_s" and a row per output and rule); empty when there is
// none or it holds no row.
std::vector<AttributedOutput> read_flag_attribution(const std::filesystem::path& file);

// `drive_start_gps_s`: the GPS time of the readings' t_s 0; `allowance_ends_s`: after the first
// reading, as RunFigures gives it. An attributed output without a reading is not judged.
RuleTally judge_rules(const std::vector<OutputReading>& readings, double drive_start_gps_s,
                      double allowance_ends_s, const std::vector<AttributedOutput>& attributed);

}  // namespace drivecampaign
