#include "sim/brantel_dev/adapter/brantel_simulation.h"

#include <cmath>
#include <limits>

#include "sim/frame/copy_groups.h"

namespace brantel_dev {

namespace {

// (stop − start) / period as an unsigned step count. A negative quotient wraps as the device's
// conversion does (a huge count: the first step already passes the stop time); NaN gives no
// step; quotients beyond the 64-bit range saturate instead of being undefined.
std::uint64_t step_count_for(double quotient) {
    if (std::isnan(quotient)) return 0;
    constexpr double two_to_63 = 9223372036854775808.0;
    if (quotient >= 2 * two_to_63) return std::numeric_limits<std::uint64_t>::max();
    if (quotient >= two_to_63) {
        return static_cast<std::uint64_t>(quotient - two_to_63) + (std::uint64_t{1} << 63);
    }
    if (quotient < -two_to_63) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(quotient));
}

// The last recorded time of the series that drive the steps; −∞ for an input without them.
double end_of_input(const ZEB_Data& in) {
    double end = -std::numeric_limits<double>::infinity();
    const auto later = [&](const auto& series) {
        if (!series.samples.empty() && series.samples.back().first > end) {
            end = series.samples.back().first;
        }
    };
    later(in.gps_timestamp);
    later(in.sensor_gps_timestamp);
    later(in.delta_theta);
    later(in.scaled_gyro);
    later(in.delta_velocity);
    later(in.scaled_accel);
    return end;
}

template <class T>
bool newer_than_spacing(const Navigation::Timestamp& last, const Sampled<T>& sample) {
    return last.ns < sample.time.ns - BrantelSimulation::aiding_spacing_ns;
}

}  // namespace

BrantelSimulation::BrantelSimulation() = default;
BrantelSimulation::BrantelSimulation(const BrantelSimulation& other) = default;
BrantelSimulation& BrantelSimulation::operator=(const BrantelSimulation& other) = default;
BrantelSimulation::~BrantelSimulation() = default;

bool BrantelSimulation::initialize() {
    nav_filter.initialize_parameters();
    nav_filter.reset_requested = 1;
    output_period = 0.02;
    initialized = true;
    return true;
}

bool BrantelSimulation::reset() {
    nav_filter.initialize_parameters();
    nav_filter.reset_requested = 1;
    unfed_correction = UnfedCorrection{};
    withheld.clear();
    step_index = 0;
    last_ned_velocity_stamp = {};
    last_llh_position_stamp = {};
    last_pvt_stamp = {};
    last_vehicle_velocity_stamp = {};
    last_heading_stamp = {};
    // A run starts afresh: with the previous run's times kept, a second run over the same
    // recording would wait for the old last output time and write no output, and its first
    // IMU interval would span the gap between the runs.
    previous_imu_time = 0;
    last_output_time = 0;
    return false;
}

bool BrantelSimulation::run(ZEB_Data& in, ZEB_Data& out,
                            const std::function<void(double)>& progress) {
    reset();
    set_simulation_settings();
    step_period = 0.01;
    out.clear();
    copy_groups(in, out, true, true, false, true);
    current_time = std::ceil(start_time);
    const std::uint64_t steps = step_count_for((stop_time - start_time) / step_period);
    // A stop time far past the recording ("to the end") would otherwise step through empty
    // time for as long as it asks, which for a large value means for ever.
    const double end = end_of_input(in);
    double reported = 0;
    for (std::uint64_t i = 0; i < steps; ++i) {
        step(in, out);
        if (current_time > stop_time || current_time > end) break;
        if (progress) {
            const double p = static_cast<double>(i) / static_cast<double>(steps) * 100.0;
            if (p - reported >= 1.0) {
                progress(p);
                reported = p;
            }
        }
    }
    return true;
}

SimulationType BrantelSimulation::sim_type() { return SIMULATION_TYPE_BRANTEL; }

const char* BrantelSimulation::sim_name() { return "BRANTEL (brantel_dev)"; }

bool BrantelSimulation::is_data_sufficient(ZEB_Data& data) {
    const bool time =
        !data.gps_timestamp.samples.empty() || !data.sensor_gps_timestamp.samples.empty();
    const bool rotation = !data.delta_theta.samples.empty() || !data.scaled_gyro.samples.empty();
    const bool acceleration =
        !data.delta_velocity.samples.empty() || !data.scaled_accel.samples.empty();
    return time && rotation && acceleration;
}

