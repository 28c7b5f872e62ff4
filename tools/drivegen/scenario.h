#pragma once
// A drive scenario: where and when the drive starts, the list of motion segments, and the
// sensors' error and noise settings. Read from a JSON file; every value is checked so that a
// bad file gets one clear message instead of a wrong drive.

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tools/drivegen/earth_model.h"
#include "tools/drivegen/geometry.h"
#include "tools/drivegen/imu_mounting.h"
#include "tools/drivegen/wave_motion.h"
#include "zeb/data_gnss.h"

namespace drivegen {

struct Segment {
    enum class Kind { stationary, accelerate, constant_speed, turn, climb, figure_eight };
    Kind kind = Kind::stationary;
    double duration_s = 0.0;
    double target_speed_m_s = 0.0;  // accelerate
    double turn_rate_rad_s = 0.0;   // turn: the rate held between the smooth entry and exit
    double height_change_m = 0.0;   // climb
};

struct DriveStart {
    Geodetic position;
    double heading_rad = 0.0;
    std::uint16_t gps_week = 0;
    // Whole multiple of the 10-ms IMU period: devices sample on the GPS-aligned grid.
    std::int64_t time_of_week_ms = 0;
};

// Constant sensor errors and white noise, applied as measured = (1 + scale) * true + bias + noise.
struct ImuErrors {
    Vec3 gyro_bias_rad_s;
    Vec3 accel_bias_m_s2;
    Vec3 gyro_scale_factor;                   // dimensionless (the file gives ppm)
    Vec3 accel_scale_factor;                  // dimensionless (the file gives ppm)
    double gyro_noise_rad_per_sqrt_s = 0.0;   // angle random walk
    double accel_noise_m_s_per_sqrt_s = 0.0;  // velocity random walk
};

struct GnssAntenna {
    Vec3 lever_arm_m;  // body frame (forward, right, down) from the IMU
    double clock_bias_s = 0.0;
    double clock_drift_s_s = 0.0;
    // The receiver resets its clock by a whole millisecond whenever the drift carries the bias
    // past half of one, and reports the reset bias; otherwise it reports the free-running bias
    // while its measurements are still taken on the reset clock.
    bool millisecond_resets = false;
};

// Seconds after the start of the drive during which the receivers report no fix: both, or only
// the one named (a receiver whose antenna is covered or unplugged while the other goes on).
struct GnssOutage {
    double start_s = 0.0;
    double duration_s = 0.0;
    int receiver = 0;  // 1 or 2; 0: both
    // The receiver writes nothing at all then (unplugged, or never connected), instead of
    // solutions without a fix and empty observation sets.
    bool silent = false;
};

// A stretch in which each receiver tracks at most `satellites` satellites, as under trees or
// between buildings. With fewer than four a receiver cannot solve its position: its solutions
// then carry no fix, while its raw observations of the satellites it keeps go on.
struct TrackingLimit {
    double start_s = 0.0;
    double duration_s = 0.0;
    int satellites = 0;
};

// GNSS epochs whose reported positions (both receivers) are displaced from the truth, as a
// multipath jump would displace them: the epoch at `at_s` after the drive start, or the first
// epoch after it, and with `duration_s` every epoch from there until that long after `at_s`.
// Velocities are left alone.
struct GnssJump {
    double at_s = 0.0;
    Vec3 offset_ned_m;
    double duration_s = 0.0;  // 0: the one epoch
};

// A whole-cycle jump in every carrier phase of one satellite on one receiver, from the first
// GNSS epoch at or after `time_s` (seconds after the drive start); that receiver's lock on the
// satellite restarts there.
struct CycleSlip {
    double time_s = 0.0;
    int receiver = 1;  // 1 or 2
    zeb::data_gnss::GnssConstellationId constellation = zeb::data_gnss::GnssConstellationId::GPS;
    std::uint8_t satellite_id = 0;
    std::int64_t cycles = 0;
};

// Raw observations of both receivers and the broadcast ephemerides; off unless the scenario
// asks for them. Noise figures hold at 45 dB-Hz and grow as the signal weakens.
struct RawObservationSettings {
    bool enabled = false;
    std::vector<zeb::data_gnss::GnssSignalId> signals;
    double elevation_mask_deg = 10.0;
    double pseudorange_noise_m = 0.0;
    double carrier_phase_noise_cycles = 0.0;
    double doppler_noise_hz = 0.0;
    // The uncertainties each observation reports, as a multiple of the noise it was drawn with:
    // below 1 the receiver claims better than it is, above 1 worse.
    double reported_uncertainty_scale = 1.0;
    double ephemeris_interval_s = 60.0;
    // False: the sets current at the start are logged for the whole drive. True: each
    // constellation issues new sets on its own schedule (ephemeris_schedule.h), and the
    // receiver holds each `ephemeris_decode_delay_s` after its issue.
    bool broadcast_issues = false;
    double ephemeris_decode_delay_s = 30.0;
    std::vector<CycleSlip> cycle_slips;
    // Tropospheric and broadcast-ionosphere delays in the observations; off only for tests that
    // check the bare geometry.
    bool atmosphere = true;
    // The troposphere's zenith delay: a standard atmosphere's (the receivers' models miss it by
    // some per cent), or the UNB3 model's yearly averages, which a receiver engine that takes
    // UNB3 out of its ranges leaves no error of.
    enum class Troposphere { standard, unb3_average };
    Troposphere troposphere = Troposphere::standard;
};

// A reference station whose position the receivers report with every epoch (receiver 3's
// records); none unless the scenario names one.
struct BaseStation {
    bool enabled = false;
    Geodetic position;
    double antenna_height_m = 0.0;
    std::uint16_t station_id = 0;
};

inline constexpr std::int64_t gnss_default_period_ms = 200;

struct GnssSettings {
    std::array<GnssAntenna, 2> antennas{};
    double horizontal_noise_m = 0.0;
    double vertical_noise_m = 0.0;
    double velocity_noise_m_s = 0.0;
    // What the receivers claim of their solutions, apart from the noise they actually carry;
    // empty: the noise itself.
    std::optional<double> reported_horizontal_accuracy_m;
    std::optional<double> reported_vertical_accuracy_m;
    std::optional<double> reported_speed_accuracy_m_s;
    int satellites = 12;
    // Receiver epochs (solutions and raw observations): whole multiples of 10 ms that divide a
    // second, so that the epochs fall on the same times of every second.
    std::int64_t period_ms = gnss_default_period_ms;
    std::vector<GnssOutage> outages;
    std::vector<GnssJump> jumps;                 // none unless the scenario lists some
    std::vector<TrackingLimit> tracking_limits;  // none unless the scenario lists some
    RawObservationSettings raw;
    BaseStation base_station;
};

// A field that adds to the Earth's for a while, as a steel bridge or a passing lorry would:
// fixed in north-east-down axes, from `start_s` after the drive start for `duration_s`.
struct MagneticDisturbance {
    double start_s = 0.0;
    double duration_s = 0.0;
    Vec3 field_ned_gauss;
};

struct MagnetometerSettings {
    // world: the World Magnetic Model the filters carry; dipole: a tilted dipole; fixed: the
    // constant `field_ned_gauss`.
    enum class Model { world, dipole, fixed };
    Model model = Model::world;
    Vec3 field_ned_gauss;
    Vec3 hard_iron_gauss;  // the vehicle's own field, fixed in body axes
    std::vector<MagneticDisturbance> disturbances;
    double noise_gauss = 0.0;
};

struct OdometerSettings {
    bool enabled = true;
    double scale_error = 0.0;  // dimensionless (the file gives percent): reads (1 + this) × speed
    double noise_m_s = 0.0;
    double uncertainty_m_s = 0.05;
};

// The device's own navigation filter output (set 0x82): the truth as a converged filter would
// report it, with fixed uncertainties. Off (rate 0) unless the scenario asks for it.
struct DeviceFilterSettings {
    double rate_hz = 0.0;  // divides 100: the output stays on the 10-ms IMU grid
    // Until this long after the drive start the filter is still searching its heading: yaw 0
    // with an uncertainty of half a turn.
    double heading_unknown_s = 0.0;
    // The output begins this long after the drive start (a filter that starts late).
    double starts_s = 0.0;
};

// External aiding the host sends to the device, as the device echoes it into its log (set
// 0x13), stamped with the GPS time the values hold for. None unless the scenario asks.
struct AidingEchoSettings {
    double rate_hz = 0.0;           // 0: no echoes
    bool heading = false;           // true heading, frame `heading_frame`
    bool vehicle_velocity = false;  // velocity along the vehicle's axes, frame `vehicle_frame`
    bool position = false;          // geodetic position, frame `position_frame`
    bool ned_velocity = false;      // north-east-down velocity, frame `position_frame`
    double heading_sigma_rad = 0.01;
    double velocity_sigma_m_s = 0.1;
    double position_sigma_m = 1.0;
    int heading_frame = 1;
    int vehicle_frame = 9;
    int position_frame = 1;
};

// What goes wrong in the recorder rather than in the sensors: spans in which every packet is
// lost (the truth goes on), steps of the device's own time stamps, and their jitter.
struct RecorderPause {
    double start_s = 0.0;
    double duration_s = 0.0;
};
struct RecorderTimeStep {
    double at_s = 0.0;
    std::int64_t step_ms = 0;  // whole milliseconds, ahead when positive, back when negative
};
// From `from_s` on every sensor stamp lies a whole number of milliseconds off the IMU grid,
// drawn evenly from -amplitude_ms to amplitude_ms (a clock disciplined to GPS time): the
// receivers' records and the truth keep GPS time.
struct RecorderStampJitter {
    double from_s = 0.0;
    std::int64_t amplitude_ms = 0;  // 0: no jitter
};
// Receiver epochs that reach the recorder late (a busy link): from the first epoch at or after
// `at_s`, `count` epochs of both receivers come in `late_ms` after their time; the epochs behind
// them wait their turn.
struct RecorderLateEpochs {
    double at_s = 0.0;
    int count = 1;
    std::int64_t late_ms = 0;  // whole 10 ms, the IMU period
};
struct RecorderSettings {
    std::vector<RecorderPause> pauses;
    std::vector<RecorderTimeStep> time_steps;
    // The device's own clock off GPS time from the first sample (ahead when positive), until it
    // is set to GPS time at `clock_synchronised_at_s` (when given): from then on neither this
    // offset nor an earlier time step is left.
    std::int64_t clock_offset_ms = 0;  // whole 10 ms
    std::optional<double> clock_synchronised_at_s;
    std::vector<RecorderLateEpochs> late_epochs;
    RecorderStampJitter stamp_jitter;
    // Nothing is recorded before this time (the truth goes on): a recording that starts while
    // the vehicle moves.
    double starts_at_s = 0.0;
    // The rate the device writes its IMU increments at (Hz): 100 as generated, a divisor of 100
    // (each period's 10-ms increments summed) or a multiple of it up to 1000 (each 10-ms increment
    // split into equal parts).
    int imu_rate_hz = 100;
    // The device's IMU rate set anew while it records, in time order: the increments after
    // `at_s` it writes at `imu_rate_hz`.
    struct ImuRateChange {
        double at_s = 0.0;
        int imu_rate_hz = 100;
    };
    std::vector<ImuRateChange> imu_rate_changes;

    // The IMU's rate for the 10-ms increment that ends `t_s` into the drive.
    int imu_rate_at(double t_s) const;
};

struct Scenario {
    std::string name;
    std::uint64_t seed = 1;
    DriveStart start;
    double body_roll_rad_per_m_s2 = 0.5 * deg_to_rad;
    WaveSettings waves;  // none unless the scenario gives some
    std::vector<Segment> segments;
    ImuErrors imu;
    ImuMounting imu_mounting;
    GnssSettings gnss;
    MagnetometerSettings magnetometer;
    double pressure_noise_hpa = 0.0;
    double pressure_bias_hpa = 0.0;  // the barometer's constant error
    OdometerSettings odometer;
    DeviceFilterSettings device_filter;
    AidingEchoSettings aiding_echoes;
    RecorderSettings recorder;

    double duration_s() const;
};

struct ScenarioLoad {
    bool ok = false;
    Scenario scenario;
    std::string error;  // "where: what", empty when ok
};

ScenarioLoad parse_scenario(const nlohmann::json& document);
ScenarioLoad parse_scenario_text(const std::string& text);
// The error of a file that cannot be read or parsed names the file.
ScenarioLoad load_scenario_file(const std::string& path);

}  // namespace drivegen
