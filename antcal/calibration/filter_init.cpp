// The calibration EKF's initialisation: the devices gate, the attitude by initialisation mode,
// the location through the prior lever arms, and the filter built on the solution found.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "antcal/buffers/gnss_usability.h"
#include "antcal/calibration/calibration_run.h"
#include "antcal/ekf/propagation.h"
#include "antcal/ekf/rotation_kernels.h"

namespace AntCal {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadToDeg = 180.0 / kPi;
constexpr double kDegToRad = kPi / 180.0;
constexpr double kTiny = 1.4210854715202004e-14;  // 2^-46
constexpr double kTwoDegRad = 0.03490658503988659;
// Three times the two-degree limit: initialisation mode 1 divides it by the sum of the three angle
// uncertainties to scale its progress.
constexpr double kSixDegRad = 0.10471975511965978;

// An infinite ratio, as from a division by zero, comes back as 1. A NaN fails both comparisons and
// is returned as it is.
double clamp01(double q) { return q < 0.0 ? 0.0 : (q > 1.0 ? 1.0 : q); }

// Span of a time ring: from the time_prev of its oldest entry to the time of its newest.
struct Span {
    double start = 0.0;
    double end = 0.0;
};
// An empty ring gives a span of 0 to 0, which can't be told from real times, so callers test the
// ring's count themselves.
Span ring_span(const AntCalSampleTimeBuffer& b) {
    Span s;
    if (b.count == 0) return s;
    s.start = b.data[sample_time_oldest_slot(b)].time_prev;
    s.end = b.data[sample_time_newest_slot(b)].time;
    return s;
}

// How far longitude b lies east of a, the short way round: two antennas either side of the
// antimeridian read 179.99999 and -179.99999, a few centimetres apart, and their plain mean (0)
// would put the local frame on the other side of the earth.
double longitude_offset_deg(double a, double b) { return std::remainder(b - a, 360.0); }

bool location_finite(const AntCalInitLocation& l) {
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(l.position[i]) || !std::isfinite(l.velocity[i])) return false;
    return std::isfinite(l.position_sigma) && std::isfinite(l.velocity_sigma);
}

}  // namespace

// Each receiver reports its velocity twice, in ECEF and in north-east-down. The ECEF vector is
// turned to east and north at the receiver's own latitude and longitude, and the two readings are
// averaged. The devices gate doesn't use the result; levelling, the rest check and the heading do.
AntCalGnssVelocitySummary AntCalRun::gnss_velocity_summary() const {
    AntCalGnssVelocitySummary out;
    int n = 0;
    double ground_speed = 0.0;
    for (int r = 0; r < 2; ++r) {
        const bool used = r == 0 ? engine.gnss1_used : engine.gnss2_used;
        const AntCalSampleRing<AntCalSampleGNSS>& ring = r == 0 ? buffer.gnss1 : buffer.gnss2;
        if (!used || ring.times.count == 0) continue;
        const AntCalSampleGNSS& g = ring.samples[sample_time_newest_slot(ring.times)];
        const double phi = g.latitude * kDegToRad, lam = g.longitude * kDegToRad;
        // At latitude 0 and longitude 0 these projections reduce to east = ECEF y and north = ECEF
        // z. The vertical part is left out, so w is a horizontal speed.
        const double ve = std::cos(lam) * g.vel_ecef[1] - std::sin(lam) * g.vel_ecef[0];
        const double vn = std::cos(phi) * g.vel_ecef[2] -
                          std::sin(phi) * std::cos(lam) * g.vel_ecef[0] -
                          std::sin(phi) * std::sin(lam) * g.vel_ecef[1];
        const double w = std::sqrt(ve * ve + vn * vn);
        out.east += (ve + g.vel_ned[1]) / 2.0;
        out.north += (vn + g.vel_ned[0]) / 2.0;
        out.speed += (w + g.speed) / 2.0;
        out.accuracy += (g.vel_ecef_accuracy + g.speed_accuracy) / 2.0;
        // Assigned rather than summed, since it is read only when a single receiver contributed.
        ground_speed = (w + g.ground_speed) / 2.0;
        ++n;
    }
    // One receiver pairs its horizontal speed with its ground speed; two with their speeds.
    if (n == 1) out.speed = ground_speed;
    // The loop added one value per receiver, so with two the sums are halved to give means. With
    // one they already stand, and with none they stay as they were initialised.
    if (n == 2) {
        out.east /= 2.0;
        out.north /= 2.0;
        out.speed /= 2.0;
        out.accuracy /= 2.0;
    }
    return out;
}

