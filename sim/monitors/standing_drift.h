#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>

#include "sim/navigation/geodesy.h"
#include "sim/navigation/matrix.h"

namespace Navigation {

// How far the solution has wandered from where the receivers last saw the vehicle stand, while
// the IMU shows it has stood there since. Without receivers a standing vehicle's true position
// is the one they last gave, so the solution's move away from it is its error, which the
// filter's sigmas must cover. They need not: brantel_dev's receiver fixes at rest take its
// vertical accelerometer bias to a sigma of 5e-5 m/s^2 while the estimate can lie 4e-4 off, and
// on a 12-minute stop its height ran 6.5 m off at a one-sigma of 2.2 m 130 s in (27 m at 7.2 m
// after 270 s), beyond three sigmas long before the Earth rate left out outgrew the horizontal
// sigma, all of it flagged valid.
//
// The receivers vouch for the rest (their latest speed under `rest_speed_m_s` with a position
// of theirs applied within `receivers_recent_s`); the IMU's mean specific force and angular
// rate over each `imu_span_s` then stay within `moving_force_m_s2` and `turning_rad_s` of
// their means over the first span that starts `settling_s` after, or the vehicle has moved (driving
// off at 1 m/s^2 shows within a span; a vehicle that moves shows a change of force first) and
// nothing is judged until the receivers vouch again. The drift on an axis is beyond the sigma where
// it exceeds three of the axis's one-sigma now less the one-sigma the solution had when the
// receivers last vouched: the error then, within that sigma, may add to it.
class StandingDrift {
  public:
    static constexpr double rest_speed_m_s = 0.1;
    static constexpr double driving_speed_m_s = 1.0;
    // A yaw that drifted while the vehicle stood is still off as it drives away, until driving
    // shows the heading again: as long as the course a heading from it waits to confirm.
    static constexpr double heading_shown_s = 10.0;
    static constexpr double receivers_recent_s = 1.5;
    // The longest gap in a recording the runner bridges with IMU samples.
    static constexpr double bridged_s = 5.0;
    static constexpr double imu_span_s = 1.0;
    static constexpr double moving_force_m_s2 = 0.05;
    static constexpr double turning_rad_s = 0.005;
    static constexpr double sigmas = 3.0;
    static constexpr double earth_rate_rad_s = wgs84_earth_rate_rad_per_s;
    static constexpr double yaw_sigmas = 2.0;
    // A standing vehicle's rate about down, the bias-corrected gyros', is the vertical Earth rate
    // and what the bias estimate holds off (1e-4 rad/s at most for an IMU of five times the base
    // grade's biases), with their noise over a span (2.5e-4 rad/s for that IMU): faster, it turns.
    static constexpr double yaw_turning_rad_s = 2e-3;
    // Receivers under the rest speed see a braking vehicle within this of its standing: the IMU's
    // means from then on are the standing's.
    static constexpr double settling_s = 0.5;
    // Two of the IMU's spans: a vehicle that stands shows steady by then.
    static constexpr double steady_within_s = 2.0 * imu_span_s;
    // A solution brought to stand by braking has fallen by this within `braking_seen_s`: the
    // IMU shows the stand two spans after it, and the band of three velocity sigmas about a
    // solution that stands off by metres a second is met some seconds before.
    static constexpr double braking_m_s = 1.0;
    static constexpr std::size_t braking_seen_s = 8;

    // A receiver position applied at `time_s`.
    void receiver_position(double time_s) {
        const double silent_s = time_s - receiver_position_s_;
        turn_bridged_ = yaw_before_turn_ && silent_s > receivers_recent_s && silent_s <= bridged_s;
        receivers_back_ = true;
        receiver_position_s_ = time_s;
        velocity_beyond_ = stand_left_beyond_ = false;
    }

