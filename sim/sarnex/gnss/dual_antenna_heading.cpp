/*
 * Turns the phase differences between two antennas into a vehicle heading. A histogram over the
 * baseline's azimuth is turned by the heading change, multiplied by the likelihoods of the L1 and
 * wide-lane sets and reduced to a circular mean. If its mass is concentrated enough, the mean
 * gives an approximate baseline for resolving the integer ambiguities, and an accepted fix refines
 * the heading and supplies decorrelated rows. The histogram persists between calls, so the shift
 * has to precede the likelihoods. Bins hold baseline azimuth; heading_offset converts it to
 * vehicle heading.
 */
#include "sim/sarnex/gnss/dual_antenna_heading.h"

#include <cmath>
#include <numbers>

#include "sim/sarnex/gnss/engine_constants.h"
#include "sim/sarnex/kernels/scalar/angle_modulus.h"
#include "sim/sarnex/kernels/scalar/degree_trig.h"
#include "sim/sarnex/kernels/geometry/geodetic.h"
#include "sim/sarnex/kernels/factorisation/householder_qr.h"
#include "sim/sarnex/kernels/svd/level1.h"
#include "sim/sarnex/kernels/scalar/nan_safe_scalars.h"
#include "sim/sarnex/kernels/svd/pseudo_inverse.h"
#include "sim/sarnex/kernels/arrays/reductions.h"
#include "sim/sarnex/kernels/svd/svd.h"
#include "sim/sarnex/kernels/geometry/vector_geometry.h"

