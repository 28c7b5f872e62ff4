#pragma once
// Integer ambiguity resolution of one set of double differences: float ambiguities against an
// approximate baseline, their decorrelated factor and bootstrapped success rate, a search for
// the three best integer vectors, and a ratio test whose threshold follows the success rate.

#include <array>
#include <cstdint>

namespace sarnex {

struct DoubleDifferenceSet;

// The three best integer vectors found, best first, with their distances.
struct AmbiguityCandidates {
    std::array<double, 24> vectors{};   // 8 × 3, column c is candidate c
    std::array<double, 3> distances{};  // squared while searching, square roots once resolved
};

struct AmbiguityResolution {
    AmbiguityCandidates candidates;
    std::array<double, 8> residual{};  // float ambiguities, cycles
    double success_rate = 0.0;
    bool searched_out = false;  // the search exhausted its space within the node limit
    bool accepted = false;
};

// The acceptance threshold of the ratio test at success rate p.
double ambiguity_acceptance_threshold(double p);

// The ratio test: true when exp((d1 − d3)/2) + exp((d1 − d2)/2) is below the threshold of p, for
// squared distances d1 ≤ d2 ≤ d3.
bool ambiguity_ratio_test(const std::array<double, 3>& squared_distances, double p);

// Decorrelated factor of the float ambiguities (the phase factor widened by the baseline
// uncertainty) and the bootstrapped success rate. d, u, z, m are 8 × 8 column-major.
double ambiguity_success_rate(const std::array<double, 64>& phase_factor,
                              const std::array<double, 24>& design,
                              const std::array<double, 9>& baseline_sigma,
                              std::array<double, 64>& d, std::array<double, 64>& u,
                              std::array<double, 64>& z, std::array<double, 64>& m);

// Depth-first search of the three integer vectors nearest to the float residual in the metric
// m. Returns true when the search space was exhausted within the node limit; false untouched
// candidates when fewer than 3 dimensions are usable.
bool ambiguity_search(const std::array<double, 64>& d, const std::array<double, 64>& z,
                      const std::array<double, 64>& m, const std::array<double, 8>& residual,
                      AmbiguityCandidates& candidates);

// B ← A⁻¹ B by Gaussian elimination with partial pivoting; a zero pivot skips its column.
void lu_solve_8x8(const std::array<double, 64>& a, std::array<double, 24>& b);

bool resolve_ambiguities(const DoubleDifferenceSet& set, const std::array<double, 3>& baseline,
                         const std::array<double, 9>& baseline_sigma, AmbiguityResolution& out);

}  // namespace sarnex
