// The input in effect at a step's GPS time, read from the recording and turned into the
// navigation value types that the filter takes.
#include <cmath>

#include "sim/brantel_gnss_ins/adapter/brantel_simulation.h"

using namespace brantel_gnss_ins;

namespace {

constexpr double standard_gravity = 9.80665;  // accelerations are recorded in g
constexpr double radians_per_degree = 0.017453292519943295;

// Seconds near 1e9 have a double resolution of about 119 ns, so stamps made here are no finer than
// that.
std::int64_t seconds_to_ns(double seconds) { return truncate_to_nanoseconds(seconds); }

// Float to double is exact, so the scaling and bias arithmetic that follows runs in double without
// adding an error here.
Vector3 widen(const zeb::Vector3f& v) {
    return Vector3(static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z));
}

// Sigma of a GNSS accuracy on every axis; an exact +0.0 stays 0.
Vector3 accuracy_sigma(float accuracy) { return Vector3(static_cast<double>(accuracy)); }

// The time of an aiding echo in local time, and whether its value may be used: by timebase
// 1 internal reference (never valid), 2 GPS time through the clock model, 3 time of arrival.
struct EchoTime {
    Timestamp time;
    bool value_valid = false;
};

// Time and validity are decided separately: a result can carry a time while its value stays
// unusable. An unlisted timebase leaves the result as constructed, with value_valid false.
EchoTime echo_time(const zeb::Time& stamp, std::uint16_t valid_flags, bool internal_time_allowed,
                   const GpsClockModel& clock, std::int64_t solution_time_ns) {
    EchoTime result;
    // The count is taken as signed so that the subtraction for timebase 3 stays in signed
    // arithmetic.
    const auto ns = static_cast<std::int64_t>(stamp.nanoseconds);
    switch (stamp.timebase) {
        case 1:
            // Even when the internal time is passed on, value_valid stays false; the caller's
            // switch decides only whether the sample gets a time.
            if (internal_time_allowed) result.time = Timestamp{ns, 0, true};
            break;
        case 2:
            // The conversion runs whatever the state of the clock model; an invalid clock shows
            // only in value_valid, so the time must not be used without checking it.
            result.time = Timestamp{clock.to_local_time(ns), 0, true};
            result.value_valid = valid_flags != 0 && clock.is_valid();
            break;
        case 3:
            // The stamp is an age here, counted back from the solution time: with a solution at
            // 5,000,000,000 ns and a stamp of 20,000,000 ns, the sample is dated 4,980,000,000 ns.
            result.time = Timestamp{solution_time_ns - ns, 0, true};
            result.value_valid = valid_flags != 0;
            break;
        default:
            break;
    }
    return result;
}

// The frame, time and validity that every aiding echo record carries, onto its sample.
template <typename Value, typename Record>
void stamp_echo(Sampled<Value>& sample, const Record& record, bool internal_time_allowed,
                const GpsClockModel& clock, std::int64_t solution_time_ns) {
    // The record's frame id becomes the source id, which ties the sample to the frame its sensor
    // was declared in.
    sample.source_id = record.frame_id;
    const EchoTime time =
        echo_time(record.time, record.valid_flags, internal_time_allowed, clock, solution_time_ns);
    sample.time = time.time;
    sample.value.valid = time.value_valid;
}

}  // namespace

// Angular rate and acceleration are chosen independently, each preferring its delta record and
// falling back to the scaled one. The call changes previous_imu_time, so it belongs once in a
// step: a second call at the same sim_time finds an interval of zero and reports time_step as dt
// instead.
ImuSample BrantelSimulation::get_imu_sample(ZEB_Data& in, const double& t) {
    // The interval since the previous request in whole milliseconds: recordings with gaps
    // rescale rates so that a missing sample does not lose its rotation.
    double interval = time_step;
    // Zero marks that no request has been made yet, so the first one uses the nominal step.
    if (previous_imu_time != 0.0) {
        // Rounding removes the noise of subtracting two large GPS times: a difference of 0.0100001
        // s becomes 10 ms, so the scale factors below are not disturbed by it.
        interval = std::round((sim_time - previous_imu_time) * 1000.0) * 0.001;
        // A repeated or earlier request has no interval of its own to rescale by.
        if (!(interval > 0.0)) interval = time_step;
    }
    // Updated whether or not a sample is found below, so the interval measures time between
    // requests, not between recorded samples.
    previous_imu_time = sim_time;

    ImuSample s;
    double found_time = 0.0;
    if (const auto* d = find_sample_at_or_before(in.delta_theta, t, found_time)) {
        // A delta is an increment over one step, so dividing by the step gives a rate: 0.002 with
        // a time_step of 0.01 becomes 0.2.
        s.angular_rate.value = widen(d->delta_theta) * (1.0 / time_step);
        s.angular_rate.valid = true;
    } else if (const auto* g = find_sample_at_or_before(in.scaled_gyro, t, found_time)) {
        // At the nominal interval the factor is 1; an interval of 0.02 with a time_step of 0.01
        // halves the recorded rate.
        s.angular_rate.value = widen(g->scaled_gyro) * (time_step / interval);
        s.angular_rate.valid = true;
    }

    double acceleration_time = 0.0;
    if (const auto* d = find_sample_at_or_before(in.delta_velocity, t, acceleration_time)) {
        // Converts from g times seconds to m/s²: an increment of 0.01 over a time_step of 0.01 is
        // 1 g, or 9.80665.
        s.acceleration.value = widen(d->delta_velocity) * (standard_gravity / time_step);
        s.acceleration.valid = true;
    } else if (const auto* a = find_sample_at_or_before(in.scaled_accel, t, acceleration_time)) {
        s.acceleration.value = widen(a->scaled_accel) * (standard_gravity * time_step / interval);
        s.acceleration.valid = true;
    }
    s.dt = interval;
    // The stamp is that of the acceleration lookup alone, and comes from 0 seconds when no
    // acceleration was found, even if a gyro reading was.
    s.time = Timestamp{seconds_to_ns(acceleration_time), 0, true};

    // The biases come off after scaling, so they are in the units of the finished rates. They are
    // subtracted even when nothing was found, so a nonzero value alone does not show a reading;
    // check valid.
    s.angular_rate.value = s.angular_rate.value - settings_values.user_gyro_bias;
    s.acceleration.value = s.acceleration.value - settings_values.user_accel_bias;
    return s;
}

