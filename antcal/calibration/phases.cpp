// The initialisation and calibration phases: the loops that pull data through the engine's
// source, run the initialisation stages, propagate the EKF over every minor cycle, update it at
// every GNSS epoch and keep the record's texts, progress, quality fields and results current.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "antcal/buffers/gnss_usability.h"
#include "antcal/calibration/calibration_run.h"
#include "antcal/ekf/propagation.h"
#include "antcal/engine/prior_limits.h"
#include "antcal/engine/record_access.h"
#include "platform/debug_output.h"

namespace AntCal {

namespace {

constexpr uint8_t kFixNone = 3;
constexpr uint8_t kFixInvalid = 4;

}  // namespace

AntCalRun::AntCalRun(AntLeverCal_Internal& e) : engine(e), record(*e.settings), buffer(e.buffer) {
    ekf.buffer = &buffer;
}

AntCalRun::~AntCalRun() { cleanup(); }

void AntCalRun::cleanup() { ekf.cleanup(); }

void AntCalRun::progress_step(float target, float& shown) {
    shown = shown + engine.progress_rate * (target - shown);
    record::store(record.progress, shown);
}

void AntCalRun::publish_texts() {
    record::Publication pub(record);
    pub.text(record.status_text, engine.status);
    pub.text(record.guidance_text, engine.guidance);
}

void AntCalRun::publish_results() {
    const AntCalPriors& r = ekf.results;
    record::Publication pub(record);
    pub.vec(record.accel_bias, r.accel_bias);
    pub.vec(record.gyro_bias, r.gyro_bias);
    pub.vec(record.accel_bias_sigma, r.accel_bias_sigma);
    pub.vec(record.gyro_bias_sigma, r.gyro_bias_sigma);
    pub.value(record.arm1_valid, static_cast<uint8_t>(engine.gnss1_used ? 1 : 0));
    pub.value(record.arm2_valid, static_cast<uint8_t>(engine.gnss2_used ? 1 : 0));
    if (engine.gnss1_used) {
        pub.vec(record.arm1, r.arm1);
        pub.vec(record.arm1_sigma, r.arm1_sigma);
    }
    if (engine.gnss2_used) {
        pub.vec(record.arm2, r.arm2);
        pub.vec(record.arm2_sigma, r.arm2_sigma);
    }
}

void AntCalRun::update_quality_stats(double /*unused*/) {
    if (buffer.minor.times.count > 0)
        record::store(record.elapsed_time,
                      buffer.minor.times.data[newest_minor()].time - engine.first_sensor_time);
    const AntCalStat& imu = buffer.sensor.window.stat;
    record::store(record.imu_interval_mean, imu.mean);
    record::store(record.imu_interval_std, std::sqrt(imu.variance));
    for (int k = 0; k < 2; ++k) {
        const bool used = k == 0 ? engine.gnss1_used : engine.gnss2_used;
        double& mean = k == 0 ? record.gnss1_interval_mean : record.gnss2_interval_mean;
        double& stdev = k == 0 ? record.gnss1_interval_std : record.gnss2_interval_std;
        uint8_t& fix = k == 0 ? record.gnss1_fix_type : record.gnss2_fix_type;
        if (!used) {
            record::store(fix, kFixNone);
            record::store(mean, 0.0);
            record::store(stdev, 0.0);
            continue;
        }
        const AntCalSampleRing<AntCalSampleGNSS>& ring = buffer.gnss(k);
        record::store(mean, ring.window.stat.mean);
        record::store(stdev, std::sqrt(ring.window.stat.variance));
        uint8_t type = kFixInvalid;
        if (ring.times.count > 0) {
            const AntCalDeviceGNSS& raw = buffer.gnss_raw(k)[sample_time_newest_slot(ring.times)];
            if (raw.fix_info.valid_flags != 0) type = raw.fix_info.fix_type;
        }
        record::store(fix, type);
    }
    if (calibrating) publish_update_counts();
}

bool AntCalRun::init_devices(bool& stopped, bool& no_gnss) {
    engine.init_progress_target = engine.init_progress = 0.0f;
    no_gnss = false;
    withdraw_arms();
    record::store(record.imu_gap_at, 0.0);
    record::store(record.imu_gap_length, 0.0);
    record::store(record.arm_limits, uint8_t{0});
    record::store(record.imu_turn, std::numeric_limits<double>::quiet_NaN());
    {
        const double zero[3] = {0.0, 0.0, 0.0};
        record::Publication pub(record);
        pub.vec(record.accel_bias, zero);
        pub.vec(record.gyro_bias, zero);
        pub.vec(record.accel_bias_sigma, zero);
        pub.vec(record.gyro_bias_sigma, zero);
        pub.text(record.status_text, "");
        pub.text(record.guidance_text, "");
    }
    record::store(record.progress, 0.0f);
    engine.guidance.clear();

    engine.gnss1_used = record.gnss1_enabled != 0;
    engine.gnss2_used = record.gnss2_enabled != 0;
    if (!engine.gnss1_used && !engine.gnss2_used) {
        no_gnss = true;
        return false;
    }
    if (!engine.get_settings()) return false;
    if (!arm_priors_within_limits()) return false;
    ekf.gnss1_requested = engine.gnss1_used ? 1 : 0;
    ekf.gnss2_requested = engine.gnss2_used ? 1 : 0;
    ekf.priors = engine.priors;
    if (record.save_priors != 0 && record.record_run_files != 0) engine.write_run_priors_file();

    double user_attitude[3], user_sigma[3];
    std::memcpy(user_attitude, record.user_attitude, sizeof user_attitude);
    std::memcpy(user_sigma, record.user_attitude_sigma, sizeof user_sigma);
    const bool user_roll_pitch = record.user_roll_pitch != 0;
    const uint8_t init_mode = static_cast<uint8_t>(record.init_mode);

    if (!engine.stream_buffer_init_start()) return false;
    bool devices_done = false, attitude_done = false, location_done = false;
    AntCalInitAttitude attitude;
    AntCalInitLocation location;
    bool ok = false;
    for (;;) {
        stopped = record::load(record.stop) != 0;
        if (stopped) break;
        if (!engine.stream_active()) break;
        if (engine.stream_paused()) {
            if (engine.stream_paused_continue()) continue;
            break;
        }
        if (!engine.stream_update() || !engine.stream_buffer_init()) {
            engine.stream_wait_for_data();
            continue;
        }
        // The stages work on the IMU data as one stretch: across a hole, or across a step back
        // of the clock that joins two stretches, they would level, align and place the vehicle
        // from motion that was never measured.
        if (time_stepped_back_at_newest("INITIALIZATION ERROR: ")) break;
        if (imu_gap_at_newest("INITIALIZATION ERROR: ")) break;
        if (location_done) {
            filter_init_finalize(location);
            imu_turn.level(attitude.angles_deg[0] * M_PI / 180.0,
                           attitude.angles_deg[1] * M_PI / 180.0);
            ok = true;
            break;
        }
        note_rest_at_start();
        if (!devices_done) {
            devices_done = filter_init_devices(init_mode);
            if (devices_done)
                levelling_from_s =
                    buffer.minor.times.data[newest_minor()].time - engine.first_sensor_time;
            if (devices_done && !engine.gnss1_used && !engine.gnss2_used) {
                no_gnss = true;
                break;
            }
        } else if (!attitude_done) {
            attitude_done = filter_init_attitude(attitude, init_mode, user_attitude, user_sigma,
                                                 user_roll_pitch);
        } else {
            location_done = filter_init_location(location, attitude);
        }
        publish_texts();
        progress_step(engine.init_progress_target, engine.init_progress);
        update_quality_stats();
    }
    const bool levels = init_mode == 0 || (init_mode == 2 && !user_roll_pitch);
    no_rest_to_level = !ok && devices_done && !attitude_done && levels && !attitude.roll_pitch_done;
    const bool complete = engine.stream_buffer_init_complete();
    return complete && ok;
}

bool AntCalRun::calibrate(bool& stopped, CalibrationFault& fault) {
    engine.cal_progress_target = engine.cal_progress = 0.0f;
    fault = CalibrationFault::none;
    last_update_time = ekf.start_time;
    calibrating = true;
    record::store(record.progress, 0.0f);
    engine.guidance.clear();
    engine.status = "Drive at safe speed in figure-8 or serpentine patterns.";
    publish_texts();

    bool ok = true;
    if (!engine.stream_buffer_cal_start()) return false;
    for (;;) {
        stopped = record::load(record.stop) != 0;
        if (stopped) break;
        if (!engine.stream_active()) break;
        if (engine.stream_paused()) {
            if (engine.stream_paused_continue()) continue;
            break;
        }
        if (!engine.stream_update() || !engine.stream_buffer_cal()) {
            engine.stream_wait_for_data();
            continue;
        }
        const EpochOutcome outcome = calibration_pass();
        if (outcome == EpochOutcome::feedback_failed) ok = false;
        fault = outcome == EpochOutcome::stalled         ? CalibrationFault::stalled
                : outcome == EpochOutcome::diverged      ? CalibrationFault::diverged
                : outcome == EpochOutcome::gnss_lost     ? CalibrationFault::gnss_lost
                : outcome == EpochOutcome::time_reversed ? CalibrationFault::time_reversed
                : outcome == EpochOutcome::imu_gap       ? CalibrationFault::imu_gap
                                                         : CalibrationFault::none;
        if (fault != CalibrationFault::none) {
            ok = false;
            break;
        }
        progress_step(engine.cal_progress_target, engine.cal_progress);
        update_quality_stats();
    }
    // The newest minor cycle of a step back lies before the ones processed: the record keeps
    // the figures up to the step.
    if (fault != CalibrationFault::time_reversed) update_quality_stats();
    // A device that went silent or dropped off the link cut the drive short: its end is not
    // the data's end.
    const StreamBreak cut = engine.stream_break();
    if (cut != StreamBreak::none && fault == CalibrationFault::none) {
        fault =
            cut == StreamBreak::silent ? CalibrationFault::stalled : CalibrationFault::disconnected;
        ok = false;
    }
    // Arms in the IMU's axes are the vehicle's only while the IMU sits along the vehicle's. An
    // IMU turned far (facing backwards) drives the estimate to arms metres off, held at a limit
    // or diverged: the turn is the cause, and is named before what follows from it.
    if ((fault == CalibrationFault::none || fault == CalibrationFault::diverged) &&
        imu_axes_not_vehicle()) {
        fault = CalibrationFault::imu_turned;
        ok = false;
    }
    // Arms that rest on a minority of the drive's epochs are the part before a fault, not a
    // calibration of the drive.
    if (ok && updates * 2 < epochs_due()) {
        fault = CalibrationFault::few_updates;
        ok = false;
    }
    // Arms the last correction scaled back to a limit are the limit's, whatever the drive: the
    // antennas lie beyond what the calibration can estimate.
    if (ok && ekf.arm_limits_hit != 0) {
        fault = CalibrationFault::arm_limit;
        ok = false;
        const bool baseline = (ekf.arm_limits_hit & arm_limits::kHitBaseline) != 0;
        const bool length = (ekf.arm_limits_hit & arm_limits::kHitLength) != 0;
        char text[128];
        std::snprintf(text, sizeof text,
                      "CALIBRATION ERROR: Lever arms held at the %s limit%s, no valid result; try "
                      "again.",
                      baseline && length ? "5 m baseline and 10 m arm length"
                      : baseline         ? "5 m baseline"
                                         : "10 m arm length",
                      baseline && length ? "s" : "");
        failure_text = text;
    }
    const bool complete = engine.stream_buffer_cal_complete();
    // Whatever ends the phase as a failure leaves no result: the arms the record held from the
    // last update are withdrawn with it.
    if (!(complete && ok)) withdraw_arms();
    return complete && ok;
}

void AntCalRun::withdraw_arms() {
    record::store(record.arm1_valid, uint8_t{0});
    record::store(record.arm2_valid, uint8_t{0});
}

bool AntCalRun::arm_priors_within_limits() {
    const std::string problem = arm_priors_problem(engine.priors.arm1, engine.priors.arm2,
                                                   engine.gnss1_used, engine.gnss2_used);
    if (problem.empty()) return true;
    platform::debug_output("\nAntLeverCal priors not used: " + problem + "\n");
    failure_text = "INITIALIZATION ERROR: Prior " + problem + ".";
    return false;
}

bool AntCalRun::imu_gap_at_newest(const char* prefix) {
    if (buffer.minor.times.count == 0) return false;
    const std::uint64_t n = newest_minor();
    if (!(buffer.minor.samples[n].increments.imu_periods > kMaxBridgedImuPeriods)) return false;
    const AntCalSampleTime& t = buffer.minor.times.data[n];
    imu_gap_at = t.time_prev - engine.first_sensor_time;
    imu_gap_length = sample_time_interval(t);
    record::store(record.imu_gap_at, imu_gap_at);
    record::store(record.imu_gap_length, imu_gap_length);
    char text[128];
    std::snprintf(text, sizeof text,
                  "%sGap in the IMU data (%.2f s at %.2f s), no valid result; try again.", prefix,
                  imu_gap_length, imu_gap_at);
    failure_text = text;
    return true;
}

bool AntCalRun::time_stepped_back_at_newest(const char* prefix) {
    if (buffer.minor.times.count == 0) return false;
    const AntCalSampleTime& t = buffer.minor.times.data[newest_minor()];
    const double interval = sample_time_interval(t);
    // A step back by less than the IMU's period leaves the time running forward: the sample
    // after it comes too soon, and its increments would be spread over a fraction of their time
    // (one step back of 9 ms moved an arm by a metre at a sigma of a centimetre).
    if (!(interval < 0.0) && !buffer.interval_short_of_pace(interval)) return false;
    char line[256];
    std::snprintf(line, sizeof line,
                  "\nAntLeverCal: the IMU sample after %.3f s of drive is stamped %+.4f s after "
                  "the one before it, where the IMU's step is %.4f s: the device's clock stepped "
                  "back\n",
                  t.time_prev - engine.first_sensor_time, interval, buffer.mean_minor_step());
    platform::debug_output(line);
    failure_text =
        std::string(prefix) + "Recording time ran backwards, no valid result; try again.";
    return true;
}

std::uint64_t AntCalRun::epochs_due() const {
    if (buffer.minor.times.count == 0 || !(ekf.epoch_period > 0.0)) return 0;
    const double span = buffer.minor.times.data[newest_minor()].time - ekf.start_time;
    return span > 0.0 ? static_cast<std::uint64_t>(std::floor(span / ekf.epoch_period)) : 0;
}

void AntCalRun::publish_update_counts() {
    const auto count = [](std::uint64_t n) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX));
    };
    record::store(record.epochs_due, count(epochs_due()));
    record::store(record.epoch_updates, count(updates));
    record::store(record.failed_updates, count(failed_updates));
    record::store(record.refused_updates, count(ekf.refused_updates));
    record::store(record.last_update_time,
                  updates > 0 ? last_update_time - engine.first_sensor_time : 0.0);
}

