#pragma once
// What a build's filter held at the outputs its own monitors withheld, shown to the judge. A build
// may write such an output's position and velocity as zeros at sigmas of 0 (brantel_gnss_ins_dev
// out of full navigation): judged by the rest alone, a monitor that withheld a position beyond
// its sigmas would read as a false alarm. The runner's flag attribution carries what the filter
// held there (its held navigation's columns, where the plug-in tells it); the judge reads each
// such output with it, still flagged invalid, so that it counts only where outputs are judged
// withheld, never among the valid ones.

#include <cstddef>
#include <vector>

#include "tools/drivecampaign/flag_attribution_file.h"

class ZEB_Data;

namespace drivecampaign {

// Writes each held navigation of `attributed` into the output at its time, the position where
// the output's position is flagged invalid and the velocity where its velocity is, both left
// flagged invalid; an output flagged valid keeps what it carries. Returns how many outputs it
// showed a group in.
std::size_t show_held_navigation(ZEB_Data& out, const std::vector<AttributedOutput>& attributed);

}  // namespace drivecampaign