void BrantelSimulation::step(ZEB_Data& in, ZEB_Data& out) {
    BrantelNavFilter& f = nav_filter;
    const auto t_ns =
        static_cast<std::int64_t>(static_cast<double>(step_index) * step_period * 1e9);

    const std::int64_t gps_ns = get_external_time(in, current_time);
    if (gps_ns > 0 && (f.time_sync_ring.empty() || (t_ns > f.time_sync_ring.back().internal_ns &&
                                                    gps_ns != f.time_sync_ring.back().gps_ns))) {
        f.time_sync_ring.push_back({t_ns, gps_ns});
    }

    Navigation::ImuSample imu = get_imu_sample(in, current_time);
    imu.time = {t_ns, 0, true};
    f.live.add_imu_sample(imu);

    aiding_delay = aiding_delay_s;
    const double aiding_time = current_time - aiding_delay;
    Sampled<Navigation::Llh> llh = get_aiding_llh_pos_sample(in, aiding_time);
    Sampled<Navigation::VectorEstimate<double, 3>> ned = get_aiding_ned_vel_sample(in, aiding_time);

    const bool in_outage =
        gnss_outage_enabled && gnss_outage_start <= aiding_time && aiding_time <= gnss_outage_stop;
    if (!in_outage) {
        if (llh.value.valid || ned.value.valid) {
            if (llh.source_id == 0) llh.source_id = 1;
            if (ned.source_id == 0) ned.source_id = 1;
            // An external sample whose time goes back is taken again at once.
            if (llh.value.valid && (newer_than_spacing(last_llh_position_stamp, llh) ||
                                    last_llh_position_stamp.ns > llh.time.ns)) {
                f.live.position_inputs.push_back({t_ns, llh});
                last_llh_position_stamp = llh.time;
            }
            if (ned.value.valid && (newer_than_spacing(last_ned_velocity_stamp, ned) ||
                                    last_ned_velocity_stamp.ns > ned.time.ns)) {
                f.live.velocity_inputs.push_back({t_ns, ned});
                last_ned_velocity_stamp = ned.time;
            }
        } else {
            queue_gnss_fallback(in, aiding_time, t_ns);
        }
    }

    if (step_index % slow_input_interval_steps == 0) {
        Sampled<ScalarEstimate> pressure = get_pressure_sample(in, current_time);
        pressure.time = {t_ns, 0, true};
        f.live.pressure_inputs.push_back({t_ns, pressure});
        Sampled<Navigation::VectorEstimate<double, 3>> mag =
            get_magnetometer_sample(in, current_time);
        mag.time = {t_ns, 0, true};
        f.live.magnetometer_inputs.push_back({t_ns, mag});
    }

    const Sampled<Navigation::VectorEstimate<double, 3>> vehicle_velocity =
        get_veh_vel_sample(in, current_time);
    if (vehicle_velocity.value.valid &&
        newer_than_spacing(last_vehicle_velocity_stamp, vehicle_velocity)) {
        f.live.vehicle_velocity_inputs.push_back({t_ns, vehicle_velocity});
        last_vehicle_velocity_stamp = vehicle_velocity.time;
    }
    const Sampled<Navigation::Heading> heading = get_head_sample(in, aiding_time);
    if (heading.value.valid && newer_than_spacing(last_heading_stamp, heading)) {
        f.live.heading_inputs.push_back({t_ns, heading});
        last_heading_stamp = heading.time;
    }

    f.configured.use_conditioned_imu = 0;
    f.imu_step(t_ns);
    f.update_step();

    current_time += step_period;
    // Two 0.01-s steps make the 0.02-s period only up to rounding at GPS-time magnitudes; a
    // strict comparison without a margin put every output a third step apart (33 Hz).
    if (current_time - last_output_time > output_period - 0.002) {
        translate_filter_output_data(out);
        last_output_time = current_time;
    }
    ++step_index;
}

bool receiver_fallen_silent(const Gnss::Pvt& first, const Gnss::Pvt& second) {
    return second.position.valid && second.time.ns - first.time.ns >
                                        static_cast<std::int64_t>(silent_receiver_after_s * 1e9);
}

void BrantelSimulation::queue_gnss_fallback(ZEB_Data& in, double aiding_time, std::int64_t t_ns) {
    BrantelNavFilter& f = nav_filter;
    GNSSID receiver = GNSS_RECEIVER_1;
    Gnss::Pvt pvt = get_pvt_sample(in, aiding_time, receiver);
    const Gnss::Pvt second = get_pvt_sample(in, aiding_time, GNSS_RECEIVER_2);
    // A receiver that has fallen silent leaves its last solution in place, flags and all: read
    // as current it held back the second receiver's fixes for as long as the silence lasted
    // (149 m of dead reckoning over 110 s).
    if (!pvt.position.valid || receiver_fallen_silent(pvt, second)) {
        receiver = GNSS_RECEIVER_2;
        pvt = second;
    }
    if (!pvt.position.valid) {
        receiver = GNSS_RECEIVER_4;
        pvt = get_pvt_sample(in, aiding_time, receiver);
    }
    if (!(pvt.time.ns > last_pvt_stamp.ns && f.clock_fit.valid)) return;

    const std::int64_t internal_ns = f.gps_to_internal(pvt.time.ns);
    // Each receiver's samples refer to its antenna's frame, so that the configured lever arm
    // of that antenna applies to them; a receiver without a configured antenna uses frame 1.
    const std::uint8_t source = receiver == GNSS_RECEIVER_1   ? gnss_antenna_1_frame
                                : receiver == GNSS_RECEIVER_2 ? gnss_antenna_2_frame
                                                              : 1;
    // Only what the receiver itself marks valid is queued.
    if (pvt.position.valid) {
        Sampled<Navigation::Llh> position;
        position.value = pvt.position;
        position.source_id = source;
        position.kind = 1;
        position.time = {internal_ns, 0, true};
        f.live.position_inputs.push_back({t_ns, position});
    }
    if (pvt.velocity.valid) {
        Sampled<Navigation::VectorEstimate<double, 3>> velocity;
        velocity.value = pvt.velocity;
        velocity.source_id = source;
        velocity.kind = 1;
        velocity.time = {internal_ns, 0, true};
        f.live.velocity_inputs.push_back({t_ns, velocity});
    }
    last_pvt_stamp = pvt.time;
}

}  // namespace brantel_dev
