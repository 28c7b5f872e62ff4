#pragma once

#include <array>
#include <cstddef>

#include "sim/monitors/course_check.h"
#include "sim/navigation/matrix.h"
#include "sim/navigation/ring_buffer.h"

// Whether the receivers' velocity confirms the filter's heading, independently of the filter's
// estimate. Between two velocity solutions of one receiver, the change of the receiver's
// velocity is the vehicle's acceleration; the IMU's specific force over the same interval,
// turned into the level frame by the filter's attitude, must show the same horizontal change.
// If the heading is off by d, the IMU's change is the receiver's turned by -d: driving off, a
// turn, braking, each show it. A heading taken from the GNSS course holds only for an IMU facing
// forward and a vehicle driving straight; an IMU facing backwards or sideways, or a start inside
// a turn, gives a heading that the first accelerations contradict.
//
// The heading error is the angle between the two changes summed over the last `window_s`
// (the sum of m x g against the sum of m . g); its uncertainty is the receivers' velocity
// noise over the IMU's change. Gravity has no horizontal part, so the level frame's horizontal
// plane needs no gravity model; a tilt error shows as a heading error too, as it should.
namespace Navigation {

class HeadingCheck {
  public:
    static constexpr double window_s = 10.0;
    static constexpr double minimum_interval_s = 0.45;
    // A heading this far within the check's own three sigmas counts as confirmed; beyond, as
    // contradicted. The allowance covers what the check leaves out: the step between an IMU
    // sample and a receiver's time, and the error of the turn rate that took the antenna's
    // motion about the IMU off the receiver's velocity.
    static constexpr double allowance_rad = 2.0 * 0.017453292519943295;
    // A heading once contradicted must keep closer: what the filter made of a heading far off
    // (a tilt, a bias) shows only as a small part of the angle.
    static constexpr double allowance_once_contradicted_rad = 1.0 * 0.017453292519943295;
    // The check's own sigma at which a judgement confirms the heading, or holds one once
    // contradicted to `allowance_once_contradicted_rad`: enough of the vehicle's motion to
    // judge it (a turn, or driving off, of some seconds).
    static constexpr double judging_sigma_rad = 1.5 * 0.017453292519943295;
    // The check's own sigma beyond which its angle says nothing of the heading: the angle of
    // the sums of noise, with heavy tails. Braking taken for a tilt shows a heading 130 deg off
    // at 9.3 deg, and an IMU facing backwards one 180 deg off at a few degrees.
    static constexpr double measurable_sigma_rad = 10.0 * 0.017453292519943295;

    // One IMU step: its end time (s), its specific force integrated over the step (m/s) and its
    // forward (x) axis, both turned into the level frame (north, east, down) by the filter's
    // attitude.
    void add_imu(double time_s, const Vector3& force_increment_level, const Vector3& forward_level);
    // One receiver's velocity moved to the IMU (level frame, m/s) at its time and its one-sigma
    // noise (m/s). The antenna's own motion about the IMU must be taken off first: in a steady
    // turn it turns with the vehicle and leans the velocity change by the lever arm over the
    // turn's radius (3.5 deg at 1.5 m and 8 m/s in 19-deg/s turns), more than the degree that
    // holds a heading once contradicted.
    void add_velocity(std::size_t source, double time_s, const Vector3& velocity_level,
                      double sigma_m_s);
    // A new heading: only what follows it counts, but for the direction of travel, which no
    // heading enters and which the motion before the heading (driving off from rest) shows best.
    void restart() {
        const Travel travel = travel_;
        const bool trusts_settled = trusts_a_settled_heading_;
        *this = HeadingCheck{};
        travel_ = travel;
        trusts_a_settled_heading_ = trusts_settled;
        heading_set_ = true;
        heading_set_s_ = travel.steps.size() > 0 ? travel.steps.back().time_s : 0.0;
    }

