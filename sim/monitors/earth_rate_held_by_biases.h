#pragma once

#include <cmath>

#include "sim/navigation/geodesy.h"
#include "sim/navigation/matrix.h"

namespace Navigation {

// How much of the horizontal Earth rate the learnt gyro biases leave to drift. A BRANTEL build
// turns its attitude by the body rate alone, so while positions aid it the gyro-bias variables
// take up the sensor's bias and the Earth rate in body axes together, over every attitude the
// body held while they learnt. Where the body then holds the attitude it learnt at, only what
// the biases have not yet learnt (their sigma) drifts; where it stands turned from the attitudes
// they learnt over, the difference in the body-axis Earth rate drifts as well.
//
// On the bench campaign (seed 2026) drive 0163 stood 391 s without receivers at the heading it
// had held for 160 s of aiding: the biases held the Earth rate in body axes to 1.3e-5 rad/s
// (less the sensor's bias) at a horizontal bias sigma of 1.3e-5 rad/s, and the position drifted
// 212 m where the whole horizontal rate (6.8e-5 rad/s at 22 deg N) gives 6.6 km. Drive 0224 lost
// its receivers 34 s after its start, its horizontal bias sigmas still 5.9e-5 and 8.8e-5 rad/s
// (the prior 2e-4), over the 3.9e-5 rad/s of its latitude: the position drifted 54.5 km where the
// whole rate gives 60 km.
//
// The learnt share is taken as the mean body-axis Earth rate over the attitudes aided (the
// longest memory the biases can have: none before the filter's alignment); the share left is the
// horizontal part of the rate now less that mean, turned into north-east-down, plus
// `bias_sigmas` of the biases' horizontal sigma, never more than the whole horizontal rate.
class EarthRateHeldByBiases {
  public:
    static constexpr double earth_rate_rad_s = wgs84_earth_rate_rad_per_s;
    // How many of the biases' sigmas are taken as not learnt.
    static constexpr double bias_sigmas = 2.0;

    // The Earth rate in north-east-down at a latitude (rad).
    static Vector3 earth_rate_ned(double latitude_rad) {
        return Vector3(earth_rate_rad_s * std::cos(latitude_rad), 0.0,
                       -earth_rate_rad_s * std::sin(latitude_rad));
    }

    // An attitude (body to north-east-down) held while positions aid the filter: the biases
    // learn the body-axis Earth rate there.
    void learn(const Matrix3& body_to_ned, const Vector3& earth_rate_ned) {
        learnt_sum_ = learnt_sum_ + transpose(body_to_ned) * earth_rate_ned;
        ++learnt_count_;
    }
    bool learnt() const { return learnt_count_ > 0; }

    // The horizontal Earth rate the biases leave at this attitude (rad/s), as a share of the whole
    // horizontal Earth rate (0 to 1); 1 before any attitude was learnt. `bias_sigma` is the
    // gyro biases' one-sigma per body axis (rad/s).
    double uncovered_share(const Matrix3& body_to_ned, const Vector3& earth_rate_ned,
                           const Vector3& bias_sigma) const {
        const double whole = std::hypot(earth_rate_ned[0], earth_rate_ned[1]);
        if (!learnt() || !(whole > 0.0)) return 1.0;
        const Vector3 mean = learnt_sum_ * (1.0 / static_cast<double>(learnt_count_));
        const Vector3 left = body_to_ned * (transpose(body_to_ned) * earth_rate_ned - mean);
        const double rate = std::hypot(left[0], left[1]) +
                            bias_sigmas * horizontal_sigma(body_to_ned, bias_sigma);
        return std::fmin(1.0, rate / whole);
    }

  private:
    Vector3 learnt_sum_ = Vector3(0.0, 0.0, 0.0);
    long learnt_count_ = 0;

    // The biases' sigma on the north and east axes together (rad/s).
    static double horizontal_sigma(const Matrix3& body_to_ned, const Vector3& bias_sigma) {
        double variance = 0.0;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j) {
                const double part = body_to_ned(i, j) * bias_sigma[j];
                variance += part * part;
            }
        return std::sqrt(variance);
    }
};

}  // namespace Navigation
