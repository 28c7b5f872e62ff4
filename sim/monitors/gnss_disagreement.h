#pragma once

#include <cmath>
#include <cstdint>

#include "sim/monitors/antenna_heading_check.h"
#include "sim/monitors/course_check.h"
#include "sim/monitors/heading_check.h"
#include "sim/monitors/rule_keys.h"
#include "sim/navigation/matrix.h"
#include "sim/navigation/ring_buffer.h"

// Whether the receivers' position solutions have disagreed with the filter for a sustained
// span. A filter that has gone far off (an IMU mounted other than the build takes it) turns
// every solution away as an outlier and keeps its own sigmas small: its outputs must then not
// be flagged valid. A disagreement stands when, over the last `span_s`, the residuals on one
// axis lie on average beyond three of the combined sigmas (the filter's and the receiver's)
// and steadily so: their mean stands out of their scatter by `steadiness` standard errors.
// A single jumped solution moves the mean by a tenth of itself, and a receiver noisier than it
// reports scatters its residuals about zero: neither makes a disagreement stand. A disagreement
// that stands ends once a whole span scatters about the filter as receivers do: on every axis the
// residuals' root mean square within `agreeing_rms` combined sigmas. A filter far off whose path
// crosses the receivers' keeps it; a receiver that claims 1 m and scatters 1.5 m (so that one
// residual in twenty lies beyond three of its sigmas) does not, where asking every residual of
// the span to lie within three sigmas kept a filter back on the truth flagged to the end of the
// run.
// Where a build asks for it (`end_on_unfollowed_jumps`), a disagreement that stood on a multipath
// jump the filter never followed (its residuals stayed where the jump put them until the
// receivers stepped back) ends once the receivers are back on the filter: a second and at
// least `back_count` solutions that scatter about it as a span must, their mean within three of
// the filter's own sigmas and of its standard error. The filter was right all along, and
// waiting a whole span for the jumped solutions to leave the window withheld 5 s of right
// outputs per jump. A filter that moved over to the jumped receivers shows residuals that
// shrank or turned before the run ended; one that crept a metre toward them, residuals whose
// mean stands out of its sigma after their return: both keep the whole span.
namespace Navigation {

class GnssDisagreement {
  public:
    static constexpr double span_s = 5.0;
    static constexpr double sigmas = 3.0;
    static constexpr double steadiness = 5.0;
    // Receivers up to twice as noisy as they claim still show a filter on them back.
    static constexpr double agreeing_rms = 2.0;
    // Solutions further apart than this (an outage, a receiver silent) do not continue a run.
    static constexpr double continuity_s = 2.5;
    // So many solutions in a row beyond three sigmas depart: one alone is a receiver's outlier
    // (one in twenty of a receiver that claims 1 m and scatters 1.5 m), and a departure each few
    // seconds kept summing the filter's corrections of its own drift until they stood out.
    static constexpr int departing_run = 2;
    // How long, and over how many solutions, the receivers must be back on a filter that never
    // followed their jump: 1-Hz receivers wait as long as before.
    static constexpr double back_s = 1.0;
    static constexpr int back_count = 5;
    // A departing run whose last residual lies within this share of the one it departed with was
    // never followed: a filter taking the jump moves its residuals toward zero over several
    // solutions (from 46 m to 11 m before they came within three sigmas at 20 Hz), receivers
    // stepping back leave them where the jump put them.
    static constexpr double followed_share = 0.5;