namespace sarnex {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Equals one bin width, 2π/720.
constexpr double kHalfDegree_rad = 0.008726646259971648;

double bin_angle(std::size_t j) { return kTwoPi * static_cast<double>(j) / kHeadingBins; }

double dot3(const double* a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void normalise(HeadingHistogram& h) {
    const double sum = sum_720(h.bins);
    for (double& b : h.bins) b /= sum;
}

// The vertical part of the baseline and its horizontal length.
void split_baseline(const std::array<double, 9>& ned, const std::array<double, 3>& b,
                    std::array<double, 3>& vertical, double& horizontal_length) {
    // The third row of ned is the down unit vector. Only the length of the horizontal remainder is
    // returned, since candidate_baseline supplies its direction.
    const double* down = ned.data() + 6;
    const double d = dot3(down, b);
    for (std::size_t i = 0; i < 3; ++i) vertical[i] = d * down[i];
    const std::array<double, 3> h = {b[0] - vertical[0], b[1] - vertical[1], b[2] - vertical[2]};
    horizontal_length = norm3(h);
}

// Keeps the predicted vertical part and horizontal length and replaces only the azimuth: theta = 0
// points north, π/2 east.
std::array<double, 3> candidate_baseline(const std::array<double, 9>& ned,
                                         const std::array<double, 3>& vertical, double length,
                                         double theta) {
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    std::array<double, 3> b{};
    for (std::size_t i = 0; i < 3; ++i) b[i] = vertical[i] + length * (c * ned[i] + s * ned[3 + i]);
    return b;
}

double wrap_heading(double heading) {
    double h = mod_two_pi(heading);
    if (h > std::numbers::pi) h -= kTwoPi;
    return h;
}

}  // namespace

// Circular shift by a fractional number of bins, followed by a blur that widens the distribution
// for the uncertainty of the heading change.
void shift_heading_histogram(HeadingHistogram& h, double heading_change) {
    // A non-finite heading change says nothing about where the heading went (and gives no bin
    // to read from): the histogram restarts uniform.
    if (!std::isfinite(heading_change)) {
        h.bins.fill(1.0 / kHeadingBins);
        return;
    }
    const double x = heading_change * kHeadingBins / kTwoPi;
    // Linear interpolation between the two nearest whole shifts. For x = 1.25, f = 0.25, up = 2
    // and down = 1, so bin 10 receives 0.25 of bin 8 and 0.75 of bin 9. For a whole x both sources
    // are the same bin.
    const double f = mod_1(x);
    const double up = std::ceil(x);
    const double down = std::floor(x);
    std::array<double, kHeadingBins> shifted{};
    for (std::size_t j = 0; j < kHeadingBins; ++j) {
        const double jd = static_cast<double>(j);
        // The modulus closes the circle: bin 0 with up = 2 reads bin 718.
        const auto from_up = static_cast<std::size_t>(mod_720(jd - up));
        const auto from_down = static_cast<std::size_t>(mod_720(jd - down));
        shifted[j] = f * h.bins[from_up] + (1.0 - f) * h.bins[from_down];
    }
    for (std::size_t j = 0; j < kHeadingBins; ++j) {
        // Adding kHeadingBins before subtracting 1 keeps the unsigned index from underflowing at j
        // = 0. The blur reads from shifted, not h.bins, so no neighbour is already overwritten.
        const double before = shifted[(j + kHeadingBins - 1) % kHeadingBins];
        const double after = shifted[(j + 1) % kHeadingBins];
        h.bins[j] = 0.25 * before + 0.5 * shifted[j] + 0.25 * after;
    }
    normalise(h);
}

// Multiplies each bin by how well a baseline at its azimuth explains the phases, ignoring whole
// cycles. The bins must already hold the shifted prior.
void evaluate_heading_likelihood(HeadingHistogram& h, const DoubleDifferenceSet& set,
                                 const std::array<double, 9>& ned,
                                 const std::array<double, 3>& predicted) {
    // [R; 0.05·Aᵀ]: the double-difference covariance widened by 5 cm of baseline per axis.
    std::array<double, 88> stacked{};
    for (std::size_t c = 0; c < 8; ++c) {
        for (std::size_t r = 0; r < 8; ++r) stacked[r + 11 * c] = set.factor[r + 8 * c];
        // Arrays are column-major, so design[c + 8 * a] is row c, axis a. Stacking makes the new
        // factor's square RᵀR + 0.0025·A·Aᵀ without forming the covariance itself.
        for (std::size_t a = 0; a < 3; ++a) stacked[8 + a + 11 * c] = 0.05 * set.design[c + 8 * a];
    }
    std::array<double, 88> factored{};
    qr_11x8(stacked, factored);
    std::array<double, 64> t{};
    for (std::size_t c = 0; c < 8; ++c) {
        // Only the upper triangle is the factor; the rest of t stays zero.
        for (std::size_t r = 0; r <= c; ++r) t[r + 8 * c] = factored[r + 11 * c];
    }
    std::array<double, 64> w{};
    (void)pinv_8x8(t, w);

    std::array<double, 3> vertical{};
    double length = 0.0;
    split_baseline(ned, predicted, vertical, length);
    for (std::size_t j = 0; j < kHeadingBins; ++j) {
        const auto b = candidate_baseline(ned, vertical, length, bin_angle(j));
        std::array<double, 8> r{};
        for (std::size_t k = 0; k < 8; ++k) {
            const double residual =
                set.phase[k] -
                (set.design[k] * b[0] + set.design[k + 8] * b[1] + set.design[k + 16] * b[2]);
            // Removes the unknown integer ambiguity: a residual of 3.8 cycles becomes −0.2.
            // Azimuths that differ by whole cycles in the rows therefore score alike, which gives
            // the histogram several peaks.
            r[k] = residual - round_half_away(residual);
        }
        std::array<double, 8> whitened{};
        // Applies the transpose of w, so the squared norm is rᵀ·C⁻¹·r for the widened covariance
        // C. Through the pseudo-inverse, an all-zero column of t gets no weight instead of a
        // division by zero.
        for (std::size_t i = 0; i < 8; ++i) {
            double sum = 0.0;
            for (std::size_t k = 0; k < 8; ++k) sum += w[k + 8 * i] * r[k];
            whitened[i] = sum;
        }
        const double n = scaled_norm(whitened);
        const double likelihood = std::exp(-0.5 * n * n);
        // The constant term, about 1.4e-5, keeps one bad epoch from driving a bin to zero, from
        // which multiplication could never bring it back.
        h.bins[j] *= 0.99 * likelihood + 0.01 / kHeadingBins;
    }
    normalise(h);
}

// Predicts, updates and tests the histogram. The updated bins are kept even when the test fails;
// out then has success false and heading 0, but ned_rows and heading_offset are set.
void heading_histogram_search(HeadingHistogram& h, const HeadingPrior& prior,
                              const DoubleDifferenceSet& set1, const DoubleDifferenceSet& set2,
                              HeadingSearchResult& out) {
    // The bins start as zeros, which normalise could not scale to a sum of 1, so they are made
    // uniform before first use.
    if (h.initialised == 0 || prior.reset) {
        h.bins.fill(1.0 / kHeadingBins);
        h.initialised = 1;
    }
    out = HeadingSearchResult{};
    shift_heading_histogram(h, prior.heading_change);

    double lat = 0.0;
    double lon = 0.0;
    double height = 0.0;
    ecef_to_geodetic(prior.position, lat, lon, height);
    // sind and cosd overwrite their argument, hence a separate copy of each angle in degrees.
    double sin_lat = lat * kRadToDeg;
    double cos_lat = sin_lat;
    double sin_lon = lon * kRadToDeg;
    double cos_lon = sin_lon;
    sind(sin_lat);
    cosd(cos_lat);
    sind(sin_lon);
    cosd(cos_lon);
    auto& ned = out.ned_rows;
    ned = {-sin_lat * cos_lon, -sin_lat * sin_lon, cos_lat, -sin_lon, cos_lon, 0.0,
           -cos_lat * cos_lon, -cos_lat * sin_lon, -sin_lat};
    const double* north = ned.data();
    const double* east = ned.data() + 3;
    const double* down = ned.data() + 6;
    const std::array<double, 3> c0 = {prior.attitude[0], prior.attitude[1], prior.attitude[2]};
    const std::array<double, 3> c1 = {prior.attitude[3], prior.attitude[4], prior.attitude[5]};
    const std::array<double, 3> c2 = {prior.attitude[6], prior.attitude[7], prior.attitude[8]};
    double yaw = std::atan2(dot3(east, c0), dot3(north, c0));
    const double c0_down = dot3(down, c0);
    // With the body x axis within about 0.08° of vertical, its north and east components vanish
    // and yaw is undefined. It is then taken from the other two axes, as if roll were zero.
    if (c0_down > 0.999999) yaw = std::atan2(-dot3(north, c1), -dot3(north, c2));
    if (c0_down < -0.999999) yaw = std::atan2(dot3(east, c2), dot3(east, c1));
    const double azimuth = std::atan2(dot3(east, prior.baseline), dot3(north, prior.baseline));
    // A baseline azimuth of 100° with a yaw of 10° gives −90°. The sum is left unwrapped here;
    // wrap_heading is applied after it is added.
    out.heading_offset = yaw - azimuth;

    // Both sets multiply into the same bins. Their wavelengths differ, about 0.19 m for L1 and
    // 0.86 m for the wide lane, so false peaks seldom coincide and the product favours the common
    // one.
    evaluate_heading_likelihood(h, set1, ned, prior.baseline);
    evaluate_heading_likelihood(h, set2, ned, prior.baseline);

    std::array<double, kHeadingBins> p = h.bins;
    const double total = sum_720(p);
    for (double& v : p) v /= total;
    double sum_sin = 0.0;
    double sum_cos = 0.0;
    for (std::size_t j = 0; j < kHeadingBins; ++j) {
        // Averaging unit vectors handles the wrap: equal mass at 359° and 1° gives 0°, not 180°.
        // The resultant is 1 for a single direction and 0 for a uniform circle.
        sum_sin += p[j] * std::sin(bin_angle(j));
        sum_cos += p[j] * std::cos(bin_angle(j));
    }
    const double mean = mod_two_pi(std::atan2(sum_sin, sum_cos));
    const double resultant = norm2(std::array<double, 2>{sum_sin, sum_cos});

    // Moments of the vector (sin δ, 1 − cos δ), δ being the offset from the mean. For small δ the
    // second component is negligible, and the figures approach the ordinary standard deviation,
    // skewness and kurtosis.
    double s2 = 0, sc = 0, c2m = 0;
    double s3 = 0, s2c = 0, sc2 = 0, c3 = 0;
    double s4 = 0, s3c = 0, s2c2 = 0, sc3 = 0, c4 = 0;
    for (std::size_t j = 0; j < kHeadingBins; ++j) {
        double delta = bin_angle(j) - mean;
        while (delta > std::numbers::pi) delta -= kTwoPi;
        while (delta <= -std::numbers::pi) delta += kTwoPi;
        const double s = std::sin(delta);
        const double c = 1.0 - std::cos(delta);
        const double w = p[j];
        s2 += w * s * s;
        sc += w * s * c;
        c2m += w * c * c;
        s3 += w * s * s * s;
        s2c += w * s * s * c;
        sc2 += w * s * c * c;
        c3 += w * c * c * c;
        s4 += w * s * s * s * s;
        s3c += w * s * s * s * c;
        s2c2 += w * s * s * c * c;
        sc3 += w * s * c * c * c;
        c4 += w * c * c * c * c;
    }
    // The factors 2, then 3 and 3, then 4, 6 and 4 count the equal entries of the symmetric moment
    // tensors, so these are their full norms.
    const double m2 = std::sqrt(s2 * s2 + 2.0 * sc * sc + c2m * c2m);
    const double sigma = std::sqrt(m2);
    const double kappa3 =
        std::sqrt(s3 * s3 + 3.0 * s2c * s2c + 3.0 * sc2 * sc2 + c3 * c3) / (sigma * sigma * sigma);
    const double kappa4 =
        std::sqrt(s4 * s4 + 4.0 * s3c * s3c + 6.0 * s2c2 * s2c2 + 4.0 * sc3 * sc3 + c4 * c4) /
        (sigma * sigma * sigma * sigma);
    // Rejects a flat or multi-peaked histogram. A narrow Gaussian gives (0 + 1)/3 = 0.33 and
    // passes; two equal peaks close together give about 1 and fail. The negated comparisons also
    // reject NaN.
    if (!(resultant > 0.05) || !((kappa3 * kappa3 + 1.0) / kappa4 < 0.6)) return;

    std::array<double, 3> vertical{};
    double length = 0.0;
    split_baseline(ned, prior.baseline, vertical, length);
    out.baseline = candidate_baseline(ned, vertical, length, mean);
    // One bin width as an arc at the baseline's length, 8.7 mm for 1 m, set on the diagonal
    // independently of the histogram's spread.
    const double spread = norm3(out.baseline) * kHalfDegree_rad;
    out.baseline_sigma = {spread, 0, 0, 0, spread, 0, 0, 0, spread};
    out.heading = wrap_heading(mean + out.heading_offset);
    out.spread = sigma;
    out.success = true;
}

// With factor = U·S·Vᵀ the covariance is V·S²·Vᵀ, so projecting on the columns of V gives
// uncorrelated rows whose sigmas are the singular values. Values and sigmas are in cycles, and the
// line_of_sight fields hold cycles per metre, not unit vectors.
void write_dual_antenna_rows(GnssMeasurementSet& out, const std::array<double, 8>& fixed,
                             const std::array<double, 64>& s, const std::array<double, 64>& v,
                             const std::array<double, 24>& design,
                             const std::array<std::uint8_t, 3>& constellations, std::uint8_t kind) {
    std::size_t c = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        // Drops directions without variance, such as those of zeroed rows. The count can serve as
        // an index bound because singular values are in descending order. With none left, out
        // stays untouched.
        if (s[i + 8 * i] > 1e-6) ++c;
    }
    if (c == 0) return;
    PseudorangeBlock& p = out.pseudorange;
    for (std::size_t k = 0; k < 8; ++k) {
        p.value[k] = p.sigma[k] = p.line_of_sight_x[k] = p.line_of_sight_y[k] =
            p.line_of_sight_z[k] = 0.0;
        p.clock_column[k] = p.glonass_column[k] = p.galileo_column[k] = p.spare_column[k] = 0.0;
        p.level[k] = 0;
        if (k >= c) continue;
        // With c = 5, k = 0 takes column 4 and k = 4 takes column 0; rows 5 to 7 keep the zeros
        // and level 0 written above.
        const std::size_t d = c - 1 - k;  // the smallest retained singular value first
        const double* vd = v.data() + 8 * d;
        double value = 0.0;
        std::array<double, 3> row{};
        for (std::size_t i = 0; i < 8; ++i) {
            value += vd[i] * fixed[i];
            for (std::size_t a = 0; a < 3; ++a) row[a] += vd[i] * design[i + 8 * a];
        }
        p.value[k] = value;
        p.sigma[k] = s[d + 8 * d];
        p.line_of_sight_x[k] = row[0];
        p.line_of_sight_y[k] = row[1];
        p.line_of_sight_z[k] = row[2];
        p.level[k] = kind;
    }
    p.constellations = constellations;
}

