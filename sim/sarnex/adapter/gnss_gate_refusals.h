#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "sim/monitors/agreement_span.h"
#include "sim/sarnex/adapter/heading_against_course.h"
#include "sim/sarnex/ekf/measurement_cycle.h"
#include "sim/sarnex/records/navigator_feedback.h"

// Whether the receivers' velocity contradicts the navigation. A navigator whose attitude has
// gone wrong (an IMU mounted turned without "Sensor2Vehicle Sim") drives its velocity away from
// every receiver's; the filter's gate then refuses their velocity solutions or range rates
// epoch after epoch while the attitude's own sigmas stay small. A single jumped solution, a
// receiver noisier than it reports or an outage (nothing to refuse) make no such run. A heading
// taken from the GNSS course holds only for an IMU facing forward: after it, and after a run of
// refusals that contradicted the navigation, the navigation is trusted once the gate has passed
// every velocity for a while. A heading from the antennas' baseline (or given) at rest is the
// IMU's only for an IMU mounted along the vehicle, which no record at rest can show: until the
// receivers' velocity has passed the gate for a while in motion, a single refusal contradicts it
// (an IMU a quarter turn off without its transform ran 28 m and 50 deg off in the 5 s a run of
// refusals took, at sigmas of 0.7 deg).
namespace sarnex {

// The receivers' position solutions less the navigation over a stretch of the wait, summed per
// north, east and down with the filter's and the receivers' variances.
struct PositionSums {
    std::array<double, 3> residual_m{}, filter_variance{}, receiver_variance{};
    double count = 0.0;

    void add(const Navigation::AgreementResidual& residual);
    void add(const PositionSums& other);
};

class GnssGateRefusals {
  public:
    // After a run of refusals, a mean of the receivers' positions this far from the navigation
    // on some axis, and beyond three combined sigmas, holds the wait: the metres by which a
    // position is gross. Receivers claiming a quarter of their noise put their mean over 10 s
    // beyond three combined sigmas of a right navigation (the condition matrix's
    // receiver_1_without_fix_100s_overclaimed went from 91.5 to 85.5 % valid without it).
    static constexpr double least_disagreement_m = 3.0;
    // Windows of the wait whose mean found the navigation off, judged together with the next:
    // a receiver's error holds for seconds, not for a minute, so each window's mean is a draw
    // of its own, and windows that all find the navigation off shrink the receivers' part of the
    // sigma by their number. A start backing on a heading half a turn off kept its height 5-6 m
    // off at a one-sigma of 1.37 m for minutes while each window's mean lay just about three
    // combined sigmas off; one window's noise ended the wait and 46 s went out valid.
    static constexpr std::size_t judged_windows = 6;
    // Refusals in every epoch for this long contradict the navigation.
    static constexpr double sustained_s = 5.0;
    // After a heading from the course or a sustained run of refusals, this long without a
    // refusal confirms the navigation.
    static constexpr double confirming_s = 10.0;

    // Receivers silent for longer than this are out: the wait does not run through the silence.
    // A 1-Hz receiver's half seconds and one missed epoch are no outage.
    static constexpr double silent_after_s = 2.0;

    // The receivers' speed from which their velocity can judge the heading: at rest and creeping
    // the velocity along the vehicle is within the noise of any heading.
    static constexpr double judging_speed_m_s = 1.0;

    // A heading off its course beyond its sigmas but by less than this holds the outputs only
    // while it stands off: under a degree the filter's small-angle model holds, so once the
    // heading is back on its course its sigmas describe it again, and no wait follows. The
    // sigmas alone let such headings out: after a correction or a worse-grade IMU's gyro bias
    // the yaw strays a few tenths of a degree off its course at sigmas of hundredths on the
    // straights (a yaw 0.6 deg off at 0.07 deg at a steady 6.7 m/s, the velocity right).
    static constexpr double least_course_departure_rad = 0.017453292519943295;
    // A departure that lasts this long over the heard epochs: the first corrections after a
    // start without receivers turn the heading through its course within an epoch (the
    // condition matrix's garage_start: 25 outputs held, 90.3 to 89.9 % valid).
    static constexpr double lasting_departure_s = 1.0;