    // One position solution: its residual (measured minus predicted, m) and the sigmas of the
    // receiver and of the filter at the sample time, all on the same three axes.
    void add(double time_s, const Vector3& residual, const Vector3& sample_sigma,
             const Vector3& filter_sigma);
    // A window of less than four fifths of the span (the first seconds, after an outage) keeps
    // the judgement as it stood.
    bool standing() const { return standing_; }
    // The newest solution lies beyond three combined sigmas on an axis, in a run of at least
    // `departing_run` such solutions after a span (`span_s`) of solutions without such a run
    // and without a gap, that scattered about the filter as receivers do (as a disagreement's
    // end is judged): the receivers left a filter that had
    // been on them (a multipath jump), where a disagreement that stands needs seconds to be
    // judged and a filter may have followed them by then. Solutions that come back after an
    // outage to a filter that drifted without them, the first ones of a run, or the first
    // seconds after a recorder pause (the filter still settling), never depart; nor do
    // receivers that scatter several times what they claim (their runs beyond three sigmas are
    // their noise, which the runner judges on its own).
    bool departed() const { return departed_; }
    // The newest solution lies beyond three combined sigmas in a run of at least
    // `departing_run` that departed, or while a disagreement stands: the receivers contradict
    // the filter at this solution. A disagreement that stands ends a whole span after the
    // solutions came back within the filter's sigmas (a second after, on a jump the filter
    // never followed), so what waits on their coming back (a filter's settling onto them)
    // counts from this and not from that end.
    bool contradicting() const { return departed_ || (standing_ && run_beyond_ >= departing_run); }
    // Seconds from the first solution since construction or the last restart to the latest
    // judged window's end; 0 before the first judgement.
    double judged_s() const { return judged_ ? last_judged_s_ - first_s_ : 0.0; }
    // Forgets the window and the judgement: from a new alignment on, only solutions after it
    // count.
    void restart() {
        const bool ends_on_jumps = ends_on_unfollowed_jumps_;
        *this = GnssDisagreement{};
        ends_on_unfollowed_jumps_ = ends_on_jumps;
    }
    // brantel_dev's: a disagreement on a jump the filter never followed ends once the receivers
    // are back on it (above).
    void end_on_unfollowed_jumps() { ends_on_unfollowed_jumps_ = true; }

  private:
    struct Solution {
        double time_s = 0;
        Vector3 value = Vector3(0);       // the residual in combined sigmas
        Vector3 residual_m = Vector3(0);  // as given, 0 on an axis that cannot be judged
        Vector3 sample_sigma = Vector3(0);
    };
    // Two receivers at 10 Hz fill 100 slots in the span; fixed size keeps the filters free of
    // the heap.
    RingBuffer<Solution, 128> window_;
    bool standing_ = false;
    bool judged_ = false;
    bool departed_ = false;
    int run_beyond_ = 0;               // solutions in a row beyond three sigmas
    double agreeing_since_s_ = 0;      // since when no gap and no such run of `departing_run`
    bool run_left_agreement_ = false;  // the run began after a span on the filter
    double first_s_ = 0;
    double last_judged_s_ = 0;
    double latest_s_ = 0;
    Vector3 departing_m_ = Vector3(0);   // the residual (m) with which the run departed
    Vector3 run_latest_m_ = Vector3(0);  // the run's latest
    bool ends_on_unfollowed_jumps_ = false;
    bool back_from_unfollowed_jump_ = false;
    double back_since_s_ = 0;

    void follow_departure(const Solution& solution);
    bool run_never_followed() const;
    bool back_on_the_filter(double time_s, const Vector3& filter_sigma) const;
    bool offset_within_filter_sigma(double from_s, const Vector3& filter_sigma) const;
    void forget_before(double time_s);