namespace {

// Rows and fixed baseline from an accepted set.
bool use_fix(GnssMeasurementSet& out, const DoubleDifferenceSet& set,
             const AmbiguityResolution& fix, std::uint8_t kind, std::array<double, 3>& baseline) {
    // Three baseline components need at least three rows. On false neither out nor baseline has
    // been written, so the caller can try another set.
    if (set.usable_rows() < 3) return false;
    std::array<double, 8> fixed{};
    for (std::size_t k = 0; k < 8; ++k) fixed[k] = set.phase[k] - fix.candidates.vectors[k];
    std::array<double, 64> u{};
    std::array<double, 64> s{};
    std::array<double, 64> v{};
    (void)svd_8x8(set.factor, u, s, v);
    write_dual_antenna_rows(out, fixed, s, v, set.design, set.constellations, kind);
    std::array<double, 24> pinv{};
    (void)pinv_8x3(set.design, pinv);
    for (std::size_t i = 0; i < 3; ++i) {
        double sum = 0.0;
        // Unweighted least squares: the pseudo-inverse turns the integer-free phases in cycles
        // into metres of baseline.
        for (std::size_t k = 0; k < 8; ++k) sum += pinv[i + 3 * k] * fixed[k];
        baseline[i] = sum;
    }
    return true;
}

}  // namespace

