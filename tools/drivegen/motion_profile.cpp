/*
 * Turns the scenario's segments into back-to-back phases and evaluates the motion inside them in
 * closed form, so that times can be asked for in any order without stepping. The constructor
 * passes the segments in drive order to add_segment, where ProfileBuilder carries the end state of
 * one phase into the start of the next. MotionProfile::at then finds the phase for a time,
 * evaluates its three channels and adds roll and waves. Climbs are solved with the same
 * raised-cosine step that evaluate uses, so the solved height and the generated pitch agree.
 */
#include "tools/drivegen/motion_profile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace drivegen {
namespace {

struct ChannelValue {
    double value = 0.0;
    double rate = 0.0;
    double rate_rate = 0.0;
};

// tau is the time since the phase began and d its length, which must be above zero. In each shape,
// rate and rate_rate are the exact derivatives of value, so a change to one formula needs the
// matching change in the others.
ChannelValue evaluate(const ChannelPhase& c, double tau, double d) {
    const double u = tau / d;
    ChannelValue r;
    switch (c.shape) {
        case ChannelPhase::Shape::constant_rate:
            r = {c.start_value + c.rate_start * tau, c.rate_start, 0.0};
            break;
        case ChannelPhase::Shape::bump:
            // Raised-cosine rate: the change happens smoothly and the rate is zero at both ends.
            r.value = c.start_value + c.change * (u - std::sin(2.0 * pi * u) / (2.0 * pi));
            // Peaks halfway at twice the mean rate: a change of 10 over 5 s reaches 4 per second.
            r.rate = c.change * (1.0 - std::cos(2.0 * pi * u)) / d;
            r.rate_rate = c.change * 2.0 * pi * std::sin(2.0 * pi * u) / (d * d);
            break;
        case ChannelPhase::Shape::rate_ramp: {
            const double dr = c.rate_end - c.rate_start;
            // At the end this adds the mean of both rates times d: a ramp from 0 to 0.4 rad/s over
            // 1 s turns 0.2 rad.
            r.value = c.start_value + c.rate_start * tau +
                      dr * d * (0.5 * u - std::sin(pi * u) / (2.0 * pi));
            r.rate = c.rate_start + dr * 0.5 * (1.0 - std::cos(pi * u));
            r.rate_rate = dr * pi * std::sin(pi * u) / (2.0 * d);
            break;
        }
    }
    return r;
}

ChannelPhase hold() { return {}; }
ChannelPhase constant_rate(double rate) {
    ChannelPhase c;
    c.rate_start = rate;
    return c;
}
ChannelPhase bump(double change) {
    ChannelPhase c;
    c.shape = ChannelPhase::Shape::bump;
    c.change = change;
    return c;
}
ChannelPhase rate_ramp(double from, double to) {
    ChannelPhase c;
    c.shape = ChannelPhase::Shape::rate_ramp;
    c.rate_start = from;
    c.rate_end = to;
    return c;
}

// Mean of sin(peak * S(u)) over a climb transition, S the raised-cosine step.
double mean_sine_over_transition(double peak) {
    constexpr int n = 128;  // Simpson, even count; the integrand is smooth
    double sum = 0.0;
    for (int i = 0; i <= n; ++i) {
        const double u = static_cast<double>(i) / n;
        const double w = (i == 0 || i == n) ? 1.0 : (i % 2 ? 4.0 : 2.0);
        sum += w * std::sin(peak * (u - std::sin(2.0 * pi * u) / (2.0 * pi)));
    }
    return sum / (3.0 * n);
}

class ProfileBuilder {
  public:
    void add(double duration, ChannelPhase speed, ChannelPhase heading, ChannelPhase pitch) {
        // An empty phase would make evaluate divide by zero.
        if (duration <= 0.0) return;
        speed.start_value = speed_;
        heading.start_value = heading_;
        pitch.start_value = pitch_;
        phases.push_back({time_, duration, speed, heading, pitch});
        speed_ = evaluate(speed, duration, duration).value;
        heading_ = evaluate(heading, duration, duration).value;
        pitch_ = evaluate(pitch, duration, duration).value;
        time_ += duration;
    }

    void start(double heading) { heading_ = heading; }
    double speed() const { return speed_; }
    double time() const { return time_; }

    std::vector<MotionPhase> phases;

