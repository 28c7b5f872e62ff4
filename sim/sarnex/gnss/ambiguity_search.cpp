/*
 * Finds the whole-number ambiguities that best explain double-differenced phases at a given
 * baseline and decides whether they can be accepted. resolve_ambiguities subtracts the baseline's
 * share from the phases, and ambiguity_success_rate combines phase noise with baseline uncertainty
 * and decorrelates the result. ambiguity_search then walks a depth-first tree in the decorrelated
 * space, keeps the three nearest vectors and maps them back. The matrices d, z and m link the two
 * steps, so they must come from the same reduction. Distances stay squared until the acceptance
 * test has used them.
 */
#include "sim/sarnex/gnss/ambiguity_search.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sim/sarnex/gnss/double_differences.h"
#include "sim/sarnex/kernels/factorisation/givens.h"
#include "sim/sarnex/kernels/factorisation/lattice_reduction.h"
#include "sim/sarnex/kernels/scalar/nan_safe_scalars.h"
#include "sim/sarnex/kernels/svd/pseudo_inverse.h"
#include "sim/sarnex/kernels/svd/svd.h"

namespace sarnex {
namespace {

// Column-major index into an 8×8 matrix, zero-based.
constexpr std::size_t at(std::size_t r, std::size_t c) { return r + 8 * c; }
constexpr int kOffsetLimit = 20;
constexpr int kNodeLimit = 4000;
constexpr double kLargest = std::numeric_limits<double>::max();

// Offsets in the order 0, +1, −1, +2, −2, …
int offset_of(int step) { return step % 2 == 1 ? (step + 1) / 2 : -(step / 2); }

}  // namespace

// The quadratic in the denominator has no real root, so the quotient is finite for every finite p.
// The result is about 0.28 at p = 0 and 0.064 at p = 0.9.
double ambiguity_acceptance_threshold(double p) {
    return 1.0 / std::exp((1.2639 - 1.2771 * p) / (1.0 - 1.7881 * p + 0.8035 * p * p));
}

// Expects squared distances in ascending order. Each term is then at most 1 and shrinks as its
// rival falls behind the best vector. A NaN success rate makes the comparison false and so
// rejects.
bool ambiguity_ratio_test(const std::array<double, 3>& d, double p) {
    return std::exp((d[0] - d[2]) / 2.0) + std::exp((d[0] - d[1]) / 2.0) <
           ambiguity_acceptance_threshold(p);
}

double ambiguity_success_rate(const std::array<double, 64>& phase_factor,
                              const std::array<double, 24>& design, const std::array<double, 9>& b,
                              std::array<double, 64>& d, std::array<double, 64>& u,
                              std::array<double, 64>& z, std::array<double, 64>& m) {
    std::array<double, 64> r = phase_factor;
    // Fold each column of A·Bᵀ into R as a further row.
    for (std::size_t col = 0; col < 3; ++col) {
        std::array<double, 8> row{};
        for (std::size_t i = 0; i < 8; ++i) {
            double sum = 0.0;
            for (std::size_t j = 0; j < 3; ++j) sum += design[i + 8 * j] * b[col + 3 * j];
            row[i] = sum;
        }
        // Each rotation clears one element of the extra row against the diagonal and keeps r upper
        // triangular, so RᵀR gains row·rowᵀ: the baseline covariance BᵀB seen through the design.
        for (std::size_t j = 0; j < 8; ++j) {
            double c = 1.0;
            double s = 0.0;
            double rr = 0.0;
            givens_rotation(r[at(j, j)], row[j], c, s, rr);
            r[at(j, j)] = rr;
            row[j] = 0.0;
            for (std::size_t k = j + 1; k < 8; ++k) {
                const double top = r[at(j, k)];
                r[at(j, k)] = c * top + s * row[k];
                row[k] = c * row[k] - s * top;
            }
        }
    }
    double passes = 0.0;
    lattice_reduce_8x8(r, d, u, z, passes);

    std::array<double, 8> s{};
    if (!singular_values_8x8(d, s)) s.fill(std::nan(""));
    // A NaN singular value never ends the rank count: a non-finite factor then brings NaN into
    // the success rate, which fails the acceptance test.
    const double tolerance = 8.0 * eps_of(s[0]);
    std::size_t rank = 0;
    while (rank < 8 && (std::isnan(s[rank]) || s[rank] > tolerance)) ++rank;
    if (std::isnan(s[0])) rank = 8;

    std::array<double, 64> d_pinv{};
    std::array<double, 64> u_pinv{};
    (void)pinv_8x8(d, d_pinv);
    (void)pinv_8x8(u, u_pinv);
    // Builds M = D⁺·(U⁺)ᵀ, which is lower triangular. The squared length of M·(z − ẑ) is the
    // distance weighted by the inverse decorrelated covariance, and row l needs only values 0 to
    // l, which is what lets the search proceed level by level.
    for (std::size_t i = 0; i < 8; ++i) {
        for (std::size_t j = 0; j < 8; ++j) {
            double sum = 0.0;
            // (upper triangle of U⁺)ᵀ: element (k, j) is U⁺(j, k) for j ≤ k.
            for (std::size_t k = j; k < 8; ++k) sum += d_pinv[at(i, k)] * u_pinv[at(j, k)];
            m[at(i, j)] = sum;
        }
    }

    double p = 1.0;
    // Column k of D·U has the standard deviation of decorrelated ambiguity k as its length. The
    // erf factor is the chance that a normal error stays within half a cycle: sigma = 0.25 gives
    // erf(√2) ≈ 0.954.
    for (std::size_t k = 0; k < rank; ++k) {
        double sum = 0.0;
        for (std::size_t j = 0; j <= k; ++j) {
            const double v = d[at(j, j)] * u[at(j, k)];
            sum += v * v;
        }
        const double sigma = std::sqrt(sum);
        // The standard library's erf is the fdlibm rational approximation.
        p *= std::erf(1.0 / (2.0 * std::sqrt(2.0) * sigma));
    }
    return p;
}

// Gaussian elimination with partial pivoting for three right-hand sides at once, overwriting b
// with the solution.
void lu_solve_8x8(const std::array<double, 64>& a_in, std::array<double, 24>& b) {
    std::array<double, 64> a = a_in;
    for (std::size_t k = 0; k < 8; ++k) {
        std::size_t pivot = k;
        for (std::size_t i = k + 1; i < 8; ++i) {
            if (std::fabs(a[at(i, k)]) > std::fabs(a[at(pivot, k)])) pivot = i;
        }
        if (pivot != k) {
            for (std::size_t j = 0; j < 8; ++j) std::swap(a[at(k, j)], a[at(pivot, j)]);
            for (std::size_t j = 0; j < 3; ++j) std::swap(b[k + 8 * j], b[pivot + 8 * j]);
        }
        // A column without a usable pivot is skipped, and back substitution then leaves that
        // unknown undivided, so no division by zero occurs.
        if (a[at(k, k)] == 0.0) continue;
        for (std::size_t i = k + 1; i < 8; ++i) {
            const double factor = a[at(i, k)] / a[at(k, k)];
            a[at(i, k)] = factor;
            for (std::size_t j = k + 1; j < 8; ++j) a[at(i, j)] -= factor * a[at(k, j)];
            for (std::size_t j = 0; j < 3; ++j) b[i + 8 * j] -= factor * b[k + 8 * j];
        }
    }
    for (std::size_t j = 0; j < 3; ++j) {
        for (std::size_t ii = 8; ii-- > 0;) {
            double sum = b[ii + 8 * j];
            for (std::size_t k = ii + 1; k < 8; ++k) sum -= a[at(ii, k)] * b[k + 8 * j];
            b[ii + 8 * j] = a[at(ii, ii)] != 0.0 ? sum / a[at(ii, ii)] : sum;
        }
    }
}

bool ambiguity_search(const std::array<double, 64>& d, const std::array<double, 64>& z,
                      const std::array<double, 64>& m, const std::array<double, 8>& residual,
                      AmbiguityCandidates& candidates) {
    // Only levels 0 to n − 1 are searched, which relies on the zero entries of D standing last;
    // the remaining components of each vector stay 0.
    std::size_t n = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        if (d[at(i, i)] != 0.0) ++n;
    }
    if (n < 3) return false;