// First stage: it passes once sensor data has run for init_duration, the receivers in use hold at
// least 2 s of common data, and their newest samples are in step with the sensor. A receiver that
// was requested but is no longer used is reported, and its absence may open the gate. Progress is
// the product of the sensor and GNSS shares, so either one can hold it back.
bool AntCalRun::filter_init_devices(std::uint8_t /*init_mode*/) {
    engine.status = "Remain stationary while initializing devices.";
    engine.guidance.clear();
    float& target = engine.init_progress_target;

    const Span sensor = ring_span(buffer.sensor.times);
    const double S = sensor.end;
    // The sync window is the last epoch period of sensor data, or the whole ring if that is
    // shorter. With S = 20 and an epoch period of 1, a newest GNSS time must lie after 19 and no
    // later than 20, so a time ahead of the sensor counts as out of sync too.
    const double L = S - std::min(S - sensor.start, ekf.epoch_period);
    auto in_sync = [&](double t) { return t > L && t <= S; };
    // End and start of the GNSS data in common. They stay 0 when a ring is empty or the two spans
    // don't overlap, which makes the span 0 and keeps the gate shut.
    double A = 0.0, B = 0.0;
    bool sync = false;
    const bool g1 = engine.gnss1_used, g2 = engine.gnss2_used;
    if (g1 && g2) {
        const Span s1 = ring_span(buffer.gnss1.times), s2 = ring_span(buffer.gnss2.times);
        // The overlap runs from the later start to the earlier end: spans of 10 to 15 and 12 to 16
        // give a = 15 and b = 12, so 3 s count.
        const double a = std::min(s1.end, s2.end), b = std::max(s1.start, s2.start);
        if (buffer.gnss1.times.count > 0 && buffer.gnss2.times.count > 0 && a > b) {
            A = a;
            B = b;
            sync = in_sync(s1.end) && in_sync(s2.end);
        }
    } else if (g1 || g2) {
        const Span s = ring_span(g1 ? buffer.gnss1.times : buffer.gnss2.times);
        if ((g1 ? buffer.gnss1.times.count : buffer.gnss2.times.count) > 0) {
            A = s.end;
            B = s.start;
            sync = in_sync(A);
        }
    } else {
        // With no receiver in use there is nothing to be out of step, but A - B is still 0, so the
        // stage can pass only through the dropped-receiver branches below.
        sync = true;
    }

    const double D = S - engine.first_sensor_time;
    const double duration = AntCalEkfConfig::init_duration;
    double e = 1.0;
    if (D < duration) {
        e = clamp01(D / duration);
        engine.guidance = "Initializing devices.";
    }
    double f = 1.0;
    if (A - B >= 2.0) {
        // Being out of sync zeroes the progress only after the sensor wait is over; until then the
        // driver keeps seeing the initialising message.
        if (D >= duration && !sync) {
            engine.guidance = "GNSS receivers out of sync with sensor.";
            f = 0.0;
        }
    } else {
        // A common span of 1.5 s gives 0.75.
        f = clamp01((A - B) / 2.0);
        engine.guidance = "Initializing devices.";
    }

    bool span_ok = A - B >= 2.0, sensor_ok = D >= duration;
    // Requested but not used means the receiver was dropped. The text is appended, so it follows
    // whatever message was set above.
    const bool drop1 = ekf.gnss1_requested != 0 && !engine.gnss1_used;
    const bool drop2 = ekf.gnss2_requested != 0 && !engine.gnss2_used;
    if (drop1) {
        if (drop2) {
            engine.guidance += "  Disabled GNSS 1 and 2 due to unresponsiveness.";
            target = static_cast<float>(e * f);
            return true;
        }
        engine.guidance += "  Disabled GNSS 1 due to unresponsiveness.";
        // The dropped receiver was the only one requested, so all three conditions are waived. If
        // the other was requested and is still used, the gate stays in force and is judged on that
        // receiver's span alone.
        if (ekf.gnss2_requested == 0) sync = span_ok = sensor_ok = true;
    } else if (drop2) {
        engine.guidance += "  Disabled GNSS 2 due to unresponsiveness.";
        if (ekf.gnss1_requested == 0) {
            target = static_cast<float>(e * f);
            return true;
        }
    }
    target = static_cast<float>(e * f);
    return sync && span_ok && sensor_ok;
}

// Applies the speed and variance limits of filter_init_attitude_pitch_roll without writing
// progress or guidance, so it can be asked at any stage.
bool AntCalRun::still_enough_to_level() const {
    if (gnss_velocity_summary().speed > AntCalEkfConfig::init_rest_speed_max) return false;
    // The x, y and z delta-velocity rates must be neighbours in imu_stats, as they are read at
    // offsets 0, 1 and 2 from the x entry.
    const AntCalStat* st = &buffer.imu_stats[imu_delta_velocity_rate_x];
    const double vmax = AntCalEkfConfig::init_accel_var_max;
    return st[0].variance < vmax && st[1].variance < vmax && st[2].variance < vmax;
}

