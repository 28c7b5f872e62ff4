/*
 * Builds synthetic recordings for the calibration tests and damages them on request. A request for
 * a drive is first looked up in a process-wide cache by loop count and fault values; on a miss,
 * scenario text is assembled and parsed, adjusted for the faults that belong to the scenario, and
 * run through the drive generator. The generator's records pass through a sink that thins, drops,
 * corrupts, rotates or restamps them before the recording writer stores them. Faults are timed
 * from the start of the drive, so the start time given to the sink has to agree with the one in
 * the scenario text.
 */
#include "calibration_drive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "antcal_fixtures.h"
#include "support/scratch_dirs.h"
#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/geometry.h"
#include "tools/drivegen/zeb_recording_writer.h"

namespace antcal_test {

// Declared ahead of the unnamed namespace because a member initialiser of FaultySink calls it; the
// definition follows the class.
drivegen::Mat3 imu_from_vehicle(const double (&mount_deg)[3]);

namespace {

std::string scenario_text(int loops) {
    std::string segments =
        R"({"type": "static", "duration_s": 32},
           {"type": "accelerate", "duration_s": 4, "target_speed_m_s": 5},
           {"type": "constant_speed", "duration_s": 4})";
    // Each loop brings its own leading comma, so the list stays valid JSON for zero loops too.
    for (int i = 0; i < loops; ++i) segments += R"(, {"type": "figure_eight", "duration_s": 24})";
    return R"({
  "name": "calibration figure-8",
  "seed": 2401,
  "start": {"latitude_deg": 47.3769, "longitude_deg": 8.5417, "height_m": 410.0,
            "heading_deg": 30.0, "gps_week": 2300, "time_of_week_s": 200000.0},
  "vehicle": {"body_roll_deg_per_m_s2": 2.0},
  "segments": [)" +
           segments + R"(],
  "imu": {
    "gyro_bias_rad_s": [1.0e-4, -0.8e-4, 0.6e-4],
    "accel_bias_m_s2": [0.02, -0.015, 0.03],
    "gyro_noise_rad_per_sqrt_s": 5.0e-5,
    "accel_noise_m_s_per_sqrt_s": 1.0e-3
  },
  "gnss": {
    "antennas": [
      {"lever_arm_m": [1.2, -0.5, -1.6]},
      {"lever_arm_m": [-0.9, 0.6, -1.5]}
    ],
    "horizontal_noise_m": 0.05,
    "vertical_noise_m": 0.08,
    "velocity_noise_m_s": 0.03,
    "satellites": 14
  }
})";
}

