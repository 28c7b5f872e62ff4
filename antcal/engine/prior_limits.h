#pragma once
// The values a prior can take: the lever arms, the IMU biases and their sigmas. The same limits
// decide whether a tuning block beside a recording can be used and whether a caller's options
// can fill the settings record, so they live in one header that an outside caller can include.
//
// The bounds refuse only what no vehicle or IMU can have: a lever arm beyond 200 m, an
// accelerometer bias beyond about 1 g, a gyro bias beyond 1 rad/s (57 deg/s). A sigma must be
// positive: the calibration EKF starts its covariance from its square, so a zero, negative or
// vanishing sigma (whose square is no longer a normal number) would pin the state or break the
// covariance, and a huge one overflows it. The sigmas of the lever arms and of the biases are
// no smaller than the floor the EKF keeps under each variance of their states
// (antcal/ekf/covariance_floor.h): a smaller prior would be raised to it without a word, so it
// is refused instead.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "antcal/ekf/arm_limits.h"
#include "antcal/ekf/covariance_floor.h"
#include "antcal/engine/priors.h"

namespace AntCal {

struct PriorLimit {
    double max_abs;    // largest magnitude of a value
    double min_sigma;  // for a sigma: the smallest value (0 for a value that is no sigma)
    const char* unit;
    bool min_is_floor = false;  // the smallest sigma is the EKF's floor for the state
};

inline constexpr double kSmallestSigma = 1e-9;

inline constexpr PriorLimit kLeverArmLimit{200.0, 0.0, "m"};
inline constexpr PriorLimit kLeverArmSigmaLimit{100.0, covariance_floor::kLeverArm_m, "m", true};
inline constexpr PriorLimit kAccelBiasLimit{10.0, 0.0, "m/s2"};
inline constexpr PriorLimit kAccelBiasSigmaLimit{10.0, covariance_floor::kAccelBias_m_s2, "m/s2",
                                                 true};
inline constexpr PriorLimit kGyroBiasLimit{1.0, 0.0, "rad/s"};
inline constexpr PriorLimit kGyroBiasSigmaLimit{1.0, covariance_floor::kGyroBias_rad_s, "rad/s",
                                                true};

// `value` in `format` ("%.*f" or "%.*g") at `precision`, or with more digits where that would
// hide which side of `limit` it lies on: 5.004 m against a 5 m limit reads "5.004", not "5.00".
inline std::string digits_beyond(double value, double limit, const char* format, int precision) {
    char text[400];  // a fixed double of 1e300 at 17 decimals
    for (int p = precision; p <= 17; ++p) {
        std::snprintf(text, sizeof text, format, p, value);
        const double shown = std::strtod(text, nullptr);
        if ((shown > limit) == (value > limit) && (shown < limit) == (value < limit)) break;
    }
    return text;
}

// Why `value` cannot be used under `limit`, or an empty string when it can.
inline std::string prior_value_problem(const PriorLimit& limit, double value) {
    char text[200];
    if (!std::isfinite(value)) {
        std::snprintf(text, sizeof text, "is %s, not a finite number",
                      std::isnan(value) ? "NaN" : (value > 0.0 ? "inf" : "-inf"));
    } else if (limit.min_sigma > 0.0 && !(value >= limit.min_sigma && value <= limit.max_abs)) {
        const bool under_floor = limit.min_is_floor && value > 0.0 && value < limit.min_sigma;
        const double bound = value < limit.min_sigma ? limit.min_sigma : limit.max_abs;
        std::snprintf(
            text, sizeof text, "is %s; a sigma must lie between %g and %g %s%s",
            digits_beyond(value, bound, "%.*g", 6).c_str(), limit.min_sigma, limit.max_abs,
            limit.unit,
            under_floor ? " (the calibration keeps no smaller sigma for this state)" : "");
    } else if (limit.min_sigma == 0.0 && std::abs(value) > limit.max_abs) {
        std::snprintf(text, sizeof text, "is %s; it must lie between -%g and %g %s",
                      digits_beyond(value, std::copysign(limit.max_abs, value), "%.*g", 6).c_str(),
                      limit.max_abs, limit.max_abs, limit.unit);
    } else {
        return {};
    }
    return text;
}

// Why a priors block cannot be used: names the first vector and axis out of its limits, or an
// empty string when every value is usable.
inline std::string priors_problem(const AntCalPriors& p) {
    struct Field {
        const char* name;
        const double* values;
        const PriorLimit* limit;
    };
    const Field fields[] = {
        {"lever arm 1", p.arm1, &kLeverArmLimit},
        {"lever arm 2", p.arm2, &kLeverArmLimit},
        {"accelerometer bias", p.accel_bias, &kAccelBiasLimit},
        {"gyro bias", p.gyro_bias, &kGyroBiasLimit},
        {"sigma of lever arm 1", p.arm1_sigma, &kLeverArmSigmaLimit},
        {"sigma of lever arm 2", p.arm2_sigma, &kLeverArmSigmaLimit},
        {"sigma of the accelerometer bias", p.accel_bias_sigma, &kAccelBiasSigmaLimit},
        {"sigma of the gyro bias", p.gyro_bias_sigma, &kGyroBiasSigmaLimit},
    };
    static const char* const axes[] = {"x", "y", "z"};
    for (const Field& f : fields) {
        for (int i = 0; i < 3; ++i) {
            const std::string problem = prior_value_problem(*f.limit, f.values[i]);
            if (!problem.empty()) return std::string(f.name) + " " + axes[i] + " " + problem;
        }
    }
    return {};
}

// Why prior lever arms cannot start a calibration: the arms of the receivers in use are farther
// apart than the baseline limit, or one is longer than the arm length limit. The EKF scales its
// arms back within both at every update, so from such priors its estimate could only rest on
// the limit. Empty when the priors are within both.
inline std::string arm_priors_problem(const double arm1[3], const double arm2[3], bool arm1_used,
                                      bool arm2_used) {
    const auto length = [](double x, double y, double z) {
        return std::sqrt(x * x + y * y + z * z);
    };
    char text[200];
    if (arm1_used && arm2_used) {
        const double baseline = length(arm2[0] - arm1[0], arm2[1] - arm1[1], arm2[2] - arm1[2]);
        if (baseline > arm_limits::kBaselineMax_m) {
            std::snprintf(
                text, sizeof text, "lever arms %s m apart, beyond the %g m baseline limit",
                digits_beyond(baseline, arm_limits::kBaselineMax_m, "%.*f", 2).c_str(),
                arm_limits::kBaselineMax_m);
            return text;
        }
    }
    for (int k = 0; k < 2; ++k) {
        const double* arm = k == 0 ? arm1 : arm2;
        if (!(k == 0 ? arm1_used : arm2_used)) continue;
        const double n = length(arm[0], arm[1], arm[2]);
        if (n > arm_limits::kLengthMax_m) {
            std::snprintf(text, sizeof text,
                          "lever arm %d %s m long, beyond the %g m arm length limit", k + 1,
                          digits_beyond(n, arm_limits::kLengthMax_m, "%.*f", 2).c_str(),
                          arm_limits::kLengthMax_m);
            return text;
        }
    }
    return {};
}

}  // namespace AntCal
