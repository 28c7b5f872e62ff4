#pragma once

#include "sim/monitors/gnss_disagreement.h"
#include "sim/navigation/matrix.h"

// Whether the receiver a filter does not aid with disagrees with it while the one it aids with
// is silent. brantel_gnss_ins_dev takes its positions, velocities and delta ranges from one
// receiver (its GNSS source, receiver 1), as the device does; the other serves the dual
// antenna alone, which needs both. With receiver 1 silent the filter has no aiding at all and
// runs on its IMU, its sigmas growing with what its covariance holds, while receiver 2 goes on
// fixing where the vehicle is: over 185 s without receiver 1 (a highway at 64° N) its valid
// positions drifted 1.7 km at a one-sigma of 234 m, and 1.7 km at 238 m over 178 s on another
// drive, 7 of its sigmas. Receiver 2's positions, against the filter's solution carried to their
// time at antenna 2, judge it as the aided receiver's do (`GnssDisagreement`): a disagreement
// that stands withholds the outputs. Once receiver 1 is back, its own solutions judge the filter;
// a disagreement receiver 2 saw stands until they have for a whole span. Nothing of the
// filter's numerics depends on it.
namespace Navigation {

class StandingInReceiver {
  public:
    // So long without a solution of the aided receiver, it is silent (s).
    static constexpr double silent_after_s = GnssDisagreement::continuity_s;

    // A solution of the aided receiver at this time (s, the filter's clock).
    void aided_solution(double time_s) {
        if (time_s - aided_last_s_ > silent_after_s) aided_back_s_ = time_s;
        aided_last_s_ = time_s;
        if (fed_ && time_s - aided_back_s_ >= GnssDisagreement::span_s) {
            disagreement_.restart();
            fed_ = false;
        }
    }
    // The aided receiver has been silent at `time_s`: the other's solutions judge.
    bool judging(double time_s) const { return time_s - aided_last_s_ > silent_after_s; }
    // A position solution of the other receiver, as `GnssDisagreement::add` takes it.
    void add(double time_s, const Vector3& residual, const Vector3& sample_sigma,
             const Vector3& filter_sigma) {
        disagreement_.add(time_s, residual, sample_sigma, filter_sigma);
        fed_ = true;
    }
    bool standing() const { return disagreement_.standing(); }

  private:
    GnssDisagreement disagreement_;
    double aided_last_s_ = -1e300;
    double aided_back_s_ = -1e300;
    bool fed_ = false;
};

}  // namespace Navigation
