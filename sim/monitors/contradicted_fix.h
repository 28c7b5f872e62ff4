#pragma once

#include <array>
#include <cmath>

// Whether a filter has moved onto receiver positions that its inertial solution contradicted.
// A filter that finds a receiver's position far outside its own uncertainty lowers the weight it
// gives its own position, or raises its position uncertainty, epoch by epoch (the adaptive
// levels' lockup, the adaptive inflation) until the solutions pass, and then takes them whole:
// after a multipath jump of tens of metres it follows the jumped solutions at its usual small
// sigmas, and nothing in its residuals shows it any more. The corrections it took while (and
// just after) the receivers' solutions disagreed with it are summed: while that sum stands out
// of three sigmas of the solutions and the filter, the position it holds rests on solutions its
// own motion said were wrong, and its outputs must not be flagged valid. While it follows, every
// correction counts: the solutions that return take it back (undo the sum) whether or not it
// turns them away first (a filter whose uncertainty the jump inflated may take them at once),
// and that ends the following; a jump that never returns keeps the outputs flagged to the end of
// the run, since nothing in the recording tells which of the two was right. Nothing of the filters' numerics depends on it. Header only:
// the SARNEX builds, which link nothing of the BRANTEL ones, use it too.
namespace Navigation {

class ContradictedFix {
  public:
    static constexpr double sigmas = 3.0;
    // A filter whose uncertainty has grown until the solutions pass agrees with them in the same
    // moment, a little before its corrections have carried it all the way over: the corrections
    // of this long after the disagreement still count.
    static constexpr double settling_s = 5.0;
    // Corrections sum position only: what a filter took into its velocity while it moved over
    // (a few metres of 50 in the SARNEX builds) stays out of the sum, so a disagreement that
    // takes it back to within this share of the most it had taken ends the following too.
    static constexpr double taken_back_share = 0.2;

    // The sigma (one axis, m) a receiver claims for its position solution.
    void solution_sigma(double sigma_m) { solution_sigma_m_ = sigma_m; }
    // One epoch's position correction (m, on any three orthogonal axes, the same at every call)
    // and the filter's one-sigma position uncertainty after it (m, one figure for every axis),
    // with whether the receivers' solutions disagreed with the filter in the epoch.
    void correction(double time_s, const std::array<double, 3>& correction_m, double filter_sigma_m,
                    bool disagreeing) {
        if (disagreeing) last_disagreement_s_ = time_s;
        const bool settling = time_s - last_disagreement_s_ <= settling_s;
        if (settling || following_)
            for (int i = 0; i < 3; ++i) taken_m_[i] += correction_m[i];
        const double length_m = length(taken_m_);
        if (length_m > largest_m_) largest_m_ = length_m;
        const bool taken_back = length_m <= taken_back_share * largest_m_;
        if (following_) {
            // Until the disagreement has settled the filter may still be on its way back. Its
            // own uncertainty grows while it turns the returning solutions away: only the
            // solutions' sigma measures the way back.
            following_ = settling || (!taken_back && length_m > sigmas * solution_sigma_m_);
        } else {
            const double combined_m =
                std::sqrt(solution_sigma_m_ * solution_sigma_m_ + filter_sigma_m * filter_sigma_m);
            following_ = !taken_back && beyond(taken_m_, sigmas * combined_m);
        }
        // Nothing taken, or all taken back: the next disagreement starts from nothing.
        if (!settling && !following_) {
            taken_m_ = {};
            largest_m_ = 0;
        }
    }
    // The outputs rest on solutions the inertial solution contradicted.
    bool following() const { return following_; }
    // The sum of the corrections taken against the inertial solution (m).
    const std::array<double, 3>& taken_m() const { return taken_m_; }

  private:
    std::array<double, 3> taken_m_{};
    double solution_sigma_m_ = 0;
    double last_disagreement_s_ = -1e300;
    double largest_m_ = 0;  // the longest sum since it last started from nothing
    bool following_ = false;

    static double length(const std::array<double, 3>& v) {
        double sum = 0;
        for (double x : v)
            if (std::isfinite(x)) sum += x * x;
        return std::sqrt(sum);
    }
    static bool beyond(const std::array<double, 3>& v, double limit) {
        for (double x : v)
            if (std::isfinite(x) && std::fabs(x) > limit) return true;
        return false;
    }
};

}  // namespace Navigation
