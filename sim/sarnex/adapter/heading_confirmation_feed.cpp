#include "sim/sarnex/adapter/heading_confirmation_feed.h"

#include <cmath>

#include "sim/sarnex/adapter/receiver_innovations.h"
#include "sim/sarnex/navigator/matrix3.h"

namespace sarnex {

namespace {

// The output's body-to-NED matrix, column-major at entries 8 to 16, applied to `body`.
Navigation::Vector3 body_to_ned(const std::array<double, 80>& navigator,
                                const std::array<double, 3>& body) {
    Navigation::Vector3 ned{0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) ned[i] += navigator[8 + 3 * j + i] * body[j];
    return ned;
}

using m3::cross;

// Independent sigmas on the Earth-fixed axes as one figure for each axis: their root mean
// square, which no turn changes.
double sigma_on_each_axis(const std::array<double, 3>& sigma) {
    return std::sqrt((sigma[0] * sigma[0] + sigma[1] * sigma[1] + sigma[2] * sigma[2]) / 3.0);
}

}  // namespace

void HeadingConfirmationFeed::step(const InertialDataBus& bus,
                                   const std::array<double, 80>& navigator, bool levelled) {
    if (!levelled) return;
    const std::array<double, 3> increment{bus[bus_velocity_increment],
                                          bus[bus_velocity_increment + 1],
                                          bus[bus_velocity_increment + 2]};
    check_.add_imu(navigator[0], body_to_ned(navigator, increment),
                   body_to_ned(navigator, {1.0, 0.0, 0.0}));
}

bool HeadingConfirmationFeed::epoch(const EpochSources& s, double yaw_sigma_rad) {
    const double judged_before_s = check_.judged_s();
    const std::array<double, 3> rate{s.navigator[71], s.navigator[72], s.navigator[73]};
    for (std::size_t r = 0; r < s.reported.size(); ++r) {
        const GnssVelocityRecord& velocity = s.reported[r]->velocity;
        if (velocity.valid == 0) continue;
        // The velocity at the IMU, which its force integrates: the antenna's own motion about it
        // turns with the vehicle in a steady turn and leans the receiver's changes.
        const std::array<double, 3> ned = to_ned(s.ecef_to_ned, velocity.value);
        const Navigation::Vector3 arm_motion =
            body_to_ned(s.navigator, cross(rate, s.antenna_from_reference_m[r]));
        check_.add_velocity(r, velocity.time,
                            {ned[0] - arm_motion[0], ned[1] - arm_motion[1],
                             ned[2] - arm_motion[2]},
                            sigma_on_each_axis(velocity.sigma));
    }
    return check_.judged_s() > judged_before_s &&
           check_.judged_s() - heading_s_ >= least_judged_span_s && !check_.changes_unseen() &&
           confirms(check_.heading_error_rad(), check_.heading_error_sigma_rad(), yaw_sigma_rad);
}

bool HeadingConfirmationFeed::confirms(double error_rad, double judgement_sigma_rad,
                                       double yaw_sigma_rad) {
    constexpr double sigmas = 3.0;
    return judgement_sigma_rad <= yaw_sigma_rad &&
           std::fabs(error_rad) <= sigmas * std::hypot(yaw_sigma_rad, judgement_sigma_rad);
}

}  // namespace sarnex
