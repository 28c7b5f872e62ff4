/*
 * Draws one drive as a list of motion segments: first its habits, then how the recording starts,
 * then random stretches until the recorded length is reached, then a final stop. Segments go
 * through RouteBuilder, whose running time and speed decide what later steps may draw. The random
 * numbers come from one shared Draw, so adding or reordering draws changes the rest of the route
 * for the same seed.
 */
#include "tools/drivecampaign/route_drawing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace drivecampaign {
namespace {

using nlohmann::json;

constexpr double kLateralAccelerationLimit_m_s2 = 4.0;
constexpr double kDegPerRad = 180.0 / std::numbers::pi;

double tenths(double x) { return std::round(x * 10.0) / 10.0; }

enum class Character { town, country, highway };

// Segments appended in time order, with the speed they leave the vehicle at.
class RouteBuilder {
  public:
    RouteBuilder(Draw& draw, Route& route) : draw_(draw), route_(route) {}

    double t_s() const { return route_.duration_s; }
    double speed_m_s() const { return speed_; }

    // The duration is raised to at least 0.5 s and rounded before it is both written and added up,
    // so the route's duration stays the sum of what the segments state: 12.34 s counts as 12.3 s
    // in both places.
    void add(json segment, double duration_s) {
        duration_s = tenths(std::max(duration_s, 0.5));
        segment["duration_s"] = duration_s;
        route_.segments.push_back(std::move(segment));
        route_.duration_s += duration_s;
    }
    void rest(double duration_s) { add({{"type", "static"}}, duration_s); }
    void cruise(double duration_s) { add({{"type", "constant_speed"}}, duration_s); }
    // The acceleration is given as a positive size for braking too. Changes last at least 2 s, so
    // going from 10 to 11 m/s at 2.5 m/s2 takes 2 s, not 0.4 s. The target is rounded first, so
    // `speed_` matches the speed in the segment.
    void accelerate_to(double target_m_s, double acceleration_m_s2) {
        target_m_s = tenths(target_m_s);
        const double duration = std::max(2.0, std::fabs(target_m_s - speed_) / acceleration_m_s2);
        add({{"type", "accelerate"}, {"target_speed_m_s", target_m_s}}, duration);
        speed_ = target_m_s;
    }
    // The rate a turn at this speed may take without more than 0.4 g across.
    double turn_rate_limit_deg_s(double wanted) const {
        // At 20 m/s the limit is 4 / 20 = 0.2 rad/s, about 11.5 deg/s. Taking the speed as at
        // least 1 m/s avoids a division by zero at rest, and its absolute value serves reversing.
        const double limit = kLateralAccelerationLimit_m_s2 / std::max(std::fabs(speed_), 1.0);
        return std::min(wanted, limit * kDegPerRad);
    }
    void turn(double rate_deg_s, double duration_s) {
        add({{"type", "turn"}, {"rate_deg_s", tenths(rate_deg_s)}}, duration_s);
    }
    void stop(double rest_s) {
        accelerate_to(0.0, draw_.uniform(1.5, 3.5));
        // Taken after the braking, so the recorded stop covers only the time at rest.
        const double from = t_s();
        rest(rest_s);
        route_.stops.push_back({from, t_s()});
    }

