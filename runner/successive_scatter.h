#pragma once

#include <array>
#include <deque>
#include <optional>

// How far a receiver's solutions scatter, read from the solutions alone: from the second
// difference of three evenly spaced ones, in which the vehicle's motion cancels (a position's
// by its speed, what is left of it its acceleration times the spacing squared: 0.08 m at
// 2 m/s² and 5 Hz) and the receiver's own noise, drawn afresh at each solution, does not (its
// spread is six times its variance). Read from the solutions rather than from their residuals
// against the filter, the filter's own steps, largest where it is pulled back from an error,
// cannot pass for the receiver's noise. What the comeback after a gap holds a receiver that
// claims far less than it scatters at.
namespace runner {

class SuccessiveScatter {
  public:
    // One solution (north, east, down, in metres or metres a second).
    void add(double time_s, const std::array<double, 3>& solution);
    // The next solution does not follow the last one added (one left out between them).
    void restart() { last_.clear(); }
    // The one-sigma scatter on each axis over the second differences of the last `span_s`;
    // nothing before min_differences of them.
    std::optional<std::array<double, 3>> sigma() const;

    static constexpr double span_s = 20.0;
    static constexpr std::size_t min_differences = 10;

  private:
    struct Solution {
        double time_s;
        std::array<double, 3> value;
    };
    struct Difference {
        double time_s;
        std::array<double, 3> squared;
    };
    std::deque<Solution> last_;
    std::deque<Difference> differences_;
    std::array<double, 3> sum_{};
};

}  // namespace runner