// Passes everything to the writer, with the receivers at 2.5 Hz (every other 5-Hz solution: the
// initialisation wants 2 s of receiver data in rings of 8 samples), and the faults asked for.
class FaultySink : public drivegen::DriveSink {
  public:
    // `start_s` is on the scale on_gnss computes, GPS weeks times 604800 plus seconds of week. The
    // writer is held by reference and must outlive the sink.
    FaultySink(drivegen::ZebRecordingWriter& w, const DriveFaults& faults, double start_s)
        : w_(w), f_(faults), start_(start_s) {}
    bool on_truth(const drivegen::TruthRecord& r) override {
        if (dropped(r.time.seconds())) return true;
        drivegen::TruthRecord shifted = r;
        // The shift is decided on the record's original time, so a jump back in time cannot move a
        // record out of its own fault window.
        shift(shifted.time.time_of_week_ms, r.time.seconds());
        return w_.on_truth(shifted);
    }
    bool on_sensor(const drivegen::SensorRecord& r) override {
        if (dropped(r.time.seconds())) return true;
        drivegen::SensorRecord out = r;
        shift(out.time.time_of_week_ms, r.time.seconds());
        // Increments and rates are turned by the same matrix, so the two descriptions of the
        // motion stay consistent.
        out.imu.increment.delta_theta_rad = to_imu_ * out.imu.increment.delta_theta_rad;
        out.imu.increment.delta_velocity_m_s = to_imu_ * out.imu.increment.delta_velocity_m_s;
        out.imu.angular_rate_rad_s = to_imu_ * out.imu.angular_rate_rad_s;
        out.imu.specific_force_m_s2 = to_imu_ * out.imu.specific_force_m_s2;
        // The window runs from 1 µs before the set time to 4 ms after it, which holds a single
        // sample as long as samples are at least that far apart. The value is set after the
        // rotation, so it lands on the IMU's own x axis whatever the mount.
        if (due(f_.imu_glitch_at_s, r.time.seconds()) &&
            r.time.seconds() - start_ - f_.imu_glitch_at_s < 0.004)
            // Still finite once written as a single-precision float in g·s.
            out.imu.increment.delta_velocity_m_s.x = 3.0e38;
        return w_.on_sensor(out);
    }
    bool on_gnss(const drivegen::GnssSolution& g) override {
        const double t = g.gps_week * 604800.0 + static_cast<double>(g.time_of_week_ms) * 1e-3;
        if (due(f_.gnss_end_s, t) || dropped(t)) return true;
        // Keeps even 200-ms slots: 200000.0 s is slot 1000000 and is written, 200000.2 s is slot
        // 1000001 and is not. This comes before the one-shot faults, so those are spent on a
        // solution that would really have been recorded.
        if ((g.time_of_week_ms / 200) % 2 != 0) return true;
        if (g.receiver == 2 && due(f_.lost_gnss2_at_s, t) && !lost_) {
            lost_ = true;
            return true;
        }
        drivegen::GnssSolution out = g;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        if ((g.receiver == 1 && due(f_.nan_gnss1_at_s, t) && !nan_sent_) ||
            due(f_.nan_gnss_from_s, t)) {
            nan_sent_ = nan_sent_ || g.receiver == 1;
            out.position_ecef_m.x = nan;
        }
        // The test for zero is needed because due() is false for a fault that is off, and its
        // negation would then corrupt the whole drive.
        if (f_.absurd_gnss_until_s > 0.0 && !due(f_.absurd_gnss_until_s, t))
            out.velocity_ecef_m_s.x = 3.0e38;
        shift(out.time_of_week_ms, t);
        return w_.on_gnss(out);
    }

  private:
    // Whether a fault set to `at_s` seconds of drive is on at GPS time `t`.
    bool due(double at_s, double t) const { return at_s > 0.0 && t >= start_ + at_s - 1e-6; }
    // Both ends carry the same 1 µs tolerance: with a drop of 2 s at 60 s, the record at 60 s is
    // lost and the one at 62 s is kept.
    bool dropped(double t) const {
        return due(f_.drop_at_s, t) && t < start_ + f_.drop_at_s + f_.drop_s - 1e-6;
    }
    void shift(std::int64_t& time_of_week_ms, double t) const {
        if (due(f_.time_jump_at_s, t))
            time_of_week_ms += static_cast<std::int64_t>(std::llround(f_.time_jump_s * 1000.0));
    }

    drivegen::ZebRecordingWriter& w_;
    DriveFaults f_;
    // Has to stay below `f_`: members are initialised in order of declaration and this one reads
    // the mount angles from it.
    drivegen::Mat3 to_imu_ = imu_from_vehicle(f_.imu_mount_deg);
    double start_;
    bool lost_ = false;
    bool nan_sent_ = false;
};

}  // namespace

drivegen::Mat3 imu_from_vehicle(const double (&mount_deg)[3]) {
    const double to_rad = M_PI / 180.0;
    // The transpose of a rotation is its inverse, which turns the mount's attitude matrix into the
    // vehicle-to-IMU direction.
    return drivegen::transpose(drivegen::dcm_from_euler(
        mount_deg[0] * to_rad, mount_deg[1] * to_rad, mount_deg[2] * to_rad));
}

std::array<double, 3> in_imu_axes(const double (&mount_deg)[3], const double* vehicle) {
    const drivegen::Vec3 v =
        imu_from_vehicle(mount_deg) * drivegen::Vec3{vehicle[0], vehicle[1], vehicle[2]};
    return {v.x, v.y, v.z};
}

