/*
 * Estimates the heading of a two-antenna baseline from a circular histogram of log-likelihoods.
 * propagate gathers IMU rotation and opens an epoch, shift_heading_histogram moves the histogram
 * into that epoch, and solve_signal then subtracts one signal's misfit from each bin and extracts
 * the heading again. The epoch record and the histogram are shared by these steps, so the shift
 * has to come before the signals of its epoch. Only one epoch can be pending at a time, and later
 * slots wait until it is consumed.
 */
#include "sim/brantel_gnss_ins/satellites/heading_tracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sim/navigation/gnss_signals.h"

namespace brantel_gnss_ins {
namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double two_pi = 2.0 * pi;
constexpr std::size_t bins = HeadingTracker::bin_count;

std::size_t previous_bin(std::size_t k) { return (k + bins - 1) % bins; }
std::size_t next_bin(std::size_t k) { return (k + 1) % bins; }

// The shorter way round the circle: bins 2 and 718 are 716 apart directly but 4 apart across
// north.
std::size_t circular_distance(std::size_t a, std::size_t b) {
    const std::size_t d = a > b ? a - b : b - a;
    return std::min(d, bins - d);
}

double yaw_of(const Quaternion& q) { return quaternion_to_euler(q)[2]; }

AmbiguityList inverse_pivots(const WhiteningMatrix& w) {
    AmbiguityList inverse{};
    for (std::size_t k = 0; k < max_double_differences; ++k) {
        // Unused or degenerate pivots stay at zero instead of becoming infinite.
        if (w[k][k] != 0.0) inverse[k] = 1.0 / w[k][k];
    }
    return inverse;
}

PhaseDifference double_difference(const PhaseDifference& reference, const PhaseDifference& other) {
    PhaseDifference dd;
    dd.value = other.value - reference.value;
    dd.line_of_sight = other.line_of_sight - reference.line_of_sight;
    // The two noise figures are kept apart rather than combined, because whitening_matrix puts the
    // reference's share in a common column and the other satellite's in its own.
    dd.sigma = reference.sigma;
    dd.second_sigma = other.sigma;
    dd.reserved_a = std::hypot(reference.reserved_a, other.reserved_a);
    dd.reserved_b = std::hypot(reference.reserved_b, other.reserved_b);
    dd.valid = reference.valid && other.valid;
    dd.scale_factor = other.scale_factor;
    dd.satellite_label = other.satellite_label;
    return dd;
}

}  // namespace

void HeadingTracker::reset_epoch() { epoch_ = EpochRecord{}; }

void HeadingTracker::reset() {
    reset_epoch();
    // A flat histogram favours no heading: its best and second peaks are equal, so the margin is
    // zero and the heading stays invalid until evidence arrives.
    histogram_.fill(0.0);
    pending_ = false;
    busy_ = false;
    last_epoch_index_ = 0;
}

void HeadingTracker::propagate(const Timestamp& gps_time, const AttitudeEstimate& attitude,
                               const Vector3& body_baseline_m, const Vector3& rotation_rad,
                               std::int64_t epoch_period_ns) {
    // Done before the early returns, so rotation keeps adding up while an epoch is pending or the
    // slot has not changed.
    quaternion_multiply(accumulated_rotation_, rotation_vector_to_quaternion(rotation_rad));
    if (epoch_period_ns <= 0) return;
    const std::int64_t index = gps_time.ns / epoch_period_ns;
    // The index must grow, so a GPS time that steps back starts no epoch until it passes the last
    // slot used.
    if (pending_ || busy_ || index <= last_epoch_index_) return;
    epoch_baseline_ = body_baseline_m;
    // The record carries the start of the slot, not the sample time: with a period of 200 ms, a
    // time of 1.05 s gives index 5 and an epoch time of 1.0 s.
    epoch_.time = {index * epoch_period_ns, 0, true};
    epoch_.attitude = attitude;
    epoch_.rotation = accumulated_rotation_;
    accumulated_rotation_ = Quaternion{};
    pending_ = true;
    last_epoch_index_ = index;
}