// Tracks how long the vehicle stood still from the first sensor time. The first motion seen sets
// rest_at_start_over for good, and later stops then add nothing.
void AntCalRun::note_rest_at_start() {
    if (rest_at_start_over || buffer.minor.times.count == 0) return;
    // Before a receiver's first solution the speed reads 0: a drive that starts at a steady
    // speed would look still until then.
    const bool speed_known = (engine.gnss1_used && buffer.gnss(0).times.count > 0) ||
                             (engine.gnss2_used && buffer.gnss(1).times.count > 0);
    if (!speed_known) return;
    if (!still_enough_to_level()) {
        rest_at_start_over = true;
        return;
    }
    // The speed is known up to the receivers' newest solutions, which come in a receiver period
    // and a latency after the motion they measure: the IMU samples since may already move, and
    // a drive that never stood would read as standing for a second or more.
    double still_until = buffer.minor.times.data[newest_minor()].time;
    // The time is cut back to the oldest of the used receivers' newest solutions. With the IMU at
    // 12.0, a receiver at 11.6 and the first sensor time at 2.0, the rest counted is 9.6 s.
    for (int r = 0; r < 2; ++r) {
        const bool used = r == 0 ? engine.gnss1_used : engine.gnss2_used;
        const AntCalSampleTimeBuffer& times = buffer.gnss(r).times;
        if (used && times.count > 0)
            still_until = std::min(still_until, times.data[sample_time_newest_slot(times)].time);
    }
    // The maximum keeps a span already established from shrinking and keeps a negative difference
    // from being stored over a larger value.
    rest_at_start_s = std::max(rest_at_start_s, still_until - engine.first_sensor_time);
}

// Levels the vehicle against gravity. At rest the accelerometers feel only the reaction to
// gravity, so the mean force gives pitch and roll but says nothing of heading. Moving or shaking
// would add other accelerations and tilt the answer, hence the two gates first. The outputs are
// written only on success.
bool AntCalRun::filter_init_attitude_pitch_roll(double& pitch, double& roll, double& pitch_sigma,
                                                double& roll_sigma, double speed) {
    float& target = engine.init_progress_target;
    const double rest_max = AntCalEkfConfig::init_rest_speed_max;
    if (speed > rest_max) {
        // At twice the permitted speed the progress reads 0.5.
        target = static_cast<float>(rest_max / speed);
        engine.guidance = "Too much motion, remain stationary.";
        return false;
    }
    // Specific force per second in g: the window's delta-velocity rates.
    const AntCalStat* st = &buffer.imu_stats[imu_delta_velocity_rate_x];
    const double vmax = AntCalEkfConfig::init_accel_var_max;
    const double vx = st[0].variance, vy = st[1].variance, vz = st[2].variance;
    // Written as a negated conjunction so that a NaN variance is refused as well. The count test
    // turns away an empty window, whose variances could otherwise look perfectly still.
    if (!(vx < vmax && vy < vmax && vz < vmax && st[2].count != 0)) {
        target = static_cast<float>(clamp01(3.0 * vmax / (vx + vy + vz)));
        return false;
    }
    const double fx = st[0].mean, fy = st[1].mean, fz = st[2].mean;
    const double n2 = fx * fx + fy * fy + fz * fz;
    const double n = std::sqrt(n2);
    // A force of almost no length has no direction, and dividing by it would give meaningless
    // angles.
    if (n2 <= kTiny || n <= kTiny) {
        target = 0.0f;
        return false;
    }
    // The body axes are forward, right and down, so a level vehicle reads about (0, 0, -1) and
    // both angles are 0. A mean of (0.174, 0, -0.985) gives a pitch of 10 degrees nose up, and (0,
    // -0.5, -0.866) a roll of 30 degrees.
    pitch = std::asin(fx / n) * kRadToDeg;
    roll = std::atan2(-fy / n, -fz / n) * kRadToDeg;
    const double s2 = vx * vx + vy * vy + vz * vz;
    const double sigma = s2 <= kTiny ? 0.0 : std::sqrt(s2);
    // Both angles share one sigma, floored at 2 degrees so that a very quiet window doesn't start
    // the filter overconfident.
    pitch_sigma = roll_sigma = std::max(2.0, std::abs(std::atan2(sigma, n) * kRadToDeg));
    target = 1.0f;
    return true;
}

