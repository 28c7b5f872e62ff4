#pragma once
// The causes the builds' own documentation gives for a campaign target they cannot reach: a
// device prior, an approximation the device makes, a recording the runner refuses by design.
// Data only; target_misses.h joins them to the misses a campaign shows.

#include <string>
#include <vector>

namespace drivecampaign {

// What a campaign holds each build to: the share of valid outputs beyond three sigma per state
// group, the outputs beyond both three sigma and 3 m / 2 deg, the share withheld; and the runs
// refused, which are no target but leave drives unjudged.
enum class Target { position, velocity, roll_pitch, yaw, gross, withheld, refused };

struct TargetCause {
    const char* plugin;  // the build (its simload name); "" for every build
    Target target;
    // The drives it acts on: any of these, each the classes joined by '+' a drive draws all of;
    // none for every drive.
    std::vector<std::string> drives;
    const char* cause;  // one line, as the page says it
    const char* page;   // from the repository's top: "docs/validity.md#anchor"
    // For a share withheld: the validity rule (its key in rules.csv) whose false alarms the
    // cause is, told by the outputs that rule withheld while right, not by the drives; "" for a
    // cause told by the drives.
    const char* rule = "";
    // For a cause the latitude decides: it acts on the drives that start within this many degrees
    // of the equator (and draw its classes, where it names any); 0 for a cause the latitude
    // does not bound.
    double within_deg_of_equator = 0.0;
};

const std::vector<TargetCause>& target_causes();

}  // namespace drivecampaign
