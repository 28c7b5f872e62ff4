#pragma once

#include <cmath>
#include <cstdint>

#include "sim/monitors/agreement_span.h"
#include "sim/monitors/down_velocity_offset.h"
#include "sim/monitors/earth_rate_held_by_biases.h"
#include "sim/monitors/velocity_across_vehicle.h"
#include "sim/navigation/geodesy.h"
#include "sim/navigation/matrix.h"

namespace Navigation {

// How far the left-out Earth rotation has carried the position since the receivers' positions
// last aided the filter, and whether the filter is back from it. Both BRANTEL builds turn the
// attitude by the body rate alone and take the angle random walk alone as the tilt process
// noise, as the devices build them: while positions aid the filter the gyro-bias variables take
// up the Earth rate, but once they stop the horizontal Earth rate (Ω·cos latitude about north)
// tilts the platform unseen by its sigmas, and gravity along that tilt moves the position east
// by g·Ω·cos(latitude)·t³/6: 5 m after 40 s, 18 m after 60 s, 42 m after 80 s, 17 km after a
// 10-minute stop at 47° N, while the filter's sigmas grow with the random walks alone. That law
// holds where the biases have not learnt the Earth rate (a loss early in a run); where they have,
// at the attitude the body holds through the loss, only the share they leave drifts
// (`EarthRateHeldByBiases`: the body-axis rate's change from the mean over the attitudes aided,
// and two of the biases' horizontal sigmas, at most the whole rate). A build that gives its
// attitude and bias sigmas (`attitude`) is charged that share, the largest since the last
// position; brantel_gnss_ins_dev does, brantel_dev is charged the whole rate. Once that
// exceeds two of the filter's own one-sigma horizontal uncertainties, the filter's own errors
// (which its sigma covers) can take the position beyond three sigmas: the outputs are flagged.
// brantel_gnss_ins_dev also says how far its aiding stood behind the tilt when the positions
// stopped (its tilt corrections' rate over the aiding's lag); what of that lean lies beyond its
// tilt sigma drifts as g·lean·t²/2 on top (`drift_m`). The lag measured on its 2-Hz aided drives
// was 13 s (0.64 mrad about north after loops at 47° N, 0.049 mrad/s of Earth rate); 11 s is
// taken, since at 12 s and more the lean withheld positions within their sigma at the start of a
// stop without GNSS (the condition matrix's stop_12min_then_a_turn_without_gnss).
//
// The first position after such a loss moves the filter by what the Earth rate built up. Where
// that lies far beyond the filter's own uncertainty, its update puts what its covariance cannot
// explain into the tilt and velocity, beyond the sigmas the same update shrinks: after a
// 5-minute stop (2.2 km at a one-sigma of 131 m) brantel_gnss_ins_dev went out valid with the
// roll 0.54 deg off at 0.05 deg, after 10 minutes (17.7 km at 279 m) 3.0 deg off at 0.06 deg and
// the velocity 10 m/s off at 0.3 m/s; brantel_dev after 20 minutes (141 km at 16.5 km) its
// height 36 m off at 1 m. Where the displacement lay beyond six of the filter's one-sigma
// horizontal uncertainties when the loss ended, the flag stays until the filter shows itself
// back against its receivers as the agreement span judges it (their positions and velocities
// within three combined sigmas for `agreement_span_s`, and their mean). After the losses of an
// 80-s tunnel or a 2-minute outage while driving (brantel_gnss_ins_dev: 42 m at 9.4 m, 142 m
// at 29 m) the first positions bring the filter back within its sigmas and end the flag.
// brantel_dev judges its loss beyond three sigmas: after 10 minutes at rest (16-18 km at 4.5-4.9
// km) the first positions brought its position back but left its gyro biases beyond their
// sigmas. The BRANTEL builds do not wait for the span:
// after the position that ends such a loss (`position_aided` says which) they align afresh on
// the receivers, brantel_gnss_ins_dev at once, brantel_dev once the vehicle drives steady enough
// for its levelling and on the biases it had learnt before the loss (after a 20-minute stop at
// 34° S it had come back on the receivers' first positions valid with its yaw 0.65 deg off at
// 0.12 deg). Apart from those alignments nothing of the filters' numerics depends on it.
//
// While the vehicle drives, the left-out Coriolis acceleration adds to that: its vertical part,
// 2·Ω·cos(latitude) times the east velocity (0.0024 m/s² at 25 m/s east at 47° N), carries the
// down velocity off by 2·Ω·cos(latitude) times the east distance driven since the last position
// and the height by its integral over time, while brantel_dev's vertical sigmas grow with the
// random walks alone: after a 2.5-minute outage on a highway its down velocity was 0.25 m/s off
// at a sigma of 0.05 and its height 21 m at 4.5 m. `moved` follows the east distance and
// `coriolis_uncovered` flags the outputs once either lies beyond two of the filter's vertical
// one-sigma uncertainties, until the next position. The height runs off at the down velocity's
// own error as well, which brantel_dev holds beyond its sigma while aided and which the
// receivers' down residuals show (`DownVelocityOffset`, fed by `down_velocity_residual`): that
// speed times the time since the last position joins the Coriolis height.
//
// What the rate and the lean predict is not all a loss leaves uncovered: an IMU worse than the
// filter takes it for carries the filter off faster than its sigmas grow, which no prediction from
// the filter's own figures shows. A road vehicle's velocity across its body shows it
// (`VelocityAcrossVehicle`); a build that gives its velocity (`solution_velocity`) has its
// outputs flagged from the first output of a loss whose velocity lies beyond its sigmas across
// the body, until the next position.
class UncoveredEarthRate {
  public:
    static constexpr double earth_rate_rad_s = wgs84_earth_rate_rad_per_s;
    static constexpr double gravity_m_s2 = 9.80665;
    static constexpr double sigmas = 2.0;
    static constexpr double far_sigmas = 6.0;
    // A position and a velocity this close in time are one receiver epoch.
    static constexpr double same_epoch_s = 0.05;
    // The span over which the tilt corrections give their rate, and the lag by which the aided
    // tilt stands behind a rate the biases leave (s; see above).
    static constexpr double correction_span_s = 20.0;
    static constexpr double aiding_lag_s = 11.0;
    // An attitude this soon after a position is one the biases learn at (the slowest receivers
    // give a position a second).
    static constexpr double aided_within_s = 1.5;