    // An IMU step ending at `time_s`: its bias-corrected specific force (m/s^2) and angular rate
    // (rad/s) in the IMU's axes over `dt_s`.
    void imu_step(double time_s, const Vector3& specific_force, const Vector3& angular_rate,
                  double dt_s) {
        if (!(dt_s > 0.0)) return;
        if (span_s_ == 0.0) open_span(time_s - dt_s);
        force_sum_ = force_sum_ + specific_force * dt_s;
        rate_sum_ = rate_sum_ + angular_rate * dt_s;
        span_s_ += dt_s;
        if (span_s_ < imu_span_s) return;
        const Vector3 force = force_sum_ * (1.0 / span_s_);
        const Vector3 rate = rate_sum_ * (1.0 / span_s_);
        steady_ = norm(force - latest_force_) <= moving_force_m_s2 &&
                  norm(rate - latest_rate_) <= turning_rad_s;
        latest_force_ = force;
        latest_rate_ = rate;
        force_sum_ = rate_sum_ = Vector3(0.0);
        span_s_ = 0.0;
        judge_yaw_through(rate[2]);
        const bool judged_against_reference = has_reference_;
        if (anchored_ && !has_reference_ && span_start_s_ >= reference_from_s_) {
            reference_force_ = latest_force_;
            reference_rate_ = latest_rate_;
            has_reference_ = true;
        } else if ((anchored_ || still_) && has_reference_ && moved()) {
            anchored_ = still_ = false;
        }
        judge_velocity_through(time_s, judged_against_reference);
    }

    // A solution's position: latitude and longitude (rad), height (m).
    struct Geodetic {
        double latitude_rad = 0.0;
        double longitude_rad = 0.0;
        double height_m = 0.0;
    };

    // An output at `time_s`: the receivers' speed at an epoch of theirs (m/s, negative: none at
    // this output), the solution's position and its one-sigmas north, east and down (m).
    // With the receivers silent, the solution's own speed and its one-sigma (m/s) say where it
    // came to stand.
    void output(double time_s, double receiver_speed_m_s, const Geodetic& position,
                const Vector3& sigma_m, double solution_speed_m_s = 1e300,
                double solution_speed_sigma_m_s = 0.0) {
        remember_speed(time_s, solution_speed_m_s);
        if (time_s - receiver_position_s_ > receivers_recent_s) {
            stood_unseen(time_s, solution_speed_m_s - sigmas * solution_speed_sigma_m_s, position,
                         sigma_m, solution_speed_m_s);
            return;
        }
        if (receiver_speed_m_s < 0.0) return;
        anchored_ = receiver_speed_m_s < rest_speed_m_s;
        // Receivers vouching at 1 Hz or faster restart the IMU's reference at every epoch, so
        // with them on the IMU never shows the drive-off: a speed no receiver noise at rest
        // reaches ends the standing instead.
        if (receiver_speed_m_s > driving_speed_m_s) {
            if (still_ && yaw_drifted()) drifted_yaw_until_s_ = time_s + heading_shown_s;
            still_ = false;
        }
        take_back_yaw_before_bridge();
        if (!anchored_) return;
        stand_known_ = true;
        if (!still_) {
            still_ = true;
            still_since_s_ = time_s;
        }
        anchor_ = position;
        anchor_sigma_ = sigma_m;
        has_reference_ = false;
        reference_from_s_ = time_s + settling_s;
    }

    // The receivers fell silent before they saw the vehicle stand (a car park entered while
    // braking): the solution, a few seconds off the receivers, comes to stand within three of its
    // velocity sigmas of the rest speed (`least_speed_m_s`: its speed less those), and the IMU
    // shows the vehicle steady over two spans within `steady_within_s` of that; where the
    // solution stood then is the anchor, within its sigma then. A worse-grade IMU's velocity may
    // leave the rest speed within the second the IMU takes to show it steady: on the campaign's
    // drive 152 the receivers went 2 s before the stop, and the position, velocity and tilt ran
    // to 8 sigmas off over the next 5 minutes (4.8 km north at a one-sigma of 0.93 km), all flagged
    // valid.
    void stood_unseen(double time_s, double least_speed_m_s, const Geodetic& position,
                      const Vector3& sigma_m, double solution_speed_m_s = 1e300) {
        if (anchored_ || !receivers_heard()) return;
        if (least_speed_m_s < rest_speed_m_s &&
            !(time_s - came_to_stand_.time_s <= steady_within_s))
            came_to_stand_ = {time_s, position, sigma_m};
        if (!steady_ || !(time_s - came_to_stand_.time_s <= steady_within_s)) return;
        anchored_ = true;
        stand_known_ = still_ || braked_to(solution_speed_m_s);
        if (!still_) {
            still_ = true;
            still_since_s_ = came_to_stand_.time_s;
        }
        anchor_ = came_to_stand_.position;
        anchor_sigma_ = came_to_stand_.sigma_m;
        reference_force_ = latest_force_;
        reference_rate_ = latest_rate_;
        has_reference_ = true;
    }