Sampled<VectorEstimate<double, 3>> BrantelSimulation::get_magnetometer_sample(ZEB_Data& in,
                                                                              const double& t) {
    Sampled<VectorEstimate<double, 3>> s;
    double found_time = 0.0;
    if (const auto* m = find_sample_at_or_before(in.scaled_mag, t, found_time)) {
        s.value.value = widen(m->scaled_mag);
        // The sigma is a fixed value for the three axes, not taken from the recording.
        s.value.sigma = Vector3(0.001);
        s.value.valid = true;
        s.time = Timestamp{seconds_to_ns(found_time), 0, true};
    }
    return s;
}

Sampled<ScalarEstimate> BrantelSimulation::get_pressure_sample(ZEB_Data& in, const double& t) {
    Sampled<ScalarEstimate> s;
    double found_time = 0.0;
    if (const auto* p = find_sample_at_or_before(in.scaled_pressure, t, found_time)) {
        // Kind, value and validity are filled only when a reading is in effect; otherwise the
        // sample is returned as constructed.
        s.kind = 4;
        s.value.value = static_cast<double>(p->scaled_pressure);
        s.value.sigma = 0.1;
        s.value.valid = true;
        s.time = Timestamp{seconds_to_ns(found_time), 0, true};
    }
    return s;
}

Sampled<ScalarEstimate> BrantelSimulation::get_odom_sample(ZEB_Data& in, const double& t) {
    Sampled<ScalarEstimate> s;
    double found_time = 0.0;
    if (const auto* d = find_sample_at_or_before(in.odometer_data, t, found_time)) {
        s.source_id = 10;
        s.kind = 6;
        s.value.value = static_cast<double>(d->speed);
        s.value.sigma = static_cast<double>(d->uncertainty);
        // Any set flag is enough here, unlike the exact masks that the receiver solutions must
        // match.
        s.value.valid = d->valid_flags != 0;
        // Unlike the IMU, magnetometer and pressure stamps, this one is converted to local time,
        // so it depends on the current state of the clock model.
        s.time = Timestamp{clock_model.to_local_time(seconds_to_ns(found_time)), 0, true};
    }
    return s;
}

Sampled<VectorEstimate<double, 3>> BrantelSimulation::get_veh_vel_sample(ZEB_Data& in,
                                                                         const double& t) {
    Sampled<VectorEstimate<double, 3>> s;
    double found_time = 0.0;
    if (const auto* v = find_sample_at_or_before(in.aiding_vel_body_frame, t, found_time)) {
        s.value.value = widen(v->velocity);
        s.value.sigma = widen(v->uncertainty);
        // The found time serves only the lookup; the sample is dated from the record's own stamp.
        // Passing true lets an internal-reference stamp through as a time.
        stamp_echo(s, *v, true, clock_model, filter_.solution.time);
    }
    return s;
}

Sampled<Heading> BrantelSimulation::get_head_sample(ZEB_Data& in, const double& t) {
    Sampled<Heading> s;
    double found_time = 0.0;
    if (const auto* h = find_sample_at_or_before(in.aiding_heading_true, t, found_time)) {
        // The heading is passed on without a unit conversion, unlike the latitude and longitude of
        // the aiding position.
        s.value.heading = static_cast<double>(h->heading);
        s.value.sigma = static_cast<double>(h->uncertainty);
        stamp_echo(s, *h, true, clock_model, filter_.solution.time);
    }
    return s;
}

