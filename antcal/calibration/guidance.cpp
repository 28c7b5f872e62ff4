// Driving guidance: the lever arms are observable only while the vehicle turns, so the driver is
// asked to turn both ways, to balance the turns and not to drive straight for long. The factor
// that says how well the driving serves is the calibration phase's progress target.

#include <cmath>

#include "antcal/calibration/calibration_run.h"

namespace AntCal {

double AntCalRun::yaw_increment(std::uint64_t slot) const {
    return buffer.minor.samples[slot].increments.si_delta_theta[2];
}

bool AntCalRun::filter_feedback(std::uint64_t slot) {
    const double delta = yaw_increment(slot);
    if (delta >= 0.0) {
        right_turn_sum += delta;
    } else {
        left_turn_sum += delta;
    }
    const double rt = right_turn_sum, lt = -left_turn_sum;
    float& factor = engine.cal_progress_target;
    factor = 1.0f;
    if (turn_balance_check != 0 && std::abs(rt - lt) >= turn_imbalance_limit) {
        factor = static_cast<float>(turn_imbalance_limit / std::abs(rt - lt));
        engine.guidance = "Try to balance left and right turns.";
    }
    if (turn_amount_check != 0) {
        if (rt < turn_target && lt < turn_target) {
            factor *= static_cast<float>(rt * lt / (turn_target * turn_target));
            engine.guidance = "Make more right and left turns.";
        } else if (rt < turn_target) {
            factor *= static_cast<float>(rt / turn_target);
            engine.guidance = "Make more right turns.";
        } else if (lt < turn_target) {
            factor *= static_cast<float>(lt / turn_target);
            engine.guidance = "Make more left turns.";
        }
    }
    if (straight_line_check != 0) {
        const AntCalSampleTimeBuffer& mt = buffer.minor.times;
        AntCalSampleTimeBufferInterpolateInfo info;
        if (AntCalSampleTimeBufferInterpolate(info, mt, mt.data[slot].time - straight_window,
                                              0.0)) {
            double positive = 0.0, negative = 0.0, span = 0.0;
            for (std::uint64_t k = info.index; k != slot;) {
                k = (k + 1) % mt.capacity;
                const double d = yaw_increment(k);
                (d >= 0.0 ? positive : negative) += d;
                span += sample_time_interval(mt.data[k]);
            }
            if (span > 0.0) {
                const double rate = std::abs(positive + negative) / span;
                if (rate < straight_rate_limit) {
                    factor *= static_cast<float>(rate / straight_rate_limit);
                    engine.guidance = "Try not to drive in a straight line or remain stationary.";
                }
            }
        }
    }
    return true;
}

}  // namespace AntCal