// Takes the course over ground as the heading, which holds only while the vehicle drives forward
// without sliding. x is the speed and y its accuracy, as filter_init_attitude passes them. If both
// are out of range, the straight-line message replaces the one about speed.
bool AntCalRun::filter_init_attitude_heading(double& yaw, double& yaw_sigma, double x, double y,
                                             double north, double east) {
    const double vmin = AntCalEkfConfig::heading_speed_min;
    const double amax = AntCalEkfConfig::gnss_vel_accuracy_max;
    double f = 1.0, g = 1.0;
    if (x < vmin) {
        f = clamp01(x / vmin);
        engine.guidance = "Drive a little faster.";
    }
    if (y > amax) {
        g = clamp01(amax / y);
        engine.guidance = "Drive in a straight line.";
    }
    bool done = false;
    // A velocity of exactly zero would make atan2 return 0, a heading of due north that nothing
    // supports.
    if (north * north > 0.0 || east * east > 0.0) {
        // East 5 and north 0 give 90 degrees. The sigma is the angle the velocity error subtends:
        // an accuracy of 0.5 at a speed of 10 gives about 2.9 degrees. Both are written even when
        // a limit fails, but the false result makes the caller compute them again.
        yaw = std::atan2(east, north) * kRadToDeg;
        yaw_sigma = std::max(2.0, std::atan2(y, x) * kRadToDeg);
        done = x >= vmin && y <= amax;
    }
    engine.init_progress_target = static_cast<float>(f * g);
    return done;
}

// Second stage, called until it returns true. The caller keeps the attitude between calls, because
// modes 0 and 2 rely on its done flags to skip what is already found. Angles are in degrees,
// ordered roll, pitch, yaw.
bool AntCalRun::filter_init_attitude(AntCalInitAttitude& a, std::uint8_t init_mode,
                                     const double user[3], const double user_sigma[3],
                                     bool user_roll_pitch) {
    engine.status = "Remain stationary while initializing attitude.";
    engine.guidance.clear();
    const AntCalGnssVelocitySummary v = gnss_velocity_summary();
    switch (init_mode) {
        case 0:
            // Roll and pitch need the vehicle at rest and yaw needs it moving, so they can't come
            // from the same moment. The flag holds the levelling result while the driver sets off;
            // without it the motion would undo the first half.
            if (!a.roll_pitch_done)
                a.roll_pitch_done = filter_init_attitude_pitch_roll(
                    a.angles_deg[1], a.angles_deg[0], a.sigma_deg[1], a.sigma_deg[0], v.speed);
            if (a.roll_pitch_done && !a.yaw_done) {
                engine.status = "Drive forward at a constant speed (at least 5mph or 8kph).";
                a.yaw_done = filter_init_attitude_heading(a.angles_deg[2], a.sigma_deg[2], v.speed,
                                                          v.accuracy, v.north, v.east);
            }
            break;
        case 1: {
            // This mode adopts the angles of the newest sample in the filter ring and waits until
            // there is one.
            if (buffer.filter.times.count == 0) {
                engine.init_progress_target = 0.0f;
                engine.guidance = "Waiting for higher filter certainty.";
                break;
            }
            const AntCalSampleFilter& s =
                buffer.filter.samples[sample_time_newest_slot(buffer.filter.times)];
            const double* u = s.euler_angles_uncertainty;
            // All three angles must be known to two degrees before any is taken. The filter's
            // angles are in radians and are converted here.
            if (u[0] <= kTwoDegRad && u[1] <= kTwoDegRad && u[2] <= kTwoDegRad) {
                for (int i = 0; i < 3; ++i) {
                    a.angles_deg[i] = s.euler_angles[i] * kRadToDeg;
                    a.sigma_deg[i] = std::max(2.0, u[i] * kRadToDeg);
                }
                a.yaw_done = a.roll_pitch_done = true;
            } else {
                // Uncertainties of 3, 3 and 6 degrees give 6 / 12 = 0.5.
                engine.init_progress_target =
                    static_cast<float>(clamp01(kSixDegRad / (u[0] + u[1] + u[2])));
                engine.guidance = "Waiting for higher filter certainty.";
                // No angles are copied on this path. At least one uncertainty is over the limit,
                // so the two flags can't both be true and the stage goes on waiting.
                a.yaw_done = u[2] <= kTwoDegRad;
                a.roll_pitch_done = u[0] <= kTwoDegRad && u[1] <= kTwoDegRad;
            }
            break;
        }
        case 2:
            // The heading comes from the user, with a sigma of at least 2 degrees however certain
            // the user claims to be. Roll and pitch do too if supplied; otherwise they are
            // levelled as in mode 0.
            if (!a.yaw_done) {
                a.angles_deg[2] = user[2];
                a.sigma_deg[2] = std::max(2.0, user_sigma[2]);
                a.yaw_done = true;
            }
            if (user_roll_pitch) {
                for (int i = 0; i < 2; ++i) {
                    a.angles_deg[i] = user[i];
                    a.sigma_deg[i] = std::max(2.0, user_sigma[i]);
                }
                a.roll_pitch_done = true;
            } else if (!a.roll_pitch_done) {
                a.roll_pitch_done = filter_init_attitude_pitch_roll(
                    a.angles_deg[1], a.angles_deg[0], a.sigma_deg[1], a.sigma_deg[0], v.speed);
            }
            break;
        case 3:
            // This mode returns false on every call, so the attitude is not completed here,
            // although the progress reads full.
            engine.init_progress_target = 1.0f;
            engine.status = "Drive safely while recording.";
            engine.guidance.clear();
            return false;
        default:
            engine.init_progress_target = 0.0f;
            engine.guidance = "Unknown initialization mode.";
            return false;
    }
    return a.yaw_done && a.roll_pitch_done;
}

