// The recorded samples due at a step, in the units, frames and time of the filter.
#include <cmath>

#include "sim/brantel_dev/adapter/brantel_simulation.h"
#include "sim/brantel_dev/filter/nav_maths.h"
#include "sim/navigation/geodesy.h"
#include "zeb/value_types.h"

namespace brantel_dev {

namespace {

using Navigation::Vector3;
using VectorEstimate3 = Navigation::VectorEstimate<double, 3>;

// Widened before any scaling, so the products with k, g0 and the step period below are formed in
// double.
Vector3 widen(const zeb::Vector3f& v) {
    return {static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)};
}

// Saturating, so that a corrupt key cannot make the conversion undefined.
std::int64_t seconds_to_ns(double s) { return Navigation::truncate_to_nanoseconds(s); }

// Aiding times beyond this are corrupt (it is 146 years of nanoseconds): such a sample keeps no
// time and is not valid, and the time arithmetic stays far from the 64-bit limits.
constexpr std::uint64_t largest_aiding_time_ns = std::uint64_t{1} << 62;

// Stamp and validity of an aiding command by its timebase.
template <class T>
void stamp_by_timebase(Sampled<T>& sample, const zeb::Time& time, std::uint16_t valid_flags,
                       const BrantelNavFilter& filter, bool internal_time_kept) {
    // Both flags are cleared first, so the early return and an unknown timebase leave a sample
    // with neither a time nor validity, whatever flags the record carries.
    sample.time = {0, 0, false};
    sample.value.valid = false;
    if (time.nanoseconds > largest_aiding_time_ns) return;
    // The bound checked above is 2^62, so the unsigned value fits the signed type and cannot turn
    // negative here.
    const auto nanoseconds = static_cast<std::int64_t>(time.nanoseconds);
    bool valid = false;
    switch (static_cast<zeb::Timebase>(time.timebase)) {
        case zeb::Timebase::EXTERNAL_TIME:
            // The time is filled in even before the clock fit is valid; only the value's validity
            // waits for the fit, because without one the conversion from GPS time cannot be relied
            // on.
            sample.time = {filter.gps_to_internal(nanoseconds), 0, true};
            valid = valid_flags != 0 && filter.clock_fit.valid;
            break;
        case zeb::Timebase::TIME_OF_ARRIVAL:
            // Here the field is an age counted back from the current step, not a point in time: at
            // step time 12,000,000,000 ns an entry of 150,000,000 gives 11,850,000,000 ns. No
            // clock fit is needed, so the record's flags alone decide validity.
            sample.time = {filter.current.step_time_ns - nanoseconds, 0, true};
            valid = valid_flags != 0;
            break;
        case zeb::Timebase::INTERNAL_REFERENCE:
            // An internal time is passed on only for callers that ask for it, and even then the
            // value stays invalid, since valid is not raised in this case.
            if (internal_time_kept) sample.time = {nanoseconds, 0, true};
            break;
        default:
            break;
    }
    sample.value.valid = valid;
}

}  // namespace

// Returns recorded GPS time in nanoseconds, with 0 standing for no stamp: none due at t, or one
// that overflows.
std::int64_t BrantelSimulation::get_external_time(ZEB_Data& in, const double& t) {
    double key = 0;
    const auto* stamp = sample_due_at(in.gps_timestamp, t, key);
    if (stamp == nullptr) return 0;
    // Summed in integers: a double sum at GPS-epoch magnitude would keep only 256-ns steps. A
    // stamp whose time does not fit 64 bits (a corrupt week or time of week) counts as none.
    std::int64_t week_ns = 0;
    std::int64_t gps_ns = 0;
    // The product must come first, as the sum uses week_ns; the || skips the addition once the
    // product has overflowed. Week 2300 with a time of week of 100.5 s gives 1,391,040,000 s +
    // 100.5 s, so 1,391,040,100,500,000,000 ns.
    if (__builtin_mul_overflow(static_cast<std::int64_t>(stamp->week_number),
                               Navigation::nanoseconds_per_gps_week, &week_ns) ||
        __builtin_add_overflow(week_ns, Navigation::truncate_to_nanoseconds(stamp->tow), &gps_ns)) {
        return 0;
    }
    return gps_ns;
}

