#pragma once
// A build's run on one drive judged from its first output against the drive's truth:
// - misleading: per state group (position, velocity, roll/pitch, yaw) the outputs flagged valid
//   and those of them beyond three of their own sigmas; the outputs beyond both three sigma and
//   3 m (position) or 2 deg (roll, pitch or yaw);
// - withheld: outputs after the start allowance with any group flagged invalid while every group
//   that carries navigation lies within three of its own sigmas of the truth (and the yaw sigma
//   says a heading is known); an output that carries none is counted apart, as no navigation;
// - the normalised estimation error squared (NEES) of the valid outputs per group.
// Counts, so that runs add up into classes and builds exactly.

#include <array>
#include <cstddef>
#include <vector>

#include "tools/drivecompare/output_reading.h"

namespace drivecampaign {

using drivecompare::OutputReading;
using drivecompare::Quantity;
using drivecompare::quantity_count;

// The start allowance: the alignment's documented waits end, for the withheld share, when the
// build first reports full navigation or this long after its first output, whichever is first.
inline constexpr double start_allowance_s = 80.0;
// Beyond these a valid output beyond three sigma is wrong enough to mislead a user outright.
inline constexpr double gross_position_m = 3.0;
inline constexpr double gross_attitude_deg = 2.0;
// A yaw sigma this large says no heading is known: such an output is not navigation withheld.
inline constexpr double unknown_heading_sigma_deg = 60.0;

struct GroupFigures {
    std::size_t valid = 0;   // outputs with the group flagged valid
    std::size_t beyond = 0;  // ... beyond three of their own sigmas on any axis
    // NEES of the valid outputs with a usable sigma: their sum and count, and the group's axes.
    double nees_sum = 0.0;
    std::size_t nees_count = 0;
};

struct RunFigures {
    std::size_t outputs = 0;        // from the first output
    std::size_t valid_outputs = 0;  // with every group flagged valid
    std::array<GroupFigures, quantity_count> groups{};
    std::size_t gross = 0;                   // beyond three sigma and over 3 m / 2 deg
    std::size_t valid_beyond = 0;            // with a group flagged valid beyond three sigma
    double allowance_ends_s = 0.0;           // after the first output
    std::size_t judged_for_withholding = 0;  // outputs after the allowance
    std::size_t withheld = 0;
    std::size_t no_navigation = 0;  // ... flagged invalid, carrying no navigation to judge

    GroupFigures& operator[](Quantity q) { return groups[static_cast<std::size_t>(q)]; }
    const GroupFigures& operator[](Quantity q) const { return groups[static_cast<std::size_t>(q)]; }
};

// One second of a run for the plots: its outputs, those with every group valid, and the largest
// error of a valid quantity in its own sigmas.
struct SecondOfRun {
    double t_s = 0.0;  // after the first output
    std::size_t outputs = 0;
    std::size_t valid = 0;
    double worst_valid_sigmas = 0.0;
};

std::size_t group_axes(Quantity q);

// An output with a group flagged invalid, judged by what it carries, whatever its flags. A group
// carries navigation when it is flagged valid (it claims to, whatever its sigma) or holds a value
// with a usable sigma: a build that withholds a group may write zeros in its value and sigma
// (brantel_gnss_ins_dev's position and velocity), which are no navigation, and judged as values
// they would be thousands of kilometres off a zero sigma. A yaw carries a heading only with a
// sigma under `unknown_heading_sigma_deg`, whatever its flag. Roll and pitch alone are a
// vertical gyro's, not navigation.
enum class WithheldOutput {
    no_navigation,      // no position, velocity or heading carried
    beyond,             // a group it carries lies beyond three of its sigmas: a catch
    within,             // every group it carries within three sigmas, a heading known
    within_no_heading,  // ... but no heading known: not navigation withheld, nor a catch
};
WithheldOutput judge_withheld(const OutputReading& r);

// `full_navigation_state`: the status's filter state that means full navigation.
RunFigures judge_run(const std::vector<OutputReading>& readings, unsigned full_navigation_state,
                     std::vector<SecondOfRun>* seconds = nullptr);

}  // namespace drivecampaign