  private:
    double time_ = 0.0;
    double speed_ = 0.0;
    double heading_ = 0.0;
    double pitch_ = 0.0;
};

void add_segment(ProfileBuilder& b, const Segment& seg) {
    const double d = seg.duration_s;
    switch (seg.kind) {
        case Segment::Kind::stationary:
        case Segment::Kind::constant_speed:
            b.add(d, hold(), hold(), hold());
            break;
        case Segment::Kind::accelerate:
            // A target below the current speed gives a negative change, so this also brakes.
            b.add(d, bump(seg.target_speed_m_s - b.speed()), hold(), hold());
            break;
        case Segment::Kind::turn: {
            // Short turns shrink the ramps: 10 s splits into 1 + 8 + 1 s, and 2 s into 0.5 + 1 +
            // 0.5 s. The whole turn is r * (d - ramp), 9 r in the first case.
            const double ramp = std::min(1.0, d / 4.0);
            const double r = seg.turn_rate_rad_s;
            b.add(ramp, hold(), rate_ramp(0.0, r), hold());
            b.add(d - 2.0 * ramp, hold(), constant_rate(r), hold());
            b.add(ramp, hold(), rate_ramp(r, 0.0), hold());
            break;
        }
        case Segment::Kind::figure_eight: {
            // A full right-hand loop, then a full left-hand loop: each lobe turns 360 degrees. The
            // lobe's turn is r * (ramp / 2) entering, r * lobe held, and r * (2 ramp / pi) while
            // the rate swings through zero to the other side.
            const double ramp = std::min(1.0, d / 8.0);
            // For 40 s the ramp is 1 s and the lobe 18 s, and r comes to 2 pi / 19.137, about
            // 0.328 rad/s.
            const double lobe = d / 2.0 - 2.0 * ramp;
            const double r = 2.0 * pi / (lobe + ramp * (0.5 + 2.0 / pi));
            b.add(ramp, hold(), rate_ramp(0.0, r), hold());
            b.add(lobe, hold(), constant_rate(r), hold());
            b.add(2.0 * ramp, hold(), rate_ramp(r, -r), hold());
            b.add(lobe, hold(), constant_rate(-r), hold());
            b.add(ramp, hold(), rate_ramp(-r, 0.0), hold());
            break;
        }
        case Segment::Kind::climb: {
            const double transition = climb_transition_s(d);
            double peak = 0.0;
            // The pitch depends on the speed reached so far, so segments must be added in order.
            // If the height is out of reach, peak stays 0 and the segment runs level.
            climb_pitch_for_height(seg.height_change_m, b.speed(), d, transition, peak);
            b.add(transition, hold(), hold(), bump(peak));
            b.add(d - 2.0 * transition, hold(), hold(), hold());
            b.add(transition, hold(), hold(), bump(-peak));
            break;
        }
    }
}

}  // namespace

double climb_transition_s(double duration_s) { return std::min(3.0, duration_s / 4.0); }

// Bisects on the peak pitch, with the speed taken as constant. Returning to level gains as much
// height as leaving it, hence one mean for both transitions. The gain is odd in the pitch, so the
// limit test covers descents too; on false, peak_pitch_rad is left untouched.
bool climb_pitch_for_height(double height_change_m, double speed_m_s, double duration_s,
                            double transition_s, double& peak_pitch_rad) {
    const double level = duration_s - 2.0 * transition_s;
    auto gain = [&](double peak) {
        return speed_m_s *
               (level * std::sin(peak) + 2.0 * transition_s * mean_sine_over_transition(peak));
    };
    const double limit = pi / 3.0;
    if (std::fabs(height_change_m) > gain(limit)) return false;
    double lo = -limit, hi = limit;
    // A hundred halvings take the bracket down to the resolution of a double, so no tolerance is
    // needed.
    for (int i = 0; i < 100; ++i) {
        const double mid = 0.5 * (lo + hi);
        (gain(mid) < height_change_m ? lo : hi) = mid;
    }
    peak_pitch_rad = 0.5 * (lo + hi);
    return true;
}

MotionProfile::MotionProfile(const Scenario& scenario)
    : roll_gain_rad_per_m_s2_(scenario.body_roll_rad_per_m_s2), waves_(scenario.waves) {
    ProfileBuilder b;
    b.start(scenario.start.heading_rad);
    for (const Segment& seg : scenario.segments) add_segment(b, seg);
    phases_ = std::move(b.phases);
    duration_s_ = b.time();
}

MotionSample MotionProfile::at(double t_s) const {
    MotionSample m;
    if (phases_.empty()) return m;
    const double t = std::clamp(t_s, 0.0, duration_s_);
    // The phase before the first one that starts later holds t; at a boundary the later phase is
    // chosen. With starts 0, 10 and 15, t = 10 falls in the phase from 10.
    auto it = std::upper_bound(phases_.begin(), phases_.end(), t,
                               [](double v, const MotionPhase& p) { return v < p.start_s; });
    const MotionPhase& p = *(it == phases_.begin() ? it : it - 1);
    // Summed durations can round, so tau is held within the phase.
    const double tau = std::min(t - p.start_s, p.duration_s);
    const ChannelValue s = evaluate(p.speed, tau, p.duration_s);
    const ChannelValue h = evaluate(p.heading, tau, p.duration_s);
    const ChannelValue g = evaluate(p.pitch, tau, p.duration_s);
    m.speed_m_s = s.value;
    m.speed_rate_m_s2 = s.rate;
    m.heading_rad = h.value;
    m.heading_rate_rad_s = h.rate;
    m.heading_accel_rad_s2 = h.rate_rate;
    m.path_pitch_rad = g.value;
    m.path_pitch_rate_rad_s = g.rate;
    // The body leans out of the turn in proportion to the lateral (centripetal) acceleration.
    m.roll_rad = -roll_gain_rad_per_m_s2_ * s.value * h.rate;
    m.roll_rate_rad_s = -roll_gain_rad_per_m_s2_ * (s.rate * h.rate + s.value * h.rate_rate);
    // The sea keeps moving past the end of the profile, as the drive's own clock does.
    const WaveSample w = wave_at(waves_, t_s);
    m.pitch_rad = g.value + w.pitch_rad.value;
    m.pitch_rate_rad_s = g.rate + w.pitch_rad.rate;
    m.roll_rad += w.roll_rad.value;
    m.roll_rate_rad_s += w.roll_rad.rate;
    m.heave_up_m = w.heave_up_m.value;
    m.heave_rate_up_m_s = w.heave_up_m.rate;
    m.heave_accel_up_m_s2 = w.heave_up_m.rate_rate;
    return m;
}

double MotionProfile::next_boundary_after(double t_s) const {
    auto it = std::upper_bound(phases_.begin(), phases_.end(), t_s,
                               [](double v, const MotionPhase& p) { return v < p.start_s; });
    if (it != phases_.end()) return it->start_s;
    // The last phase's end starts no phase, so it is reported separately.
    if (t_s < duration_s_) return duration_s_;
    return std::numeric_limits<double>::infinity();
}

}  // namespace drivegen