// Turns one GNSS solution into the IMU's position and velocity at the newest minor cycle. It
// removes the lever arm at the time of the solution, then carries the result forward with the
// integrated IMU data and gravity. R_n maps ECEF to body at the newest cycle, and the arm a is in
// body axes.
bool AntCalRun::filter_init_location_corr(double position[3], double velocity[3],
                                          double& position_sigma, double& velocity_sigma,
                                          const AntCalSampleGNSS& sample,
                                          const AntCalSampleTime& sample_time, const double R_n[9],
                                          const double gravity[3], const double a[3],
                                          const double arm_sigma[3]) {
    const AntCalSampleTimeBuffer& mt = buffer.minor.times;
    AntCalSampleTimeBufferInterpolateInfo info;
    const double t_g = sample_time.time;
    // The solution's time must fall within the minor cycles held. If not, the outputs and the
    // progress are left untouched.
    if (!AntCalSampleTimeBufferInterpolate(info, mt, t_g, 0.0)) return false;
    // Adding capacity - 1 before the modulo steps back one slot without unsigned underflow: index
    // 0 in a ring of 100 gives 99.
    const std::uint64_t prev = (info.index + mt.capacity - 1) % mt.capacity;
    AntCalSampleMinorCycle at_g;
    AntCalSampleTime at_g_time;
    minor_cycle_interpolate(at_g, at_g_time, buffer.minor.samples[prev],
                            buffer.minor.samples[info.index], mt.data[info.index], info.fraction);
    const std::uint64_t n = newest_minor();
    const AntCalSampleMinorCycle& newest = buffer.minor.samples[n];
    // Negative when the solution is older than the newest cycle: 9.8 against 10.0 gives -0.2. The
    // signs below depend on it.
    const double o = t_g - mt.data[n].time;
    double dtheta[3], dv[3];
    for (int i = 0; i < 3; ++i) {
        // Solution time minus newest, so these undo the motion since the solution. Both integrals
        // must have been accumulated from the same start for the difference to mean anything.
        dtheta[i] = at_g.integral.body.delta_theta[i] - newest.integral.body.delta_theta[i];
        dv[i] = at_g.integral.body.delta_velocity[i] - newest.integral.body.delta_velocity[i];
    }
    double rot[9], R_g[9];
    rotation_from_vector(rot, dtheta);
    // Steps the newest attitude back to the solution's time, because the antenna offset has to be
    // removed with the attitude the vehicle had then.
    mat3_mul(R_g, rot, R_n);
    const double* w = at_g.increments.angular_rate;
    // The antenna's velocity relative to the IMU, in body axes. Turning at 0.5 rad/s about the
    // down axis with an arm 2 m forward gives (0, 1, 0), 1 m/s to the right.
    const double wxa[3] = {w[1] * a[2] - w[2] * a[1], w[2] * a[0] - w[0] * a[2],
                           w[0] * a[1] - w[1] * a[0]};
    double r[3], u[3], rdv[3];
    for (int i = 0; i < 3; ++i) {
        // The matrices are row-major ECEF to body, so indexing down the columns applies the
        // transpose and gives ECEF vectors.
        r[i] = R_g[i] * a[0] + R_g[3 + i] * a[1] + R_g[6 + i] * a[2];
        u[i] = R_g[i] * wxa[0] + R_g[3 + i] * wxa[1] + R_g[6 + i] * wxa[2];
        rdv[i] = R_n[i] * dv[0] + R_n[3 + i] * dv[1] + R_n[6 + i] * dv[2];
    }
    // With o and dv running backwards, subtracting them adds the velocity gained since the
    // solution: for o = -0.2 the gravity term becomes +0.2 times gravity.
    for (int i = 0; i < 3; ++i) velocity[i] = sample.vel_ecef[i] - u[i] - o * gravity[i] - rdv[i];
    // Trapezoidal step with the mean of the IMU's velocities at both ends, so velocity must be
    // ready first. For o = -0.2 and a mean of 10 m/s the position moves 2 m forward.
    for (int i = 0; i < 3; ++i)
        position[i] =
            (sample.pos_ecef[i] - r[i]) - 0.5 * o * (velocity[i] + sample.vel_ecef[i] - u[i]);
    // An uncertain arm disturbs the velocity only through rotation. At zero rate the velocity
    // sigma is the receiver's own accuracy.
    const double wxs[3] = {w[1] * arm_sigma[2] - w[2] * arm_sigma[1],
                           w[2] * arm_sigma[0] - w[0] * arm_sigma[2],
                           w[0] * arm_sigma[1] - w[1] * arm_sigma[0]};
    // The arm's part is added linearly to the receiver's, the cautious choice: arm sigmas of (0.3,
    // 0.4, 0) and an accuracy of 1.0 give 1.5.
    position_sigma = std::sqrt(arm_sigma[0] * arm_sigma[0] + arm_sigma[1] * arm_sigma[1] +
                               arm_sigma[2] * arm_sigma[2]) +
                     sample.pos_ecef_accuracy;
    velocity_sigma =
        std::sqrt(wxs[0] * wxs[0] + wxs[1] * wxs[1] + wxs[2] * wxs[2]) + sample.vel_ecef_accuracy;
    const double pmax = AntCalEkfConfig::init_pos_sigma_max;
    const double vmax = AntCalEkfConfig::gnss_vel_accuracy_max;
    if (position_sigma <= pmax && velocity_sigma <= vmax) {
        engine.init_progress_target = 1.0f;
        return true;
    }
    // Each ratio is clamped before multiplying, so a good velocity can't make up for a poor
    // position. A position sigma of twice its limit with the velocity in range gives 0.5.
    engine.init_progress_target = static_cast<float>(clamp01(pmax / position_sigma)) *
                                  static_cast<float>(clamp01(vmax / velocity_sigma));
    engine.guidance = "Waiting for higher positioning certainty.";
    return false;
}

