// Recorded IMU, magnetometer, pressure and odometer samples at the simulation time, turned into
// the navigator's increments and the EKF's aiding records, in vehicle axes.
#include "sim/sarnex/adapter/sample_lookup.h"
#include "sim/sarnex/adapter/sarnex_simulation.h"
#include "sim/sarnex/adapter/transpose3.h"
#include "sim/sarnex/kernels/scalar/nan_safe_scalars.h"
#include "zebdata/zeb_data.h"

namespace {

// Recorded accelerations and velocity increments are in units of g, so this factor turns them into
// m/s² and m/s.
constexpr double standard_gravity = 9.80665;

using Vec = std::array<double, 3>;

// out = m·v for a row-major 3x3 matrix.
Vec multiply_row_major(const std::array<double, 9>& m, const Vec& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

Vec widen(const zeb::Vector3f& v) {
    return {static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)};
}

Vec scaled(double k, const Vec& v) { return {k * v[0], k * v[1], k * v[2]}; }

}  // namespace

// The two arrays must not overlap: an element written early would be read again later as input.
void transpose3(const double in[9], double out[9]) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out[3 * i + j] = in[3 * j + i];
    }
}

// The time and step length go onto the bus first, because the increments are scaled by them. An
// increment with no sample at or before t keeps its earlier bus value, whereas the aiding records
// are emptied on each call.
bool SarnexSimulation::translate_sensor_input_data(ZEB_Data& in) {
    const double t = sim_time;
    bus[sarnex::bus_time] = t;
    double dt = step_interval;
    // Zero marks the first step, which has no predecessor and takes the nominal length. Later
    // differences are rounded to whole milliseconds, so 0.0099998 s becomes 0.010 s and
    // floating-point residue in the times stays out of dt.
    if (last_sensor_time != 0.0) {
        dt = 0.001 * sarnex::round_half_away((t - last_sensor_time) * 1000.0);
    }
    bus[sarnex::bus_dt] = dt;
    // A recorded increment covers one nominal step; over dt = 0.02 s with a 0.01 s step, k = 2
    // doubles it to span the gap.
    const double k = dt / step_interval;
    last_sensor_time = t;

    // S·(M·v): the IMU data transform first, then the sensor-to-vehicle rotation (stored
    // column-major, so its row-major form is the transpose).
    std::array<double, 9> sensor_to_vehicle{};
    transpose3(filter_config.sensor_to_vehicle.data(), sensor_to_vehicle.data());
    auto to_vehicle = [&](const Vec& v) {
        return multiply_row_major(sensor_to_vehicle, multiply_row_major(imu_data_transform, v));
    };
    auto put = [&](std::size_t first, const Vec& v) {
        for (std::size_t i = 0; i < 3; ++i) bus[first + i] = v[i];
    };

    double sample_time = 0.0;
    // Recorded increments take precedence; the angular rate is used only when the lookup finds
    // none.
    if (const auto* s = sarnex::find_sample_at_or_before(in.delta_theta, t, sample_time)) {
        put(sarnex::bus_angle_increment, to_vehicle(scaled(k, widen(s->delta_theta))));
    } else if (const auto* g = sarnex::find_sample_at_or_before(in.scaled_gyro, t, sample_time)) {
        put(sarnex::bus_angle_increment, to_vehicle(scaled(step_interval, widen(g->scaled_gyro))));
    }
    if (const auto* s = sarnex::find_sample_at_or_before(in.delta_velocity, t, sample_time)) {
        // With k = 1, a recorded 0.01 g·s becomes 0.0980665 m/s.
        put(sarnex::bus_velocity_increment,
            to_vehicle(scaled(standard_gravity * k, widen(s->delta_velocity))));
    } else if (const auto* a = sarnex::find_sample_at_or_before(in.scaled_accel, t, sample_time)) {
        put(sarnex::bus_velocity_increment,
            to_vehicle(scaled(standard_gravity * step_interval, widen(a->scaled_accel))));
    }

    sarnex::MagnetometerRecord& mag = aiding_sensors.magnetometer;
    // Clearing first keeps the previous step's sample from being taken as a new one.
    mag = {};
    if (const auto* m = sarnex::find_sample_at_or_before(in.scaled_mag, t, sample_time)) {
        mag.time = sample_time;
        mag.field = to_vehicle(widen(m->scaled_mag));
        mag.sigma = {magnetometer_sigma, magnetometer_sigma, magnetometer_sigma};
        mag.valid = 1;
    }
    sarnex::PressureRecord& pressure = aiding_sensors.pressure;
    pressure = {};
    if (const auto* p = sarnex::find_sample_at_or_before(in.scaled_pressure, t, sample_time)) {
        pressure.time = sample_time;
        pressure.pressure_hPa = static_cast<double>(p->scaled_pressure);
        pressure.sigma = pressure_sigma;
        pressure.valid = 1;
    }
    sarnex::SpeedRecord& speed = aiding_sensors.speed;
    speed = {};
    if (const auto* o = sarnex::find_sample_at_or_before(in.odometer_data, t, sample_time)) {
        speed.time = sample_time;
        speed.speed_mps = static_cast<double>(o->speed);
        // Unlike the magnetometer and pressure sigmas, which are settings of the simulation, this
        // one comes with each sample.
        speed.sigma = static_cast<double>(o->uncertainty);
        speed.valid = o->valid_flags != 0 ? 1 : 0;
    }
    return true;
}

// Works in place on increments already in vehicle axes, so bus_dt must be set before and a second
// call would correct twice. The bias is a rate, taken off after scaling: 0.098 m/s with scale
// 0.01, bias 0.1 m/s² and dt 0.01 s gives 0.09898 - 0.001 = 0.09798 m/s.
void SarnexSimulation::apply_user_bias_and_scaling(sarnex::InertialDataBus& data_bus) const {
    const double dt = data_bus[sarnex::bus_dt];
    for (std::size_t i = 0; i < 3; ++i) {
        double& angle = data_bus[sarnex::bus_angle_increment + i];
        double& velocity = data_bus[sarnex::bus_velocity_increment + i];
        angle = (1.0 + user_gyro_scale[i]) * angle - dt * user_gyro_bias[i];
        velocity = (1.0 + user_accel_scale[i]) * velocity - dt * user_accel_bias[i];
    }
}