    // After each filter epoch, with the measurements as the models marked them (their refusals)
    // and the fastest receiver's speed as delivered (receiver_speed_m_s of the epoch's input,
    // before the velocity models leave their residuals in its place; none without a velocity
    // solution). Read from the residual, a cruise the filter follows looks like a stand: the
    // heading is never seen moving, and a refusal at speed contradicts it at once.
    void epoch(double time_s, const EpochMeasurements& measurements,
               std::optional<double> delivered_speed_m_s);
    // The filter took its heading from the course (the navigator's x axis along the velocity).
    // From then on, driving forward, a heading that leaves the course beyond three combined
    // sigmas and the turn's slip allowance, and beyond least_course_departure_rad, contradicts
    // the navigation as a refusal does (heading_against_course.h).
    void course_heading_aligned(double time_s);
    // The navigator levelled once a turn eased: the records it levelled on still hold the
    // vehicle's roll out of the turn (a second of the low-pass), and the filter's tilt sigma
    // knows nothing of it (roll 1.5 deg off at 0.11-0.15 deg on a figure of eight). Its roll and
    // pitch wait for the navigation to be confirmed as a heading from the course does.
    void levelled_after_turn(double time_s) { await_confirmation(time_s); }
    // The navigator levelled on a hull that rocks: the records lag the tilt by a second of the
    // rate (a boat in an 8-s swell: pitch 2.3 deg off at a sigma of 0.4 deg). The same wait.
    void levelled_while_rocking(double time_s) { await_confirmation(time_s); }
    // The receivers came back to an attitude the accelerometers had contradicted while the
    // vehicle stood without them, or to a tilt vertical-gyro operation had leaned without them:
    // the same wait before it goes out valid again.
    void tilt_contradicted_before_return(double time_s) { await_confirmation(time_s); }
    // The filter's epoch turned its heading by more than three of the sigmas it gives after it.
    // A correction that size is not the small error the filter's linear model is made for: the
    // sigma falls as if the error were gone, the attitude lags behind. Started while braking,
    // the epoch that took the heading out of its warning turned the yaw by 5 deg to a sigma of
    // 0.63 deg, and the yaw then lay 0.77 deg off at 0.18 deg for 9 s, all flagged valid. The
    // navigation waits to be confirmed as after a heading from the course. Only on a heading
    // from the course: one from the antennas' baseline is measured at every epoch, and an IMU
    // of a coarser grade takes such corrections all along (a MEMS IMU, started at rest).
    void heading_corrected_beyond_sigmas(double time_s) {
        if (course_taken_) course_heading_aligned(time_s);
    }
    // The receivers' velocity changes confirmed the heading against the IMU's force within the
    // filter's sigmas (heading_confirmation_feed.h). A wait that stands on the heading alone (after
    // a heading from the course, a correction beyond its sigmas, or a refusal in motion before
    // the heading was seen moving) ends there: the 10 s were a span long enough for the first
    // accelerations to contradict a wrong heading, and these have judged it. A wait after a
    // sustained run of refusals, a levelling or a heading off its course under 10 s ago holds.
    void heading_confirmed(double time_s);
    // A receiver's position solution against the navigation, before the epoch is judged. After
    // a run of refusals the filter has navigated on what the receivers contradicted, and its
    // covariance no longer says where its position is: a start backing on a heading half a turn
    // off ran 320 m from the truth for 70 s, and once the gate passed the receivers' velocity
    // again its height stayed 6-10 m off at a one-sigma of 0.7-1.4 m to the end of a 10-minute
    // drive, flagged valid. Its tight coupling takes the ranges, not the solutions, so nothing
    // the filter weighs showed it. The wait after such a run also asks the mean of the
    // solutions over its 10 s to lie within three combined sigmas (the filter's and the
    // receiver's own, not shrunk by their count: receivers' errors hold for seconds) or within
    // least_disagreement_m of the navigation on every axis: the test is for a navigation that
    // is far off, not a close one.
    void receiver_position(const Navigation::AgreementResidual& residual);
    // The navigator's heading against its course, before the epoch is judged; none where the
    // motion cannot tell (heading_against_course). Beyond three combined sigmas and the slip over
    // the heard epochs for lasting_departure_s, the outputs are held while it stands off;
    // beyond least_course_departure_rad too, the wait follows.
    void course_departure(const std::optional<CourseDeparture>& departure) {
        departure_ = departure;
    }
    // Attitude, position and velocity may be flagged valid.
    bool trusted() const { return !awaiting_confirmation_ && !sustained() && !straying_; }

