#include "sim/sarnex/adapter/gnss_gate_refusals.h"

#include <cmath>

#include "sim/sarnex/ekf/measurement_model.h"

namespace sarnex {

namespace {

bool over_gate(std::uint8_t status) { return (status & MEAS_OVER_GATE) != 0; }

}  // namespace

bool velocity_over_gate(const EpochMeasurements& measurements) {
    for (const GnssMeasurementSet& set : measurements.receivers)
        if (over_gate(set.velocity.status) || over_gate(set.range_rate.status)) return true;
    return false;
}

bool position_over_gate(const EpochMeasurements& measurements) {
    for (const GnssMeasurementSet& set : measurements.receivers)
        if (over_gate(set.position.status)) return true;
    return false;
}

double position_solution_sigma_m(const EpochMeasurements& measurements) {
    double largest = 0.0;
    for (const GnssMeasurementSet& set : measurements.receivers) {
        if (set.position.kind == 0) continue;
        const auto& s = set.position.sigma;
        const double rms = std::sqrt((s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) / 3.0);
        if (std::isfinite(rms) && rms > largest) largest = rms;
    }
    return largest;
}

bool aid_is_course(const AlignmentAidRecord& aid) {
    return aid.direction_valid != 0 && aid.direction_body[0] == 1.0 &&
           aid.direction_body[1] == 0.0 && aid.direction_body[2] == 0.0;
}

void GnssGateRefusals::epoch(double time_s, const EpochMeasurements& measurements) {
    last_epoch_s_ = time_s;
    if (!velocity_over_gate(measurements)) {
        // A navigation the receivers have contradicted is not put right by one velocity that
        // passes the gate (a turn can bring a wrong heading's velocity near the receivers' for
        // an epoch): it must pass for as long as a heading from the course has to.
        if (refusing_ && clean_since_s_ - first_refusal_s_ >= sustained_s)
            awaiting_confirmation_ = true;
        refusing_ = false;
        if (awaiting_confirmation_ && time_s - clean_since_s_ >= confirming_s)
            awaiting_confirmation_ = false;
        return;
    }
    if (!refusing_) first_refusal_s_ = time_s;
    refusing_ = true;
    clean_since_s_ = time_s;
}

void GnssGateRefusals::course_heading_aligned(double time_s) {
    awaiting_confirmation_ = true;
    clean_since_s_ = time_s;
}

}  // namespace sarnex