Sampled<Llh> BrantelSimulation::get_aiding_llh_pos_sample(ZEB_Data& in, const double& t) {
    Sampled<Llh> s;
    double found_time = 0.0;
    if (const auto* p = find_sample_at_or_before(in.aiding_pos_llh, t, found_time)) {
        // Only the angles are converted, 45 degrees becoming about 0.7854 rad; height and sigma
        // keep their recorded units.
        s.value.latitude = p->latitude * radians_per_degree;
        s.value.longitude = p->longitude * radians_per_degree;
        s.value.height = p->height;
        s.value.sigma = widen(p->uncertainty);
        // Passing false leaves a record with an internal-reference stamp without a time as well as
        // without validity.
        stamp_echo(s, *p, false, clock_model, filter_.solution.time);
    }
    return s;
}

Sampled<VectorEstimate<double, 3>> BrantelSimulation::get_aiding_ned_vel_sample(ZEB_Data& in,
                                                                                const double& t) {
    Sampled<VectorEstimate<double, 3>> s;
    double found_time = 0.0;
    if (const auto* v = find_sample_at_or_before(in.aiding_vel_ned, t, found_time)) {
        s.value.value = widen(v->velocity);
        s.value.sigma = widen(v->uncertainty);
        stamp_echo(s, *v, false, clock_model, filter_.solution.time);
    }
    return s;
}

// Position and velocity are looked up separately, each trying the geodetic or NED series before
// the ECEF one. The fallback depends on whether a sample is in effect, not on its flags: an
// invalid LLH record still keeps the ECEF record from being used.
Gnss::Pvt BrantelSimulation::get_pvt_sample(ZEB_Data& in, const double& t, GNSSID receiver) {
    Gnss::Pvt pvt;
    const int r = static_cast<int>(receiver);
    // Keeps the slot within the per-receiver arrays; a slot outside them yields a solution as
    // constructed.
    if (r < 0 || r >= kGnssReceiverCount) return pvt;
    double found_time = 0.0;
    if (const auto* p = find_sample_at_or_before(in.gnss_pos_llh[r], t, found_time)) {
        pvt.position =
            llh_from_degrees(p->latitude, p->longitude, p->ellipsoid_height,
                             static_cast<double>(p->horizontal_accuracy),
                             static_cast<double>(p->horizontal_accuracy),
                             static_cast<double>(p->vertical_accuracy), p->valid_flags == 0x1F);
    } else if (const auto* e = find_sample_at_or_before(in.gnss_pos_ecef[r], t, found_time)) {
        VectorEstimate<double, 3> ecef;
        ecef.value = Vector3(e->x.x, e->x.y, e->x.z);
        ecef.sigma = accuracy_sigma(e->x_accuracy);
        // The flags must equal 3 exactly, so a record with a further bit set is not valid either.
        ecef.valid = e->valid_flags == 3;
        pvt.position = ecef_to_llh(ecef);
    }
    if (const auto* v = find_sample_at_or_before(in.gnss_vel_ned[r], t, found_time)) {
        pvt.velocity.value = widen(v->v);
        pvt.velocity.sigma = accuracy_sigma(v->speed_accuracy);
        pvt.velocity.valid = v->valid_flags == 0x3F;
    } else if (const auto* e = find_sample_at_or_before(in.gnss_vel_ecef[r], t, found_time)) {
        // The rotation is built from the position chosen above, so the position must be settled
        // before the velocity.
        const AttitudeEstimate to_ned = ecef_to_ned_rotation(llh_to_ecef(pvt.position));
        pvt.velocity.value = quaternion_rotate(to_ned.value, widen(e->v));
        pvt.velocity.sigma = accuracy_sigma(e->v_accuracy);
        pvt.velocity.valid = e->valid_flags == 3 && to_ned.valid;
    }
    // Set flags over numbers that are not finite vouch for nothing.
    pvt.position.valid = pvt.position.valid && all_finite(pvt.position);
    pvt.velocity.valid = pvt.velocity.valid && all_finite(pvt.velocity);
    // Both lookups share found_time, so when position and velocity samples are found, the solution
    // carries the velocity's time.
    pvt.time = Timestamp{seconds_to_ns(found_time), 0, true};
    return pvt;
}

// Zero stands for no usable time, both when no stamp is in effect and when its value is out of
// range.
std::int64_t BrantelSimulation::get_external_time(ZEB_Data& in, const double& t) {
    double found_time = 0.0;
    const auto* stamp = find_sample_at_or_before(in.gps_timestamp, t, found_time);
    if (stamp == nullptr) return 0;
    // The sum is a double: near 1.39e18 ns, about week 2300, neighbouring values are 256 ns apart,
    // which limits the result's resolution.
    const double ns = static_cast<double>(static_cast<std::int64_t>(stamp->week_number) *
                                          nanoseconds_per_gps_week) +
                      std::trunc(stamp->tow * 1e9);
    // A corrupt time of week must not make the conversion undefined.
    if (!(std::fabs(ns) < 9.2e18)) return 0;
    // The bound above lies just under the 64-bit maximum of about 9.22e18, and its negated
    // comparison also turns away NaN, so this cast is defined.
    return static_cast<std::int64_t>(ns);
}
