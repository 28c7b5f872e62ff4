#pragma once

#include <cmath>
#include <cstdint>

namespace Navigation {

// How far the left-out Earth rotation has turned the heading since anything last showed it to
// the filter. brantel_gnss_ins_dev turns its attitude by the body rate alone, as the device
// does; the vertical part of the Earth rate, Ω·|sin latitude| (0.19 deg a minute at 47° S), turns
// the platform about the vertical unseen while the heading goes unobserved. Driving shows it:
// the receivers' course, and the accelerations against their velocity changes, hold the heading
// once the vehicle moves at the speed the device takes a course at; so does the dual antenna's
// baseline, at rest as well. Standing without a dual antenna nothing does, and the heading sigma
// grows with the gyro-bias random walk alone: after a 15-minute stop at 47° S the yaw stood 3.5
// deg off at a sigma of 0.78 deg, flagged valid, and after an 18-minute stop at 54° N 11 deg off
// at 1.1 deg. Once the turn lies beyond two of the heading's one-sigma uncertainties the filter's
// own heading error (which its sigma covers) can take the yaw beyond three sigmas: the outputs
// are flagged until the heading is observed again. Nothing of the filter's numerics depends on
// it.
class EarthRateHeadingDrift {
  public:
    static constexpr double earth_rate_rad_s = 7.2921151467e-5;
    static constexpr double sigmas = 2.0;

    // Something showed the filter its heading at this internal time (ns).
    void observed(std::int64_t time_ns) { last_observed_ns_ = time_ns; }

    // The turn about the vertical since then (rad); 0 before the first observation.
    double turn_rad(std::int64_t now_ns, double cos_latitude) const {
        if (last_observed_ns_ < 0 || now_ns <= last_observed_ns_) return 0.0;
        const double t_s = static_cast<double>(now_ns - last_observed_ns_) * 1e-9;
        const double sin_latitude = std::sqrt(std::fmax(0.0, 1.0 - cos_latitude * cos_latitude));
        return earth_rate_rad_s * sin_latitude * t_s;
    }

    // The turn lies beyond two of the heading's one-sigma uncertainty (rad).
    bool uncovered(std::int64_t now_ns, double cos_latitude, double heading_sigma_rad) const {
        return turn_rad(now_ns, cos_latitude) > sigmas * heading_sigma_rad;
    }

  private:
    std::int64_t last_observed_ns_ = -1;
};

}  // namespace Navigation