    // A receiver's (or external) position is applied at this internal time; the filter's
    // one-sigma horizontal uncertainty before it (m) and the cosine of its latitude say whether
    // the loss it ends had left it far beyond that.
    // A filter without a position sigma yet (aligning) has no loss to come back from. True where
    // this position ends a loss that had left the filter far beyond that uncertainty.
    // With the filter's one-sigma down uncertainty (m; 0: not judged) the height the vertical
    // Coriolis acceleration carried off judges the loss as well. A build whose update cannot
    // take a smaller horizontal displacement gives its own multiple of that sigma
    // (`far_horizontal_multiple`).
    bool position_aided(std::int64_t time_ns, double cos_latitude, double sigma_m,
                        double down_sigma_m = 0.0, double far_horizontal_multiple = far_sigmas) {
        const double displacement = displacement_m(time_ns, cos_latitude);
        const double height_off = down_sigma_m > 0.0 ? coriolis_down_m(cos_latitude) : 0.0;
        const bool ends_far_loss = sigma_m > 0.0 &&
                                   (displacement > far_horizontal_multiple * sigma_m ||
                                    height_off > far_sigmas * down_sigma_m) &&
                                   !coming_back_;
        if (ends_far_loss) {
            coming_back_ = true;
            span_.restart();
            yaw_through_loss_rad_ = last_aided_ns_ >= 0 && time_ns > last_aided_ns_
                                        ? vertical_rate_rad_s(cos_latitude) *
                                              static_cast<double>(time_ns - last_aided_ns_) * 1e-9
                                        : 0.0;
        }
        // brantel_dev's solution takes the position's correction some steps after its factor:
        // until its sigma shows it, the outputs stand where the loss left them (after an 8-minute
        // stop one went out valid 84 m off in height at a sigma of 28 m).
        uncorrected_sigma_m_ = displacement > sigmas * sigma_m ? sigma_m : 0.0;
        uncorrected_down_sigma_m_ = height_off > sigmas * down_sigma_m ? down_sigma_m : 0.0;
        last_aided_ns_ = time_ns;
        lean_at_loss_rad_ = lean_rad(time_ns);
        east_distance_m_ = east_distance_time_m_s_ = unseen_height_m_ = 0.0;
        height_beyond_ = false;
        velocity_contradicted_ = false;
        return ends_far_loss;
    }

    // The yaw the vertical Earth rate turned, left out, through the last far loss (rad): nothing
    // but a position holds the heading of a filter that leaves it out.
    double yaw_through_loss_rad() const { return yaw_through_loss_rad_; }