    // Whether the solution has drifted from where the vehicle stands beyond its sigma.
    bool drifted(const Geodetic& position, const Vector3& sigma_m) const {
        if (!anchored_) return false;
        const Vector3 drift = drift_ned_m(anchor_, position);
        for (int i = 0; i < 3; ++i) {
            const double bound = sigmas * sigma_m[i] - anchor_sigma_[i];
            if (std::fabs(drift[i]) > bound) return true;
        }
        return false;
    }

    // From `from` to `to` north, east and down (m), on the Earth's equatorial radius, which a
    // stop's metres to kilometres leave within a fraction of a percent; the longitudes' difference
    // taken the short way round, so that a vehicle standing on the antimeridian stays put.
    static Vector3 drift_ned_m(const Geodetic& from, const Geodetic& to) {
        constexpr double radius_m = 6378137.0;
        constexpr double two_pi = 6.283185307179586;
        const double east_rad = std::remainder(to.longitude_rad - from.longitude_rad, two_pi);
        return {(to.latitude_rad - from.latitude_rad) * radius_m,
                east_rad * radius_m * std::cos(to.latitude_rad), from.height_m - to.height_m};
    }
    // The solution's velocity north, east and down (m/s) and its one-sigmas at an output at
    // `time_s`. A vehicle that stands has none, so while it stands without receivers the
    // solution's velocity is its error, known exactly and with no anchor's error to allow for.
    // That error is what carries the position off: brantel_dev's down velocity at rest lies
    // three to four of its sigmas off (its sigma a quarter to a third of its error), so the
    // height leaves its sigma while the drift from an anchor that was already off in height
    // stays within the bound above; a tilt an IMU worse than the priors has left beyond its
    // sigma shows as a horizontal velocity. On the campaign's drive 258 (an outage of 141 s,
    // a stop of 25 s in it) the solution stood at 3.2 m/s east at a one-sigma of 0.85 m/s and
    // went out valid 78-291 m off, beyond three sigma, until the Earth-rate bound took it.
    // Judged only where the stand is known: the receivers saw it, or the solution braked into
    // it (a creeping vehicle, or one in a steady turn, whose solution's sigma has grown over
    // its speed, looks still to the IMU and lies within three velocity sigmas of rest).
    void velocity(double time_s, const Vector3& velocity_m_s, const Vector3& sigma_m_s) {
        if (!anchored_ || !stand_known_ || time_s - receiver_position_s_ <= receivers_recent_s)
            return;
        for (int i = 0; i < 3; ++i)
            if (!(std::fabs(velocity_m_s[i]) <= sigmas * sigma_m_s[i]))
                span_velocity_beyond_s_ = std::fmin(span_velocity_beyond_s_, time_s);
    }
    // Whether the velocity lies beyond its sigma at a stand without receivers, as the IMU's last
    // span judged it, or did as the vehicle drove off: driving, nothing shows the error and
    // nothing but the receivers takes it out, so that holds until their next position.
    bool velocity_drifted() const { return velocity_beyond_ || stand_left_beyond_; }
    bool standing() const { return anchored_; }
    bool receivers_heard() const { return receiver_position_s_ > -1e300; }