AntCalRun::EpochSample AntCalRun::epoch_sample(int k, std::uint64_t& slot) const {
    const AntCalSampleRing<AntCalSampleGNSS>& ring = buffer.gnss(k);
    const AntCalSampleTimeBuffer& times = ring.times;
    const AntCalDeviceGNSS* raw = buffer.gnss_raw(k);
    bool held = false;
    const std::uint64_t n = sample_time_held(times);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t s = (times.count + times.capacity - 1 - i) % times.capacity;
        const double t = times.data[s].time;
        if (!(ekf.prev_epoch_time < t && t <= ekf.epoch_time)) continue;
        held = true;
        if (gnss_record_has_fix(raw[s]) && gnss_sample_measurable(ring.samples[s])) {
            slot = s;
            return EpochSample::measurement;
        }
    }
    if (held) return EpochSample::none;
    // A later sample is in: the epoch's own was lost on the way and can no longer come. One the
    // source refused in or after the epoch's window tells the same.
    if (n > 0 && times.data[sample_time_newest_slot(times)].time > ekf.epoch_time)
        return EpochSample::none;
    if (engine.refused_gnss_time[k] > ekf.prev_epoch_time) return EpochSample::none;
    return EpochSample::pending;
}

AntCalRun::EpochOutcome AntCalRun::calibration_pass() {
    const AntCalSampleTimeBuffer& mt = buffer.minor.times;
    const std::uint64_t n = newest_minor();
    // Every pass brings at most one minor cycle, so each step back in time is seen here. A
    // recording whose time runs backwards joins two drives (or a device whose clock was reset):
    // the epochs after the step would pair IMU and receiver data of different stretches.
    if (time_stepped_back_at_newest("CALIBRATION ERROR: ")) return EpochOutcome::time_reversed;
    if (imu_gap_at_newest("CALIBRATION ERROR: ")) return EpochOutcome::imu_gap;
    if (ekf.next_epoch_time > mt.data[n].time) return EpochOutcome::waiting;
    if (ekf.epoch_minor_index == processed_minor_index) {
        ekf.epoch_minor_index = n;
        ekf.epoch_time = mt.data[n].time;
    }
    EpochSample sample[2] = {EpochSample::measurement, EpochSample::measurement};
    std::uint64_t* epoch_index[2] = {&ekf.gnss1_epoch_index, &ekf.gnss2_epoch_index};
    for (int k = 0; k < 2; ++k) {
        const bool used = k == 0 ? engine.gnss1_used : engine.gnss2_used;
        if (used) sample[k] = epoch_sample(k, *epoch_index[k]);
    }
    if (sample[0] == EpochSample::pending || sample[1] == EpochSample::pending) {
        if (sample[0] == EpochSample::pending) ++gnss1_missed_epochs;
        if (sample[1] == EpochSample::pending) ++gnss2_missed_epochs;
        // The epoch's receiver data can no longer arrive in time once the oldest minor cycle
        // held has passed it.
        const double oldest = mt.data[sample_time_oldest_slot(mt)].time;
        return oldest >= ekf.epoch_time ? EpochOutcome::stalled : EpochOutcome::waiting;
    }
    gnss1_missed_epochs = gnss2_missed_epochs = 0;
    const bool measured =
        sample[0] == EpochSample::measurement && sample[1] == EpochSample::measurement;
    // The inertial solution coasts through a gap for as long as the stall rule would wait for
    // data that has stopped: the span of IMU data held.
    const double held_span = mt.data[n].time - mt.data[sample_time_oldest_slot(mt)].time;
    if (!measured && ekf.epoch_time - last_update_time >= held_span) return EpochOutcome::gnss_lost;
    if (measured) note_receiver_motion();
    EpochOutcome outcome = EpochOutcome::processed;
    std::uint64_t l = processed_minor_index;
    while (l != ekf.epoch_minor_index) {
        const std::uint64_t p = l;
        l = (l + 1) % mt.capacity;
        outcome = process_minor_cycle(p, l, measured);
        if (outcome != EpochOutcome::processed) break;
    }
    processed_minor_index = ekf.epoch_minor_index;
    ekf.prev_epoch_time = ekf.epoch_time;
    return outcome;
}

