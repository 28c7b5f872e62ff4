#pragma once

#include <array>
#include <cmath>
#include <cstddef>

// Whether a turn would lean a levelling. A levelling takes the mean specific force for gravity.
// Inside a turn that force leans by the centripetal acceleration (speed times turn rate over g:
// 11.5 deg at 10 m/s and 11.4 deg/s), and no filter's tilt sigma knows of it. A turn that would
// lean it beyond `levelling_lean_limit_rad` waits for the turn to ease; while the receivers have
// given no velocity yet, any turn faster than `levelling_turn_limit_rad_s` waits (at rest a
// vehicle does not turn).
namespace Navigation {

inline constexpr double levelling_lean_limit_rad = 0.5 * 0.017453292519943295;
inline constexpr double levelling_turn_limit_rad_s = 2.0 * 0.017453292519943295;
// A new alignment on a vehicle known to move levels wherever the receivers let it, often inside
// a run of turns: at the middle of a swing the mean turn is small but the bank rolls on, and
// the lean it levels with is carried into the yaw by the turns after it. It waits for half the
// lean a start may take.
inline constexpr double realignment_lean_limit_rad = 0.5 * levelling_lean_limit_rad;

// `speed_m_s`: the receivers' latest speed over ground, negative before any; `turn_rate_rad_s`:
// the mean turn rate over the records the levelling takes.
inline bool turn_would_lean_levelling(double speed_m_s, double turn_rate_rad_s,
                                      double lean_limit_rad = levelling_lean_limit_rad) {
    constexpr double gravity_m_s2 = 9.80665;
    if (speed_m_s < 0) return turn_rate_rad_s > levelling_turn_limit_rad_s;
    return speed_m_s * turn_rate_rad_s > gravity_m_s2 * std::tan(lean_limit_rad);
}

// Whether the vehicle's speeding up or slowing down would lean a levelling: the mean specific
// force then leans along the track by atan(a / g) (5.8 deg at 1 m/s^2), which no filter's tilt
// sigma knows of either. The acceleration is the least-squares slope of the receivers' speed
// over ground over the last `levelling_acceleration_span_s`, which smooths their noise; the
// speed, not the velocity, so that a turn's centripetal acceleration is left to the turn rule.
inline constexpr double levelling_acceleration_span_s = 1.0;
// What the slope of receivers' speeds of 5 cm/s noise at 2 Hz reaches at a steady speed (0.20
// m/s^2 at its 95th percentile, 0.225 at most, in a figure of eight at 10 m/s): the levelling
// waits for an acceleration beyond the lean limit by more than it, 0.32 m/s^2 (1.9 deg).
inline constexpr double levelling_acceleration_noise_m_s2 = 0.23;
// The same noise over a longer span: a slope's noise falls with the span to the power 1.5 at a
// fixed receiver rate (0.044 m/s^2 over 3 s).
inline double levelling_acceleration_noise_m_s2_over(double span_s) {
    return levelling_acceleration_noise_m_s2 * std::pow(levelling_acceleration_span_s / span_s, 1.5);
}
// Below this speed the vehicle is taken to stand: it levels before the receivers have given a
// span of speeds (at rest the levelling must not wait for them).
inline constexpr double levelling_rest_speed_m_s = 0.5;
// How long a levelling waits for the receivers' first speed: the IMU cannot tell a vehicle at
// rest from one braking on a straight, and the first solution of a recording comes up to one
// period and a half after its first IMU sample (1-Hz receivers). Without one by then (a garage,
// a receiver without a fix) it levels: a vehicle there stands.
inline constexpr double levelling_first_speed_wait_s = 2.0;

class ReceiverAccelerationWatch {
  public:
    // The receivers' latest speed over ground at `time_s`, negative before any; taken at most
    // every 0.05 s.
    void add(double time_s, double speed_m_s) {
        if (!watching_) first_s_ = time_s;
        watching_ = true;
        latest_s_ = std::fmax(latest_s_, time_s);
        if (speed_m_s < 0) return;
        if (count_ > 0 && time_s < samples_[(next_ + kSize - 1) % kSize].time_s + 0.05) return;
        samples_[next_] = {time_s, speed_m_s};
        next_ = (next_ + 1) % kSize;
        if (count_ < kSize) ++count_;
    }

