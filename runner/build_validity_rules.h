#pragma once

// Every build's validity rules, a list a reader can go through in the order they act: first
// the build's own flags as its filter sets them while it runs (the device's, and the monitors
// this tool set gives the build), then the passes the runner adds after the run
// (flag_passes.h). One module per build holds its list. An output the filter withholds is told
// by the plug-in under one of its own rules' keys (sim/monitors/rule_keys.h): the monitor that
// keeps the device from navigating (a levelling's wait, a new alignment a monitor called for),
// else the device's own state, else the first monitor of the list that holds it.

#include <string>
#include <vector>

#include "runner/validity_rule.h"

namespace runner {

// The list of the build of that name (as build_facts names it); a plug-in the runner does not
// know gets the runner's passes alone.
const std::vector<ValidityRule>& validity_rules(const std::string& build_name);

// The build's own rules followed by the runner's passes.
std::vector<ValidityRule> followed_by_runner_passes(std::vector<ValidityRule> own);

std::vector<ValidityRule> brantel_gnss_ins_dev_validity_rules();
std::vector<ValidityRule> brantel_dev_validity_rules();
std::vector<ValidityRule> sarnex_validity_rules();  // sarnex_1103 and sarnex_1102

}  // namespace runner
