/*
 * Picks the list of validity rules for a build name and offers the helper that appends the
 * runner's passes to a build's own rules.
 */
#include "runner/build_validity_rules.h"

#include "runner/flag_passes.h"

namespace runner {

// `own` is a copy, so the caller's list stays as it was; the passes go last because the order is
// the order in which rules act.
std::vector<ValidityRule> followed_by_runner_passes(std::vector<ValidityRule> own) {
    const std::vector<ValidityRule>& passes = runner_flag_passes();
    own.insert(own.end(), passes.begin(), passes.end());
    return own;
}

const std::vector<ValidityRule>& validity_rules(const std::string& build_name) {
    // The first call builds all three lists, whatever name it asks for; the references returned
    // stay valid afterwards.
    static const std::vector<ValidityRule> brantel_gnss_ins_dev =
        brantel_gnss_ins_dev_validity_rules();
    static const std::vector<ValidityRule> brantel_dev = brantel_dev_validity_rules();
    static const std::vector<ValidityRule> sarnex = sarnex_validity_rules();
    if (build_name == "brantel_gnss_ins_dev") return brantel_gnss_ins_dev;
    if (build_name == "brantel_dev") return brantel_dev;
    if (build_name == "sarnex_1103" || build_name == "sarnex_1102") return sarnex;
    return runner_flag_passes();
}

}  // namespace runner
