#pragma once
// The validity rules the campaign judges one by one, as the flag attribution names them, and the
// condition classes each watches: a valid output beyond three sigma on a drive of those classes
// is one the rule missed. The rules of a build's own filter (its device's state and each
// monitor) are judged on the builds that have them; "filter", what a filter withheld under no
// rule of its own, watches every drive; rules whose condition the campaign does not draw watch
// none.

#include <string>
#include <vector>

namespace drivecampaign {

struct JudgedRule {
    const char* key;                   // as the attribution names it
    std::vector<std::string> classes;  // "all": every drive
    std::vector<std::string> builds = {};  // the simload build names that have it; empty: all
};

// The filters' own rules, then the runner's passes in the order it applies them.
const std::vector<JudgedRule>& judged_rules();

bool watches(const JudgedRule& rule, const std::vector<std::string>& drive_classes);
// Whether the build of that simload name has the rule.
bool judged_for(const JudgedRule& rule, const std::string& plugin);

}  // namespace drivecampaign
