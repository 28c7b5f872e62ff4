#pragma once

// Where a recording's IMU samples lie on their sample grid. A device samples its IMU on a
// regular grid, but a clock disciplined to GPS time stamps each sample a few milliseconds off it
// (jitter): two neighbouring stamps may then lie up to two periods apart with no sample lost
// between them, and a lost sample may leave them barely more than one period apart. Counting
// the samples lost takes the grid that the stamps around them keep.

#include <cstddef>
#include <optional>
#include <vector>

namespace runner {

class ImuGrid {
  public:
    // `times` in ascending order, `period_s` their sample period (greater than 0).
    ImuGrid(const std::vector<double>& times, double period_s);

    // How many samples of the grid were lost between times[i - 1] and times[i] (0 < i < size).
    long lost_before(std::size_t i) const;

  private:
    // The grid's phase about sample i, in periods (0 to 1) from times[0]; none where the
    // stamps around it keep no one grid.
    bool phase_about(std::size_t i, double& phase) const;
    double periods_from_start(std::size_t i) const;

    const std::vector<double>& times_;
    double period_s_;
    // The phase of each block of samples once read (NaN: no one grid).
    mutable std::vector<std::optional<double>> phases_;
};

}  // namespace runner
