#pragma once
// A synthetic GLONASS constellation described by broadcast state vectors. Each satellite's orbit
// is defined by its broadcast record (position, velocity and lunisolar acceleration at the
// reference time t_b, as the record stores them), and the generator carries it to any other time
// with its own fixed-step integration of the satellite's equations of motion in the rotating
// Earth-fixed frame: the truth that the navigation code's GLONASS states are checked against.

#include <cstdint>
#include <vector>

#include "tools/drivegen/constellation.h"
#include "tools/drivegen/geometry.h"
#include "zeb/data_gnss.h"

namespace drivegen {

// The device evaluates GLONASS orbits with the GPS gravitational parameter and this J2 term
// (1.5 · J2 · mu · a_e², J2 = 1.0826257e-3, a_e = 6378136 m); the synthetic orbits are defined
// with the same ones so that generated observations and device states describe one orbit.
inline constexpr double glonass_j2_term_m5_s2 = 2.633267514146176e25;

struct GlonassOrbit {
    std::uint8_t satellite_id = 0;     // slot 1..24
    std::int8_t frequency_number = 0;  // FDMA channel k: G1 = 1602 + 0.5625·k MHz
    GpsTime reference;                 // t_b
    Vec3 position_ecef_m;              // at t_b
    Vec3 velocity_ecef_m_s;            // at t_b, held to the record's single precision
    // Lunisolar acceleration, constant in the inertial frame that matches the Earth-fixed frame
    // at t_b (the record's single precision).
    Vec3 lunisolar_m_s2;
    double tau_n_s = 0.0;  // satellite clock minus system time is gamma_n·(t − t_b) − tau_n
    double gamma_n = 0.0;
};

// 24 satellites in three planes (inclination 64.8°, radius 25510 km), one reference time.
std::vector<GlonassOrbit> glonass_constellation(const GpsTime& reference);

// Carrier frequencies of a satellite's channel, Hz.
double glonass_g1_frequency_hz(std::int8_t frequency_number);
double glonass_g2_frequency_hz(std::int8_t frequency_number);

// The record a receiver reports, issued at `issued` (same GPS day as t_b); t_b goes in Moscow
// time of day (UTC + 3 h) with the given GPS-UTC leap seconds.
zeb::data_gnss::GloEphemeris glonass_ephemeris_record(const GlonassOrbit& orbit,
                                                      const GpsTime& issued, int leap_seconds);

struct GlonassTruth {
    Vec3 position_ecef_m;
    Vec3 velocity_ecef_m_s;
    double clock_offset_s = 0.0;  // satellite clock minus GPS time
};

// The satellite at GPS time t, by fixed-step RK4 (steps of at most 5 s) in the rotating frame;
// states every 30 s after t_b are kept, so that a drive's epochs integrate only from the last.
class GlonassPropagator {
  public:
    explicit GlonassPropagator(const GlonassOrbit& orbit) : orbit_(orbit) {}
    GlonassTruth at(const GpsTime& t);
    const GlonassOrbit& orbit() const { return orbit_; }

  private:
    struct State {
        Vec3 position, velocity;
    };
    State integrate(State s, double from_s, double to_s) const;
    GlonassOrbit orbit_;
    std::vector<State> nodes_;  // node n at t_b + 30·n s
};

// The orbit as the satellite's next broadcast record describes it, with reference `t_b`: the
// state the propagator reaches there (velocity and lunisolar acceleration to the record's single
// precision) and the clock terms carried over. A receiver propagating it departs from the truth
// only by that rounding: at most about a decimetre a quarter hour from t_b.
GlonassOrbit glonass_orbit_at(GlonassPropagator& truth, const GpsTime& t_b);

}  // namespace drivegen
