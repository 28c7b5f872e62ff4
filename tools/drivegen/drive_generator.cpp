/*
 * Drives the trajectory through the scenario step by step and turns its states into truth, sensor,
 * GNSS and base station records for the sinks. The run loop advances to the middle and the end of
 * each IMU interval, measures over it, then sends the truth, the sensor record and, on a GNSS
 * epoch, the receivers' output. A false from a sink or from the raw observation model travels back
 * up and ends the run. Times are counted in whole milliseconds from the scenario's start, so
 * stamps gather no rounding error.
 */
#include "tools/drivegen/drive_generator.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "tools/drivegen/aiding_sensors.h"
#include "tools/drivegen/recorder_clock.h"

namespace drivegen {
namespace {

// Each noise source has its own stream derived from the scenario seed, so switching one source
// on or off leaves the noise of the others unchanged.
std::uint64_t stream_seed(std::uint64_t seed, std::uint64_t stream) {
    // For one seed, two stream numbers never give the same result: the multipliers are odd and the
    // xor-shifts invertible, so no step merges two values modulo 2^64.
    std::uint64_t z = seed + stream * 0x9E3779B97F4A7C15ULL;  // splitmix64 finaliser
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

RecordTime gps_time_at(const DriveStart& start, std::int64_t step) {
    // Counting from the start carries the week over by division: a start at 604799990 ms gives, at
    // step 2, 604800010 ms, hence the next week at 10 ms.
    const std::int64_t ms = start.time_of_week_ms + step * imu_interval_ms;
    RecordTime t;
    t.week = static_cast<std::uint16_t>(start.gps_week + ms / week_ms);
    t.time_of_week_ms = ms % week_ms;
    return t;
}

// One run over one scenario. The trajectory, error models and noise streams all carry state
// forward, so an object serves for a single call of run().
class Drive {
  public:
    Drive(const Scenario& s, std::vector<DriveSink*> sinks)
        : scenario_(s),
          sinks_(std::move(sinks)),
          trajectory_(s),
          imu_(s.imu, stream_seed(s.seed, 1)),
          gnss_(s.gnss, stream_seed(s.seed, 2)),
          magnetometer_(s.magnetometer),
          magnetometer_noise_(stream_seed(s.seed, 3)),
          pressure_noise_(stream_seed(s.seed, 4)),
          odometer_noise_(stream_seed(s.seed, 5)) {
        // An empty `raw_` is the switch for raw observations: gnss_epoch and run test it instead
        // of the setting.
        if (s.gnss.raw.enabled) raw_.emplace(s, stream_seed(s.seed, 6), stream_seed(s.seed, 7));
    }

    bool run() {
        // The starting truth goes out before the first advance; it has no sensor record, as no
        // interval ends there.
        if (!emit_truth(0)) return false;
        const std::int64_t steps = imu_step_count(scenario_);
        InertialSnapshot previous = inertial_snapshot(trajectory_.state());
        double previous_speed = trajectory_.state().motion.speed_m_s;
        for (std::int64_t k = 1; k <= steps; ++k) {
            // Two advances per step, for k = 1 to 5 ms and then 10 ms. The middle snapshot and
            // speed must be taken between them, before the second one moves the state on.
            trajectory_.advance_to((static_cast<double>(k) - 0.5) * imu_interval_s);
            const InertialSnapshot middle = inertial_snapshot(trajectory_.state());
            const double middle_speed = trajectory_.state().motion.speed_m_s;
            trajectory_.advance_to(static_cast<double>(k) * imu_interval_s);
            const TrajectoryState& state = trajectory_.state();
            const InertialSnapshot end = inertial_snapshot(state);
            const RecordTime time = gps_time_at(scenario_.start, k);
            const bool recorded = recording(state.t_s);

            // Built during a recorder pause too, so that the noise streams advance as they would
            // without it; the pause only holds back the delivery below.
            SensorRecord sensor;
            stamp(sensor, k);
            sensor.imu =
                imu_.measure(in_sensor_axes(exact_increment(previous, middle, end, imu_interval_s)),
                             mounting().in_sensor_axes(angular_rate_ib_body(state)),
                             mounting().in_sensor_axes(specific_force_body(state)), imu_interval_s);
            fill_aiding(sensor, state, time,
                        mean_speed_m_s(previous_speed, middle_speed, state.motion.speed_m_s));
            fill_echoes(sensor, state, k);
            if (!emit_truth(k) ||
                (recorded && !emit([&](DriveSink* k) { return k->on_sensor(sensor); })))
                return false;
            // Epochs lie on the grid of the GPS week, not of the drive's start: with a 200 ms
            // period and a start at 1000050 ms, the first falls at 1000200 ms, step 15.
            if (time.time_of_week_ms % scenario_.gnss.period_ms == 0 &&
                !gnss_epoch(state, time, recorded))
                return false;
            // The end of this interval is the start of the next, so the snapshot is handed on
            // rather than computed again.
            previous = end;
            previous_speed = state.motion.speed_m_s;
        }
        // With raw observations on, the model has the last word: its finish can still fail the
        // drive and is given `error_` to explain why.
        return !raw_ || raw_->finish(last_epoch_s_, error_);
    }

    const std::string& error() const { return error_; }

  private:
    // The receivers go on through a recorder pause (their noise, locks and slips as without
    // it); only what they report is lost, and ephemerides due in the pause follow it.
    bool gnss_epoch(const TrajectoryState& state, const RecordTime& time, bool recorded) {
        last_epoch_s_ = state.t_s;
        for (int receiver = 0; receiver < 2; ++receiver) {
            const GnssSolution g = gnss_.solve(receiver, state, time.week, time.time_of_week_ms);
            if (recorded && !emit([&](DriveSink* k) { return k->on_gnss(g); })) return false;
            if (!raw_) continue;
            // Receiver 1 reports the ephemerides, after its solution so that they are filed
            // under this epoch's time.
            if (recorded && receiver == 0 && raw_->ephemerides_due(state.t_s)) {
                const EphemerisSet set =
                    raw_->ephemerides(time.week, time.time_of_week_ms, state.t_s);
                if (!emit([&](DriveSink* k) { return k->on_ephemerides(set); })) return false;
            }
            // Runs in a pause as well, so a failure here stops the drive even when nothing is
            // being recorded. It precedes the emit that sends `observations_`.
            if (!raw_->observe(g, state.t_s, gnss_.in_outage(state.t_s, receiver),
                               gnss_.tracking_limit(state.t_s), observations_, error_))
                return false;
            if (recorded &&
                !emit([&](DriveSink* k) { return k->on_raw_observations(observations_); }))
                return false;
        }
        // Sent after both receivers, and whether or not raw observations are on.
        const BaseStation& base = scenario_.gnss.base_station;
        if (recorded && base.enabled) {
            BaseStationRecord record;
            record.time = time;
            record.position_ecef_m = ecef_from_geodetic(base.position);
            record.antenna_height_m = base.antenna_height_m;
            record.station_id = base.station_id;
            if (!emit([&](DriveSink* k) { return k->on_base_station(record); })) return false;
        }
        return true;
    }

    template <typename F>
    bool emit(F&& f) {
        // Sinks are served in the order given. The first refusal ends the loop, so those after it
        // do not get this record.
        for (DriveSink* sink : sinks_)
            if (!f(sink)) return false;
        return true;
    }

    bool emit_truth(std::int64_t step) {
        TruthRecord truth;
        truth.time = gps_time_at(scenario_.start, step);
        truth.state = trajectory_.state();
        truth.recorded = recording(truth.state.t_s);
        truth.device_time_ahead_ms = device_time_ahead_ms(truth.state.t_s);
        return emit([&](DriveSink* k) { return k->on_truth(truth); });
    }

    const ImuMounting& mounting() const { return scenario_.imu_mounting; }

    // The increments as the turned sensor set measures them: one rotation serves both, since
    // the mounting does not change over the interval.
    ImuIncrement in_sensor_axes(const ImuIncrement& vehicle) const {
        return {mounting().in_sensor_axes(vehicle.delta_theta_rad),
                mounting().in_sensor_axes(vehicle.delta_velocity_m_s)};
    }

    // A pause includes its start but not its end: one at 10 s lasting 5 s drops the records at
    // 10.00 to 14.99 and keeps 15.00. The 1e-9 s margin absorbs rounding in step times, which
    // would otherwise shift an edge by a whole step.
    bool recording(double t_s) const {
        return t_s >= scenario_.recorder.starts_at_s - 1e-9 &&
               std::none_of(scenario_.recorder.pauses.begin(), scenario_.recorder.pauses.end(),
                            [&](const RecorderPause& p) {
                                return t_s >= p.start_s - 1e-9 &&
                                       t_s < p.start_s + p.duration_s - 1e-9;
                            });
    }

    std::int64_t device_time_ahead_ms(double t_s) const {
        return device_clock_ahead_ms(scenario_.recorder, t_s);
    }

    // The device's time of IMU step `step` on its own grid, and then its stamp's jitter about it.
    void stamp(SensorRecord& sensor, std::int64_t step) const {
        const double t_s = static_cast<double>(step) * imu_interval_s;
        sensor.stamp_jitter_ms = stamp_jitter_ms(scenario_.recorder.stamp_jitter,
                                                 stream_seed(scenario_.seed, 8), step, t_s);
        sensor.time = later_by(gps_time_at(scenario_.start, step),
                               device_time_ahead_ms(t_s) + sensor.stamp_jitter_ms);
        // The comparison is strict because the increments end at the stamp: a record exactly at
        // the change still covers time before it and keeps the rate 0.
        if (!scenario_.recorder.imu_rate_changes.empty() &&
            t_s > scenario_.recorder.imu_rate_changes.front().at_s + 1e-9)
            sensor.imu_rate_hz = scenario_.recorder.imu_rate_at(t_s);
    }

    void fill_echoes(SensorRecord& sensor, const TrajectoryState& state, std::int64_t step) {
        const AidingEchoSettings& a = scenario_.aiding_echoes;
        // Written as a negated comparison so that a NaN rate also counts as off.
        if (!(a.rate_hz > 0.0) ||
            !(a.heading || a.vehicle_velocity || a.position || a.ned_velocity)) {
            return;
        }
        // The rate is rounded to a whole number of steps: 4 Hz gives every 25th step, 30 Hz gives
        // every 3rd, so really 33.3 Hz. At 250 Hz the quotient 0.4 rounds to 0, and the max keeps
        // the modulo below from dividing by zero.
        const auto every =
            std::max<std::int64_t>(1, std::llround(1.0 / (a.rate_hz * imu_interval_s)));
        if (step % every != 0) return;
        sensor.echoes_due = true;
        sensor.echoes = a;
        const Mat3& r = state.body_to_ned;
        // The first column of the matrix is the body's forward axis in NED, so this is the angle
        // from its north and east parts.
        sensor.heading_rad = std::atan2(r.m[1][0], r.m[0][0]);
        sensor.vehicle_velocity_m_s = transpose(r) * state.velocity_ned_m_s;
        sensor.position = state.position;
        sensor.velocity_ned_m_s = state.velocity_ned_m_s;
    }

    // The magnetometer noise is added after the turn into sensor axes, so it belongs to the
    // sensor's own axes whatever the mounting.
    void fill_aiding(SensorRecord& sensor, const TrajectoryState& state, const RecordTime& time,
                     double mean_speed) {
        // The magnetometer belongs to the sensor set and turns with it.
        sensor.magnetometer_gauss =
            mounting().in_sensor_axes(magnetometer_.body_gauss(state, time.seconds())) +
            magnetometer_noise_.next_vec3(scenario_.magnetometer.noise_gauss);
        sensor.pressure_hpa = barometric_pressure_hpa(state.position.height_m) +
                              scenario_.pressure_bias_hpa +
                              pressure_noise_.next(scenario_.pressure_noise_hpa);
        const OdometerSettings& odo = scenario_.odometer;
        sensor.odometer_enabled = odo.enabled;
        // A mean speed of 20 m/s with a scale error of 0.01 reads 20.2 m/s before noise.
        sensor.odometer_speed_m_s =
            odo.enabled ? (1.0 + odo.scale_error) * mean_speed + odometer_noise_.next(odo.noise_m_s)
                        : 0.0;
        sensor.odometer_uncertainty_m_s = odo.enabled ? odo.uncertainty_m_s : 0.0;
    }

    // Held by reference: the scenario must outlive this object.
    const Scenario& scenario_;
    std::vector<DriveSink*> sinks_;
    Trajectory trajectory_;
    ImuErrorModel imu_;
    GnssModel gnss_;
    MagnetometerModel magnetometer_;
    NormalRandom magnetometer_noise_;
    NormalRandom pressure_noise_;
    NormalRandom odometer_noise_;
    std::optional<RawObservationModel> raw_;
    RawObservationEpoch observations_;  // reused from epoch to epoch
    double last_epoch_s_ = 0.0;
    std::string error_;
};

}  // namespace

RecordTime later_by(const RecordTime& t, std::int64_t ms) {
    // Floored, so that a clock behind GPS time reaches back into the week before.
    const std::int64_t total = t.time_of_week_ms + ms;
    // Plain division would round towards zero. For a total of -5 this gives -(604800004 /
    // 604800000) = -1 week, and the time of week becomes 604799995 ms; an exact -604800000 gives
    // -1 week and 0 ms.
    const std::int64_t weeks = total >= 0 ? total / week_ms : -((-total + week_ms - 1) / week_ms);
    RecordTime r;
    r.week = static_cast<std::uint16_t>(t.week + weeks);
    r.time_of_week_ms = total - weeks * week_ms;
    return r;
}

std::int64_t imu_step_count(const Scenario& scenario) {
    // Rounded, since the quotient may land just below a whole number and truncation would then
    // lose the last step.
    return static_cast<std::int64_t>(std::llround(scenario.duration_s() / imu_interval_s));
}

bool generate_drive(const Scenario& scenario, std::initializer_list<DriveSink*> sinks,
                    std::string* error) {
    std::vector<DriveSink*> targets(sinks);
    if (scenario.recorder.late_epochs.empty()) {
        Drive drive(scenario, targets);
        const bool ok = drive.run();
        if (error) *error = drive.error();
        return ok;
    }
    // Stands between the drive and the real sinks. It is declared before the drive, which keeps a
    // pointer to it, and finish() runs only after a complete run.
    LateEpochSink late(scenario.recorder.late_epochs, targets);
    Drive drive(scenario, {&late});
    const bool ok = drive.run() && late.finish();
    if (error) *error = drive.error();
    return ok;
}

}  // namespace drivegen
