#pragma once
// Each validity rule judged on one run by the outputs it withheld: the runner's flag attribution
// (which outputs the build's filter, as one rule, and each of the runner's flag passes turned
// invalid; simload writes it where ZEB_FLAG_ATTRIBUTION names) read against the run's outputs
// and the drive's truth. Counted from the start allowance's end, as the withheld share is
// (run_judgement.h).

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "tools/drivecampaign/flag_attribution_file.h"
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

// `drive_start_gps_s`: the GPS time of the readings' t_s 0; `allowance_ends_s`: after the first
// reading, as RunFigures gives it. An attributed output without a reading is not judged; one
// two rules withheld counts for both.
RuleTally judge_rules(const std::vector<OutputReading>& readings, double drive_start_gps_s,
                      double allowance_ends_s, const std::vector<AttributedOutput>& attributed);

}  // namespace drivecampaign
