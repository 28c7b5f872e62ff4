#pragma once

#include <array>
#include <cmath>

// Whether a filter has let receivers that disagree with it pull its own estimates beyond their
// sigmas. A filter that weighs down far-off solutions rather than refusing them (an adaptive
// inflation, a down-weighting of large residuals) still takes a share of each: over a run of
// epochs in which the solutions lie beyond three combined sigmas of it (a multipath jump of tens
// of metres claimed at a metre), the shares add up in its velocity and attitude while its
// inflated position uncertainty keeps the position itself, and its residuals, looking fine. The
// corrections each state group took over such a run are summed; once a sum stands beyond three
// of the filter's own sigmas of that group, what it holds rests on solutions its inertial
// solution contradicted, whatever its sigmas say. An epoch whose solutions agree ends the run and
// starts the next from nothing, so the scatter of honest receivers (a solution over three sigmas
// now and then, a small share of it taken) never adds up. Nothing of the filters' numerics
// depends on it. Header only: the SARNEX builds, which link nothing of the BRANTEL ones, use it.
namespace Navigation {

class DisagreeingPull {
  public:
    static constexpr double sigmas = 3.0;
    static constexpr int groups = 3;  // position, velocity, attitude

    // One state group's correction of the epoch and the filter's one-sigma uncertainty after
    // it, on the same three orthogonal axes (north, east, down).
    struct Taken {
        std::array<double, 3> correction{}, sigma{};
    };

    // One epoch in which the receivers' solutions disagreed with the filter (or agreed: the run
    // ends); true when the corrections taken over the run stand beyond the filter's sigmas.
    bool epoch(bool disagreeing, const std::array<Taken, groups>& taken) {
        if (!disagreeing) {
            restart();
            return false;
        }
        bool pulled = false;
        for (int g = 0; g < groups; ++g)
            for (int i = 0; i < 3; ++i) {
                sum_[g][i] += taken[g].correction[i];
                // A state the filter does not estimate (no sigma) is never pulled.
                const double s = taken[g].sigma[i];
                if (s > 0.0 && std::fabs(sum_[g][i]) > sigmas * s) pulled = true;
            }
        if (pulled) restart();
        return pulled;
    }
    // An epoch without solutions to hold the filter against says nothing either way; a reset of
    // the filter starts afresh.
    void restart() { sum_ = {}; }

  private:
    std::array<std::array<double, 3>, groups> sum_{};
};

}  // namespace Navigation