    // A tilt correction the filter applied (rad, about the two horizontal axes). Where the
    // receivers keep correcting the tilt one way, a rate the biases have not taken up tilts the
    // platform between their updates, and the filter stands behind it by what that rate builds up
    // over the aiding's lag: after loops the biases cannot hold the body-axis Earth rate of one
    // heading, and the platform stood 0.64 mrad about north when the receivers went (47 deg N),
    // whose drift, g times the lean times t^2/2, doubled the east error over an 80-s loss.
    void tilt_corrected(std::int64_t time_ns, double first_axis_rad, double second_axis_rad,
                        double tilt_sigma_rad) {
        const double keep = kept_since(time_ns);
        tilt_sigma_rad_ = tilt_sigma_rad;
        correction_sum_rad_[0] = correction_sum_rad_[0] * keep + first_axis_rad;
        correction_sum_rad_[1] = correction_sum_rad_[1] * keep + second_axis_rad;
        correction_time_ns_ = time_ns;
    }
    // The filter's attitude (body to north-east-down) at `now_ns`, its latitude (rad) and its
    // gyro biases' one-sigma per body axis (rad/s): while positions aid the filter the biases
    // learn the body-axis Earth rate there; through a loss the share of the horizontal Earth
    // rate they leave (`EarthRateHeldByBiases`), the largest since the last position, scales the
    // displacement. A build that never gives its attitude is charged the whole rate.
    void attitude(std::int64_t now_ns, const Matrix3& body_to_ned, double latitude_rad,
                  const Vector3& gyro_bias_sigma_rad_s) {
        const Vector3 rate = EarthRateHeldByBiases::earth_rate_ned(latitude_rad);
        const bool aided = last_aided_ns_ >= 0 && now_ns >= last_aided_ns_ &&
                           static_cast<double>(now_ns - last_aided_ns_) * 1e-9 <= aided_within_s;
        if (aided) held_.learn(body_to_ned, rate);
        const double share = held_.uncovered_share(body_to_ned, rate, gyro_bias_sigma_rad_s);
        loss_share_ = aided ? share : std::fmax(loss_share_, share);
    }
    // The filter's velocity (north-east-down, m/s) and its one-sigma, its attitude (body to
    // north-east-down) and its one-sigma tilt about north, east and yaw (rad) at an output: while
    // positions aid it the velocity teaches the vehicle's forward axis in the body; once they
    // have stopped, a velocity across that axis or through the roof beyond its sigmas flags the
    // outputs until the next position.
    void solution_velocity(std::int64_t now_ns, const Matrix3& body_to_ned,
                           const Vector3& velocity_ned, const Vector3& velocity_sigma_ned,
                           const Vector3& attitude_sigma_rad) {
        const bool in_loss = last_aided_ns_ >= 0 && now_ns > last_aided_ns_ &&
                             static_cast<double>(now_ns - last_aided_ns_) * 1e-9 > aided_within_s;
        if (last_aided_ns_ >= 0 && !in_loss) forward_.learn(body_to_ned, velocity_ned);
        if (in_loss && VelocityAcrossVehicle::contradicts(body_to_ned, velocity_ned,
                                                          velocity_sigma_ned, attitude_sigma_rad,
                                                          forward_.axis()))
            velocity_contradicted_ = true;
    }
    // The share of the horizontal Earth rate charged since the last position (1: the whole).
    double uncovered_share() const { return loss_share_; }
    // The filter's east velocity at `now_ns` (m/s), for the east distance driven since the last
    // position and its integral over time; nothing before the first position.
    void moved(std::int64_t now_ns, double east_velocity_m_s) {
        if (last_aided_ns_ >= 0 && last_moved_ns_ >= last_aided_ns_ && now_ns > last_moved_ns_) {
            const double dt_s = static_cast<double>(now_ns - last_moved_ns_) * 1e-9;
            east_distance_m_ += east_velocity_m_s * dt_s;
            east_distance_time_m_s_ += east_distance_m_ * dt_s;
            unseen_height_m_ += down_offset_.offset_m_s() * dt_s;
        }
        last_moved_ns_ = now_ns;
    }
    // The down velocity (m/s) and height (m) the vertical Coriolis acceleration has carried off
    // since the last position.
    double coriolis_down_velocity_m_s(double cos_latitude) const {
        return coriolis_m_s2_per_m_s(cos_latitude) * std::fabs(east_distance_m_);
    }
    double coriolis_down_m(double cos_latitude) const {
        return coriolis_m_s2_per_m_s(cos_latitude) * std::fabs(east_distance_time_m_s_);
    }
    // A receiver's down-velocity residual (m/s; receiver less filter) at `time_s`: the down
    // velocity's error they show, which carries the height off once their positions stop.
    void down_velocity_residual(double time_s, double down_m_s) {
        down_offset_.residual(time_s, down_m_s);
    }
    // The height the Coriolis acceleration and the down velocity's error as the receivers last
    // showed it have carried off since the last position (m), the two taken as adding up: the
    // error's sign against the Coriolis drift's is not known to the outputs.
    double height_drift_m(double cos_latitude) const {
        return coriolis_down_m(cos_latitude) + unseen_height_m_;
    }
    // Either lies beyond two of the filter's vertical one-sigma uncertainties (the height: or
    // did since the last position), or the position that ended such a loss has yet to reach the
    // outputs (the down sigma has not shrunk). A turn back west takes the down velocity's drift
    // back with the east distance; the height went where it went, and down sigmas grown since
    // do not bring it back: only a position does. On the bench campaign's drive 217 (51.7 deg S,
    // a 218-s outage) the height's drift fell back within two of a down sigma grown from 0.9 to
    // 2.3 m 87 s in, and 75 s of outputs went out valid with the height 7.6-17.5 m off at 3.3
    // sigmas. Held for the down velocity as well, the flag withheld right outputs after turns
    // back west (drives 0010 and 0151: 5,775 within three sigma, 3,292 beyond).
    bool coriolis_uncovered(double cos_latitude, double down_sigma_m,
                            double down_velocity_sigma_m_s) {
        const bool uncorrected =
            uncorrected_down_sigma_m_ > 0.0 && down_sigma_m >= uncorrected_down_sigma_m_;
        height_beyond_ = height_beyond_ || coriolis_down_m(cos_latitude) > sigmas * down_sigma_m;
        return uncorrected || height_beyond_ ||
               height_drift_m(cos_latitude) > sigmas * down_sigma_m ||
               coriolis_down_velocity_m_s(cos_latitude) > sigmas * down_velocity_sigma_m_s;
    }
    // The east displacement the left-out Earth rate has built up by `now_ns` (m); 0 before the
    // first position.
    double displacement_m(std::int64_t now_ns, double cos_latitude) const {
        return loss_share_ * displacement_m(last_aided_ns_, now_ns, cos_latitude);
    }
    // ... with the drift of the lean the aiding stood behind when the positions stopped, beyond
    // the filter's tilt sigma (m). It decides when the outputs go out of their sigma, not how
    // the loss ends: the lean is a lag of the aiding, which the first positions take back.
    double drift_m(std::int64_t now_ns, double cos_latitude) const {
        return displacement_m(now_ns, cos_latitude) +
               lean_displacement_m(last_aided_ns_, now_ns, lean_at_loss_rad_);
    }
    // ... by a lean (rad) standing at a position at `from_ns`.
    static double lean_displacement_m(std::int64_t from_ns, std::int64_t now_ns, double lean_rad) {
        if (from_ns < 0 || now_ns <= from_ns) return 0.0;
        const double t = static_cast<double>(now_ns - from_ns) * 1e-9;
        return gravity_m_s2 * lean_rad * t * t / 2.0;
    }
    // ... by the whole horizontal Earth rate since a position at `from_ns` (m); 0 before it, or
    // without one (negative).
    static double displacement_m(std::int64_t from_ns, std::int64_t now_ns, double cos_latitude) {
        if (from_ns < 0 || now_ns <= from_ns) return 0.0;
        const double t = static_cast<double>(now_ns - from_ns) * 1e-9;
        return gravity_m_s2 * earth_rate_rad_s * std::fabs(cos_latitude) * t * t * t / 6.0;
    }