    // Whether the outputs may stand on the heading: not while the vehicle's motion contradicts
    // it. A heading not yet judged (a start on a straight at a steady speed, which shows
    // nothing) stands; one that the first seconds of driving contradict does not. A heading
    // once contradicted was off, and the filter's sigmas are no measure of it: it stands again
    // only while the motion keeps judging it within `allowance_once_contradicted_rad` (a
    // judgement within the last `rejudged_within_s`). A turn or driving off judges it; so does,
    // once one of those has put it within, the receivers' course on a straight driven at
    // `CourseCheck::least_speed_m_s` or more, pooled over its span to `course_judging_sigma_rad`
    // (the course alone cannot judge a heading taken from it, nor see a tilt: it only keeps
    // the turns' verdict through the straights between them). Judged within for
    // `trusted_again_after_s` with no contradiction between, the heading stands as one never
    // contradicted, through stops as well: the filter has settled it (after a braking start at
    // 1-Hz receivers the turns judged it within 1 deg for minutes while every straight and stop
    // stayed withheld, 8,867 right outputs of 22,204, none of them gross). One contradicted beyond
    // `far_off_rad` (an IMU facing sideways or backwards) never stands again until a new
    // heading: what the filter made of it is no measure of its sigmas (with the IMU yawed 90 deg
    // its heading was left 2-4 deg off at 0.13 deg, its tilt 1.2 deg off, while every judgement
    // put it within 1 deg), and the check cannot judge a heading to a tenth of a degree.
    static constexpr double rejudged_within_s = 2.0;
    static constexpr double course_judging_sigma_rad = 0.5 * 0.017453292519943295;
    static constexpr double trusted_again_after_s = 30.0;
    // Agreement in angle is not enough to trust again: a tilt leaks gravity into the level
    // frame, a force the receivers never see, whose angle against their changes is anything
    // (a braking start levelled with the braking taken for a tilt), and receivers noisier than
    // they claim hold the filter's attitude to sigmas too small as well. Only a window whose IMU
    // changes match the receivers' within twice what the claimed noise accounts for agrees.
    static constexpr double unseen_misfit_ratio = 2.0;
    static constexpr double far_off_rad = 10.0 * 0.017453292519943295;
    // Only `brantel_dev` trusts a settled heading again (the course on straights and the 30 s
    // of agreement above). Under `brantel_gnss_ins_dev` the same release gave back fewer right
    // outputs than it let out beyond three sigma: on its drives with an IMU worse than its
    // priors the judgements agree within 1 deg while its yaw and tilt sigmas are too small.
    void trust_a_settled_heading_again() { trusts_a_settled_heading_ = true; }
    bool stands() const {
        return !contradicted_ && !(worst_contradiction_rad_ > far_off_rad) &&
               (!ever_contradicted_ || latest_s_ - judged_s_ <= rejudged_within_s);
    }
    // A course taken while the vehicle backed points half a turn off its heading, as an IMU
    // facing backwards does: a contradicting judgement puts it beyond a quarter turn by three of
    // its sigmas. The two part where the vehicle passes through rest: the course was the track,
    // along the forward axis the gyros carry since, and the backing vehicle that drives forward
    // moves against that axis (beyond `reversed_rad`, which leaves room for what the filter made
    // of the heading meanwhile: 36 deg backing out of a bay; with the IMU turned 90 deg its
    // heading drifted beyond a quarter turn from the course), a turned IMU never does. A heading
    // so far off, and the vehicle now moving against the course's axis faster than
    // `least_speed_m_s`: the heading was the course of a vehicle backing, and a course taken now
    // is its heading.
    static constexpr double quarter_turn_rad = 90.0 * 0.017453292519943295;
    static constexpr double reversed_rad = 135.0 * 0.017453292519943295;
    bool course_taken_backing_now_forward(double least_speed_m_s) const;
    // Whether the vehicle backs, from the IMU's specific force along its forward axis against the
    // change of the receivers' speed since the vehicle last passed through rest: driving forward
    // the two go together, backing against each other. Neither depends on the heading, so it
    // holds before one is known: a vehicle that backed off from rest and took the course in a
    // gentle turn at 2 m/s, which judged no heading to 10 deg, faced half a turn off from the
    // course on, at a yaw sigma of 0.6 deg. A heading that has the vehicle move along its forward
    // axis while it backs is half a turn off.
    static constexpr double backing_share = -0.5;
    static constexpr double travel_sigma = 0.35;
    // Under this speed (m/s) the vehicle may be turning round; the direction of travel starts
    // anew above it, as it does after a receiver's gap of over `travel_gap_s`.
    static constexpr double rest_speed_m_s = 0.5;
    static constexpr double travel_gap_s = 1.5;
    bool backing() const;
    // Whether the motion has judged the heading within the allowance at least once.
    bool confirmed() const { return confirmed_ && stands(); }
    // The size of the IMU's mean specific force along its forward axis over the latest `span_s`
    // of its steps (m/s^2): braking or driving off, which the receivers' next velocities will
    // judge the heading by (a steady turn's force lies across it). 0 while the steps span less.
    double forward_force_m_s2(double span_s) const;
    // The horizontal speed of the latest receiver velocity (m/s).
    double receiver_speed_m_s() const;
    bool contradicted() const { return contradicted_; }
    // The time of the latest judgement that held the angle to `judging_sigma_rad` without
    // contradicting the heading; 0 before any since the last restart.
    double judged_s() const { return judged_s_; }
    // The latest window's IMU changes lay beyond what the receivers' claimed noise accounts for:
    // a force they never saw (a tilt's gravity), whatever the angle says.
    bool changes_unseen() const { return changes_unseen_; }
    // The latest judgement: the heading error (true minus the filter's, rad) and its sigma.
    double heading_error_rad() const { return error_rad_; }
    double heading_error_sigma_rad() const { return sigma_rad_; }

