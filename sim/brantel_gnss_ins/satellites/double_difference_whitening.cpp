/*
 * Turns the noise model of a set of double differences into a triangular weighting matrix and uses
 * it to score a candidate baseline by sequential integer rounding. whitening_matrix builds one row
 * per double difference, has triangularize_rows reduce them, and fills W from the result.
 * ambiguity_cost then needs W and the double differences in the order that reduction left them, so
 * the two must be kept together.
 */
#include "sim/brantel_gnss_ins/satellites/double_difference_whitening.h"

#include <cmath>
#include <utility>

namespace brantel_gnss_ins {

void triangularize_rows(SquareRootRows& rows, std::size_t count, std::size_t length,
                        DoubleDifferences& double_differences) {
    if (count < 2) return;
    // Squared length of the part of each row not yet reduced; it selects the pivot row.
    std::array<double, max_double_differences> remaining{};
    for (std::size_t r = 0; r < count; ++r) {
        for (std::size_t c = 0; c < length; ++c) remaining[r] += rows[r][c] * rows[r][c];
    }
    for (std::size_t d = 0; d < count && d < length; ++d) {
        std::size_t pivot = d;
        for (std::size_t r = d + 1; r < count; ++r) {
            if (remaining[r] > remaining[pivot]) pivot = r;
        }
        if (pivot != d) {
            std::swap(rows[pivot], rows[d]);
            std::swap(remaining[pivot], remaining[d]);
            // The record moves with its row, otherwise W would weight the wrong double difference.
            std::swap(double_differences.records[pivot], double_differences.records[d]);
        }
        if (remaining[d] < whitening_pivot_limit) break;

        double beyond = 0.0;
        for (std::size_t c = d + 1; c < length; ++c) beyond += rows[d][c] * rows[d][c];
        // With nothing beyond the diagonal the row is already in final form, and a reflection is
        // not needed.
        if (beyond != 0.0) {
            const double x_d = rows[d][d];
            const double x_norm = std::sqrt(x_d * x_d + beyond);
            // The reflection keeps the pivot's sign, so row d ends as ±|x| on the diagonal.
            const double v_d = x_d > 0.0 ? x_d - x_norm : x_d + x_norm;
            // For a row (3, 4): x_norm is 5, v_d is -2 and beta is 2 / (4 + 16) = 0.1; the
            // reflection turns the row into (5, 0).
            const double beta = 2.0 / (v_d * v_d + beyond);
            // Row d's tail is the reflection vector's tail, so row d itself is set last.
            for (std::size_t r = d + 1; r < count; ++r) {
                double projection = v_d * rows[r][d];
                for (std::size_t c = d + 1; c < length; ++c) projection += rows[d][c] * rows[r][c];
                projection *= beta;
                rows[r][d] -= projection * v_d;
                for (std::size_t c = d + 1; c < length; ++c) rows[r][c] -= projection * rows[d][c];
            }
            rows[d][d] = x_d > 0.0 ? x_norm : -x_norm;
            for (std::size_t c = d + 1; c < length; ++c) rows[d][c] = 0.0;
        }
        // A reflection keeps row lengths, so taking off the column just finished leaves the length
        // of the rest without summing it again.
        for (std::size_t r = d + 1; r < count; ++r) remaining[r] -= rows[r][d] * rows[r][d];
    }
}

WhiteningMatrix whitening_matrix(DoubleDifferences& double_differences, double baseline_sigma_m) {
    const std::size_t n = double_differences.count;
    const std::size_t length = n + 4;
    SquareRootRows rows{};
    for (std::size_t j = 0; j < n; ++j) {
        const PhaseDifference& dd = double_differences.records[j];
        // Every row has the reference's noise in the shared column 0, which is what correlates the
        // double differences; each one's own noise gets a column to itself.
        rows[j][0] = -dd.sigma;
        rows[j][1 + j] = dd.second_sigma;
        for (int axis = 0; axis < 3; ++axis) {
            rows[j][n + 1 + axis] = -baseline_sigma_m * dd.scale_factor * dd.line_of_sight[axis];
        }
    }
    triangularize_rows(rows, n, length, double_differences);

    WhiteningMatrix w{};
    for (std::size_t k = 0; k < n; ++k) {
        const double d = rows[k][k];
        // The negated comparison also catches a NaN pivot. ambiguity_cost answers the resulting
        // zero matrix with its bound.
        if (!(std::fabs(d) >= whitening_pivot_limit)) return WhiteningMatrix{};
        w[k][k] = 0.03 / d;
        // Runs down from the diagonal because each entry needs the entries of row k to its right.
        for (std::size_t e = k; e-- > 0;) {
            double sum = 0.0;
            for (std::size_t l = e + 1; l <= k; ++l) sum += rows[l][e] * w[k][l];
            w[k][e] = -(0.03 / d) * sum;
        }
    }
    return w;
}

double ambiguity_cost(const Vector3& baseline_ned_m, const WhiteningMatrix& w_matrix,
                      const AmbiguityList& inverse_pivots,
                      const DoubleDifferences& double_differences, double bound,
                      AmbiguityList& ambiguities) {
    const std::size_t n = double_differences.count;
    std::array<double, max_double_differences> residuals{};
    double cost = 0.0;
    // The sum takes column k of W from row k down, so the last double difference depends on itself
    // alone and each earlier one uses residuals whose integers are already removed.
    for (std::size_t k = n; k-- > 0;) {
        // Tested before each term is added, so the term for k = 0 can still carry the returned
        // cost past the bound. Entries of ambiguities not reached keep their old values.
        if (cost > bound || std::fabs(w_matrix[k][k]) < whitening_pivot_limit) return bound;
        const PhaseDifference& dd = double_differences.records[k];
        residuals[k] = dd.value + dd.scale_factor * dot(dd.line_of_sight, baseline_ned_m);
        double z = w_matrix[k][k] * residuals[k];
        for (std::size_t j = k + 1; j < n; ++j) z += w_matrix[j][k] * residuals[j];
        const double integer = std::round(z * inverse_pivots[k]);  // halves away from zero
        ambiguities[k] = integer;
        residuals[k] -= integer;
        // With a pivot of 0.5 and z = 1.2, z over the pivot is 2.4, the integer is 2, and 0.2 is
        // left, adding 0.04 to the cost.
        const double left = z - integer * w_matrix[k][k];
        cost += left * left;
    }
    return cost;
}

}  // namespace brantel_gnss_ins
