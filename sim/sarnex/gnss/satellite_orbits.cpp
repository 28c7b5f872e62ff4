/*
 * Works out where each observed satellite was at transmit time, how it moved and how far its clock
 * was off, for both rovers to share. compute_satellite_states walks rover 1's raw slots and then
 * rover 2's, sends GPS and Galileo to a closed-form Kepler solution and GLONASS to a numerical
 * integration in a non-rotating frame, and turns the result into the frame of the reception epoch.
 * The computed flags tie this together: they stop a second evaluation of a satellite and, once
 * both rovers are through, are cleared again for satellites reported at low elevation.
 */
#include "sim/sarnex/gnss/satellite_orbits.h"

#include <algorithm>
#include <cmath>

#include "sim/sarnex/gnss/engine_constants.h"
#include "sim/sarnex/kernels/scalar/nan_safe_scalars.h"

namespace sarnex {
namespace {

// Takes the shorter way round the week for a difference of two times of week. With t = 10 and a
// reference of 604,790, −604,780 becomes +20 s. One week at most is added or removed, so both
// times must lie within the same week's range.
double fold_half_week(double dt) {
    if (dt > kHalfWeek_s) return dt - kWeek_s;
    if (dt < -kHalfWeek_s) return dt + kWeek_s;
    return dt;
}

// Dormand-Prince 5(4) tableau.
constexpr double kA[7][6] = {
    {0, 0, 0, 0, 0, 0},
    {1.0 / 5, 0, 0, 0, 0, 0},
    {3.0 / 40, 9.0 / 40, 0, 0, 0, 0},
    {44.0 / 45, -56.0 / 15, 32.0 / 9, 0, 0, 0},
    {19372.0 / 6561, -25360.0 / 2187, 64448.0 / 6561, -212.0 / 729, 0, 0},
    {9017.0 / 3168, -355.0 / 33, 46732.0 / 5247, 49.0 / 176, -5103.0 / 18656, 0},
    {35.0 / 384, 0, 500.0 / 1113, 125.0 / 192, -2187.0 / 6784, 11.0 / 84}};
// Fifth-order weights minus fourth-order weights, stage by stage; applied to the stages they give
// the error estimate per second of step.
constexpr double kErrorWeights[7] = {
    0.0012326388888888888, 0.0,   -0.0042527702905061394, 0.03697916666666667, -0.05086379716981132,
    0.0419047619047619,    -0.025};
constexpr double kRelTol = 1e-3;
constexpr double kThreshold = 1e-3;  // absolute tolerance 1e-6 over the relative one
// The local error grows with the fifth power of the step, so step changes follow the fifth root of
// the error ratio.
constexpr double kPow = 1.0 / 5.0;
// Far above what any orbit span needs (the step cap alone allows ten steps per span): a guard
// that ends an integration whose step keeps collapsing.
constexpr int kStepLimit = 100000;

// Continuous-extension coefficients, stage by stage (powers s, s², s³, s⁴).
constexpr double kInterp[7][4] = {{1.0, -183.0 / 64, 37.0 / 12, -145.0 / 128},
                                  {0, 0, 0, 0},
                                  {0, 1500.0 / 371, -1000.0 / 159, 1000.0 / 371},
                                  {0, -125.0 / 32, 125.0 / 12, -375.0 / 64},
                                  {0, 9477.0 / 3392, -729.0 / 106, 25515.0 / 6784},
                                  {0, -11.0 / 7, 11.0 / 3, -55.0 / 28},
                                  {0, 3.0 / 2, -4.0, 5.0 / 2}};

// Turns the axes by theta, not the vector: with theta = π/2 the point (1, 0) becomes (0, −1). The
// new x is held back until y is computed, since both need the old pair.
void rotate_about_z(double theta, std::span<double, 3> p, std::span<double, 3> v) {
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const double x = p[0] * c + p[1] * s;
    const double y = p[1] * c - p[0] * s;
    p[0] = x;
    p[1] = y;
    const double vx = v[0] * c + v[1] * s;
    const double vy = v[1] * c - v[0] * s;
    v[0] = vx;
    v[1] = vy;
}

}  // namespace

// Returns null for a code without a table, which callers must check. The pointer leads into this
// object and lives no longer than it.
const SatelliteStateTable* SatelliteStates::of(std::uint8_t constellation) const {
    switch (constellation) {
        case kConstellationGps:
            return &gps;
        case kConstellationGlonass:
            return &glonass;
        case kConstellationGalileo:
            return &galileo;
        default:
            return nullptr;
    }
}

// Solves the orbit in its own plane, then turns it into Earth-fixed axes through a node angle that
// already contains the Earth's rotation. The slot is not range-checked here, and the table must
// hold a positive semi-major axis and an eccentricity below 1. The frame is that of the transmit
// time; the caller makes the turn to reception.
double kepler_satellite_state(double t, const BroadcastEphemerisTable& e, std::size_t k,
                              std::span<double, 3> position, std::span<double, 3> velocity,
                              double& clock_s, double* clock_drift_s_s) {
    // The clock comes first because t is read on the satellite's own clock and must be corrected
    // before the orbit time is formed. The relativistic part needs the eccentric anomaly and is
    // therefore left out of t_k and applied at the end.
    const double dt_c = fold_half_week(t - e.t_oc[k]);
    clock_s = e.af0[k] + e.af1[k] * dt_c + e.af2[k] * dt_c * dt_c;
    const double t_k = fold_half_week(t - clock_s - e.t_oe[k]);

    const double a = e.a[k];
    const double ecc = e.eccentricity[k];
    const double n0 = std::sqrt(kEarthMu_m3_s2 / (a * a * a));
    // Half the rate times t_k gives the mean of a linearly changing motion over the interval, so
    // the product with t_k below is its integral.
    const double n = n0 + e.delta_mean_motion[k] + 0.5 * e.delta_mean_motion_dot[k] * t_k;
    const double m = e.mean_anomaly[k] + n * t_k;
    // Four Newton steps, no convergence test: the device's fixed count.
    double ea = m;
    // Newton's method on E − e sin E = M. At e = 0.01 the starting error of up to about 0.01 rad
    // falls to roughly 5e-7 after one step and 1e-15 after two.
    for (int i = 0; i < 4; ++i) ea += (m - (ea - ecc * std::sin(ea))) / (1.0 - ecc * std::cos(ea));
    const double sin_e = std::sin(ea);
    const double cos_e = std::cos(ea);
    const double one_minus = 1.0 - ecc * cos_e;
    const double root = std::sqrt(1.0 - ecc * ecc);
    // The common divisor 1 − e cos E is positive and can be dropped from both arguments; atan2
    // keeps the quadrant.
    const double nu = std::atan2(root * sin_e, cos_e - ecc);
    const double phi = nu + e.argument_of_perigee[k];
    // The harmonic corrections to angle, radius and inclination all use twice the uncorrected
    // angle phi, so u must not be fed back into them.
    const double s2 = std::sin(2.0 * phi);
    const double c2 = std::cos(2.0 * phi);
    const double u = phi + e.c_us[k] * s2 + e.c_uc[k] * c2;
    const double a_k = a + e.a_dot[k] * t_k;
    const double r = a_k * one_minus + e.c_rs[k] * s2 + e.c_rc[k] * c2;
    const double inc =
        e.inclination[k] + e.inclination_dot[k] * t_k + e.c_ic[k] * c2 + e.c_is[k] * s2;
    // The node drifts relative to the turning Earth, hence the difference of rates. The t_oe term
    // brings in the Earth's rotation from the start of the week up to the reference time.
    const double node_rate = e.omega_dot[k] - kEarthRate_rad_s;
    const double node = e.omega[k] + node_rate * t_k - kEarthRate_rad_s * e.t_oe[k];

    // Time derivatives of the terms above with Ė = n / (1 − e cos E): the device leaves out the
    // growth of n itself (½ Δṅ t_k more in Ṁ), a few mm/s hours from t_oe.
    const double e_dot = n / one_minus;
    const double phi_dot = e_dot * root / one_minus;
    const double u_dot = phi_dot * (1.0 + 2.0 * (e.c_us[k] * c2 - e.c_uc[k] * s2));
    const double r_dot = e.a_dot[k] * one_minus + a_k * ecc * sin_e * e_dot +
                         2.0 * phi_dot * (e.c_rs[k] * c2 - e.c_rc[k] * s2);
    const double inc_dot = e.inclination_dot[k] + 2.0 * phi_dot * (e.c_is[k] * c2 - e.c_ic[k] * s2);

    const double xp = r * std::cos(u);
    const double yp = r * std::sin(u);
    const double xp_dot = r_dot * std::cos(u) - r * u_dot * std::sin(u);
    const double yp_dot = r_dot * std::sin(u) + r * u_dot * std::cos(u);
    const double cos_node = std::cos(node);
    const double sin_node = std::sin(node);
    const double cos_i = std::cos(inc);
    const double sin_i = std::sin(inc);
    position[0] = xp * cos_node - yp * cos_i * sin_node;
    position[1] = xp * sin_node + yp * cos_i * cos_node;
    position[2] = yp * sin_i;
    // The product rule applied to the position lines above. The node's motion contributes the
    // terms with position[1] and position[0], so the position must be complete before this point.
    velocity[0] = xp_dot * cos_node - yp_dot * cos_i * sin_node + yp * sin_i * sin_node * inc_dot -
                  position[1] * node_rate;
    velocity[1] = xp_dot * sin_node + yp_dot * cos_i * cos_node - yp * sin_i * cos_node * inc_dot +
                  position[0] * node_rate;
    velocity[2] = yp_dot * sin_i + yp * cos_i * inc_dot;

    // The group delay does not enter this clock.
    const double relativistic = kRelativisticConstant * ecc * std::sqrt(a) * sin_e;
    clock_s -= relativistic;
    if (clock_drift_s_s != nullptr) {
        // The relativistic term swings with the eccentric anomaly: up to 6e-11 s/s (18 mm/s of
        // range rate) on an orbit as eccentric as Galileo's E14 and E18.
        *clock_drift_s_s = e.af1[k] + 2.0 * e.af2[k] * dt_c -
                           kRelativisticConstant * ecc * std::sqrt(a) * cos_e * e_dot;
    }
    return relativistic;
}

// Time does not appear in the forces, so the integrator passes no stage times. The axes must not
// rotate, as there are no Coriolis or centrifugal terms. The J2 factors, 1 − zz for x and y and 3
// − zz for z, are 1 and 3 on the equator and −4 and −2 over the pole. The radius must not be zero.
void glonass_acceleration(std::span<const double, 3> lunisolar, std::span<const double, 6> y,
                          std::span<double, 6> dy) {
    const double x = y[0];
    const double yy = y[1];
    const double z = y[2];
    const double r2 = x * x + yy * yy + z * z;
    const double r = std::sqrt(r2);
    const double r3 = r2 * r;
    const double r5 = r3 * r2;
    const double zz = 5.0 * z * z / r2;
    const double central = -kEarthMu_m3_s2 / r3;
    const double j2 = kJ2Term_m5_s2 / r5;
    dy[0] = y[3];
    dy[1] = y[4];
    dy[2] = y[5];
    dy[3] = central * x - j2 * x * (1.0 - zz) + lunisolar[0];
    dy[4] = central * yy - j2 * yy * (1.0 - zz) + lunisolar[1];
    dy[5] = central * z - j2 * z * (3.0 - zz) + lunisolar[2];
}

// s is the fraction of the step covered: 0 returns y, and at 1 the weights equal the last row of
// kA, so the curve meets the next step's start. The stages must still be those of the step that
// began at (t, y), and h must not be zero.
void interpolate_orbit(double t_interp, double t, std::span<const double, 6> y, double h,
                       std::span<const double, 42> k, std::span<double, 6> y_out) {
    const double s = (t_interp - t) / h;
    const double powers[4] = {s, s * s, s * s * s, s * s * s * s};
    for (int i = 0; i < 6; ++i) {
        double sum = 0.0;
        for (int j = 0; j < 7; ++j) {
            double weight = 0.0;
            for (int p = 0; p < 4; ++p) weight += kInterp[j][p] * powers[p];
            sum += k[static_cast<std::size_t>(i + 6 * j)] * weight;
        }
        y_out[static_cast<std::size_t>(i)] = y[static_cast<std::size_t>(i)] + h * sum;
    }
}

// Advances from tspan[0] to tspan[2] in steps sized by the error estimate, forwards or backwards
// in time, and fills in the requested times as steps pass them. An early return leaves count at
// the states reached so far. A span of zero length takes one step of length 0 and returns the
// initial state at all three times.
void integrate_orbit(std::span<const double, 3> lunisolar, std::span<const double, 3> tspan,
                     std::span<const double, 6> y0, OrbitIntegration& out) {
    out = OrbitIntegration{};
    const double t0 = tspan[0];
    const double tf = tspan[2];
    const double direction = tf > t0 ? 1.0 : (tf < t0 ? -1.0 : 0.0);
    const double span = std::fabs(tf - t0);
    // A tenth of the span is the largest step, so 900 s are crossed in steps of at most 90 s; the
    // second term keeps the cap above the rounding of the times themselves.
    const double hmax = std::min(
        span, std::max(0.1 * span, std::ldexp(1.0, -48) * std::max(std::fabs(t0), std::fabs(tf))));

    std::array<double, 6> y{};
    std::copy(y0.begin(), y0.end(), y.begin());
    std::array<double, 42> k{};
    glonass_acceleration(lunisolar, y, std::span<double, 6>(k.data(), 6));

    double t = t0;
    double hmin = 16.0 * eps_of(t);
    double absh = std::min(hmax, std::fabs(tspan[1] - t0));
    double rh = 0.0;
    // The fastest relative change among the six components limits the first step; the threshold
    // keeps a component near zero from dividing by almost nothing.
    for (int i = 0; i < 6; ++i) {
        rh = std::max(rh, std::fabs(k[static_cast<std::size_t>(i)]) /
                              std::max(std::fabs(y[static_cast<std::size_t>(i)]), kThreshold));
    }
    rh /= 0.2009509145207664;
    if (absh * rh > 1.0) absh = 1.0 / rh;
    absh = std::max(absh, hmin);

    // Stored before the finiteness checks so that count is at least 1 on every return;
    // glonass_satellite_state indexes with count − 1.
    out.times[0] = t0;
    std::copy(y.begin(), y.end(), out.states.begin());
    out.count = 1;
    int next = 1;
    // A non-finite time or state can never meet the tolerance, and a NaN time never reaches
    // the end of the span (the loop would not end): the initial state stands.
    if (!std::isfinite(t0) || !std::isfinite(tf) || !std::isfinite(tspan[1])) return;
    for (double v : y) {
        if (!std::isfinite(v)) return;
    }

    std::array<double, 6> y_new{};
    std::array<double, 6> stage{};
    bool done = false;
    while (!done) {
        hmin = 16.0 * eps_of(t);
        absh = std::min(hmax, std::max(hmin, absh));
        double h = direction * absh;
        // Stretches the step by up to a tenth to land on the end rather than leave a sliver: with
        // a step of 90 s and 95 s to go, one step of 95 s is taken.
        if (1.1 * absh >= std::fabs(tf - t)) {
            h = tf - t;
            absh = std::fabs(h);
            done = true;
        }
        bool no_failure = true;
        double err = 0.0;
        double t_new = t;
        for (;;) {
            for (int s = 1; s < 7; ++s) {
                for (int i = 0; i < 6; ++i) {
                    double sum = 0.0;
                    for (int j = 0; j < s; ++j)
                        sum += kA[s][j] * k[static_cast<std::size_t>(i + 6 * j)];
                    stage[static_cast<std::size_t>(i)] = y[static_cast<std::size_t>(i)] + h * sum;
                }
                // The last row of kA holds the fifth-order weights, so the point of the seventh
                // stage is already the new state, and the derivative taken there can open the next
                // step.
                if (s == 6) y_new = stage;
                glonass_acceleration(lunisolar, stage, std::span<double, 6>(k.data() + 6 * s, 6));
            }
            // The final step lands on tf exactly, free of rounding; h is then recomputed as the
            // difference the stored times really have.
            t_new = done ? tf : t + h;
            h = t_new - t;
            ++out.steps;
            err = 0.0;
            for (int i = 0; i < 6; ++i) {
                double e = 0.0;
                for (int j = 0; j < 7; ++j)
                    e += kErrorWeights[j] * k[static_cast<std::size_t>(i + 6 * j)];
                const double scale =
                    std::max(std::max(std::fabs(y[static_cast<std::size_t>(i)]),
                                      std::fabs(y_new[static_cast<std::size_t>(i)])),
                             kThreshold);
                err = std::max(err, std::fabs(e) / scale);
            }
            err *= absh;
            // A state that turned non-finite (a corrupt ephemeris) cannot meet the tolerance
            // either: stop with what was produced rather than carry NaN on.
            if (!std::isfinite(err) || out.steps >= kStepLimit) return;
            if (!(err > kRelTol)) break;
            if (absh <= hmin) return;  // cannot meet the tolerance: what was produced stands
            // The first rejection shrinks the step by the error ratio, to a tenth at most: an
            // error 32 times the tolerance gives 0.8 · 0.5 = 0.4. Further rejections halve it. The
            // first stage stays good because t and y have not moved.
            if (no_failure) {
                no_failure = false;
                absh = std::max(hmin, absh * std::max(0.1, 0.8 * std::pow(kRelTol / err, kPow)));
            } else {
                absh = std::max(hmin, 0.5 * absh);
            }
            h = direction * absh;
            // A shortened step no longer reaches the end of the span.
            done = false;
        }
        // One step may pass several requested times, and direction makes the test work backwards
        // as well. This has to run before t, y and the first stage are advanced, since the
        // interpolation needs the old ones.
        while (next < 3 && direction * (t_new - tspan[static_cast<std::size_t>(next)]) >= 0.0) {
            const std::size_t n = static_cast<std::size_t>(next);
            out.times[n] = tspan[n];
            std::span<double, 6> target(out.states.data() + 6 * n, 6);
            if (tspan[n] == t_new) {
                std::copy(y_new.begin(), y_new.end(), target.begin());
            } else {
                interpolate_orbit(tspan[n], t, y, h, k, target);
            }
            ++next;
            out.count = next;
        }
        if (done) break;
        // The step may grow only if it was accepted at the first try. An error of 1/32 of the
        // tolerance gives temp = 0.625 and a step 1.6 times as long; growth stops at a factor of
        // 5. The limits are applied again at the top of the loop.
        if (no_failure) {
            const double temp = 1.25 * std::pow(err / kRelTol, kPow);
            absh = temp > 0.2 ? absh / temp : 5.0 * absh;
        }
        t = t_new;
        y = y_new;
        std::copy(k.begin() + 36, k.end(), k.begin());  // first same as last
    }
}

// Takes the broadcast state at t_b into axes that stand still and coincide with the Earth-fixed
// ones at t_b, integrates there to t, and turns the result back by the angle the Earth has
// covered. The lunisolar acceleration is held constant throughout.
void glonass_satellite_state(double t, const GlonassEphemerisTable& e, std::size_t k,
                             std::span<double, 3> position, std::span<double, 3> velocity,
                             double& clock_s, double* clock_drift_s_s) {
    const double t_b = e.reference_time[k];
    // Puts t on the same side of the week rollover as t_b, which may leave it negative or beyond a
    // week; the integration needs a continuous time.
    t = t_b + fold_half_week(t - t_b);
    // A velocity relative to the turning Earth gains the rotation's own share, ω × r, to become
    // inertial; the lines for the returned velocity take it off again.
    const std::array<double, 6> y0 = {e.x[k],
                                      e.y[k],
                                      e.z[k],
                                      e.vx[k] - kEarthRate_rad_s * e.y[k],
                                      e.vy[k] + kEarthRate_rad_s * e.x[k],
                                      e.vz[k]};
    const std::array<double, 3> lunisolar = {e.ax[k], e.ay[k], e.az[k]};
    const std::array<double, 3> tspan = {t_b, 0.5 * (t_b + t), t};
    OrbitIntegration run;
    integrate_orbit(lunisolar, tspan, y0, run);
    const double* s = run.states.data() + 6 * (run.count - 1);

    const double theta = kEarthRate_rad_s * (t - t_b);
    const double c = std::cos(theta);
    const double sn = std::sin(theta);
    position[0] = s[0] * c + s[1] * sn;
    position[1] = s[1] * c - s[0] * sn;
    position[2] = s[2];
    // Uses the position already turned to time t, so it must follow the position lines.
    velocity[0] = s[3] * c + s[4] * sn + kEarthRate_rad_s * position[1];
    velocity[1] = s[4] * c - s[3] * sn - kEarthRate_rad_s * position[0];
    velocity[2] = s[5];
    // delta_tau_n is not used.
    clock_s = e.gamma_n[k] * (t - t_b) - e.tau_n[k];
    if (clock_drift_s_s != nullptr) *clock_drift_s_s = e.gamma_n[k];
}

int compute_satellite_states(const BroadcastEphemerisTable& gps,
                             const GlonassEphemerisTable& glonass,
                             const BroadcastEphemerisTable& galileo, const RoverOrbitInput& rover1,
                             const RoverOrbitInput& rover2, SatelliteStates& out) {
    out = SatelliteStates{};
    int evaluations = 0;
    for (const RoverOrbitInput* rover : {&rover1, &rover2}) {
        const RawObservationBlock& raw = *rover->raw;
        for (std::size_t s = 0; s < kRawSlots; ++s) {
            if (raw.availability[s] == 0) continue;
            // Reception time less travel time. At 0.05 s into the week a pseudorange of 24,000 km
            // (0.08 s) gives −0.03, which wraps to 604,799.97.
            double t = raw.raw_epoch_tow - raw.pseudorange[s] / kLightSpeed_m_s;
            if (t < 0.0) t += kWeek_s;
            const unsigned number = raw.satellite_id[s];
            std::array<double, 3> p{};
            std::array<double, 3> v{};
            double clock = 0.0;
            double clock_drift = 0.0;
            SatelliteStateTable* table = nullptr;
            // Wraps to a huge index for number 0; the range test comes first in each case below,
            // so it is not used then.
            const std::size_t k = number - 1;
            switch (raw.constellation[s]) {
                case kConstellationGps:
                    if (number < 1 || number > 32 || out.gps.computed[k] || gps.healthy[k] == 0)
                        continue;
                    kepler_satellite_state(t, gps, k, p, v, clock, &clock_drift);
                    table = &out.gps;
                    break;
                case kConstellationGlonass:
                    if (number < 1 || number > 32 || out.glonass.computed[k] ||
                        glonass.usable[k] != 1.0)
                        continue;
                    glonass_satellite_state(t, glonass, k, p, v, clock, &clock_drift);
                    table = &out.glonass;
                    break;
                case kConstellationGalileo:
                    // Galileo numbers reach 36: the table has the slots, so they get states too.
                    if (number < 1 || number > 36 || out.galileo.computed[k] ||
                        galileo.healthy[k] == 0)
                        continue;
                    kepler_satellite_state(t, galileo, k, p, v, clock, &clock_drift);
                    table = &out.galileo;
                    break;
                default:
                    continue;
            }
            ++evaluations;
            // Into the Earth-fixed frame of the receiver's own epoch, the time at which the EKF
            // predicts the ranges. Turned into the frame of the half second nearest that epoch
            // instead, a receiver epoch 0.2 s off it (5-Hz receivers) put each range where it
            // would be from an antenna 0.2 s of the Earth's turn away (93 m at the equator, east
            // and west by turns): a 16-minute drive without noise walked 13 m off across the
            // ground and 30 m in height, flagged valid. On the half seconds both frames are one.
            const double theta =
                (raw.pseudorange[s] / kLightSpeed_m_s - rover->clock_bias_s) * kEarthRate_rad_s;
            rotate_about_z(theta, p, v);
            table->x[k] = p[0];
            table->y[k] = p[1];
            table->z[k] = p[2];
            table->vx[k] = v[0];
            table->vy[k] = v[1];
            table->vz[k] = v[2];
            table->clock[k] = clock;
            table->clock_drift[k] = clock_drift;
            table->computed[k] = 1;
        }
    }
    // Indexed by constellation code, with 0 unused.
    SatelliteStateTable* tables[4] = {nullptr, &out.gps, &out.glonass, &out.galileo};
    // Runs after both rovers' slots, as a flag cleared earlier would let rover 2 evaluate the
    // satellite again. A low elevation reported by either rover drops the satellite for both,
    // while a NaN elevation drops nothing. The state values stay in the table and the returned
    // count is not reduced.
    for (const RoverOrbitInput* rover : {&rover1, &rover2}) {
        const GnssReceiverInput& r = *rover->record;
        for (std::size_t i = 0; i < kStatusSlots; ++i) {
            const unsigned code = r.status_constellation[i];
            const unsigned number = r.status_satellite_id[i];
            if (!(r.status_elevation[i] < 0.17) || code < 1 || code > 3 || number < 1 ||
                number > 36)
                continue;
            tables[code]->computed[number - 1] = 0;
        }
    }
    return evaluations;
}

}  // namespace sarnex