    // The reduction gives R·Z = Q·D·U, so the decorrelated ambiguities are Zᵀ r and a vector z
    // found in them maps back through Zᵀ x = z.
    std::array<double, 8> z_hat{};
    std::array<double, 8> centre{};
    for (std::size_t i = 0; i < 8; ++i) {
        double sum = 0.0;
        for (std::size_t k = 0; k < 8; ++k) sum += z[at(k, i)] * residual[k];
        z_hat[i] = sum;
        centre[i] = round_half_away(sum);
    }

    std::array<int, 8> step{};  // position in the offset order per level
    std::array<double, 8> partial{};
    std::array<double, 24> kept{};  // in the decorrelated space
    std::array<double, 8> value{};
    int level = 0;
    int iterations = 0;
    bool exhausted = false;
    // Each pass visits one node. Running into the node limit returns false even though the vectors
    // found so far are still delivered.
    while (iterations < kNodeLimit) {
        ++iterations;
        const std::size_t l = static_cast<std::size_t>(level);
        value[l] = centre[l] + offset_of(step[l]);
        double row = 0.0;
        for (std::size_t j = 0; j <= l; ++j) row += m[at(l, j)] * (value[j] - z_hat[j]);
        const double distance = (l == 0 ? 0.0 : partial[l - 1]) + row * row;
        partial[l] = distance;
        bool advance = true;
        // The third kept distance is the search radius. Partial distances never shrink with depth,
        // so a branch outside it cannot yield a better vector. A pruned node still tries the next
        // offset on its level, because the offsets are centred on the rounded estimate and a later
        // one may lie closer.
        if (distance < candidates.distances[2]) {
            if (l + 1 < n) {
                ++level;
                step[l + 1] = 0;
                advance = false;
            } else {
                auto& kd = candidates.distances;
                // k is the place for the new vector, with 1 % slack. If 10 is already kept, 9.95
                // and 10.05 both count as duplicates and are dropped, while 10.2 goes in behind
                // it.
                int k = 0;
                for (double kept_distance : kd) {
                    if (0.99 * kept_distance <= distance) ++k;
                }
                const bool duplicate =
                    k >= 1 && distance <= 1.01 * kd[static_cast<std::size_t>(k - 1)];
                if (k < 3 && !duplicate) {
                    // Moves from the back so that no entry is overwritten before it is copied;
                    // distances and vectors shift together.
                    for (int c = 2; c > k; --c) {
                        kd[static_cast<std::size_t>(c)] = kd[static_cast<std::size_t>(c - 1)];
                        std::copy_n(kept.begin() + 8 * (c - 1), 8, kept.begin() + 8 * c);
                    }
                    kd[static_cast<std::size_t>(k)] = distance;
                    std::copy_n(value.begin(), 8, kept.begin() + 8 * k);
                }
            }
        }
        if (advance) {
            // Advance this level; exhausted levels hand the advance to the level above.
            for (;;) {
                ++step[static_cast<std::size_t>(level)];
                if (std::abs(offset_of(step[static_cast<std::size_t>(level)])) <= kOffsetLimit)
                    break;
                step[static_cast<std::size_t>(level)] = 0;
                if (level == 0) {
                    exhausted = true;
                    break;
                }
                --level;
            }
            if (exhausted) break;
        }
    }

