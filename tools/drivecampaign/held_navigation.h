#pragma once
// What a build's filter held at the outputs its own monitors withheld, shown to the judge. A build
// may write such an output's position and velocity as zeros at sigmas of 0 (brantel_gnss_ins_dev
// out of full navigation): judged by the rest alone, a monitor that withheld a position beyond
// its sigmas would read as a false alarm. The runner's flag attribution carries what the filter
// held there (its held navigation's columns, where the plug-in tells it); the judge reads each
// such output with it, still flagged invalid, so that it counts only where outputs are judged
// withheld, never among the valid ones.

#include <filesystem>
#include <vector>

#include "zeb/data_filter.h"

class ZEB_Data;

namespace drivecampaign {

struct HeldNavigation {
    double gps_time_s = 0.0;  // the output's, as the run held it
    zeb::data_filter::PositionLlh position;
    zeb::data_filter::PositionLlhUncertainty position_sigma;  // as the build's output states it
    zeb::data_filter::VelocityNed velocity;
    zeb::data_filter::VelocityNedUncertainty velocity_sigma;
};

// The rows of the attribution file that carry a held navigation; empty when there is no file or
// it carries none.
std::vector<HeldNavigation> read_held_navigation(const std::filesystem::path& file);

// Writes each held navigation into the output at its time, the position where the output's
// position is flagged invalid and the velocity where its velocity is, both left flagged invalid;
// an output flagged valid keeps what it carries. Returns how many outputs it showed a group in.
std::size_t show_held_navigation(ZEB_Data& out, const std::vector<HeldNavigation>& held);

}  // namespace drivecampaign