bool HeadingTracker::shift_heading_histogram() {
    if (!pending_ || busy_) return false;
    busy_ = true;
    pending_ = false;

    Quaternion before = epoch_.attitude.value;
    // Undoing the accumulated rotation from the current attitude gives the starting yaw. The
    // difference therefore holds only IMU motion, not corrections the filter made to its attitude
    // since the previous epoch.
    quaternion_multiply(before, epoch_.rotation.conjugate());
    double yaw_change = yaw_of(epoch_.attitude.value) - yaw_of(before);
    // A corrupt attitude gives no yaw change to carry the histogram with; it is treated like
    // an attitude that is not valid.
    if (!epoch_.attitude.valid || !std::isfinite(yaw_change)) {
        // Also clears busy_, which was set above; without that no later epoch could start.
        reset();
        return false;
    }
    smooth_and_decay();
    // Takes the short way round: going from 3.1 to -3.1 rad reads as -6.2 and becomes about
    // +0.083.
    if (yaw_change < -pi) yaw_change += two_pi;
    if (yaw_change > pi) yaw_change -= two_pi;
    // Carries the previous estimate along, since extract_heading replaces heading and sigma only
    // when the peak stands out enough.
    epoch_.heading.heading += yaw_change;
    epoch_.heading.sigma += 0.0003;
    // Converts radians to bins: a yaw change of 0.02 rad is a shift of about 2.29 bins.
    shift_bins(yaw_change * static_cast<double>(bins) / two_pi);
    normalise();
    extract_heading();
    busy_ = false;
    return true;
}

void HeadingTracker::smooth_and_decay() {
    // The copy is needed because each bin reads both neighbours, one of which has already been
    // rewritten.
    const Histogram old = histogram_;
    for (std::size_t k = 0; k < bins; ++k) {
        // The factor 0.99 pulls values towards zero, so old evidence fades. A peak of 0 between
        // neighbours of -4 becomes 0.99 * -2 = -1.98.
        const double smoothed =
            0.99 * (0.25 * old[previous_bin(k)] + 0.5 * old[k] + 0.25 * old[next_bin(k)]);
        // Written so that a value that is not a number lands on the floor too.
        histogram_[k] = smoothed > histogram_floor ? smoothed : histogram_floor;
    }
}

// H_new[k] = H_old[k − f], linear between bins: a whole-bin rotation, then the fraction.
void HeadingTracker::shift_bins(double f) {
    const double whole = std::trunc(f);
    const std::size_t m = static_cast<std::size_t>(std::fabs(whole)) % bins;
    // For f = 2.29, m is 2 and g is 0.29, so bin k ends as 0.71 of old bin k-2 plus 0.29 of old
    // bin k-3.
    const double g = std::fabs(f - whole);
    if (f >= 0.0) {
        if (m != 0) std::rotate(histogram_.begin(), histogram_.end() - m, histogram_.end());
        // The loop runs downwards so that bin k-1 is still unblended when read; the last bin is
        // overwritten first and has to be saved for bin 0.
        const double last = histogram_[bins - 1];
        for (std::size_t k = bins - 1; k >= 1; --k) {
            histogram_[k] = g * histogram_[k - 1] + (1.0 - g) * histogram_[k];
        }
        histogram_[0] = (1.0 - g) * histogram_[0] + g * last;
    } else {
        if (m != 0) std::rotate(histogram_.begin(), histogram_.begin() + m, histogram_.end());
        const double first = histogram_[0];
        for (std::size_t k = 0; k + 1 < bins; ++k) {
            histogram_[k] = (1.0 - g) * histogram_[k] + g * histogram_[k + 1];
        }
        histogram_[bins - 1] = (1.0 - g) * histogram_[bins - 1] + g * first;
    }
}

void HeadingTracker::normalise() {
    // Puts the best bin at zero, so the fixed floor is a depth below the best heading. Otherwise
    // repeated evidence could pull even the best bin down to the floor.
    const double highest = *std::max_element(histogram_.begin(), histogram_.end());
    for (double& value : histogram_) value -= highest;
}

