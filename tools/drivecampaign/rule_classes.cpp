#include "tools/drivecampaign/rule_classes.h"

#include <algorithm>

namespace drivecampaign {

namespace {

const std::vector<std::string> brantel_builds = {"brantel_gnss_ins_dev", "brantel_dev"};
const std::vector<std::string> sarnex_builds = {"sarnex_1103", "sarnex_1102"};
const std::vector<std::string> gnss_ins_and_sarnex = {"brantel_gnss_ins_dev", "sarnex_1103",
                                                      "sarnex_1102"};
const std::vector<std::string> dev_and_sarnex = {"brantel_dev", "sarnex_1103", "sarnex_1102"};
const std::vector<std::string> starts_in_motion_or_backing = {
    "start:speed", "start:turn", "start:braking", "start:reversing", "route:reversing"};

}  // namespace

const std::vector<JudgedRule>& judged_rules() {
    static const std::vector<JudgedRule> rules = {
        {"device_state", {"all"}, brantel_builds},
        {"device_condition", {"all"}, sarnex_builds},
        {"levelling_wait", {"start:turn", "start:braking"}, gnss_ins_and_sarnex},
        // Both BRANTEL builds judge the filter by receiver 2 while receiver 1 gives no fix.
        {"gnss_disagreement",
         {"gnss:multipath_jumps", "gnss:one_receiver_silent", "gnss:one_receiver_never_heard"},
         brantel_builds},
        {"heading_check",
         {"start:speed", "start:turn", "start:braking", "start:reversing", "route:reversing",
          "imu:turned"},
         brantel_builds},
        // Its receivers' velocity updates off: the campaign's settings keep them on.
        {"course_check", {}, {"brantel_gnss_ins_dev"}},
        {"contradicted_fix", {"gnss:multipath_jumps"}, gnss_ins_and_sarnex},
        {"disagreeing_pull", {"gnss:multipath_jumps"}, sarnex_builds},
        {"gate_refusals", starts_in_motion_or_backing, sarnex_builds},
        {"unshown_correction",
         {"gnss:outage_short", "gnss:outage_long", "gnss:outage_at_stop"},
         sarnex_builds},
        // Any loss of the positions of more than a few seconds.
        {"unfed_correction",
         {"gnss:outage_short", "gnss:outage_long", "gnss:outage_at_stop",
          "gnss:satellites_dropping"},
         {"brantel_dev"}},
        {"standing_drift", {"gnss:outage_at_stop", "route:long_stop"}, dev_and_sarnex},
        {"velocity_across_vehicle",
         {"gnss:outage_short", "gnss:outage_long", "gnss:outage_at_stop", "route:long_stop",
          "gnss:satellites_dropping"},
         sarnex_builds},
        // Vertical-gyro operation without receivers: a loss before the heading is known.
        {"vertical_gyro_lean",
         {"gnss:outage_short", "gnss:outage_long", "gnss:outage_at_stop",
          "gnss:satellites_dropping"},
         sarnex_builds},
        // A loss is any stretch without a position: satellites gone, or the receiver that
        // gives the position silent, as well as an outage of both.
        {"uncovered_earth_rate",
         {"gnss:outage_short", "gnss:outage_long", "gnss:outage_at_stop", "route:long_stop",
          "gnss:satellites_dropping", "gnss:one_receiver_silent", "gnss:one_receiver_never_heard"},
         brantel_builds},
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

bool judged_for(const JudgedRule& rule, const std::string& plugin) {
    return rule.builds.empty() || std::ranges::find(rule.builds, plugin) != rule.builds.end();
}

bool watches(const JudgedRule& rule, const std::vector<std::string>& drive_classes) {
    return std::ranges::any_of(rule.classes, [&](const std::string& c) {
        return c == "all" || std::ranges::find(drive_classes, c) != drive_classes.end();
    });
}

}  // namespace drivecampaign
