#include "sim/sarnex/gnss/gnss_engine.h"

#include <cmath>

#include "sim/sarnex/gnss/carrier_frequencies.h"
#include "sim/sarnex/gnss/engine_constants.h"
#include "sim/sarnex/kernels/scalar/nan_safe_scalars.h"
#include "sim/sarnex/kernels/geometry/vector_geometry.h"

namespace sarnex {
namespace {

// Maximum ignoring NaN; NaN only when every value is NaN.
double nan_max(std::initializer_list<double> values) {
    double m = std::nan("");
    for (double v : values) {
        if (std::isnan(v)) continue;
        if (std::isnan(m) || v > m) m = v;
    }
    return m;
}

// Stale (more than 0.25 s from the epoch) or repeated (equal to the last one) data.
bool stale(double epoch, double time, double last) {
    return std::fabs(epoch - time) > 0.25 || time == last;
}

bool finite3(const std::array<double, 3>& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Where a rover's lines of sight, troposphere and ionosphere are taken from: its own position
// while it reports a current one; else, once the navigator navigates, the navigator's, so that
// the ranges of a receiver with too few satellites for a fix still go in (tight coupling is
// there for exactly those epochs). The navigator's point lies a lever arm from the antenna; an
// origin that near changes a range by the square of the offset over twice the satellite's
// distance, far below a millimetre. Without either the rover's raw observations are not used.
bool line_of_sight_origin(bool position_current, const GnssReceiverInput& r,
                          const NavigatorSolution& navigator, std::array<double, 3>& origin) {
    if (position_current) {
        origin = r.position;
        return true;
    }
    if (navigator.mode < 3 || !finite3(navigator.position_ecef_m)) return false;
    origin = navigator.position_ecef_m;
    return true;
}

}  // namespace

void gnss_engine_initialize(GnssEngineState& state) {
    state.last_data_times.fill(0.0);
    state.heading_change_since_step_rad = 0.0;
}

void gnss_engine_step(GnssEngineState& state, const GnssEngineInputs& in) {
    const GnssReceiverInput& r1 = in.receivers[0];
    const GnssReceiverInput& r2 = in.receivers[1];
    const double t = nan_max({r1.position_time, r2.position_time, r1.velocity_time,
                              r2.velocity_time, r1.clock_time, r2.clock_time});
    state.epoch_time = t;

    std::array<ReceiverEpochView, 2> views{};
    std::array<double, 2> raw_times{};
    std::array<bool, 2> raw_current{};
    for (std::size_t n = 0; n < 2; ++n) {
        const GnssReceiverInput& r = in.receivers[n];
        RawObservationBlock& raw = state.raw[n];
        raw = r.raw;
        ReceiverEpochView& v = views[n];
        v.record = &r;
        v.position_fix = r.position_kind;
        v.velocity_fix = r.velocity_kind;
        v.clock_valid = r.clock_valid;
        v.position_sigma = r.position_sigma;
        double* last = state.last_data_times.data() + 4 * n;
        const double raw_time = static_cast<double>(raw.raw_week) * kWeek_s + raw.raw_epoch_tow;
        const bool position_current = !stale(t, r.position_time, last[0]) && finite3(r.position);
        if (!position_current) v.position_fix = 0;
        if (!line_of_sight_origin(position_current, r, in.navigator, v.line_of_sight_origin))
            raw.availability.fill(0);
        if (stale(t, r.velocity_time, last[1])) v.velocity_fix = 0;
        if (stale(t, r.clock_time, last[2])) v.clock_valid = 0;
        raw_times[n] = raw_time;
        raw_current[n] = !stale(t, raw_time, last[3]);
        if (!raw_current[n]) raw.availability.fill(0);
        last[0] = r.position_time;
        last[1] = r.velocity_time;
        last[2] = r.clock_time;
        last[3] = raw_time;
    }

    for (std::size_t n = 0; n < 2; ++n) {
        const GnssReceiverInput& r = in.receivers[n];
        ReceiverEpochView& v = views[n];
        double noise = 0.0;
        if (v.position_fix == 3) {
            double d = 100000.0;
            if (r.base_indicators != 0) {
                const std::array<double, 3> diff = {r.position[0] - r.base_position[0],
                                                    r.position[1] - r.base_position[1],
                                                    r.position[2] - r.base_position[2]};
                d = norm3(diff);
            }
            if (!(d <= 100000.0)) d = 100000.0;
            noise = 0.01 + 2e-6 * d;
        } else {
            for (double& s : v.position_sigma) {
                if (!(s >= 0.2)) s = 0.2;
            }
        }
        state.base_distance_noise[n] = noise;
    }

    const RoverOrbitInput orbit1{r1.clock_bias, &r1, &state.raw[0]};
    const RoverOrbitInput orbit2{r2.clock_bias, &r2, &state.raw[1]};
    state.orbit_evaluations =
        compute_satellite_states(in.gps, in.glonass, in.galileo, orbit1, orbit2, state.satellites);

    assign_carrier_frequencies(state.raw[0], in.glonass);
    assign_carrier_frequencies(state.raw[1], in.glonass);

    for (std::size_t n = 0; n < 2; ++n) {
        state.corrections[n] = AtmosphericCorrections{};
        state.work[n] = state.raw[n];
        atmospheric_corrections(state.work[n], views[n].line_of_sight_origin, in.receivers[n],
                                in.ionosphere, in.gps, in.galileo, state.corrections[n]);
    }

    GnssMeasurementSet* sets[2] = {&state.receiver1_set, &state.receiver2_set};
    for (std::size_t n = 0; n < 2; ++n) {
        *sets[n] = GnssMeasurementSet{};
        const RawObservationBlock snapshot = state.work[n];
        prepare_receiver_measurements(state.work[n], views[n], snapshot, state.satellites,
                                      state.corrections[n], state.geometry, *sets[n],
                                      state.row_slots[n]);
        state.raw[n] = state.work[n];
    }

    state.dual_antenna_set = DualAntennaSolution{};
    DualAntennaSolution& dual = state.dual_antenna_set;

    // GLONASS carrier phase is not used: its inter-channel biases do not cancel.
    for (RawObservationBlock& raw : state.raw) {
        for (std::size_t s = 0; s < kRawSlots; ++s) {
            if (raw.constellation[s] == kConstellationGlonass && raw.availability[s] > 1)
                raw.availability[s] = 1;
        }
    }
    for (std::size_t n = 0; n < 2; ++n) {
        const std::array<double, kRawSlots> phase_in = state.raw[n].carrier_phase;
        align_to_receiver_millisecond(state.raw[n], in.receivers[n].clock_bias, phase_in);
    }

    const NavigatorSolution& nav = in.navigator;
    const double length = norm3(nav.baseline_ecef_m);
    // The histogram is turned by the heading change of every epoch, also of those in which the
    // step does not run: left where it stood through a turn, its bins at the true heading would
    // have decayed to nothing and could never come back, and the baseline would be fixed wrong.
    state.heading_change_since_step_rad += nav.heading_change_rad;
    if (length < 0.25 || length > 5.0) {
        dual.position.status = kDualAntennaBaselineOutOfRange;
    } else if (nav.dual_antenna_enable != 0 && views[0].position_fix != 0 &&
               views[1].position_fix != 0) {
        HeadingPrior prior;
        prior.reset = nav.reset_flag != 0;
        prior.attitude = nav.attitude_body_to_ecef;
        prior.position = nav.position_ecef_m;
        prior.baseline = nav.baseline_ecef_m;
        prior.heading_change = state.heading_change_since_step_rad;
        state.heading_change_since_step_rad = 0.0;
        std::array<double, 3> approx_rover2{};
        for (std::size_t i = 0; i < 3; ++i)
            approx_rover2[i] = r1.position[i] - nav.baseline_ecef_m[i];
        dual_antenna_heading_step(state.histogram, dual, r1.position, state.raw[0], state.raw[1],
                                  approx_rover2, state.satellites, prior, state.dual);
    }

    // The double differences are those of rover 1's raw epoch, and the EKF takes the attitude
    // at the block's time. Stamped with the navigator's half second, a 5-Hz receiver's baseline
    // was held against the attitude of 0.2-0.3 s before it: on a 16-minute drive without noise
    // yaw 0.021 deg rms, 0.070 deg at worst (now 0.003 and 0.012 deg, as at 2 Hz). Without a
    // current raw epoch the block has no rows, and keeps the half second.
    const double epoch = raw_current[0] ? raw_times[0] : round_half_away(2.0 * nav.time_s) / 2.0;
    dual.position.time = epoch;
    dual.course.time = epoch;
    dual.pseudorange.time = epoch;

    for (double& s : state.receiver1_set.position.sigma) s += state.base_distance_noise[0];
    for (double& s : state.receiver2_set.position.sigma) s += state.base_distance_noise[1];
}

}  // namespace sarnex
