// New alignments on the receivers while the filter runs: after a course taken while the vehicle
// backed, and after a loss the left-out Earth rate carried far beyond the sigmas. Both wait for
// the vehicle to stand or drive steady enough that the device's levelling on its first epoch
// does not lean.
#include <algorithm>
#include <cmath>

#include "sim/brantel_dev/filter/nav_filter.h"
#include "sim/monitors/levelling_lean.h"
#include "sim/navigation/attitude.h"

namespace brantel_dev {

void BrantelNavFilter::watch_for_realignment(double time_s, const Navigation::ImuSample& input) {
    const NavState& sd = current.strapdown;
    // After a heading from the course the receivers' velocity changes must confirm it
    // (ReceiverAgreement): the specific force in the local frame by the filter's attitude.
    const bool course_judged =
        receiver_agreement.heading_from_course && sd.heading_valid() && sd.attitude.valid;
    if (course_judged || realign_after_loss_pending || levelled_at_s >= 0.0 ||
        realign_after_leaned_levelling)
        realignment_speeds.add(time_s, receiver_speed());
    if (course_judged) {
        receiver_agreement.heading.add_imu(
            time_s, rotate(sd.attitude.value, input.acceleration.value * input.dt),
            rotate(sd.attitude.value, Vector3{1.0, 0.0, 0.0}));
        realign_after_a_course_taken_backing();
    }
    judge_levelling_after_course_taken_backing(time_s);
    realign_after_a_far_loss();
}

namespace {

// A lean within the levelling's own tilt sigma (0.1 rad) is one the receivers' velocities take
// out before that sigma has shrunk below it: on the campaign's drive 0247 the speeds gave a lean
// of 1 deg, the levelling went 3.9 deg off in pitch and came within 0.7 deg at 0.16 deg in 1.5 s;
// asked again on any lean the speeds showed, the alignment waited 18 s for a course while right.
// On 0216 they gave 10 deg.
constexpr double leaned_levelling_sigmas = 1.0;

// The lean a speed change over the receivers' last second gives a levelling (rad): the slope of
// their speeds less what their noise makes of it at a steady speed; nil where they do not span it.
double lean_of_speed_change_rad(const Navigation::ReceiverAccelerationWatch& speeds) {
    constexpr double gravity_m_s2 = 9.80665;
    const double acceleration_m_s2 = speeds.along_track_acceleration_m_s2();
    if (acceleration_m_s2 < 0.0) return 0.0;
    return std::atan(
        std::fmax(0.0, acceleration_m_s2 - Navigation::levelling_acceleration_noise_m_s2) /
        gravity_m_s2);
}

}  // namespace

// The speeds the alignment was asked on end before its levelling: a vehicle at the top of a
// speed-up that begins to brake as it levels shows a steady speed over the second before (the
// campaign's drive 0216: realigned at 29.3 m/s, braking at 2.4 m/s^2 0.1 s later, the pitch 13.4
// deg off at a one-sigma of 2.9 deg, carried into the yaw by the turns after it: 3.4 deg off at
// 0.42 once the heading check confirmed it). The receivers' speeds over the second about the
// levelling tell it half a second later; leaned beyond what the levelling's tilt sigma covers,
// the alignment is asked again once the speed is steady, before the course is confirmed on it.
void BrantelNavFilter::judge_levelling_after_course_taken_backing(double time_s) {
    const NavState& sd = current.strapdown;
    if (levelling_to_time && reset_requested == 0 && sd.attitude.valid) {
        levelling_to_time = false;
        levelled_at_s = time_s;
        levelled_tilt_sigma_rad = std::fmax(sd.attitude.sigma[0], sd.attitude.sigma[1]);
    }
    constexpr double half_span_s = 0.5 * Navigation::levelling_acceleration_span_s;
    if (levelled_at_s >= 0.0 && time_s >= levelled_at_s + half_span_s) {
        levelled_at_s = -1.0;
        realign_after_leaned_levelling = lean_of_speed_change_rad(realignment_speeds) >
                                         leaned_levelling_sigmas * levelled_tilt_sigma_rad;
    }
    if (realign_after_leaned_levelling && steady_enough_to_level()) {
        realign_after_leaned_levelling = false;
        realign_on_a_course();
    }
}

void BrantelNavFilter::realign_on_a_course() {
    reset_requested = 1;
    levelling_to_time = true;
    levelled_at_s = -1.0;
}

// The first positions after a loss the Earth rate left out carried far beyond the sigmas move
// the filter by kilometres, and its update puts what the covariance cannot explain into the
// tilt and velocity beyond the sigmas it shrinks: the receivers are what it has left to go by.
// The device levels on its first epoch wherever it is, so the alignment waits, as after a course
// taken backing, for a speed and a turn that would not lean the levelling: the receivers return
// as the vehicle drives off, and a levelling on that acceleration left the velocity beyond its
// sigma once the outputs were valid.
// Where the vehicle stands, its heading needs no new alignment: the receivers' solutions wait
// for it rather than pull the attitude (gnss_position_update.cpp), so the filter's yaw is still
// the strapdown's on the biases learnt before the loss, within its sigma and the standing watch's
// bound. Taken from the course instead, a vehicle that stood from before a 391-s loss to the end
// of its drive waited for a course it never drove: every output after the return withheld, the
// solution within 1 m and 1.3 deg of the truth. Driving, the course is the better heading: kept
// through a 12-minute stop and a quarter turn to the receivers' return, the yaw lay 2.35 deg off,
// beyond three sigma, the standing watch's bound ended with the turn.
void BrantelNavFilter::realign_after_a_far_loss() {
    if (!realign_after_loss_pending || !steady_enough_to_level()) return;
    realign_after_loss_pending = false;
    heading_through_loss = vehicle_stands() ? heading_to_keep() : std::nullopt;
    heading_from_course_after_loss = true;
    reset_requested = 1;
}

// The new alignment's local frame is north at the vehicle: the yaw is taken there, not at the
// old frame's origin. The vertical Earth rate the strapdown leaves out turns the yaw through a
// loss unseen by its sigma (after 10 minutes standing without receivers at 60 deg N, 3.1 deg off
// at a sigma of 0.57), and the standing watch, which bounds that while the receivers vouch for
// the rest, starts afresh with the alignment: the larger of the two goes into the sigma kept.
std::optional<BrantelNavFilter::KeptHeading> BrantelNavFilter::heading_to_keep() const {
    const NavState& sd = current.strapdown;
    if (!sd.heading_valid() || !sd.attitude.valid) return std::nullopt;
    const Quaternion to_north =
        current.ned_frame.tracked
            ? quaternion_product(current.ned_frame.rotation, sd.attitude.value)
            : sd.attitude.value;
    const double yaw_rad = Navigation::quaternion_to_euler(to_north)[2];
    const double unseen_rad =
        std::fmax(standing_drift.uncovered_yaw_rad(), uncovered_earth_rate.yaw_through_loss_rad());
    const double sigma_rad = std::hypot(sd.attitude.sigma[2], unseen_rad);
    if (!std::isfinite(yaw_rad) || !std::isfinite(sigma_rad)) return std::nullopt;
    return KeptHeading{yaw_rad, sigma_rad};
}

void BrantelNavFilter::realign_after_a_course_taken_backing() {
    // A course taken while the vehicle backed leaves the filter half a turn off, which its
    // epochs cannot turn back: once the vehicle drives forward a new alignment takes the course
    // as it is then. The device levels on its first epoch wherever it is, so the alignment waits
    // for a speed and a turn that would not lean the levelling (on a start backing at 3.5 m/s
    // and driving off at 1.4 m/s^2, a levelling 14.7 deg off in pitch left the yaw 2.5 deg off
    // at a sigma of 0.82 deg once its outputs were valid; levelled inside a figure of eight, 12
    // deg off in roll, its heading was contradicted 47 s later while right).
    if (!receiver_agreement.course_taken_backing_now_forward(
            std::sqrt(std::fabs(configured.heading_speed_sq_threshold))) ||
        !steady_enough_to_level())
        return;
    realign_on_a_course();
}

bool BrantelNavFilter::steady_enough_to_level() const {
    // Between receiver epochs the speed is not known: the next step with it judges.
    const double speed_m_s = receiver_speed();
    return speed_m_s >= 0 &&
           !Navigation::speed_change_would_lean_levelling(speed_m_s, realignment_speeds) &&
           !turning_too_fast_to_level();
}

bool BrantelNavFilter::vehicle_stands() const {
    const double speed_m_s = receiver_speed();
    return speed_m_s >= 0 && speed_m_s < Navigation::StandingDrift::rest_speed_m_s;
}

double BrantelNavFilter::receiver_speed() const {
    const auto speed_of = [](const auto& ring) {
        if (ring.empty() || !ring.back().sample.value.valid) return -1.0;
        const Vector3& v = ring.back().sample.value.value;
        return std::isfinite(Navigation::norm(v)) ? Navigation::norm(v) : -1.0;
    };
    const double ned = speed_of(live.velocity_inputs);
    return ned >= 0 ? ned : speed_of(live.velocity2_inputs);
}

bool BrantelNavFilter::turning_too_fast_to_level() const {
    const NavState& delta = current.epoch_delta;
    const double w = std::min(1.0, std::fabs(delta.attitude.value.w));
    const double rate = delta.duration > 0 ? 2.0 * std::acos(w) / delta.duration : 0.0;
    return Navigation::turn_would_lean_levelling(receiver_speed(), rate);
}

}  // namespace brantel_dev