  private:
    bool refusing_ = false;
    double first_refusal_s_ = 0.0;
    double last_epoch_s_ = 0.0;
    double last_heard_s_ = 0.0;  // the last epoch some receiver gave a solution or observation
    bool awaiting_confirmation_ = false;
    double clean_since_s_ = 0.0;
    // A heading from the course (or a levelling after a turn) was taken in this run.
    bool course_taken_ = false;
    // A heading from the course itself: its course holds the heading from then on.
    bool heading_from_course_ = false;
    // The wait stands on the heading alone, which the motion can confirm (heading_confirmed).
    bool heading_wait_ = false;
    std::optional<CourseDeparture> departure_;
    std::optional<double> departed_s_;  // the last heard epoch the heading left its course
    std::optional<double> departing_since_s_;  // the first of the heard epochs departing since
    // The heading has stood off its course beyond its sigmas (under a degree or not) for
    // lasting_departure_s over the heard epochs, the first of them at `straying_since_s_`.
    bool straying_ = false;
    std::optional<double> straying_since_s_;

    // The receivers' velocity has passed the gate in motion for `confirming_s` since the start
    // (or the last refusal before that): the heading has been seen against the motion.
    bool heading_seen_moving_ = false;
    double moving_clean_s_ = 0.0;
    double last_motion_s_ = -1.0;  // the last epoch of the clean motion counted; -1: none
    // The run of refusals went on in motion before the heading had been seen moving.
    bool unseen_run_ = false;

    // The wait follows a run of refusals: the solutions' positions must agree with the
    // navigation before it ends. Summed over the wait's clean epochs, per north, east and down.
    bool positions_judged_ = false;
    PositionSums window_;
    // The windows before it that found the navigation off, the oldest first (judged_windows - 1
    // at most); none once a refusal or another wait starts the 10 s afresh.
    std::vector<PositionSums> windows_off_;

    void watch_motion(double time_s, bool refused, std::optional<bool> moving);
    // Attitude, position and velocity wait for `confirming_s` without a refusal from `time_s`.
    void await_confirmation(double time_s);
    // The navigation is trusted again: the wait, its positions and its kind end.
    void end_wait();
    // Heard and driving forward after a heading from the course, the heading has left the
    // course beyond its sigmas and the turn's slip, and beyond `least_rad`.
    bool course_departed(double least_rad) const;
    // A heard epoch: the heading against its course holds the outputs or starts the wait.
    void judge_course(double time_s);
    // The wait's 10 s start again from `time_s`, with no solution yet held against them (nor
    // the windows before that found the navigation off).
    void restart_wait(double time_s);
    // The window's solutions found the navigation off: the 10 s start again, the window kept to
    // be judged with the next.
    void restart_window(double time_s);
    // The solutions held during the wait agree with the navigation (none held: nothing against):
    // on every axis the window's mean within least_disagreement_m, or within three combined
    // sigmas both alone and together with the windows before it that found the navigation off.
    bool positions_agree() const;
    bool sustained() const {
        return refusing_ && (unseen_run_ || last_epoch_s_ - first_refusal_s_ >= sustained_s);
    }
};

// Some receiver's velocity or range rates went over the gate in the epoch.
bool velocity_over_gate(const EpochMeasurements& measurements);

// The fastest speed (m/s) a receiver's velocity solution gives in the epoch; none without one.
std::optional<double> receiver_speed_m_s(const EpochMeasurements& measurements);

// Some receiver gave the epoch a solution or an observation (position, velocity, pseudorange or
// range rate): the filter's tilt is aided.
bool receiver_heard(const EpochMeasurements& measurements);

// Some receiver's position solution went over the gate in the epoch.
bool position_over_gate(const EpochMeasurements& measurements);

// Some receiver's position solution went over the gate in the epoch with its innovation also
// beyond three combined sigmas (the filter's one-sigma position uncertainty before the epoch, one
// figure for every axis, and the receiver's) on some axis. The gate weighs the innovation against
// the receiver's sigma alone: the filter's first fix, taken on its initial 20 m, goes over it by
// a few metres and contradicts nothing the filter held.
bool position_contradicts_filter(const EpochMeasurements& measurements,
                                 double filter_sigma_before_m);

// The largest one-axis sigma (m, the root mean square of the three) that a receiver with a fix
// claims for its position in the epoch; 0 without one.
double position_solution_sigma_m(const EpochMeasurements& measurements);

// The alignment aid is the GNSS course: its direction is the navigator's x axis.
bool aid_is_course(const AlignmentAidRecord& aid);

}  // namespace sarnex