    // The heading while the vehicle stands, receivers on or off. Nothing shows it at rest, and
    // the strapdown leaves out the Earth rate: its vertical part, Omega*sin(latitude), turns the
    // yaw unseen by its sigma, which the receivers' positions through short lever arms hold below
    // a degree. The gyro-bias estimate about the down axis takes up a share of that rate while
    // the heading is shown (driving): a constant the estimate cannot tell from its bias, taken
    // up as far as its variance has shrunk from what it was before any aiding. The share left
    // is the variance now over that one: on the campaign's drive 72 (51 deg N) the estimate had
    // kept 94 % of it, and the yaw went 3.9 deg off at a one-sigma of 0.83 deg over a 14-minute
    // stop with the receivers on. Against the rate less what the estimate moved by while the
    // vehicle stood, the share left withheld no yaw within three sigma on 35 generated drives
    // with long stops, where the other withheld twice as many right yaws as it caught. The yaw is
    // beyond its sigma where the rate left, over the time the vehicle has stood, exceeds two yaw
    // one-sigmas: the filter's own error, within its sigma, may add to it. The share predicts
    // the drift; the yaw the solution turns at the stand is the drift, and what the share leaves
    // (the bias the estimate holds off) it shows too: on drive 72 the last 2,371 yaws beyond
    // three sigma and 2 deg went out valid before the share's bound was reached. The standing
    // begins at the receivers' first rest speed and ends when the IMU shows the vehicle move or
    // the receivers see it drive (a receiver speed over the rest speed in their noise does not
    // end it).
    struct Heading {
        double time_s = 0.0;
        double latitude_rad = 0.0;
        // The estimate's one-sigma about down; 0 where the build's prior leaves no share to
        // predict from (brantel_gnss_ins_dev): its yaw is judged by the turn alone.
        double gyro_bias_down_sigma_rad_s = 0.0;
        double yaw_sigma_rad = 0.0;
        double yaw_rad = 0.0;  // the solution's yaw
        // The build's own checks let the heading out (SARNEX: its wait after a heading from the
        // course is over). A yaw they hold back is no stand's yaw to judge a turn from: the
        // filter is still settling, and its corrections turn the yaw towards the truth. On the
        // campaign's drive 0105 the vehicle stopped in that wait with the yaw 0.39 deg off at a
        // one-sigma of 0.09 deg; judged from there the corrections read as a turn beyond three
        // sigmas less the stand's one, and 550 right attitudes were withheld.
        bool vouched = true;
    };
    // What the filter holds of the heading at an output.
    void heading(const Heading& now) {
        heading_ = now;
        bias_sigma_before_aiding_ =
            std::fmax(bias_sigma_before_aiding_, now.gyro_bias_down_sigma_rad_s);
    }

    // A measurement of the heading applied (brantel_gnss_ins_dev's dual antenna) moves the yaw
    // at rest towards the truth: what it turns since is the correction's, not the error's, so the
    // stand's yaw is taken afresh at the next span. Judged by its turn regardless, the heading
    // the two antennas brought back from a recorder gap's jump at rest (campaign drive 81:
    // 0.52 deg back to -0.05 deg off at a one-sigma of 0.054 deg) withheld 956 right attitudes.
    void heading_measured() {
        yaw_at_stand_.reset();
        yaw_before_turn_.reset();
    }

