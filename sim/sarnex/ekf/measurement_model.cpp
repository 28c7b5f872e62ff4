/*
 * Gives the measurement models one admission check and one way to add a row. A model has its
 * record admitted, builds a row at the measurement time, and append_row refers that row to the
 * epoch before the row count goes up. append_row does not check bounds itself, so room for the
 * rows has to be confirmed first.
 */
#include "sim/sarnex/ekf/measurement_model.h"

#include <cmath>
#include <limits>

namespace sarnex {

// The sum is formed in 64 bits, so a row count near the 32-bit limit cannot wrap to a small number
// and pass.
bool has_room(const MeasurementStack& stack, std::uint32_t k) {
    return static_cast<std::uint64_t>(stack.row_count) + k <= kMaxMeasurementRows;
}

bool outside_window(double t, double now) { return t > now || now - t > kMeasurementWindow_s; }

bool admit_measurement(const ModelContext& context, std::uint8_t& status, bool holds_data,
                       double time, std::uint32_t rows) {
    status |= MEAS_CONSIDERED;
    if (!holds_data) {
        return false;
    }
    if (!has_room(context.stack, rows)) {
        status |= MEAS_NO_ROOM;
        return false;
    }
    if (outside_window(time, context.now)) {
        status |= MEAS_OUTSIDE_WINDOW;
        return false;
    }
    return true;
}

// The row is stored even when it is over the gate; the result only tells the caller, which may
// record it or ignore it.
bool append_row(ModelContext& context, const PerState& h, double z, double sigma, double dt,
                double gate) {
    MeasurementStack& stack = context.stack;
    const std::uint32_t n = stack.row_count;  // 0-based index of the new row
    for (std::size_t j = 1; j <= kStates; ++j) {
        double sum = 0.0;
        for (std::size_t k = 1; k <= kStates; ++k) {
            sum += context.f[sm(k, j)] * h[k - 1];
        }
        stack.h[n * kStates + (j - 1)] = h[j - 1] + dt * sum;
    }
    stack.z[n] = z;
    stack.r[n * kMaxMeasurementRows + n] = sigma;
    if (stack.row_count != std::numeric_limits<std::uint32_t>::max()) {
        ++stack.row_count;
    }
    return std::fabs(z) > gate * sigma;
}

// Needs m > 0. For x = -1 and m = 360, fmod gives -1 and adding m gives 359.
double floored_mod(double x, double m) {
    if (!std::isfinite(x)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (x == 0.0) {
        return 0.0;
    }
    const double r = std::fmod(x, m);
    if (r == 0.0) {
        return 0.0;
    }
    const double q = std::fabs(x / m);
    if (q * 2.220446049250313e-16 >= std::fabs(q - std::floor(q + 0.5))) {
        return 0.0;
    }
    return x < 0.0 ? r + m : r;
}

}  // namespace sarnex
