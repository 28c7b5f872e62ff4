#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "sim/brantel_gnss_ins/filter/measurement_records.h"
#include "sim/brantel_gnss_ins/filter/navigation_types.h"
#include "sim/brantel_gnss_ins/satellites/double_difference_whitening.h"

namespace brantel_gnss_ins {

// The dual-antenna heading search. A histogram over 720 headings (0.5° bins from north) holds
// the log-likelihood (up to a constant, as −χ²) of the body baseline's heading; each GNSS epoch
// carries it forward with the IMU's yaw change, decays and smooths it, and adds the evidence of
// the between-receiver double differences of up to six signals. The highest peak, refined by a
// parabola, is the heading; its margin over the second peak decides whether it is valid. At a
// valid heading the integer ambiguities are resolved and the whitened, ambiguity-free double
// differences go to the dual-antenna update.
class HeadingTracker {
  public:
    static constexpr std::size_t bin_count = 720;
    static constexpr double bin_width_rad = 0.008726646259971648;  // π/360
    static constexpr double histogram_floor = -14.0;
    static constexpr double baseline_sigma_m = 0.005;
    // Bins within this distance of the best peak belong to it (9.5°).
    static constexpr std::size_t peak_exclusion_bins = 19;
    static constexpr std::size_t max_selected_single_differences = max_double_differences + 1;

    struct HeadingEstimate {
        double heading = 0.0;  // rad; in [−π, π] when extracted, yaw changes added unwrapped
        double sigma = 0.0;    // rad
        bool valid = false;
    };

    struct EpochRecord {
        Timestamp time;             // GPS ns, a multiple of the epoch period
        AttitudeEstimate attitude;  // the filter's attitude when the epoch started
        Quaternion rotation;        // IMU rotation accumulated over the previous epoch
        HeadingEstimate heading;
        Timestamp last_solve_time;  // epoch at which a signal last had two single differences
    };

    using Histogram = std::array<double, bin_count>;

    HeadingTracker() { reset(); }

    void reset();

    // Per IMU step: accumulates the rotation and, when the GPS time enters a new slot of the
    // epoch period, starts the next epoch record. A non-positive period starts nothing.
    void propagate(const Timestamp& gps_time, const AttitudeEstimate& attitude,
                   const Vector3& body_baseline_m, const Vector3& rotation_rad,
                   std::int64_t epoch_period_ns);

    // Advances the histogram to a pending epoch; true when it was advanced.
    bool shift_heading_histogram();

    // The heading of the current epoch record as the filter's alignment takes it.
    Sampled<Heading> heading_sample() const;

    // Evidence of one signal's between-receiver single differences (highest elevation first)
    // and, at a valid heading, its whitened double differences with the integers removed.
    RingBuffer<PhaseDifference, max_double_differences> solve_signal(
        std::span<const PhaseDifference* const> sorted_single_differences, std::uint8_t signal_id);

    // The highest peak and its margin over the second decide the heading estimate.
    void extract_heading();

    const EpochRecord& epoch() const { return epoch_; }
    const Histogram& histogram() const { return histogram_; }
    // The histogram is the tracker's state; tests and replays may load one.
    Histogram& histogram() { return histogram_; }
    const AmbiguityList& ambiguities() const { return ambiguities_; }
    bool pending() const { return pending_; }
    const Vector3& epoch_baseline() const { return epoch_baseline_; }

  private:
    struct Peak {
        bool found = false;
        std::size_t bin = 0;
    };
    struct RefinedPeak {
        double heading = 0.0;
        double value = 0.0;
        double sigma = 0.0;
    };

    void reset_epoch();
    Peak find_peak(bool exclude, std::size_t excluded_centre) const;
    RefinedPeak refine_peak(std::size_t bin) const;
    void smooth_and_decay();
    void shift_bins(double bins);
    void normalise();
    void add_evidence(DoubleDifferences& double_differences);
    RingBuffer<PhaseDifference, max_double_differences> resolve(
        DoubleDifferences& double_differences);

    Vector3 epoch_baseline_;
    Quaternion accumulated_rotation_;
    EpochRecord epoch_;
    Histogram histogram_{};
    bool pending_ = false;
    bool busy_ = false;
    std::int64_t last_epoch_index_ = 0;
    AmbiguityList ambiguities_{};
};

}  // namespace brantel_gnss_ins
