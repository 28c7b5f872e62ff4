#pragma once

#include <cstdint>

#include "sim/brantel_dev/filter/nav_state.h"

namespace brantel_dev {

// The part of the epoch corrections not yet fed into the outputs, after a GNSS loss. The device
// puts each correction into the strapdown state at once, with the strapdown's new (smaller)
// sigma, but feeds it into the outputs in a straight line over the next 100 steps (1 s), each
// later correction spreading what is left anew: the outputs are the strapdown plus that
// remainder, under the strapdown's sigma. After a GNSS loss the first positions correct the
// filter by tens of metres (37.6 m east after 80 s without a fix in the figure of eight) while
// the sigma drops to 0.5 m at once, so for some 4 s the outputs lie far outside it. Once a
// position comes more than `loss_ns` after the one before it (more than two epochs of 1-Hz
// receivers missed), the outputs are told uncovered while any position or velocity component
// of the remainder lies beyond three of that component's sigma, until, 1 s or more after that
// position, none does. Short losses count too: after outages of 21 to 26 s the first positions
// moved the filter by 5-6 m at a sigma of 0.5 m, and the outputs went out valid that far off
// for 0.6 s. Between positions on time it is an ordinary correction (beyond three sigmas only
// where the receivers claim better than they are): there the outputs stay as the device writes
// them. Nothing of the filter's numerics depends on it.
class UnfedCorrection {
  public:
    static constexpr std::int64_t loss_ns = 3'000'000'000;
    static constexpr std::int64_t first_feed_ns = 1'000'000'000;
    static constexpr double sigmas = 3.0;

    // Called for every output with the solution the outputs are read from; true while the
    // outputs are to be flagged.
    bool uncovered(const NavSolution& solution);

    // Any position or velocity component of the remainder beyond three of its sigma.
    static bool remainder_beyond_sigmas(const NavSolution& solution);

  private:
    std::int64_t last_position_ns_ = 0;
    std::int64_t position_after_loss_ns_ = -1;  // -1: no loss to come back from
};

}  // namespace brantel_dev