HeadingTracker::Peak HeadingTracker::find_peak(bool exclude, std::size_t excluded_centre) const {
    Peak peak;
    double peak_value = 0.0;
    for (std::size_t k = 0; k < bins; ++k) {
        // The exclusion wraps around: for centre 5 it covers bins 706 to 719 and 0 to 24.
        if (exclude && circular_distance(k, excluded_centre) <= peak_exclusion_bins) continue;
        const double value = histogram_[k];
        // Equal neighbours are accepted, so a flat top still yields a peak; among equal values the
        // lowest bin wins.
        if (!(value >= histogram_[previous_bin(k)] && value >= histogram_[next_bin(k)])) continue;
        if (!(value > histogram_floor)) continue;
        if (!peak.found || value > peak_value) {
            peak = {true, k};
            peak_value = value;
        }
    }
    return peak;
}

// The parabola through the bin and its two neighbours.
HeadingTracker::RefinedPeak HeadingTracker::refine_peak(std::size_t bin) const {
    const double before = histogram_[previous_bin(bin)];
    const double at = histogram_[bin];
    const double after = histogram_[next_bin(bin)];
    const double c0 = at;
    const double c1 = (after - before) / 2.0;
    const double c2 = (after + before) / 2.0 - at;
    // Neighbours -2 and -1 around 0 give c1 = 0.5 and c2 = -1.5, so the top lies 0.167 bin towards
    // the higher neighbour. At a local maximum the offset stays within half a bin.
    const double offset = c2 != 0.0 ? -c1 / (2.0 * c2) : 0.0;
    RefinedPeak refined;
    refined.heading = (static_cast<double>(bin) + offset) * bin_width_rad;
    refined.value = c0 + c1 * offset + c2 * offset * offset;
    refined.sigma = c2 < 0.0 ? bin_width_rad / std::sqrt(-c2) : 0.0;
    return refined;
}

void HeadingTracker::extract_heading() {
    const double minimum = *std::min_element(histogram_.begin(), histogram_.end());
    const Peak best = find_peak(false, 0);
    const Peak second = find_peak(true, best.found ? best.bin : 0);
    RefinedPeak refined_best;
    // The lowest bin stands in for a missing peak, so a single peak is measured against the bottom
    // of the histogram, and no peak at all gives a margin of zero.
    double best_value = minimum;
    double second_value = minimum;
    if (best.found) {
        refined_best = refine_peak(best.bin);
        best_value = refined_best.value;
    }
    if (second.found) second_value = refine_peak(second.bin).value;

    const double margin = best_value - second_value;
    // A margin up to 1, or NaN, keeps the carried heading but marks it invalid. Between 1 and 5
    // the heading is updated yet still invalid; above 5 it is valid if the baseline length fits
    // too.
    if (!(margin > 1.0)) {
        epoch_.heading.valid = false;
        return;
    }
    double heading = std::fmod(refined_best.heading, two_pi);
    // Bins run from 0 to 360°, so bin 540, at 270°, comes out as -90°.
    if (heading < -pi) heading += two_pi;
    if (heading > pi) heading -= two_pi;
    epoch_.heading.heading = heading;
    epoch_.heading.sigma = refined_best.sigma;
    const double baseline_length = norm(epoch_baseline_);
    epoch_.heading.valid = margin > 5.0 && baseline_length >= 0.25 && baseline_length <= 5.0;
}

Sampled<Heading> HeadingTracker::heading_sample() const {
    Sampled<Heading> sample;
    sample.source_id = 0;
    sample.kind = 2;
    sample.time = epoch_.time;
    sample.value = {epoch_.heading.heading, epoch_.heading.sigma, epoch_.heading.valid};
    return sample;
}