void dual_antenna_heading_step(HeadingHistogram& histogram, GnssMeasurementSet& out,
                               const std::array<double, 3>& rover1_position,
                               RawObservationBlock& rover1, const RawObservationBlock& rover2,
                               const std::array<double, 3>& approx_rover2_position,
                               const SatelliteStates& states, const HeadingPrior& prior,
                               DualAntennaWork& work) {
    std::array<std::uint32_t, kRawSlots> order{};
    // Has to come first: it turns rover1 into the single differences that the code below reads.
    select_dual_antenna_satellites(rover1, rover2, states, order);
    for (std::size_t s = 0; s < kRawSlots; ++s) {
        // Added after the ordering, which survives because every available slot gets the same
        // amount, and before the builders use the sigmas.
        if (rover1.availability[s] != 0) rover1.phase_uncertainty[s] += 0.05;
    }
    std::array<double, 3> midpoint{};
    // Taking the line of sight at the midpoint cancels the second-order term of the range
    // difference between the antennas.
    for (std::size_t i = 0; i < 3; ++i)
        midpoint[i] = 0.5 * (rover1_position[i] + approx_rover2_position[i]);
    build_l1_double_differences(midpoint, rover1, order, states, work.l1);
    build_widelane_double_differences(midpoint, rover1, order, states, work.wide_lane);

    HeadingSearchResult& search = work.search;
    heading_histogram_search(histogram, prior, work.l1, work.wide_lane, search);
    // Written before the success test, so a failed search still reports valid = 0. half_speed
    // carries the histogram's spread.
    out.course.valid = search.success ? 1 : 0;
    out.course.course = search.heading;
    out.course.half_speed = search.spread;
    if (!search.success) {
        out.course.course = wrap_heading(out.course.course);
        return;
    }

    // Both sets are resolved even if L1 succeeds, because the wide lane is the fallback when the
    // L1 set has fewer than three usable rows.
    const bool l1_fix =
        resolve_ambiguities(work.l1, search.baseline, search.baseline_sigma, work.l1_resolution);
    const bool wide_fix = resolve_ambiguities(work.wide_lane, search.baseline,
                                              search.baseline_sigma, work.wide_lane_resolution);
    // This is the histogram's baseline in every branch; the integer-fixed one shows up in the rows
    // and the course.
    out.position.value = search.baseline;
    bool fixed_baseline = false;
    if (l1_fix) {
        out.position.sigma = {0.1, 0.1, 0.1};
        out.position.kind = kDualAntennaL1Fix;
        fixed_baseline =
            use_fix(out, work.l1, work.l1_resolution, kRowKindL1Fix, work.fixed_baseline);
        if (!fixed_baseline && wide_fix) {
            fixed_baseline = use_fix(out, work.wide_lane, work.wide_lane_resolution,
                                     kRowKindWideLaneFix, work.fixed_baseline);
        }
    } else if (wide_fix) {
        out.position.sigma = {0.8, 0.8, 0.8};
        out.position.kind = kDualAntennaWideLaneFix;
        fixed_baseline = use_fix(out, work.wide_lane, work.wide_lane_resolution,
                                 kRowKindWideLaneFix, work.fixed_baseline);
    } else {
        out.position.kind = kDualAntennaHistogramOnly;
    }
    if (fixed_baseline) {
        const double n = dot3(search.ned_rows.data(), work.fixed_baseline);
        const double e = dot3(search.ned_rows.data() + 3, work.fixed_baseline);
        // Replaces the histogram's heading with the azimuth of the fixed baseline plus the same
        // offset. The sum can leave the ±π range: 170° + 30° = 200° is wrapped to −160° below.
        out.course.course = atan2_nan_safe(e, n) + search.heading_offset;
    }
    out.course.course = wrap_heading(out.course.course);
}

}  // namespace sarnex