AntCalRun::EpochOutcome AntCalRun::process_minor_cycle(std::uint64_t p, std::uint64_t l,
                                                       bool measured) {
    const AntCalSampleTimeBuffer& mt = buffer.minor.times;
    AntCalSampleMinorCycle& cycle = buffer.minor.samples[l];
    cycle.state = buffer.minor.samples[p].state;
    cycle.integral = buffer.minor.samples[p].integral;
    minor_cycle_prepare(cycle, mt.data[l]);
    const bool propagated = minor_cycle_interval_usable(mt.data[l]);
    ekf.filter_minor(l);
    antenna_state_update(cycle.state, cycle.increments.angular_rate);
    note_vehicle_motion(l);
    body_integral_accumulate(cycle.integral.body, cycle);
    stat_add(buffer.interval_stats[0], sample_time_interval(mt.data[l]));
    for (int i = 0; i < 3; ++i) {
        stat_add(buffer.interval_stats[1 + i], cycle.increments.si_delta_velocity[i]);
        stat_add(buffer.interval_stats[4 + i], cycle.increments.si_delta_theta[i]);
    }
    const bool epoch_done = propagated && mt.data[l].time >= ekf.epoch_time;
    bool updated = false;
    if (epoch_done) {
        bool major = false;
        if (measured)
            major = ekf.filter_major(ekf.epoch_minor_index, ekf.gnss1_epoch_index,
                                     ekf.gnss2_epoch_index);
        else
            ekf.filter_coast(ekf.epoch_minor_index);
        ekf.next_epoch_time += ekf.epoch_period;
        if (major) ekf.filter_apply_correction(l);
        // A diverged filter publishes nothing more: its last sound results stay in the record.
        if (!ekf.estimate_sound(l)) return EpochOutcome::diverged;
        if (major) {
            publish_results();
            record::store(record.arm_limits, ekf.arm_limits_hit);
            ++updates;
            last_update_time = ekf.epoch_time;
        } else {
            ++failed_updates;
        }
        updated = major;
        cycle.integral = AntCalIntegral{};
        for (AntCalStat& s : buffer.interval_stats) s = AntCalStat{};
    }
    earth_model_update(ekf.earth, AntCalEkfConfig::earth_refresh_dist2, cycle.state.pos);
    filter_write_ins(l, updated);
    if (updated) {
        filter_write_settings(l, mt.data[l].time);
        filter_write_residual();
    }
    if (!filter_feedback(l)) return EpochOutcome::feedback_failed;
    if (epoch_done) {
        record::Publication pub(record);
        pub.text(record.guidance_text, engine.guidance);
    }
    return EpochOutcome::processed;
}

}  // namespace AntCal
