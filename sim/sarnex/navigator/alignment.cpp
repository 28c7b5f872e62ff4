#include <cmath>
#include <limits>
#include <numbers>

#include "sim/monitors/heading_across_levelling_wait.h"
#include "sim/monitors/levelling_lean.h"
#include "sim/sarnex/kernels/geometry/vector_geometry.h"
#include "sim/sarnex/kernels/scalar/degree_trig.h"
#include "sim/sarnex/kernels/scalar/nan_safe_scalars.h"
#include "sim/sarnex/kernels/svd/svd.h"
#include "sim/sarnex/navigator/local_level.h"
#include "sim/sarnex/navigator/matrix3.h"
#include "sim/sarnex/navigator/strapdown_navigator.h"

namespace sarnex {
namespace {

using m3::at;
using m3::Mat;
using m3::Vec;

// Body-to-NED matrix of roll φ, pitch θ and zero heading, transposed (C_nb).
Mat ned_to_body_level(double roll, double pitch) {
    const double sp = std::sin(pitch), cp = std::cos(pitch);
    const double sr = std::sin(roll), cr = std::cos(roll);
    Mat c{};
    c[at(0, 0)] = cp;
    c[at(0, 1)] = 0.0;
    c[at(0, 2)] = -sp;
    c[at(1, 0)] = sr * sp;
    c[at(1, 1)] = cr;
    c[at(1, 2)] = sr * cp;
    c[at(2, 0)] = cr * sp;
    c[at(2, 1)] = -sr;
    c[at(2, 2)] = cr * cp;
    return c;
}

Mat body_to_ned(double roll, double pitch, double yaw) {
    const double sp = std::sin(pitch), cp = std::cos(pitch);
    const double sr = std::sin(roll), cr = std::cos(roll);
    const double sy = std::sin(yaw), cy = std::cos(yaw);
    return {cp * cy,
            cp * sy,
            -sp,
            sr * sp * cy - cr * sy,
            sr * sp * sy + cr * cy,
            sr * cp,
            cr * sp * cy + sr * sy,
            cr * sp * sy - sr * cy,
            cr * cp};
}

// Moore-Penrose inverse of a 3x3 matrix; a non-finite matrix gives all NaN.
Mat pseudo_inverse_3x3(const Mat& b) {
    Mat u{}, v{};
    std::array<double, 3> s{};
    if (!svd_3x3(b, u, s, v)) {
        Mat nan{};
        nan.fill(std::numeric_limits<double>::quiet_NaN());
        return nan;
    }
    const double tolerance = 3.0 * eps_of(s[0]);
    Mat out{};
    for (std::size_t k = 0; k < 3; ++k) {
        if (!(s[k] > tolerance)) continue;
        const double inverse = 1.0 / s[k];
        for (std::size_t c = 0; c < 3; ++c) {
            for (std::size_t r = 0; r < 3; ++r) {
                out[at(r, c)] += v[at(r, k)] * inverse * u[at(c, k)];
            }
        }
    }
    return out;
}

Mat from_columns(const Vec& c0, const Vec& c1, const Vec& c2) {
    return {c0[0], c0[1], c0[2], c1[0], c1[1], c1[2], c2[0], c2[1], c2[2]};
}

void level(HistoryRecord& record, const InertialDataBus& summary, const FilterConfiguration& config,
           const Mat& c_en) {
    double roll = 0.0, pitch = 0.0;
    if (config.heading_alignment_method == 2 || config.heading_alignment_method == 3) {
        pitch = config.initial_pitch * kDegToRad;
        roll = config.initial_roll * kDegToRad;
    } else {
        const Vec f = {summary[bus_velocity_increment], summary[bus_velocity_increment + 1],
                       summary[bus_velocity_increment + 2]};
        const double magnitude = norm3(f);
        if (!(magnitude > 0.0)) {
            record.attitude = m3::identity();
            record.mode = 0;
            record.valid = 0;
            return;
        }
        pitch = std::asin(f[0] / magnitude);
        const double cp = std::cos(pitch);
        roll = cp != 0.0 ? atan2_nan_safe((f[1] / magnitude) / -cp, (f[2] / magnitude) / -cp) : 0.0;
    }
    record.attitude = m3::transpose(m3::mul(ned_to_body_level(roll, pitch), c_en));
    record.mode = 1;
    record.valid = 1;
}

// Both keep their matrices column by column.
Navigation::Quaternion quaternion_of(const Mat& m) {
    Navigation::Matrix3 n(0.0);
    for (std::size_t k = 0; k < m.size(); ++k) n[static_cast<int>(k)] = m[k];
    return Navigation::dcm_to_quaternion(n);
}

// The given heading is the first sample's. After a levelling that waited for a turn to ease the
// vehicle has turned on by the time the heading is set (a figure of eight started in its turn
// went out with positions 14 m off): the gyros' turn since the first sample carries the heading
// to now. They hold the Earth's turn too, at most 0.25 deg a minute of waiting.
double given_heading_rad(const StrapdownState& state, const FilterConfiguration& config,
                         const Mat& c_bn) {
    const double given_rad = config.initial_heading * kDegToRad;
    if (state.levelling_waited_for_turn == 0) return given_rad;
    return Navigation::heading_carried_to_levelling(given_rad, quaternion_of(c_bn),
                                                    quaternion_of(state.turned_since_first_sample));
}

void find_heading(HistoryRecord& record, const StrapdownState& state, const AlignmentAidRecord& aid,
                  const FilterConfiguration& config, const Mat& c_en) {
    const Mat c_ne = m3::transpose(c_en);
    Mat c_bn = m3::mul(c_en, record.attitude);
    double roll = 0.0, pitch = 0.0;
    const double c31 = c_bn[at(2, 0)];
    if (c31 > 0.999999) {
        pitch = -std::numbers::pi / 2;
    } else if (c31 < -0.999999) {
        pitch = std::numbers::pi / 2;
    } else {
        roll = atan2_nan_safe(c_bn[at(2, 1)], c_bn[at(2, 2)]);
        pitch = -std::asin(c31);
    }
    if (config.heading_alignment_method != 0) {
        if (!(std::fabs(std::cos(pitch)) > 0.01)) return;
        c_bn = body_to_ned(roll, pitch, given_heading_rad(state, config, c_bn));
        record.attitude = m3::mul(c_ne, c_bn);
    } else {
        const Vec down_in_body = {c_bn[at(2, 0)], c_bn[at(2, 1)], c_bn[at(2, 2)]};
        const Vec vertical = {0, 0, 1};
        const Vec reference_cross = m3::cross(vertical, aid.direction_ned);
        const Vec body_cross = m3::cross(down_in_body, aid.direction_body);
        // An aid without a direction has zero vectors and stops here too.
        if (norm3(reference_cross) < 0.173 || norm3(body_cross) < 0.173) return;
        const Mat reference = from_columns(vertical, aid.direction_ned, reference_cross);
        const Mat body = from_columns(down_in_body, aid.direction_body, body_cross);
        c_bn = m3::orthonormalise_once(m3::mul(reference, pseudo_inverse_3x3(body)));
        record.attitude = m3::mul(c_ne, c_bn);
    }
    record.mode = 2;
    record.valid = 1;
}

// Whether the turn over the summary's records would lean a levelling on them: the summary's
// specific force is gravity plus the centripetal acceleration of the turn, which the filter's
// tilt sigma knows nothing of (a start at 10 m/s inside a figure of eight levelled 12.3 deg off
// at a sigma of 0.4 deg). Roll and pitch given in the configuration take no force.
bool turn_would_lean(const StrapdownState& state, const AlignmentAidRecord& aid,
                     const FilterConfiguration& config) {
    if (config.heading_alignment_method == 2 || config.heading_alignment_method == 3) return false;
    const double speed_m_s = aid.position_valid != 0 ? norm3(aid.velocity_ecef_mps) : -1.0;
    // The turn about the force's own axis: a vehicle rolling into a turn or out of it turns
    // about a level axis, which leans the force by no centripetal acceleration.
    const Vec f = {state.sensor_summary[bus_velocity_increment],
                   state.sensor_summary[bus_velocity_increment + 1],
                   state.sensor_summary[bus_velocity_increment + 2]};
    const double magnitude = norm3(f);
    const double turn_rad_s = magnitude > 0.0
                                  ? std::fabs(m3::dot(state.turn_rate_summary, f)) / magnitude
                                  : norm3(state.turn_rate_summary);
    return Navigation::turn_would_lean_levelling(speed_m_s, turn_rad_s);
}

// The summary's low-pass keeps 99 % of itself at each 10-ms step: a time constant of 1 s.
constexpr double summary_time_constant_s = 1.0;

// Whether the hull's rocking leans a levelling on the summary. A turn about a level axis leans
// the force by no centripetal acceleration, but the low-passed force lags the tilt that turn
// makes by the time constant times the low-passed rate: a boat rolling to 9 deg and pitching to
// 4 deg every 8 s levelled 2.3 deg off in pitch at a sigma of 0.4 deg, flagged valid. A swell
// does not ease as a turn does, so the levelling does not wait for it; its outputs wait for the
// navigation to be confirmed, as after a levelling that waited for a turn (the filter, which
// ran no epoch through a wait, goes on). Roll and pitch given in the configuration take no
// force.
bool rocking_would_lean(const StrapdownState& state, const FilterConfiguration& config) {
    if (config.heading_alignment_method == 2 || config.heading_alignment_method == 3) return false;
    const Vec f = {state.sensor_summary[bus_velocity_increment],
                   state.sensor_summary[bus_velocity_increment + 1],
                   state.sensor_summary[bus_velocity_increment + 2]};
    const double magnitude = norm3(f);
    if (!(magnitude > 0.0)) return false;
    const Vec& w = state.turn_rate_summary;
    const double about_force = m3::dot(w, f) / magnitude;
    const double about_level_axis_rad_s =
        std::sqrt(std::fmax(0.0, m3::dot(w, w) - about_force * about_force));
    return summary_time_constant_s * about_level_axis_rad_s > Navigation::levelling_lean_limit_rad;
}

// Whether the vehicle's speeding up or slowing down would lean a levelling on the summary: its
// specific force leans along the track by the acceleration, as in a turn by the centripetal one
// (a start braking at 1 m/s^2 levelled 5.8 deg off in pitch at a sigma of 0.4 deg).
bool speed_change_would_lean(const StrapdownState& state, const AlignmentAidRecord& aid,
                             const FilterConfiguration& config) {
    if (config.heading_alignment_method == 2 || config.heading_alignment_method == 3) return false;
    if (aid.position_valid == 0) return false;
    return Navigation::speed_change_would_lean_levelling(norm3(aid.velocity_ecef_mps),
                                                         state.receiver_acceleration);
}

// Whether the summary still holds a change of force the vehicle has ended: its low-pass remembers
// the last seconds (a second's time constant), so a vehicle braked to a stop shows its braking
// there after the receivers already read it standing (recorded from the last second of a brake
// at 4-5 m/s^2 to a stop, it levelled half a second after the stop 13.5 deg off in pitch at a
// sigma of 0.46 deg, flagged valid as a vertical gyro). The summary's force leans off the force of
// the last tenth of a second by that remainder; the levelling waits while it would lean it over the
// limit. Only where the receivers read the vehicle standing (or give no speed): in motion the
// speed's own rule holds a levelling while it changes, and a change easing smoothly kept the
// levelling waiting for the low-pass's lag after it (a start speeding up at 1 m/s^2 went from
// 71.2 to 67.5 % valid, right before). A hull's rocking never settles: its levelling goes ahead
// and is marked (`rocking_would_lean`).
bool force_settling_would_lean(const StrapdownState& state, const AlignmentAidRecord& aid,
                               const FilterConfiguration& config) {
    if (config.heading_alignment_method == 2 || config.heading_alignment_method == 3) return false;
    if (aid.position_valid != 0 &&
        norm3(aid.velocity_ecef_mps) > Navigation::levelling_rest_speed_m_s)
        return false;
    const Vec summary = {state.sensor_summary[bus_velocity_increment],
                         state.sensor_summary[bus_velocity_increment + 1],
                         state.sensor_summary[bus_velocity_increment + 2]};
    const double lengths = norm3(summary) * norm3(state.recent_force);
    if (!(lengths > 0.0)) return false;
    const double sine = norm3(m3::cross(summary, state.recent_force)) / lengths;
    return sine > std::sin(Navigation::levelling_lean_limit_rad);
}

}  // namespace

void align_navigator(StrapdownState& state, bool aid_ok, HistoryRecord& record,
                     const InertialDataBus& sensor_summary, const AlignmentAidRecord& aid,
                     const FilterConfiguration& config, std::uint8_t filter_state,
                     std::uint8_t status_flag_2, std::uint8_t status_flag_6) {
    if (config.heading_alignment_method >= 4) {
        record.time = 0.0;
        record.mode = 0;
        record.valid = 0;
        return;
    }
    const Mat c_en_old = ecef_to_ned_at(record.position);
    const bool method_3 = config.heading_alignment_method == 3;
    if (method_3) {
        record.position = config.initial_position;
        if (record.mode == 0) record.velocity = config.initial_velocity;
    } else if (aid.position_valid != 0) {
        record.position = aid.position_ecef_m;
        if (record.mode == 0) record.velocity = aid.velocity_ecef_mps;
        state.aid_position_seen = 1;
    } else if (state.aid_position_seen == 0) {
        // Nothing known yet: a fixed point on the equator until the first fix. After one, an
        // epoch without a fix keeps the last position, else the attitude would be carried to
        // the fallback's local frame and back at every such epoch.
        record.position = {6378137.0, 0.0, 0.0};
        if (record.mode == 0) record.velocity = {0.0, 0.0, 0.0};
    }
    const Mat c_en = ecef_to_ned_at(record.position);
    record.attitude = m3::mul(m3::mul(m3::transpose(c_en), c_en_old), record.attitude);
    record.time = sensor_summary[bus_time];
    record.valid = 1;

    switch (record.mode) {
        case 0:
            if (aid.position_valid != 0) {
                const Vec v_ned = m3::mul(c_en, aid.velocity_ecef_mps);
                state.receiver_acceleration.add(sensor_summary[bus_time],
                                                std::hypot(v_ned[0], v_ned[1]));
            }
            if (!aid_ok || !(sensor_summary[bus_dt] > 1.55)) break;
            if (turn_would_lean(state, aid, config) ||
                speed_change_would_lean(state, aid, config)) {
                state.levelling_waited_for_turn = 1;
                break;
            }
            if (rocking_would_lean(state, config)) {
                state.levelled_while_rocking = 1;
            } else if (force_settling_would_lean(state, aid, config)) {
                state.levelling_waited_for_settling = 1;
                break;
            }
            level(record, sensor_summary, config, c_en);
            break;
        case 1:
            if (filter_state == 1 && status_flag_2 == 0 && status_flag_6 == 0) {
                find_heading(record, state, aid, config, c_en);
            }
            break;
        case 2:
            if (status_flag_2 != 0 || status_flag_6 != 0) break;
            if (method_3) {
                record.position = config.initial_position;
                record.velocity = config.initial_velocity;
            } else if (aid.position_valid != 0) {
                record.position = aid.position_ecef_m;
                record.velocity = aid.velocity_ecef_mps;
            } else {
                break;
            }
            record.mode = 3;
            record.valid = 1;
            break;
        default:
            break;
    }
}

}  // namespace sarnex
