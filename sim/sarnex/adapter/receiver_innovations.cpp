/*
 * Turns GNSS innovations, solution differences and filter corrections from Earth-fixed axes into
 * north, east and down, and pairs each with one-sigma figures for the monitors. Nothing is kept
 * between calls, so the result hangs on when they are made: marked sets, corrections and filter
 * row have to come from the same finished filter step.
 */
#include "sim/sarnex/adapter/receiver_innovations.h"

#include <cmath>

#include "sim/sarnex/ekf/measurement_model.h"

namespace sarnex {

namespace {

using Vec = std::array<double, 3>;

// Column-major: row 0, column 2 is m[6].
double at(const std::array<double, 9>& m, std::size_t row, std::size_t col) {
    return m[col * 3 + row];
}

// Independent sigmas on the Earth-fixed axes, as one sigma on each of north, east and down.
Vec sigma_to_ned(const std::array<double, 9>& m, const Vec& ecef_sigma) {
    // Variances add along each row and correlations between the new axes are dropped: a row (0.6,
    // 0.8, 0) on sigmas (1, 2, 5) gives sqrt(0.36 + 2.56) = 1.71.
    Vec ned{};
    for (std::size_t i = 0; i < 3; ++i) {
        double variance = 0.0;
        for (std::size_t j = 0; j < 3; ++j) {
            const double s = at(m, i, j) * ecef_sigma[j];
            variance += s * s;
        }
        ned[i] = std::sqrt(variance);
    }
    return ned;
}

bool applied(std::uint8_t status) { return (status & MEAS_APPLIED) != 0; }

}  // namespace

std::array<double, 3> to_ned(const std::array<double, 9>& ecef_to_ned,
                             const std::array<double, 3>& ecef) {
    Vec ned{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) ned[i] += at(ecef_to_ned, i, j) * ecef[j];
    return ned;
}

std::optional<std::pair<Navigation::AgreementResidual, Navigation::AgreementResidual>>
receiver_innovations(const InnovationSources& s) {
    for (std::size_t r = 0; r < s.marked.receivers.size(); ++r) {
        const GnssMeasurementSet& set = s.marked.receivers[r];
        // Both must have been applied for the same receiver, so the pair never mixes two; the
        // second receiver serves only when the first fails a test.
        if (set.position.kind == 0 || set.velocity.valid == 0 || !applied(set.position.status) ||
            !applied(set.velocity.status))
            continue;
        const GnssMeasurementSet& reported = *s.reported[r];
        Navigation::AgreementResidual position{
            to_ned(s.ecef_to_ned, set.position.value), s.position_sigma_m,
            sigma_to_ned(s.ecef_to_ned, reported.position.sigma)};
        Navigation::AgreementResidual velocity{
            to_ned(s.ecef_to_ned, set.velocity.value), s.velocity_sigma_m_s,
            sigma_to_ned(s.ecef_to_ned, reported.velocity.sigma)};
        return std::make_pair(position, velocity);
    }
    return std::nullopt;
}

std::array<std::optional<Navigation::AgreementResidual>, 2> solutions_against_navigation(
    const SolutionSources& s) {
    const std::array<double, 80>& n = s.navigator;
    const Vec position{n[17], n[18], n[19]};
    const Vec velocity{n[20], n[21], n[22]};
    std::array<std::optional<Navigation::AgreementResidual>, 2> residuals;
    for (std::size_t r = 0; r < residuals.size(); ++r) {
        const GnssPositionRecord& fix = s.reported[r]->position;
        if (fix.kind == 0) continue;
        // Negative for a fix older than the output: at -0.2 s and 20 m/s the output is carried
        // back 4 m before the comparison.
        const double lag_s = fix.time - n[0];
        Vec solution_less_output{};
        for (std::size_t i = 0; i < 3; ++i)
            solution_less_output[i] = fix.value[i] - (position[i] + lag_s * velocity[i]);
        Vec value = to_ned(s.ecef_to_ned, solution_less_output);
        // The output's body-to-NED matrix, column-major, entries 8 to 16.
        const Vec& arm = s.antenna_from_reference_m[r];
        // Takes off the arm turned from vehicle axes into NED: heading east and level, an antenna
        // 2 m ahead takes 2 m off the east component.
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j) value[i] -= n[8 + 3 * j + i] * arm[j];
        // A NaN or infinity from the fix or the navigator row ends up here; that receiver's entry
        // stays empty and the other is still judged.
        bool finite = true;
        for (double v : value) finite = finite && std::isfinite(v);
        if (!finite) continue;
        residuals[r] = Navigation::AgreementResidual{value, s.position_sigma_m,
                                                     sigma_to_ned(s.ecef_to_ned, fix.sigma)};
    }
    return residuals;
}

std::array<Navigation::DisagreeingPull::Taken, Navigation::DisagreeingPull::groups>
taken_corrections(const CorrectionRecord& correction, const std::array<double, 80>& f,
                  const std::array<double, 9>& ecef_to_ned) {
    auto ned = [&](std::size_t first) {
        return to_ned(ecef_to_ned,
                      {correction[first], correction[first + 1], correction[first + 2]});
    };
    // Root mean square of the roll and pitch sigmas, which belong to vehicle axes, not to north
    // and east: 0.01 and 0.02 give 0.0158 on both.
    const double tilt_sigma_rad = std::sqrt((f[1] * f[1] + f[2] * f[2]) / 2.0);
    // Position, velocity, attitude, though the correction record holds attitude first, from entry
    // 1.
    return {{{ned(4), {f[23] / 3.0, f[24] / 3.0, f[25] / 3.0}},
             {ned(7), {f[26], f[27], f[28]}},
             {ned(1), {tilt_sigma_rad, tilt_sigma_rad, f[3]}}}};
}

}  // namespace sarnex