  private:
    struct ImuPoint {
        double time_s = 0;
        double north = 0;  // specific force summed since the restart, m/s
        double east = 0;
        double forward_north = 0, forward_east = 0;  // the IMU's x axis
    };
    struct Velocity {
        bool valid = false;
        double time_s = 0;
        double north = 0, east = 0;
        double force_north = 0, force_east = 0;  // the IMU's sum at that time
    };
    // The force along the forward axis, summed, at an IMU step: kept across a new heading.
    struct AlongPoint {
        double time_s = 0;
        double along = 0;
    };
    // The speed changes against the forward force's changes since the last rest: their sum of
    // products, the force changes' sum of squares and the products' noise.
    struct TravelDirection {
        double product = 0, force_square = 0, noise_square = 0;
        void add(double speed_change, double force_change, double sigma_m_s) {
            product += speed_change * force_change;
            force_square += force_change * force_change;
            noise_square += 2.0 * sigma_m_s * sigma_m_s * force_change * force_change;
        }
    };
    struct Interval {
        double time_s = 0;
        double dot = 0, cross = 0;  // m . g and m x g
        double imu_square = 0;      // |m|^2
        double noise_square = 0;    // the receiver's change's variance per axis times |m|^2
        double misfit = 0;          // |m - g|^2
        double misfit_noise = 0;    // what the receiver's noise gives it: 2 sigma^2 per axis
    };
    // Three seconds of IMU steps at up to 100 Hz reach back over a receiver's latency and
    // period; fixed size keeps the filters free of the heap.
    RingBuffer<ImuPoint, 512> imu_;
    std::array<Velocity, 8> last_{};
    // Two receivers over the window, an interval of each every half second at the least.
    RingBuffer<Interval, 64> window_;
    double north_ = 0, east_ = 0;
    // What the direction of travel needs, which a new heading leaves as it is.
    struct Travel {
        RingBuffer<AlongPoint, 512> steps;
        double along = 0;
        std::array<Velocity, 8> last{};  // force_north holds the along sum
        TravelDirection direction;
        // Whether the direction began before the heading was taken: only the motion the
        // levelled IMU saw before a heading is free of what the filter then made of it.
        bool begun_before_heading = false;
    };
    Travel travel_;
    bool heading_set_ = false;  // a heading given by a restart, which the travel can contradict
    double heading_set_s_ = 0;  // the latest IMU step's time then
    bool confirmed_ = false;
    bool contradicted_ = false;
    bool ever_contradicted_ = false;
    double latest_s_ = 0;  // the latest receiver velocity's time
    double judged_s_ = 0;  // the latest judgement within `judging_sigma_rad`, or by the course
    // The first of the judgements that have kept a heading once contradicted within since its
    // latest contradiction; negative where none has.
    double agreeing_since_s_ = -1.0;
    bool trusts_a_settled_heading_ = false;
    bool changes_unseen_ = false;  // the latest window's IMU changes beyond the receivers' noise
    CourseCheck course_;
    double error_rad_ = 0;
    double sigma_rad_ = 0;
    double worst_contradiction_rad_ = 0;  // the largest error of a contradicting judgement
    bool half_a_turn_off_ = false;
    double forward_north_ = 0, forward_east_ = 0;    // the IMU's x axis at the latest step
    double velocity_north_ = 0, velocity_east_ = 0;  // the latest receiver velocity

    std::size_t imu_step_from(double time_s) const;
    bool force_at(double time_s, double& north, double& east) const;
    bool forward_at(double time_s, double& north, double& east) const;
    bool along_at(double time_s, double& along) const;
    void follow_travel(std::size_t source, double time_s, const Vector3& velocity_level,
                       double sigma_m_s);
    void update_travel(const Velocity& before, const Velocity& now, double sigma_m_s);
    void contradict_by_travel();
    // The latest receiver velocity's direction from the IMU's forward axis (rad).
    double track_from_forward() const;
    bool contradicts() const;
    void judge();
    void judge_by_course(double time_s, const Vector3& velocity_level, double sigma_m_s);
    void agreed_at(double time_s);
    void contradict();
};

}  // namespace Navigation
