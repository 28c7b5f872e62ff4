/*
 * Turns a run's readings into counts: how often valid groups lie beyond three of their own sigmas,
 * how often grossly so, and how many right outputs were withheld. judge_run makes one pass, with
 * the allowance's end found first because withholding is counted only from there. It passes each
 * output with an invalid group to judge_withheld, which looks at what the output carries and not
 * only at its flags. Both measure errors through sigmas_off, so an unusable sigma reads as
 * infinitely far off in either.
 */
#include "tools/drivecampaign/run_judgement.h"

#include <algorithm>
#include <cmath>

namespace drivecampaign {
namespace {

using drivecompare::QuantityReading;

// The largest error of a group in its own sigmas, infinite when a sigma is not usable.
double sigmas_off(const QuantityReading& q, std::size_t axes) {
    double worst = 0.0;
    for (std::size_t i = 0; i < axes; ++i) {
        const double sigma = q.sigma[i];
        // The negated test also catches a NaN sigma, which `sigma <= 0.0` would let through.
        if (!(sigma > 0.0) || !std::isfinite(sigma) || !std::isfinite(q.error[i])) return INFINITY;
        worst = std::max(worst, std::fabs(q.error[i]) / sigma);
    }
    return worst;
}

// Divides by each sigma unchecked, so the caller first makes sure sigmas_off is finite. Axes 1, 2
// and 2 sigmas off give 1 + 4 + 4 = 9.
double nees(const QuantityReading& q, std::size_t axes) {
    double sum = 0.0;
    for (std::size_t i = 0; i < axes; ++i)
        sum += (q.error[i] / q.sigma[i]) * (q.error[i] / q.sigma[i]);
    return sum;
}

bool grossly_off(Quantity g, const QuantityReading& q) {
    switch (g) {
        case Quantity::position:
            return std::hypot(q.error[0], q.error[1], q.error[2]) > gross_position_m;
        // Velocity has no gross limit: beyond three sigma it counts in valid_beyond but never
        // makes an output gross.
        case Quantity::velocity:
            return false;
        case Quantity::roll_pitch:
            return std::max(std::fabs(q.error[0]), std::fabs(q.error[1])) > gross_attitude_deg;
        case Quantity::yaw:
            return std::fabs(q.error[0]) > gross_attitude_deg;
    }
    return false;
}

bool usable_sigmas(const QuantityReading& q, std::size_t axes) {
    return q.sigma_present && std::isfinite(sigmas_off(q, axes));
}

bool heading_known(const QuantityReading& yaw) {
    return yaw.present && usable_sigmas(yaw, 1) && yaw.sigma[0] < unknown_heading_sigma_deg;
}

// A yaw flagged valid at a sigma that says no heading is known (a vertical gyro's, as the
// device flags it) claims no heading; one flagged valid at a sigma of 0 claims one exactly.
bool carries_navigation(const QuantityReading& q, Quantity g) {
    if (!q.present || !(q.valid || usable_sigmas(q, group_axes(g)))) return false;
    return g != Quantity::yaw || !q.sigma_present || q.sigma[0] < unknown_heading_sigma_deg;
}

double allowance_end(const std::vector<OutputReading>& readings, unsigned full_navigation_state) {
    const double first = readings.front().t_s;
    for (const OutputReading& r : readings) {
        // Full navigation first reported 42 s in ends the allowance at 42; reported at 95 s it
        // comes too late and 80 stands.
        if (r.t_s - first >= start_allowance_s) break;
        if (r.status.filter_state == full_navigation_state) return r.t_s - first;
    }
    return start_allowance_s;
}

// Outputs judged beyond or within_no_heading add to neither count, so the two need not sum to the
// outputs flagged invalid.
void count_withheld(RunFigures& f, WithheldOutput w) {
    f.withheld += w == WithheldOutput::within ? 1 : 0;
    f.no_navigation += w == WithheldOutput::no_navigation ? 1 : 0;
}

}  // namespace

std::size_t group_axes(Quantity q) {
    return q == Quantity::roll_pitch ? 2 : q == Quantity::yaw ? 1 : 3;
}

WithheldOutput judge_withheld(const OutputReading& r) {
    bool beyond = false, navigation = false;
    for (const Quantity g : drivecompare::quantities) {
        if (!carries_navigation(r[g], g)) continue;
        // Roll and pitch do not make an output navigation, but they can still put one that carries
        // navigation beyond.
        navigation = navigation || g != Quantity::roll_pitch;
        beyond = beyond || sigmas_off(r[g], group_axes(g)) > 3.0;
    }
    if (!navigation) return WithheldOutput::no_navigation;
    if (beyond) return WithheldOutput::beyond;
    return heading_known(r[Quantity::yaw]) ? WithheldOutput::within
                                           : WithheldOutput::within_no_heading;
}

RunFigures judge_run(const std::vector<OutputReading>& readings, unsigned full_navigation_state,
                     std::vector<SecondOfRun>* seconds) {
    RunFigures f;
    if (readings.empty()) return f;
    const double first = readings.front().t_s;
    f.allowance_ends_s = allowance_end(readings, full_navigation_state);
    for (const OutputReading& r : readings) {
        const double t = r.t_s - first;
        ++f.outputs;
        bool all_valid = true, gross = false, valid_beyond = false;
        double worst = 0.0;
        for (const Quantity g : drivecompare::quantities) {
            const QuantityReading& q = r[g];
            all_valid = all_valid && q.valid;
            if (!q.valid) continue;
            GroupFigures& figures = f[g];
            ++figures.valid;
            // The group stays counted as valid, but without a valid sigma it cannot count as
            // beyond.
            if (!q.sigma_valid) continue;
            const double off = sigmas_off(q, group_axes(g));
            if (std::isfinite(off)) {
                figures.nees_sum += nees(q, group_axes(g));
                ++figures.nees_count;
                worst = std::max(worst, off);
            }
            // An infinite `off` gets past this test and counts as beyond, though it was kept out
            // of the NEES and of `worst`.
            if (off <= 3.0) continue;
            ++figures.beyond;
            valid_beyond = true;
            gross = gross || grossly_off(g, q);
        }
        f.valid_outputs += all_valid ? 1 : 0;
        f.gross += gross ? 1 : 0;
        f.valid_beyond += valid_beyond ? 1 : 0;
        // The counts above start at the first output; only the withheld share waits for the
        // allowance to end.
        if (t >= f.allowance_ends_s) {
            ++f.judged_for_withholding;
            if (!all_valid) count_withheld(f, judge_withheld(r));
        }
        if (seconds == nullptr) continue;
        const double second = std::floor(t);
        // Outputs at 12.2 and 12.9 s share the entry 12; if the next comes at 14.1 s it opens 14,
        // and second 13 gets no entry.
        if (seconds->empty() || seconds->back().t_s != second) seconds->push_back({second});
        SecondOfRun& s = seconds->back();
        ++s.outputs;
        s.valid += all_valid ? 1 : 0;
        s.worst_valid_sigmas = std::max(s.worst_valid_sigmas, worst);
    }
    return f;
}

}  // namespace drivecampaign