RingBuffer<PhaseDifference, max_double_differences> HeadingTracker::solve_signal(
    std::span<const PhaseDifference* const> sorted_single_differences, std::uint8_t signal_id) {
    RingBuffer<PhaseDifference, max_double_differences> result;
    if (!epoch_.attitude.valid) return result;
    if (!(Navigation::carrier_wavelength(static_cast<zeb::data_gnss::GnssSignalId>(signal_id)) >
          0.0)) {
        return result;
    }
    std::array<const PhaseDifference*, max_selected_single_differences> selected{};
    std::size_t count = 0;
    for (const PhaseDifference* single : sorted_single_differences) {
        if (count == selected.size()) break;
        // Bits 8 to 15 of the label hold the signal id, as packed by satellite_label in
        // phase_difference.cpp.
        if (single != nullptr && ((single->satellite_label >> 8) & 0xFFu) == signal_id) {
            selected[count++] = single;
        }
    }
    if (count < 2) return result;
    epoch_.last_solve_time = epoch_.time;

    DoubleDifferences double_differences;
    for (std::size_t j = 1; j < count; ++j) {
        // The first match is the reference for the rest, so the caller's sort order decides which
        // satellite that is.
        double_differences.records[j - 1] = double_difference(*selected[0], *selected[j]);
    }
    double_differences.count = count - 1;

    add_evidence(double_differences);
    extract_heading();
    // extract_heading has just judged validity afresh, so one signal can withdraw a heading that
    // an earlier one made valid.
    if (!epoch_.heading.valid) return result;
    return resolve(double_differences);
}

void HeadingTracker::add_evidence(DoubleDifferences& double_differences) {
    const Vector3 euler = quaternion_to_euler(epoch_.attitude.value);
    // Yaw is left at zero, so the baseline is only levelled by roll and pitch; each candidate then
    // turns it about the down axis, which leaves its third component unchanged.
    const Vector3 level_baseline =
        quaternion_rotate(euler_to_quaternion(euler[0], euler[1], 0.0), epoch_baseline_);
    const WhiteningMatrix w = whitening_matrix(double_differences, baseline_sigma_m);
    const AmbiguityList inverse = inverse_pivots(w);
    for (std::size_t g = 0; g < bins; ++g) {
        const double theta = static_cast<double>(g) * two_pi / static_cast<double>(bins);
        const double c = std::cos(theta);
        const double s = std::sin(theta);
        const Vector3 candidate{c * level_baseline[0] - s * level_baseline[1],
                                s * level_baseline[0] + c * level_baseline[1], level_baseline[2]};
        // The bound is what the bin can still lose before the floor, which lets hopeless headings
        // stop early. A bin already below the floor has a negative bound and is lifted back to it.
        histogram_[g] -= ambiguity_cost(candidate, w, inverse, double_differences,
                                        histogram_[g] - histogram_floor, ambiguities_);
    }
}

RingBuffer<PhaseDifference, max_double_differences> HeadingTracker::resolve(
    DoubleDifferences& double_differences) {
    const Vector3 euler = quaternion_to_euler(epoch_.attitude.value);
    const Vector3 baseline = quaternion_rotate(
        euler_to_quaternion(euler[0], euler[1], epoch_.heading.heading), epoch_baseline_);
    // The heading is now taken as known, so the baseline uncertainty is zero and only phase noise
    // shapes the weights.
    const WhiteningMatrix w = whitening_matrix(double_differences, 0.0);
    ambiguity_cost(baseline, w, inverse_pivots(w), double_differences,
                   std::numeric_limits<double>::max(), ambiguities_);

    const std::size_t n = double_differences.count;
    // The integers match the records by index only because whitening_matrix has already reordered
    // them.
    for (std::size_t k = 0; k < n; ++k) double_differences.records[k].value -= ambiguities_[k];
    const DoubleDifferences unwhitened = double_differences;
    RingBuffer<PhaseDifference, max_double_differences> result;
    for (std::size_t r = 0; r < n; ++r) {
        PhaseDifference whitened = unwhitened.records[r];
        whitened.value = 0.0;
        whitened.line_of_sight = Vector3(0);
        // Sums down column r of W, the same combination ambiguity_cost forms, so the output rows
        // correspond to the terms it scored.
        for (std::size_t d = r; d < n; ++d) {
            whitened.value += w[d][r] * unwhitened.records[d].value;
            whitened.line_of_sight =
                whitened.line_of_sight + unwhitened.records[d].line_of_sight * w[d][r];
        }
        whitened.sigma = 1.0;
        result.push_back(whitened);
    }
    return result;
}

}  // namespace brantel_gnss_ins