    // The outputs are to be flagged: the displacement lies beyond two of the filter's one-sigma
    // horizontal uncertainty (m), the velocity lay across the body since the last position, or
    // the filter has yet to show itself back after a loss.
    bool uncovered(std::int64_t now_ns, double cos_latitude, double sigma_m) const {
        const bool uncorrected = uncorrected_sigma_m_ > 0.0 && sigma_m >= uncorrected_sigma_m_;
        return coming_back_ || uncorrected || velocity_contradicted_ ||
               beyond_sigma(now_ns, cos_latitude, sigma_m);
    }
    bool coming_back() const { return coming_back_; }

    // A receiver's position and velocity residuals, as the receiver-agreement monitor takes
    // them; paired by their time into the agreement span while the filter comes back. Without
    // velocity solutions aiding the filter (`velocity_expected` false) the positions alone judge.
    void position_residual(double time_s, const AgreementResidual& r, bool velocity_expected) {
        position_ = {time_s, r};
        if (!velocity_expected) velocity_ = {time_s, agreeing()};
        judge_epoch();
    }
    void velocity_residual(double time_s, const AgreementResidual& r) {
        velocity_ = {time_s, r};
        judge_epoch();
    }

  private:
    struct Timed {
        double time_s = -1e300;
        AgreementResidual residual;
    };
    std::int64_t last_aided_ns_ = -1;
    double yaw_through_loss_rad_ = 0.0;
    EarthRateHeldByBiases held_;
    double loss_share_ = 1.0;
    static double vertical_rate_rad_s(double cos_latitude) {
        return earth_rate_rad_s * std::sqrt(std::fmax(0.0, 1.0 - cos_latitude * cos_latitude));
    }
    double correction_sum_rad_[2] = {0.0, 0.0};
    std::int64_t correction_time_ns_ = -1;
    double lean_at_loss_rad_ = 0.0;
    double tilt_sigma_rad_ = 0.0;
    std::int64_t last_moved_ns_ = -1;
    double east_distance_m_ = 0.0;
    double east_distance_time_m_s_ = 0.0;
    // The sigma before the position that ended a loss which had outgrown it; 0: none.
    double uncorrected_sigma_m_ = 0.0;
    double uncorrected_down_sigma_m_ = 0.0;
    // The height the down velocity's error as the receivers last showed it carried off since
    // the last position (m).
    DownVelocityOffset down_offset_;
    double unseen_height_m_ = 0.0;
    // The height's Coriolis drift went beyond two down sigmas since the last position.
    bool height_beyond_ = false;
    // The velocity lay across the body beyond its sigmas since the last position.
    bool velocity_contradicted_ = false;
    VehicleForwardAxis forward_;
    bool coming_back_ = false;
    AgreementSpan span_;
    Timed position_, velocity_;