// Third stage: builds the ECEF-to-body attitude from the angles found, then has
// filter_init_location_corr reduce each receiver's newest solution to the IMU and combines the
// results.
bool AntCalRun::filter_init_location(AntCalInitLocation& out, const AntCalInitAttitude& att) {
    engine.status = "Drive forward at a constant speed (at least 5mph or 8kph).";
    engine.guidance.clear();
    const bool used[2] = {engine.gnss1_used && buffer.gnss1.times.count > 0,
                          engine.gnss2_used && buffer.gnss2.times.count > 0};
    const int n_used = (used[0] ? 1 : 0) + (used[1] ? 1 : 0);
    // With both receivers disabled the stage passes and leaves out as the caller gave it. A
    // receiver in use that has no sample yet makes it wait.
    if (n_used == 0) return !engine.gnss1_used && !engine.gnss2_used;
    // The location is taken from each receiver's newest sample: one without a fix (zeros at an
    // accuracy of zero) would pass every sigma test. The stage waits for the next sample.
    for (int k = 0; k < 2; ++k) {
        if (!used[k]) continue;
        const std::uint64_t s = sample_time_newest_slot(buffer.gnss(k).times);
        if (!gnss_record_has_fix(buffer.gnss_raw(k)[s]) ||
            !gnss_sample_measurable(buffer.gnss(k).samples[s])) {
            engine.guidance = "Waiting for higher positioning certainty.";
            return false;
        }
    }
    double lat = 0.0, lon = 0.0;
    std::optional<double> reference_lon;  // the first receiver's: the offsets are taken from it
    for (int k = 0; k < 2; ++k) {
        if (!used[k]) continue;
        const AntCalSampleRing<AntCalSampleGNSS>& ring = buffer.gnss(k);
        const AntCalSampleGNSS& g = ring.samples[sample_time_newest_slot(ring.times)];
        lat += g.latitude / n_used;
        if (!reference_lon) reference_lon = g.longitude;
        // The first receiver adds 0 and the second half its offset. For 179.99999 and -179.99999
        // the offset is 0.00002 and the result 180.0. A sum beyond 180 does no harm, since it goes
        // only into sine and cosine.
        lon += longitude_offset_deg(*reference_lon, g.longitude) / n_used;
    }
    lon += reference_lon.value_or(0.0);
    const double r = att.angles_deg[0] * kDegToRad, p = att.angles_deg[1] * kDegToRad,
                 y = att.angles_deg[2] * kDegToRad;
    const double cr = std::cos(r), sr = std::sin(r), cp = std::cos(p), sp = std::sin(p),
                 cy = std::cos(y), sy = std::sin(y);
    // Maps north-east-down to body, with yaw applied first, then pitch, then roll. Zero angles
    // give the identity.
    const double C_nb[9] = {cp * cy,
                            cp * sy,
                            -sp,
                            sr * sp * cy - cr * sy,
                            sr * sp * sy + cr * cy,
                            sr * cp,
                            cr * sp * cy + sr * sy,
                            cr * sp * sy - sr * cy,
                            cr * cp};
    const double phi = lat * kDegToRad, lam = lon * kDegToRad;
    const double sphi = std::sin(phi), cphi = std::cos(phi), slam = std::sin(lam),
                 clam = std::cos(lam);
    // Maps ECEF to north-east-down, one axis per row. At latitude 0 and longitude 0, north is (0,
    // 0, 1), east (0, 1, 0) and down (-1, 0, 0).
    const double C_en[9] = {-sphi * clam, -sphi * slam, cphi,         -slam, clam,
                            0.0,          -cphi * clam, -cphi * slam, -sphi};
    mat3_mul(out.attitude, C_nb, C_en);
    dcm_orthonormalize_step(out.attitude);
    // The filter starts with one attitude sigma for all three axes, so the worst angle sets it.
    out.attitude_sigma =
        std::max({att.sigma_deg[0], att.sigma_deg[1], att.sigma_deg[2]}) * kDegToRad;
    const double gamma = normal_gravity(phi);
    // Gravity as an ECEF vector pointing down; at latitude 0 and longitude 0 it is (-gamma, 0, 0).
    const double g[3] = {-gamma * cphi * clam, -gamma * cphi * slam, -gamma * sphi};
    const AntCalPriors& pr = engine.priors;
    const double* arm[2] = {pr.arm1, pr.arm2};
    const double* arm_sigma[2] = {pr.arm1_sigma, pr.arm2_sigma};
    double pos[2][3] = {}, vel[2][3] = {}, ps[2] = {}, vs[2] = {};
    bool ok[2] = {true, true};
    for (int k = 0; k < 2; ++k) {
        if (!used[k]) continue;
        const AntCalSampleRing<AntCalSampleGNSS>& ring = buffer.gnss(k);
        const std::uint64_t s = sample_time_newest_slot(ring.times);
        // Each call writes the progress target, so with two receivers the later one's value is
        // what remains.
        ok[k] =
            filter_init_location_corr(pos[k], vel[k], ps[k], vs[k], ring.samples[s],
                                      ring.times.data[s], out.attitude, g, arm[k], arm_sigma[k]);
    }
    bool found = false;
    if (n_used == 2) {
        for (int i = 0; i < 3; ++i) {
            out.position[i] = (pos[0][i] + pos[1][i]) / 2.0;
            out.velocity[i] = (vel[0][i] + vel[1][i]) / 2.0;
        }
        // The larger sigma is kept although the positions are averaged, so agreement between
        // receivers isn't counted as extra certainty. Both must pass their limits.
        out.position_sigma = std::max(ps[0], ps[1]);
        out.velocity_sigma = std::max(vs[0], vs[1]);
        found = ok[0] && ok[1];
    } else {
        const int k = used[0] ? 0 : 1;
        std::memcpy(out.position, pos[k], sizeof out.position);
        std::memcpy(out.velocity, vel[k], sizeof out.velocity);
        out.position_sigma = ps[k];
        out.velocity_sigma = vs[k];
        found = ok[k];
    }
    // A location that is not a number would start the filter diverged.
    return found && location_finite(out);
}

