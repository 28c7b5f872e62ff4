#pragma once
// The validity rules the campaign judges one by one, as the flag attribution names them, and the
// condition classes each watches: a valid output beyond three sigma on a drive of those classes
// is one the rule missed. The build's filter counts as one rule watching every drive; rules
// whose condition the campaign does not draw watch none.

#include <string>
#include <vector>

namespace drivecampaign {

struct JudgedRule {
    const char* key;                   // as the attribution names it
    std::vector<std::string> classes;  // "all": every drive
};

// In the order the runner applies them.
const std::vector<JudgedRule>& judged_rules();

bool watches(const JudgedRule& rule, const std::vector<std::string>& drive_classes);

}  // namespace drivecampaign