    // The yaw the Earth rate's share left has turned since the vehicle came to stand (rad).
    double uncovered_yaw_rad() const {
        if (!still_ || !(bias_sigma_before_aiding_ > 0.0)) return 0.0;
        const double left = heading_.gyro_bias_down_sigma_rad_s / bias_sigma_before_aiding_;
        return earth_rate_rad_s * std::fabs(std::sin(heading_.latitude_rad)) * left * left *
               (heading_.time_s - still_since_s_);
    }
    // The yaw the solution has turned since the vehicle came to stand (rad), as the IMU last
    // showed the vehicle not turning. A standing vehicle does not turn, so that is its error's
    // change, whatever turned it: the Earth rate, a bias the estimate holds off (on the equator
    // the rate is nil and drive 172's yaw still went 3.5 deg off at 0.8 deg), or an update.
    double turned_while_standing_rad() const {
        if (!yaw_at_stand_) return 0.0;
        constexpr double two_pi = 6.283185307179586;
        return std::remainder(yaw_judged_.yaw_rad - yaw_at_stand_->yaw_rad, two_pi);
    }
    // Whether the rate left lies beyond two of the yaw's one-sigma, or the yaw turned at the
    // stand beyond three of them less the one-sigma it had there (its error then may add to it).
    bool yaw_drifted() const {
        const bool turned_beyond =
            yaw_at_stand_ && std::fabs(turned_while_standing_rad()) >
                                 sigmas * yaw_judged_.sigma_rad - yaw_at_stand_->sigma_rad;
        return turned_beyond || uncovered_yaw_rad() > yaw_sigmas * heading_.yaw_sigma_rad ||
               heading_.time_s < drifted_yaw_until_s_;
    }

  private:
    double receiver_position_s_ = -1e300;
    double span_start_s_ = 0.0;
    double reference_from_s_ = 0.0;
    bool has_reference_ = false;
    double span_s_ = 0.0;
    Vector3 force_sum_{0.0}, rate_sum_{0.0};
    Vector3 latest_force_{0.0}, latest_rate_{0.0};
    bool anchored_ = false;
    // A velocity beyond its sigma at a stand without receivers: the first in the IMU's span
    // under way, whether the last span judged held one, whether the stand ended so.
    double span_velocity_beyond_s_ = 1e300;
    bool velocity_beyond_ = false;
    bool stand_left_beyond_ = false;
    // The stand the solution is anchored at was seen by the receivers or braked into.
    bool stand_known_ = false;
    // The solution's fastest speed in each of the last whole seconds, the newest first.
    std::array<double, braking_seen_s> fastest_m_s_{};
    double fastest_second_ = -1e300;
    // Where the solution came to stand with the receivers silent.
    struct Stand {
        double time_s = -1e300;
        Geodetic position;
        Vector3 sigma_m{0.0};
    };
    Stand came_to_stand_;
    // The IMU's last span within the moving bounds of the one before it.
    bool steady_ = false;
    // Standing since the receivers first vouched for the rest, until the IMU shows a move.
    bool still_ = false;
    double still_since_s_ = 0.0;
    double drifted_yaw_until_s_ = -1e300;
    Heading heading_;
    // The solution's yaw and its one-sigma: where the vehicle came to stand, as the IMU's last
    // span without a turn began, and as the span under way began.
    struct Yaw {
        double yaw_rad = 0.0;
        double sigma_rad = 0.0;
        bool vouched = true;
    };
    std::optional<Yaw> yaw_at_stand_;
    Yaw yaw_judged_;
    std::optional<Yaw> span_opening_yaw_;
    // The stand's yaw before a turn the IMU showed, until the receivers are next heard; whether
    // they had been silent as long as a bridged gap, and whether they were heard since the output.
    std::optional<Yaw> yaw_before_turn_;
    bool turn_bridged_ = false;
    bool receivers_back_ = false;
    double bias_sigma_before_aiding_ = 0.0;
    Geodetic anchor_;
    Vector3 anchor_sigma_{0.0};
    Vector3 reference_force_{0.0}, reference_rate_{0.0};

    // A velocity beyond its sigma counts once the IMU's span that holds it shows the vehicle
    // still standing: one the vehicle drove off in is its speed, not the solution's error. The
    // span that becomes the reference shows nothing yet: a vehicle that drives off as the
    // receivers last call it standing (their speed lags the IMU's by an epoch) sets the reference
    // while it gathers speed (campaign drive 288, brantel_gnss_ins_dev: backing off at 1.6 m/s as
    // receiver 1 fell silent, its speed counted as the stand's error and held to the receivers'
    // return, 312 right outputs). The verdict stands for the next span, and one the stand ended
    // on holds.
    void judge_velocity_through(double span_end_s, bool judged_against_reference) {
        if (anchored_ && has_reference_) {
            if (judged_against_reference) velocity_beyond_ = span_velocity_beyond_s_ <= span_end_s;
        } else if (!anchored_) {
            stand_left_beyond_ = stand_left_beyond_ || velocity_beyond_;
            velocity_beyond_ = false;
        }
        if (!anchored_ || has_reference_) span_velocity_beyond_s_ = 1e300;
    }