// Makes the location found the filter's starting state and sets its clock. It must run before
// filter_init, which reads initial_nav.
void AntCalRun::filter_init_finalize(const AntCalInitLocation& loc) {
    AntCalNavState& nav = ekf.initial_nav;
    std::memcpy(nav.position, loc.position, sizeof nav.position);
    std::memcpy(nav.velocity, loc.velocity, sizeof nav.velocity);
    std::memcpy(nav.attitude, loc.attitude, sizeof nav.attitude);
    for (int i = 0; i < 3; ++i) {
        nav.position_sigma[i] = loc.position_sigma;
        nav.velocity_sigma[i] = loc.velocity_sigma;
        nav.attitude_sigma[i] = loc.attitude_sigma;
    }
    ekf.current_nav = nav;
    ekf.results = ekf.priors;
    const std::uint64_t n = newest_minor();
    // The location was carried to the newest minor cycle, and the epoch is pinned to the newest
    // one again here. No cycle may be added in between, or the state and its time would disagree.
    ekf.epoch_minor_index = processed_minor_index = n;
    ekf.start_time = ekf.epoch_time = ekf.prev_epoch_time = buffer.minor.times.data[n].time;
    ekf.next_epoch_time = ekf.start_time + ekf.epoch_period;
    // Without its receiver an arm can't be observed, so its state block and its position and
    // velocity measurements are switched off.
    if (!engine.gnss1_used) {
        ekf.block_enabled[block_arm1] = 0;
        ekf.meas_enabled[meas_pos1] = ekf.meas_enabled[meas_vel1] = 0;
    }
    if (!engine.gnss2_used) {
        ekf.block_enabled[block_arm2] = 0;
        ekf.meas_enabled[meas_pos2] = ekf.meas_enabled[meas_vel2] = 0;
    }
}