  private:
    Draw& draw_;
    Route& route_;
    double speed_ = 0.0;
};

void tag(Route& route, const std::string& name) {
    if (std::find(route.classes.begin(), route.classes.end(), name) == route.classes.end())
        route.classes.push_back(name);
}

// What comes before the recording starts, and where it starts.
void draw_start(Draw& draw, RouteBuilder& b, Route& route, double cruise_m_s) {
    // Rest fills two of the seven places, the other kinds one each.
    route.start = draw.pick({StartKind::rest, StartKind::rest, StartKind::speed, StartKind::turn,
                             StartKind::braking, StartKind::reversing, StartKind::after_gap});
    switch (route.start) {
        case StartKind::rest:
        case StartKind::after_gap:
            // `recording_starts_s` stays 0 here, so the recording covers the drive from its first
            // second.
            b.rest(draw.uniform(10.0, 60.0));
            return;
        case StartKind::speed:
            b.rest(2.0);
            b.accelerate_to(cruise_m_s, 2.0);
            // At most 10 s into a cruise of at least 15 s, so the recording starts at speed with 5
            // s or more of it left.
            route.recording_starts_s = tenths(b.t_s() + draw.uniform(3.0, 10.0));
            b.cruise(draw.uniform(15.0, 25.0));
            return;
        case StartKind::turn: {
            b.rest(2.0);
            // At 12 m/s the lateral limit allows about 19 deg/s, so the 5 to 15 deg/s drawn below
            // are never cut.
            b.accelerate_to(std::min(cruise_m_s, 12.0), 2.0);
            b.cruise(3.0);
            route.recording_starts_s = tenths(b.t_s() + draw.uniform(4.0, 10.0));
            b.turn(draw.sign() * b.turn_rate_limit_deg_s(draw.uniform(5.0, 15.0)), 20.0);
            return;
        }
        case StartKind::braking: {
            b.rest(2.0);
            b.accelerate_to(cruise_m_s, 2.0);
            b.cruise(3.0);
            // One second into a braking that lasts at least 2 s, so the vehicle is still moving
            // when the recording starts.
            route.recording_starts_s = tenths(b.t_s() + 1.0);
            b.accelerate_to(0.0, draw.uniform(2.0, 4.0));
            b.rest(draw.uniform(3.0, 20.0));
            return;
        }
        case StartKind::reversing:
            b.rest(2.0);
            // A negative speed is driving backwards; the recording then starts 1 to 3 s into a
            // reversing stretch of at least 6 s.
            b.accelerate_to(-draw.uniform(1.5, 4.0), 1.0);
            route.recording_starts_s = tenths(b.t_s() + draw.uniform(1.0, 3.0));
            b.cruise(draw.uniform(6.0, 12.0));
            b.accelerate_to(0.0, 1.0);
            b.rest(draw.uniform(1.0, 3.0));
            return;
    }
}

struct Habits {
    Character character;
    double cruise_low_m_s, cruise_high_m_s;
    bool reverses, creeps;
    double long_stop_chance;
};

void pull_away(Draw& draw, RouteBuilder& b, const Habits& h) {
    b.accelerate_to(draw.uniform(h.cruise_low_m_s, h.cruise_high_m_s), draw.uniform(1.0, 2.5));
}

void draw_hairpin(Draw& draw, RouteBuilder& b, Route& route) {
    // Up to 9 m/s the lateral limit is above 25 deg/s, so the hairpin keeps whatever rate is
    // drawn.
    if (b.speed_m_s() > 9.0) b.accelerate_to(draw.uniform(5.0, 8.0), 2.5);
    const double rate = b.turn_rate_limit_deg_s(draw.uniform(15.0, 25.0));
    // Half a turn and one second more: at 20 deg/s that is 10 s, or 200 degrees. The rate is
    // rounded as turn() rounds it, so the time fits the rate written.
    b.turn(draw.sign() * rate, 180.0 / tenths(rate) + 1.0);
    tag(route, "route:hairpins");
}

void draw_climb(Draw& draw, RouteBuilder& b, Route& route) {
    const double duration = draw.uniform(10.0, 30.0);
    const double grade = draw.uniform(0.03, 0.15);
    // Height is grade times distance: 0.1 at 15 m/s for 20 s gives 30 m, up or down.
    b.add({{"type", "climb"},
           {"height_change_m", tenths(draw.sign() * grade * b.speed_m_s() * duration)}},
          duration);
    tag(route, "route:climbs");
}

void draw_stop(Draw& draw, RouteBuilder& b, Route& route, const Habits& h, DriveSize size) {
    const bool long_stop = draw.chance(h.long_stop_chance);
    b.stop(long_stop
               ? (size == DriveSize::bench ? draw.uniform(120.0, 1200.0) : draw.uniform(30.0, 60.0))
               : draw.uniform(2.0, 30.0));
    tag(route, long_stop ? "route:long_stop" : "route:stops");
}

void draw_creep(Draw& draw, RouteBuilder& b, Route& route) {
    // The vehicle is left creeping, so the next stretch may be driven at that speed too.
    b.accelerate_to(draw.uniform(0.3, 0.9), 1.5);
    b.cruise(draw.uniform(10.0, 40.0));
    tag(route, "route:creeping");
}

void draw_reversing(Draw& draw, RouteBuilder& b, Route& route) {
    // Comes to rest before backing and ends at rest; draw_route then pulls away forwards. Only
    // this first rest is recorded as a stop.
    b.stop(draw.uniform(1.0, 3.0));
    b.accelerate_to(-draw.uniform(1.5, 4.0), 1.0);
    b.cruise(draw.uniform(3.0, 12.0));
    b.accelerate_to(0.0, 1.0);
    b.rest(draw.uniform(1.0, 3.0));
    tag(route, "route:reversing");
}

// One stretch of driving from a moving vehicle, drawn by the route's character.
void draw_stretch(Draw& draw, RouteBuilder& b, Route& route, const Habits& h, DriveSize size) {
    const bool town = h.character == Character::town;
    const bool highway = h.character == Character::highway;
    // One number picks the stretch by bands: below 0.25 a cruise, to 0.50 a turn, to 0.60 a climb,
    // and so on. A band that does not suit the route, such as 0.60 to 0.68 on a highway, adds
    // nothing, and draw_route draws again.
    const double x = draw.uniform(0.0, 1.0);
    if (x < 0.25) {
        b.cruise(draw.uniform(5.0, 30.0));
    } else if (x < 0.50) {
        const double wanted = highway ? draw.uniform(1.0, 4.0) : draw.uniform(4.0, 18.0);
        b.turn(draw.sign() * b.turn_rate_limit_deg_s(wanted), draw.uniform(4.0, 15.0));
        tag(route, "route:turns");
    } else if (x < 0.60) {
        draw_climb(draw, b, route);
    } else if (x < 0.68) {
        if (town && b.speed_m_s() <= 14.0) {
            // The time grows with the speed: 10 m/s gives 41 s, and below about 7.3 m/s the floor
            // of 30 s applies.
            b.add({{"type", "figure_eight"}},
                  std::max(30.0, std::round(std::numbers::pi * b.speed_m_s() * 1.3)));
            tag(route, "route:figure_eight");
        } else if (!highway) {
            draw_hairpin(draw, b, route);
        }
    } else if (x < 0.78) {
        pull_away(draw, b, h);
    } else if (x < 0.88 || (!h.reverses && !h.creeps)) {
        if (!highway || draw.chance(0.3)) draw_stop(draw, b, route, h, size);
    } else if (x < 0.94 && h.creeps) {
        draw_creep(draw, b, route);
    } else if (h.reverses) {
        draw_reversing(draw, b, route);
    }
}

Habits draw_habits(Draw& draw, Route& route) {
    const Character c =
        draw.pick({Character::town, Character::town, Character::country, Character::highway});
    // The speeds are the town's; the other characters replace them below.
    Habits h{c, 6.0, 14.0, draw.chance(0.25), draw.chance(0.25), 0.1};
    if (c == Character::country) {
        h.cruise_low_m_s = 12.0;
        h.cruise_high_m_s = 22.0;
    } else if (c == Character::highway) {
        h.cruise_low_m_s = 20.0;
        h.cruise_high_m_s = 32.0;
    }
    tag(route, c == Character::town      ? "route:town"
               : c == Character::country ? "route:country"
                                         : "route:highway");
    return h;
}

}  // namespace