    // The solution's fastest speed in each whole second, kept for the last few.
    void remember_speed(double time_s, double speed_m_s) {
        const double second = std::floor(time_s);
        if (second != fastest_second_) {
            const std::size_t n = fastest_m_s_.size();
            const double since = second - fastest_second_;
            // Time stepping back (a new run) or a window's worth on forgets every second kept.
            const std::size_t shift = since >= 0.0 && since < static_cast<double>(n)
                                          ? static_cast<std::size_t>(since)
                                          : n;
            for (std::size_t i = n; i-- > 0;)
                fastest_m_s_[i] = i >= shift ? fastest_m_s_[i - shift] : 0.0;
            fastest_second_ = second;
        }
        if (speed_m_s < 1e300) fastest_m_s_[0] = std::fmax(fastest_m_s_[0], speed_m_s);
    }
    bool braked_to(double speed_m_s) const {
        double fastest = 0.0;
        for (double s : fastest_m_s_) fastest = std::fmax(fastest, s);
        return fastest - speed_m_s >= braking_m_s;
    }

    void open_span(double start_s) {
        span_start_s_ = start_s;
        span_opening_yaw_.reset();
        if (still_)
            span_opening_yaw_ = Yaw{heading_.yaw_rad, heading_.yaw_sigma_rad, heading_.vouched};
    }

    // A span the vehicle stood through without a turn vouches for the yaw it began with, so a
    // turn as the vehicle drives off never counts as the yaw's error. A turn, or a yaw sigma
    // under the stand's (an update that saw the heading), starts the stand's yaw afresh.
    void judge_yaw_through(double down_rate_rad_s) {
        const bool turned = !(std::fabs(down_rate_rad_s) <= yaw_turning_rad_s);
        if (!still_ || !span_opening_yaw_) {
            yaw_at_stand_.reset();
            yaw_before_turn_.reset();
            return;
        }
        if (turned) {
            if (!yaw_before_turn_) yaw_before_turn_ = yaw_at_stand_;
            yaw_at_stand_.reset();
            return;
        }
        if (span_opening_yaw_->vouched &&
            (!yaw_at_stand_ || span_opening_yaw_->sigma_rad < yaw_at_stand_->sigma_rad))
            yaw_at_stand_ = span_opening_yaw_;
        yaw_judged_ = *span_opening_yaw_;
    }

    // A turn the IMU showed while the receivers were silent no longer than a bridged gap, after
    // which they see the vehicle standing still, is the bridge's, not the vehicle's: the runner
    // bridges a recorder gap with IMU samples interpolated between its edges, and on the
    // campaign's drive 81 a 4.4-s gap 386 s into a 989-s stand showed 0.003 rad/s about down and
    // 0.16 m/s^2 of force, and turned the yaw 0.57 deg off at a one-sigma of 0.06 deg. Taken
    // afresh after it, the stand's yaw counted the filter's way back to the truth as a turn
    // beyond three sigma to the stand's end (SARNEX: 30,636 right yaws withheld). Kept, the jump
    // is what is judged. A turn the receivers were heard through (a vehicle turning on the spot),
    // or one they end by seeing the vehicle drive, starts the stand's yaw afresh.
    void take_back_yaw_before_bridge() {
        if (!receivers_back_) return;
        receivers_back_ = false;
        if (turn_bridged_ && still_) yaw_at_stand_ = yaw_before_turn_;
        yaw_before_turn_.reset();
        turn_bridged_ = false;
    }

    bool moved() const {
        return norm(latest_force_ - reference_force_) > moving_force_m_s2 ||
               norm(latest_rate_ - reference_rate_) > turning_rad_s;
    }
};

}  // namespace Navigation