    bool window_disagrees() const;
    bool window_agrees() const { return agrees_from(window_.empty() ? 0.0 : window_.at(0).time_s); }
    bool agrees_from(double from_s) const;
};

// Three sigmas given on other axes than the residual's, as one figure for each axis: their root
// mean square, which no rotation changes.
inline Vector3 rms_on_each_axis(const Vector3& sigma) {
    return Vector3(
        std::sqrt((sigma[0] * sigma[0] + sigma[1] * sigma[1] + sigma[2] * sigma[2]) / 3.0));
}

// What a filter's outputs need to know of the receivers' agreement with it: the position and
// velocity solutions, and whether the heading was taken from the GNSS course. The course is the
// heading of the IMU's x axis only if the IMU faces forward and the vehicle drives straight, so
// after it the outputs wait for two spans of velocity solutions that do not disagree, and are
// withheld while the receivers' velocity changes contradict the heading (`HeadingCheck`): an
// IMU facing backwards or sideways, or a start inside a turn, is contradicted by the first
// seconds of driving. Nothing of the filter's numerics depends on it.
struct ReceiverAgreement {
    GnssDisagreement position;
    GnssDisagreement velocity;
    HeadingCheck heading;
    bool heading_from_course = false;
    // A heading that no velocity solution aids (the filter's GNSS velocity updates off): only
    // the positions hold it, and in a turn it wandered 4.4 deg off at a sigma of 0.45 deg. The
    // accelerations judge it as they do a course heading, and the receivers' course
    // (`CourseCheck`) to its sigma, for as long as the filter keeps it. A heading from the
    // course, which the velocity solutions aid, the course judges on straights alone, for as
    // long as it contradicts the yaw. Withholding the attitude alone there hid the yaw from the
    // runner's judgement of an IMU turned in the vehicle (its course heading 5-20 deg off the
    // course before the accelerations judged it): the positions, 5 m off at 0.15 m, went out
    // valid.
    bool heading_unaided = false;
    CourseCheck course;
    // Whatever gave the heading, the antennas' phases judge it where they aid the filter.
    AntennaHeadingCheck antennas;
    // A heading a new alignment kept from the solution before it: no motion judges it (the
    // vehicle stands), but the tilt of the levelling under it settles as after a course, so the
    // outputs wait for the same two spans of velocity solutions. Valid at once, brantel_dev's
    // roll and pitch lay up to 0.35 deg off at sigmas of 0.06-0.12 deg over the first 5 s, its
    // height 3.5 m off at 1.2 m.
    bool heading_kept = false;

    // brantel_dev's: a heading once contradicted trusted again once settled (`HeadingCheck`),
    // and a disagreement on a jump its filter never followed ended once the receivers are back
    // on it (`GnssDisagreement`).
    static ReceiverAgreement as_brantel_dev_judges() {
        ReceiverAgreement agreement;
        agreement.heading.trust_a_settled_heading_again();
        agreement.position.end_on_unfollowed_jumps();
        return agreement;
    }

    void course_heading_set() {
        heading_from_course = true;
        velocity.restart();
        heading.restart();
        course.restart_on_straights();
        antennas.course_heading_set();
    }
    void kept_heading_set() {
        heading_kept = true;
        velocity.restart();
    }
    void unaided_heading_set() {
        heading_unaided = true;
        heading.restart();
        course.restart();
    }
    bool heading_checked() const { return heading_from_course || heading_unaided; }
    // A heading from the course that the antennas' phases aid is theirs to judge: under the dual
    // antenna the course on straights withheld 992 right outputs for 267 caught (0043: 948 for
    // none).
    bool course_judges_the_yaw() const {
        return heading_unaided || (heading_from_course && !antennas.aid_the_yaw());
    }
    // The course was taken while the vehicle backed, and it now drives forward faster than
    // `least_speed_m_s`: a new alignment takes its heading from the course as it is now.
    bool course_taken_backing_now_forward(double least_speed_m_s) const {
        return heading_from_course && heading.course_taken_backing_now_forward(least_speed_m_s);
    }
    // Position, velocity and attitude may be flagged valid.
    bool outputs_trusted() const { return withholding_rule() == nullptr; }
    // The first of these monitors that withholds the outputs, in the order the builds' rule
    // lists name them: its rule key (rule_keys.h), null when none does.
    const char* withholding_rule() const {
        if (position.standing() || velocity.standing()) return rule_key::gnss_disagreement;
        const bool velocity_judged = velocity.judged_s() >= 2 * GnssDisagreement::span_s;
        const bool course_confirmed = !heading_from_course || (velocity_judged && heading.stands());
        if (!course_confirmed || (heading_kept && !velocity_judged) ||
            (heading_unaided && !heading.stands()))
            return rule_key::heading_check;
        if (antennas.contradicted()) return rule_key::heading_check;
        if (course_judges_the_yaw() && course.contradicted()) return rule_key::course_check;
        return nullptr;
    }
};

// The status word (filter condition in the two low bits, then the warnings) while the outputs
// are not trusted: condition 2 (degraded), with the heading, position, velocity and mounting
// warnings.
inline std::uint16_t status_flags_while_untrusted(std::uint16_t flags) {
    constexpr std::uint16_t condition = 0x3;
    constexpr std::uint16_t warnings = 0x08 | 0x10 | 0x20 | 0x200;
    return static_cast<std::uint16_t>((flags & ~condition) | 0x2 | warnings);
}

}  // namespace Navigation