const char* start_class(StartKind kind) {
    switch (kind) {
        case StartKind::rest:
            return "start:rest";
        case StartKind::speed:
            return "start:speed";
        case StartKind::turn:
            return "start:turn";
        case StartKind::braking:
            return "start:braking";
        case StartKind::reversing:
            return "start:reversing";
        case StartKind::after_gap:
            return "start:after_gap";
    }
    return "";
}

Route draw_route(Draw& draw, DriveSize size) {
    Route route;
    RouteBuilder b(draw, route);
    const Habits h = draw_habits(draw, route);
    draw_start(draw, b, route, draw.uniform(h.cruise_low_m_s, h.cruise_high_m_s));
    // Put in front because draw_habits has already added the route's character.
    route.classes.insert(route.classes.begin(), start_class(route.start));
    const double recorded_s =
        size == DriveSize::ci ? draw.uniform(110.0, 160.0) : draw.uniform(180.0, 480.0);
    // Counted from the recording's start, not the drive's: a start at 12 s with 120 s to record
    // drives on to at least 132 s. The last stretch may run past it.
    const double end_s = route.recording_starts_s + recorded_s;
    while (b.t_s() < end_s) {
        // Stretches scale climbs and figure eights by the speed, so a standing vehicle first pulls
        // away.
        if (b.speed_m_s() <= 0.0) {
            pull_away(draw, b, h);
            continue;
        }
        draw_stretch(draw, b, route, h, size);
    }
    b.stop(5.0);
    // Removes only the record that stop() has just added; its braking and rest stay in the
    // segments.
    route.stops.pop_back();  // the end of the drive is no stop within it
    return route;
}

}  // namespace drivecampaign
