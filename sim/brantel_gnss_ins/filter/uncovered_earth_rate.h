#pragma once

#include <cmath>
#include <cstdint>

namespace brantel_gnss_ins {

// How far the left-out Earth rotation has carried the position since the receivers' positions
// last aided the filter. The strapdown turns the attitude by the body rate alone and the tilt
// process noise is the angle random walk alone, as the device builds them: while positions aid
// the filter the gyro-bias variables take up the Earth rate, but once they stop the horizontal
// Earth rate (Ω·cos latitude about north) tilts the platform unseen by its sigmas, and gravity
// along that tilt moves the position east by g·Ω·cos(latitude)·t³/6: 5 m after 40 s, 18 m after
// 60 s, 42 m after 80 s at 47° N, while the filter's sigmas grow with the random walks alone.
// Once that exceeds two of the filter's own one-sigma horizontal uncertainties, the filter's own
// errors (which its sigma covers) can take the position beyond three sigmas: the outputs are
// flagged invalid until a position aids the filter again. Nothing of the filter's numerics
// depends on it.
class UncoveredEarthRate {
  public:
    static constexpr double earth_rate_rad_s = 7.2921151467e-5;
    static constexpr double gravity_m_s2 = 9.80665;

    // A receiver's (or external) position was applied at this internal time.
    void position_aided(std::int64_t time_ns) { last_aided_ns_ = time_ns; }
    // The east displacement the left-out Earth rate has built up by `now_ns` (m); 0 before the
    // first position.
    double displacement_m(std::int64_t now_ns, double cos_latitude) const {
        if (last_aided_ns_ < 0 || now_ns <= last_aided_ns_) return 0.0;
        const double t = static_cast<double>(now_ns - last_aided_ns_) * 1e-9;
        return gravity_m_s2 * earth_rate_rad_s * std::fabs(cos_latitude) * t * t * t / 6.0;
    }
    static constexpr double sigmas = 2.0;

    // The displacement lies beyond two of the filter's one-sigma horizontal uncertainty (m).
    bool beyond_sigma(std::int64_t now_ns, double cos_latitude, double sigma_m) const {
        return displacement_m(now_ns, cos_latitude) > sigmas * sigma_m;
    }

  private:
    std::int64_t last_aided_ns_ = -1;
};

}  // namespace brantel_gnss_ins