    // Solving Zᵀ·x = z returns the kept vectors to the original ambiguities, and the rounding
    // below removes the small errors of the solution.
    std::array<double, 64> zt{};
    for (std::size_t i = 0; i < 8; ++i) {
        for (std::size_t j = 0; j < 8; ++j) zt[at(i, j)] = z[at(j, i)];
    }
    std::array<double, 24> x = kept;
    lu_solve_8x8(zt, x);
    for (std::size_t c = 0; c < 3; ++c) {
        if (candidates.distances[c] == kLargest) continue;  // nothing kept in this place
        for (std::size_t i = 0; i < 8; ++i)
            candidates.vectors[i + 8 * c] = round_half_away(x[i + 8 * c]);
    }
    return exhausted;
}

bool resolve_ambiguities(const DoubleDifferenceSet& set, const std::array<double, 3>& baseline,
                         const std::array<double, 9>& baseline_sigma, AmbiguityResolution& out) {
    out = AmbiguityResolution{};
    for (std::size_t k = 0; k < 8; ++k) {
        out.residual[k] =
            set.phase[k] - (set.design[k] * baseline[0] + set.design[k + 8] * baseline[1] +
                            set.design[k + 16] * baseline[2]);
    }
    std::array<double, 64> d{};
    std::array<double, 64> u{};
    std::array<double, 64> z{};
    std::array<double, 64> m{};
    out.success_rate = ambiguity_success_rate(set.factor, set.design, baseline_sigma, d, u, z, m);
    // Must precede the search, which keeps only vectors nearer than the third distance.
    out.candidates.distances.fill(kLargest);
    out.searched_out = ambiguity_search(d, z, m, out.residual, out.candidates);
    // A search cut short by the node limit is never accepted, since a nearer vector could remain
    // unvisited.
    out.accepted = set.usable_rows() >= 3 && out.searched_out &&
                   ambiguity_ratio_test(out.candidates.distances, out.success_rate);
    // Taken after the ratio test, which works on squared distances. An empty place therefore ends
    // at about 1.3e154, no longer at kLargest.
    for (double& distance : out.candidates.distances) distance = std::sqrt(distance);
    return out.accepted;
}

}  // namespace sarnex
