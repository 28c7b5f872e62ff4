#pragma once
// Satellite positions, velocities and clocks from the broadcast ephemerides: the Keplerian
// model for GPS and Galileo, numerical integration of the broadcast state vector for GLONASS.

#include <array>
#include <cstdint>
#include <span>

#include "sim/sarnex/records/ephemeris_tables.h"
#include "sim/sarnex/records/gnss_receiver_input.h"

namespace sarnex {

// One table per constellation; entry n - 1 belongs to satellite number n.
struct SatelliteStateTable {
    static constexpr std::size_t kEntries = 36;
    std::array<double, kEntries> x{}, y{}, z{};     // ECEF m at the reception epoch
    std::array<double, kEntries> vx{}, vy{}, vz{};  // m/s
    std::array<double, kEntries> clock{};           // satellite clock offset, s
    std::array<double, kEntries> clock_drift{};     // its rate, s/s (relativistic term's too)
    std::array<std::uint8_t, kEntries> computed{};
};

struct SatelliteStates {
    SatelliteStateTable gps, glonass, galileo;
    const SatelliteStateTable* of(std::uint8_t constellation) const;
};

// The rover data `compute_satellite_states` reads: the record's clock bias and status list,
// and the raw block as the engine holds it after its data-age checks.
struct RoverOrbitInput {
    double clock_bias_s = 0.0;
    const GnssReceiverInput* record = nullptr;  // status list
    const RawObservationBlock* raw = nullptr;
};

// Position (m) and velocity (m/s) in ECEF at GPS time of week t, the clock offset including
// the relativistic term in clock_s and, when asked for, its rate in clock_drift_s_s; returns the
// relativistic term (s).
double kepler_satellite_state(double t, const BroadcastEphemerisTable& table, std::size_t slot,
                              std::span<double, 3> position, std::span<double, 3> velocity,
                              double& clock_s, double* clock_drift_s_s = nullptr);

// Derivative of the inertial state (position, velocity) under central gravity, J2 and a
// constant lunisolar acceleration.
void glonass_acceleration(std::span<const double, 3> lunisolar, std::span<const double, 6> y,
                          std::span<double, 6> dy);

// The 4th-order continuous extension of one Dormand-Prince step from (t, y) of length h with
// stages k (6 × 7, column j the j-th stage).
void interpolate_orbit(double t_interp, double t, std::span<const double, 6> y, double h,
                       std::span<const double, 42> k, std::span<double, 6> y_out);

// Dormand-Prince 5(4) with the step control of the classic ode45 at its default tolerances.
// Writes the states reached at the three requested times (the first is t0) and their count.
struct OrbitIntegration {
    std::array<double, 3> times{};
    std::array<double, 18> states{};  // state i at [6i, 6i + 6)
    int count = 0;
    int steps = 0;  // accepted and rejected
};
void integrate_orbit(std::span<const double, 3> lunisolar, std::span<const double, 3> tspan,
                     std::span<const double, 6> y0, OrbitIntegration& out);

void glonass_satellite_state(double t, const GlonassEphemerisTable& table, std::size_t slot,
                             std::span<double, 3> position, std::span<double, 3> velocity,
                             double& clock_s, double* clock_drift_s_s = nullptr);

// Fills the three tables (cleared first) for every satellite the two rovers observe, each
// satellite once per epoch, at the first rover's transmit time. Returns the number of orbit
// evaluations made.
int compute_satellite_states(const BroadcastEphemerisTable& gps,
                             const GlonassEphemerisTable& glonass,
                             const BroadcastEphemerisTable& galileo, const RoverOrbitInput& rover1,
                             const RoverOrbitInput& rover2, SatelliteStates& out);

}  // namespace sarnex