// Call it once per step: it moves previous_imu_time on to current_time, so a second call in the
// same step would measure an interval of zero and divide by it.
Navigation::ImuSample BrantelSimulation::get_imu_sample(ZEB_Data& in, const double& t) {
    Navigation::ImuSample sample;
    // Zero marks the first sample, which has no predecessor and takes the nominal period. Later
    // intervals are rounded to whole milliseconds, because doubles near 1.4e9 s are about 0.24
    // microseconds apart: a difference of 0.0099998 s becomes 0.010 s.
    const double dt = previous_imu_time == 0
                          ? step_period
                          : std::round((current_time - previous_imu_time) * 1000.0) * 0.001;
    previous_imu_time = current_time;
    // Cancels the division by dt below, so a delta becomes a rate over the nominal period. With a
    // period of 0.01 s and dt of 0.02 s, k is 2 and a delta of 0.001 rad gives 0.001 × 2 / 0.02 =
    // 0.1 rad/s.
    const double k = dt / step_period;

    const auto rotate = [&](const Vector3& v) {
        Vector3 r(0);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r[i] += imu_rotation(i, j) * v[j];
        return r;
    };
    double key = 0;
    // Integrated deltas take precedence; the scaled rate is looked up only when no delta is due.
    // Acceleration chooses in the same way but separately, so the two may come from different
    // kinds of record. With neither due, the field keeps its default.
    if (const auto* d = sample_due_at(in.delta_theta, t, key)) {
        sample.angular_rate = {rotate(widen(d->delta_theta) * k) / dt, Vector3(0), true};
    } else if (const auto* g = sample_due_at(in.scaled_gyro, t, key)) {
        sample.angular_rate = {rotate(widen(g->scaled_gyro) * step_period) / dt, Vector3(0), true};
    }
    // The recorded accelerations and velocity deltas are in units of standard gravity, so they
    // need this factor to reach m/s^2; the angular rates do not.
    constexpr double g0 = Navigation::standard_gravity_m_per_s2;
    if (const auto* d = sample_due_at(in.delta_velocity, t, key)) {
        sample.acceleration = {rotate(widen(d->delta_velocity) * (g0 * k)) / dt, Vector3(0), true};
    } else if (const auto* a = sample_due_at(in.scaled_accel, t, key)) {
        sample.acceleration = {rotate(widen(a->scaled_accel) * (g0 * step_period)) / dt, Vector3(0),
                               true};
    }
    sample.dt = dt;
    sample.time = {0, 0, true};
    return sample;
}

Sampled<Navigation::Llh> BrantelSimulation::get_aiding_llh_pos_sample(ZEB_Data& in,
                                                                      const double& t) {
    Sampled<Navigation::Llh> sample;
    double key = 0;
    const auto* r = sample_due_at(in.aiding_pos_llh, t, key);
    // No record due gives the default sample. A due record is returned again at every step until
    // the next one falls due, so repeats have to be recognised by their stamp.
    if (r == nullptr) return sample;
    sample.value.latitude = r->latitude * Navigation::degrees_to_radians;
    sample.value.longitude = r->longitude * Navigation::degrees_to_radians;
    sample.value.height = r->height;
    sample.value.sigma = widen(r->uncertainty);
    sample.source_id = r->frame_id;
    stamp_by_timebase(sample, r->time, r->valid_flags, nav_filter, false);
    return sample;
}

Sampled<VectorEstimate3> BrantelSimulation::get_aiding_ned_vel_sample(ZEB_Data& in,
                                                                      const double& t) {
    Sampled<VectorEstimate3> sample;
    double key = 0;
    const auto* r = sample_due_at(in.aiding_vel_ned, t, key);
    if (r == nullptr) return sample;
    sample.value.value = widen(r->velocity);
    sample.value.sigma = widen(r->uncertainty);
    sample.source_id = r->frame_id;
    stamp_by_timebase(sample, r->time, r->valid_flags, nav_filter, false);
    return sample;
}

Sampled<VectorEstimate3> BrantelSimulation::get_veh_vel_sample(ZEB_Data& in, const double& t) {
    Sampled<VectorEstimate3> sample;
    double key = 0;
    const auto* r = sample_due_at(in.aiding_vel_body_frame, t, key);
    if (r == nullptr) return sample;
    sample.value.value = widen(r->velocity);
    sample.value.sigma = widen(r->uncertainty);
    sample.source_id = r->frame_id;
    sample.kind = 42;
    stamp_by_timebase(sample, r->time, r->valid_flags, nav_filter, true);
    return sample;
}

