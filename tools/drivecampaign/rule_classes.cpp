#include "tools/drivecampaign/rule_classes.h"

#include <algorithm>

namespace drivecampaign {

const std::vector<JudgedRule>& judged_rules() {
    static const std::vector<JudgedRule> rules = {
        {"filter", {"all"}},
        {"comeback_after_gap", {"recorder:gaps", "start:after_gap"}},
        {"gap_yaw_jump", {"recorder:gaps", "start:after_gap"}},
        {"turned_imu", {"imu:turned"}},
        {"receiver_claims", {"gnss:noise_over_claim"}},
        {"clock_lag", {"recorder:clock_offset"}},
        // The campaign gives every drive its antennas' heights and lever arms right.
        {"antenna_heights", {}},
        {"arms_left_at_zero", {}},
    };
    return rules;
}

bool watches(const JudgedRule& rule, const std::vector<std::string>& drive_classes) {
    return std::ranges::any_of(rule.classes, [&](const std::string& c) {
        return c == "all" || std::ranges::find(drive_classes, c) != drive_classes.end();
    });
}

}  // namespace drivecampaign