    // The size of the along-track acceleration over the last `span_s`, m/s^2; negative while
    // the samples span less than most of it.
    double along_track_acceleration_m_s2(double span_s = levelling_acceleration_span_s) const {
        if (count_ == 0) return -1.0;
        const double newest_s = samples_[(next_ + kSize - 1) % kSize].time_s;
        double n = 0, st = 0, stt = 0, sv = 0, stv = 0, oldest_s = newest_s;
        for (std::size_t i = 0; i < count_; ++i) {
            const Sample& x = samples_[i];
            if (x.time_s < newest_s - span_s - 1e-9) continue;
            const double t = x.time_s - newest_s;
            oldest_s = std::fmin(oldest_s, x.time_s);
            n += 1;
            st += t;
            stt += t * t;
            sv += x.speed_m_s;
            stv += t * x.speed_m_s;
        }
        const double spread = stt - st * st / n;
        if (newest_s - oldest_s < 0.8 * span_s || !(spread > 0)) return -1.0;
        return std::fabs((stv - st * sv / n) / spread);
    }

    // Seconds from the first time given to `add` to the latest.
    double watched_s() const { return watching_ ? latest_s_ - first_s_ : 0.0; }

  private:
    struct Sample {
        double time_s = 0, speed_m_s = 0;
    };
    // 0.05 s apart: the longest span a build watches (3 s), with room.
    static constexpr std::size_t kSize = 80;
    std::array<Sample, kSize> samples_{};
    std::size_t count_ = 0;
    std::size_t next_ = 0;
    bool watching_ = false;
    double first_s_ = 0, latest_s_ = 0;
};

// Whether a levelling waits for the receivers' first speed (`speed_m_s` negative before any),
// up to `levelling_first_speed_wait_s` from the first record the watch saw: levelled at once,
// a recording that starts while braking at 1 m/s^2 leaned 5.3 deg in pitch, and the outputs
// were withheld to its end. A vehicle at rest levels on the first speed, as it would have at
// once: the wait moves nothing. A levelling called for on a vehicle `known_moving` (a new
// alignment once it drives forward) waits for that speed however long: without a fix the
// vehicle need not stand.
inline bool levelling_awaits_first_receiver_speed(double speed_m_s,
                                                  const ReceiverAccelerationWatch& watch,
                                                  bool known_moving = false) {
    return speed_m_s < 0 && (known_moving || watch.watched_s() < levelling_first_speed_wait_s);
}

// `speed_m_s`: the receivers' latest speed over ground, negative before any. Before any the
// levelling goes ahead (once `levelling_awaits_first_receiver_speed` lets it): a vehicle in a
// garage without receivers must level. Under the rest speed it goes ahead too, unless
// `braking_to_rest_counts` and the speeds over the span show a change beyond the lean limit: a
// vehicle braking to a stop passes under the rest speed while it still brakes (a new alignment
// levelled at 0.23 m/s while braking at 4.7 m/s^2, 7 deg off in pitch). Without a span of
// speeds yet it goes ahead on a start (at rest), but not on a vehicle `known_moving`: a new
// alignment's first speed tells nothing of a vehicle just pulling away (levelled on a first
// 0.22 m/s 1.7 s into speeding up at 0.4 m/s^2, 2.5 deg off in pitch).
inline bool speed_change_would_lean_levelling(
    double speed_m_s, const ReceiverAccelerationWatch& watch,
    double span_s = levelling_acceleration_span_s, bool braking_to_rest_counts = false,
    bool known_moving = false) {
    constexpr double gravity_m_s2 = 9.80665;
    const double acceleration_m_s2 = watch.along_track_acceleration_m_s2(span_s);
    const bool leaning = acceleration_m_s2 - levelling_acceleration_noise_m_s2_over(span_s) >
                         gravity_m_s2 * std::tan(levelling_lean_limit_rad);
    if (!(speed_m_s > levelling_rest_speed_m_s))
        return braking_to_rest_counts && speed_m_s >= 0 &&
               (acceleration_m_s2 >= 0 ? leaning : known_moving);
    return acceleration_m_s2 < 0 || leaning;
}

}  // namespace Navigation