// Builds the filter on the state from filter_init_finalize: it lays out the structure, seeds the
// newest minor cycle, then sets the covariances and writes the first records.
bool AntCalRun::filter_init() {
    ekf.gnss1_used = engine.gnss1_used ? 1 : 0;
    ekf.gnss2_used = engine.gnss2_used ? 1 : 0;
    // The used flags go in before this call and are read back after it, so that engine and filter
    // agree on any change it makes.
    if (!ekf.filter_init_structure()) return false;
    engine.gnss1_used = ekf.gnss1_used != 0;
    engine.gnss2_used = ekf.gnss2_used != 0;

    const std::uint64_t slot = newest_minor();
    AntCalSampleMinorCycle& m = buffer.minor.samples[slot];
    const AntCalNavState& nav = ekf.initial_nav;
    std::memcpy(m.state.pos, nav.position, sizeof m.state.pos);
    std::memcpy(m.state.vel, nav.velocity, sizeof m.state.vel);
    std::memcpy(m.state.att, nav.attitude, sizeof m.state.att);
    std::memcpy(m.state.accel_bias, ekf.priors.accel_bias, sizeof m.state.accel_bias);
    std::memcpy(m.state.gyro_bias, ekf.priors.gyro_bias, sizeof m.state.gyro_bias);
    std::memcpy(m.state.arm1.arm, ekf.priors.arm1, sizeof m.state.arm1.arm);
    std::memcpy(m.state.arm2.arm, ekf.priors.arm2, sizeof m.state.arm2.arm);
    minor_cycle_prepare(m, buffer.minor.times.data[slot]);
    // Needs the state copied above, including the arms, and the angular rate in the cycle's
    // increments.
    antenna_state_update(m.state, m.increments.angular_rate);
    // The running integral and the interval statistics start afresh here, so nothing gathered
    // before the filter began counts towards its first interval.
    m.integral = AntCalIntegral{};
    for (AntCalStat& s : buffer.interval_stats) s = AntCalStat{};
    // The estimates themselves sit in the navigation state, so the error state starts at zero and
    // only its covariance carries the initial uncertainty.
    ekf.ekf_err_zero_state();

    const ekf_err_state_vec& b = ekf.state_block_index;
    bool state_set = false;
    // The |= operator doesn't short-circuit, so every block is attempted. One that reports false,
    // for instance an arm that is switched off, doesn't fail the start by itself.
    state_set |= ekf.ekf_err_set_state_covariance_diag3_sigma3(b.pos_ecef, nav.position_sigma);
    state_set |= ekf.ekf_err_set_state_covariance_diag3_sigma3(b.vel_ecef, nav.velocity_sigma);
    state_set |= ekf.ekf_err_set_state_covariance_diag3_sigma3(b.att_ecef, nav.attitude_sigma);
    state_set |=
        ekf.ekf_err_set_state_covariance_diag3_sigma3(b.acc_bias_veh, ekf.priors.accel_bias_sigma);
    state_set |=
        ekf.ekf_err_set_state_covariance_diag3_sigma3(b.gyr_bias_veh, ekf.priors.gyro_bias_sigma);
    state_set |=
        ekf.ekf_err_set_state_covariance_diag3_sigma3(b.pos_arm1_veh, ekf.priors.arm1_sigma);
    state_set |=
        ekf.ekf_err_set_state_covariance_diag3_sigma3(b.pos_arm2_veh, ekf.priors.arm2_sigma);
    // Comes after all the blocks are set, as a later assignment would overwrite the floor.
    ekf.floor_state_covariance();
    bool proc_set = false;
    proc_set |= ekf.ekf_err_set_process_noise_covariance_diag3_sigma(
        ekf.proc_block_index.pn_acc_veh, AntCalEkfConfig::pn_acc_sigma);
    proc_set |= ekf.ekf_err_set_process_noise_covariance_diag3_sigma(
        ekf.proc_block_index.pn_gyr_veh, AntCalEkfConfig::pn_gyr_sigma);
    earth_model_update(ekf.earth, AntCalEkfConfig::earth_refresh_dist2, m.state.pos);
    filter_write_ins(slot, true);
    filter_write_settings(slot, ekf.start_time);
    // Succeeds if at least one state block and at least one process noise block were set.
    return state_set && proc_set;
}

}  // namespace AntCal