Sampled<Navigation::Heading> BrantelSimulation::get_head_sample(ZEB_Data& in, const double& t) {
    Sampled<Navigation::Heading> sample;
    double key = 0;
    const auto* r = sample_due_at(in.aiding_heading_true, t, key);
    if (r == nullptr) return sample;
    // Copied without conversion, unlike the latitude and longitude of a position aid, which arrive
    // in degrees.
    sample.value.heading = r->heading;
    sample.value.sigma = r->uncertainty;
    sample.source_id = r->frame_id;
    stamp_by_timebase(sample, r->time, r->valid_flags, nav_filter, true);
    return sample;
}

Sampled<VectorEstimate3> BrantelSimulation::get_magnetometer_sample(ZEB_Data& in, const double& t) {
    Sampled<VectorEstimate3> sample;
    double key = 0;
    const auto* r = sample_due_at(in.scaled_mag, t, key);
    if (r == nullptr) return sample;
    sample.value = {widen(r->scaled_mag), Vector3(0.001), true};
    // The record carries no timebase, so its place in the series serves as its time: recorded
    // seconds turned into nanoseconds, not passed through the clock fit.
    sample.time = {seconds_to_ns(key), 0, true};
    return sample;
}

Sampled<ScalarEstimate> BrantelSimulation::get_pressure_sample(ZEB_Data& in, const double& t) {
    Sampled<ScalarEstimate> sample;
    double key = 0;
    const auto* r = sample_due_at(in.scaled_pressure, t, key);
    if (r == nullptr) return sample;
    sample.value = {static_cast<double>(r->scaled_pressure), 0.05, true};
    sample.time = {seconds_to_ns(key), 0, true};
    return sample;
}

Gnss::Pvt BrantelSimulation::get_pvt_sample(ZEB_Data& in, const double& t, GNSSID receiver) {
    Gnss::Pvt pvt;
    // Must precede the lookups, which use the receiver as an array index.
    if (receiver < 0 || receiver >= kGnssReceiverCount) return pvt;
    double s = 0;
    if (const auto* p = sample_due_at(in.gnss_pos_llh[receiver], t, s)) {
        // The flags must equal 0x1F exactly, so one missing or additional bit makes the position
        // invalid. The single horizontal accuracy serves as both north and east sigma.
        pvt.position = Navigation::llh_from_degrees(p->latitude, p->longitude, p->ellipsoid_height,
                                                    p->horizontal_accuracy, p->horizontal_accuracy,
                                                    p->vertical_accuracy, p->valid_flags == 0x1F);
    } else if (const auto* e = sample_due_at(in.gnss_pos_ecef[receiver], t, s)) {
        const double accuracy = e->x_accuracy;
        pvt.position = Navigation::ecef_to_llh(
            {Vector3{e->x.x, e->x.y, e->x.z}, Vector3(accuracy), e->valid_flags == 0x3});
        pvt.position.sigma = Vector3(accuracy);
        pvt.position.valid = e->valid_flags == 0x3;
    }
    // Chosen independently of the position's source, but only after it, because the ECEF fallback
    // turns the velocity about pvt.position. A velocity found here also overwrites s, so the
    // solution then takes the velocity's time rather than the position's.
    if (const auto* v = sample_due_at(in.gnss_vel_ned[receiver], t, s)) {
        pvt.velocity = {widen(v->v), Vector3(static_cast<double>(v->speed_accuracy)),
                        v->valid_flags == 0x3F};
    } else if (const auto* v = sample_due_at(in.gnss_vel_ecef[receiver], t, s)) {
        const Navigation::AttitudeEstimate to_ned =
            Navigation::ecef_to_ned_rotation(brantel_dev::llh_to_ecef(pvt.position));
        // Turned about the receiver's own position: without a valid one (no fix) the turn,
        // and with it the velocity, means nothing.
        pvt.velocity = {brantel_dev::rotate(to_ned.value, widen(v->v)),
                        Vector3(static_cast<double>(v->v_accuracy)),
                        v->valid_flags == 0x3 && to_ned.valid};
    }
    // Set flags over numbers that are not finite vouch for nothing.
    pvt.position.valid = pvt.position.valid && Navigation::all_finite(pvt.position);
    pvt.velocity.valid = pvt.velocity.valid && Navigation::all_finite(pvt.velocity);
    pvt.time = {seconds_to_ns(s), 0, true};
    return pvt;
}

}  // namespace brantel_dev