const CalibrationDrive& calibration_drive(int loops, double gnss_end_s, double imu_glitch_at_s) {
    DriveFaults faults;
    faults.gnss_end_s = gnss_end_s;
    faults.imu_glitch_at_s = imu_glitch_at_s;
    return calibration_drive(loops, faults);
}

// The lock is held while a drive is generated, so threads asking for the same one get it written
// once. References stay valid because map nodes do not move and nothing is erased. A failure
// throws before anything is cached, so a later call tries again.
const CalibrationDrive& calibration_drive(int loops, const DriveFaults& faults) {
    static std::mutex lock;
    static std::map<std::tuple<int, decltype(faults.key())>, CalibrationDrive> drives;
    std::lock_guard<std::mutex> guard(lock);
    const auto key = std::make_tuple(loops, faults.key());
    auto found = drives.find(key);
    if (found != drives.end()) return found->second;

    CalibrationDrive d;
    const drivegen::ScenarioLoad load = drivegen::parse_scenario_text(scenario_text(loops));
    if (!load.ok) throw std::runtime_error(load.error);
    d.scenario = load.scenario;
    d.scenario.gnss.raw.enabled = false;
    d.scenario.device_filter.rate_hz = 10.0;
    if (faults.wide_arm2[0] != 0.0 || faults.wide_arm2[1] != 0.0 || faults.wide_arm2[2] != 0.0) {
        d.scenario.gnss.antennas[0].lever_arm_m = {-2.0, 1.0, -2.0};
        d.scenario.gnss.antennas[1].lever_arm_m = {faults.wide_arm2[0], faults.wide_arm2[1],
                                                   faults.wide_arm2[2]};
        d.scenario.gnss.horizontal_noise_m = 0.02;
        d.scenario.gnss.vertical_noise_m = 0.02;
        d.scenario.gnss.velocity_noise_m_s = 0.01;
    }
    if (faults.outage_s > 0.0)
        d.scenario.gnss.outages.push_back({faults.outage_at_s, faults.outage_s});
    static const std::filesystem::path folder = test_support::scratch_dir("antcal_api", "drives");
    // The cache size before insertion numbers the file, so drives with equal loops but different
    // faults get separate recordings.
    d.path =
        (folder / ("drive_" + std::to_string(loops) + "_" + std::to_string(drives.size()) + ".bin"))
            .string();
    {
        drivegen::ZebRecordingWriter writer(d.path);
        writer.write_device_filter(10.0);
        // Repeats the week and time of week of the scenario text; change them together, or every
        // timed fault shifts.
        FaultySink sink(writer, faults, 2300 * 604800.0 + 200000.0);
        std::string error;
        if (!drivegen::generate_drive(d.scenario, {&sink}, &error)) throw std::runtime_error(error);
        // Closed explicitly so that a write error is thrown here and an incomplete recording never
        // enters the cache.
        if (!writer.close()) throw std::runtime_error(writer.error());
    }
    return drives.emplace(key, std::move(d)).first->second;
}

AntCal::AntLeverCal::Settings settings_near_the_drive() {
    AntCal::AntLeverCal::Settings s = default_settings();
    s.init_mode = AntCal::AntLeverCal::Settings::InitMode::UserAttitude;
    s.user_attitude[2] = 30.0;
    for (int i = 0; i < 3; ++i) s.user_attitude_sigma[i] = 2.0;
    // The first term of each sum repeats the scenario's lever arm and the second is the error,
    // giving (1.5, -0.7, -1.35) here. Each error stays inside the 0.5 m sigma set below.
    const double arm1[3] = {1.2 + 0.3, -0.5 - 0.2, -1.6 + 0.25};
    const double arm2[3] = {-0.9 - 0.25, 0.6 + 0.2, -1.5 - 0.2};
    for (int i = 0; i < 3; ++i) {
        s.arm1_prior[i] = arm1[i];
        s.arm2_prior[i] = arm2[i];
        s.arm1_prior_sigma[i] = s.arm2_prior_sigma[i] = 0.5;
        s.accel_bias_prior_sigma[i] = 0.05;
        s.gyro_bias_prior_sigma[i] = 0.0005;
    }
    return s;
}

}  // namespace antcal_test