    static double coriolis_m_s2_per_m_s(double cos_latitude) {
        return 2.0 * earth_rate_rad_s * std::fabs(cos_latitude);
    }
    static AgreementResidual agreeing() {
        AgreementResidual r;
        r.filter_sigma = r.receiver_sigma = {1.0, 1.0, 1.0};
        return r;
    }
    // The share of the correction sum that still counts at `now_ns`.
    double kept_since(std::int64_t now_ns) const {
        if (correction_time_ns_ < 0 || now_ns <= correction_time_ns_) return 1.0;
        return std::exp(-static_cast<double>(now_ns - correction_time_ns_) * 1e-9 /
                        correction_span_s);
    }
    // The lean the aiding stands behind at `now_ns`: the corrections' rate over their span times
    // the lag.
    double lean_rad(std::int64_t now_ns) const {
        const double keep = kept_since(now_ns);
        const double rate =
            std::hypot(correction_sum_rad_[0], correction_sum_rad_[1]) * keep / correction_span_s;
        return std::fmax(0.0, rate * aiding_lag_s - tilt_sigma_rad_);
    }
    bool beyond_sigma(std::int64_t now_ns, double cos_latitude, double sigma_m) const {
        return drift_m(now_ns, cos_latitude) > sigmas * sigma_m;
    }
    void judge_epoch() {
        if (!coming_back_ || std::fabs(position_.time_s - velocity_.time_s) > same_epoch_s) return;
        if (span_.add(std::fmax(position_.time_s, velocity_.time_s), position_.residual,
                      velocity_.residual))
            coming_back_ = false;
        position_.time_s = velocity_.time_s = -1e300;
    }
};

// A residual and its sigmas on three axes, as the receiver-agreement monitor takes them.
inline AgreementResidual agreement_residual(const Vector3& residual, const Vector3& receiver_sigma,
                                            const Vector3& filter_sigma) {
    AgreementResidual r;
    for (int i = 0; i < 3; ++i) {
        r.value[i] = residual[i];
        r.receiver_sigma[i] = receiver_sigma[i];
        r.filter_sigma[i] = filter_sigma[i];
    }
    return r;
}

}  // namespace Navigation
