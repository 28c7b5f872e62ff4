// Given a generated drive with turns and speed changes, known antenna lever arms, IMU biases and
// noise, when its IMU steps and both receivers' solutions are fed to the calibration EKF
// (started from the truth plus offsets), then the lever arms converge to the truth within a few
// centimetres and within their reported three sigma, for each state size.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "antcal/ekf/calibration_ekf.h"
#include "ekf_harness.h"
#include "support/case_name.h"
#include "tools/drivegen/drive_generator.h"

namespace convergence_test {
namespace {

using case_name::PrintTo;

using namespace AntCal;

constexpr double deg = 3.14159265358979323846 / 180.0;

// The true values lie inside the limits that the cases in correction_test.cpp show for the filter:
// the arms are 2.06 m and 1.85 m long against 10 m, 2.4 m apart against 5 m, and the biases are
// below 0.098 m/s^2 and 0.0017453 rad/s. The estimate could not reach a value beyond a limit.
const char* const drive_json = R"({
  "name": "calibration drive",
  "seed": 2301,
  "start": {"latitude_deg": 47.3769, "longitude_deg": 8.5417, "height_m": 410.0,
            "heading_deg": 30.0, "gps_week": 2300, "time_of_week_s": 200000.0},
  "vehicle": {"body_roll_deg_per_m_s2": 2.0},
  "segments": [
    {"type": "accelerate", "duration_s": 4, "target_speed_m_s": 8},
    {"type": "turn", "duration_s": 8, "rate_deg_s": 20},
    {"type": "climb", "duration_s": 6, "height_change_m": 6},
    {"type": "turn", "duration_s": 10, "rate_deg_s": -22},
    {"type": "accelerate", "duration_s": 4, "target_speed_m_s": 13},
    {"type": "turn", "duration_s": 8, "rate_deg_s": 15},
    {"type": "climb", "duration_s": 6, "height_change_m": -6},
    {"type": "accelerate", "duration_s": 4, "target_speed_m_s": 6},
    {"type": "turn", "duration_s": 8, "rate_deg_s": -25},
    {"type": "accelerate", "duration_s": 4, "target_speed_m_s": 10},
    {"type": "turn", "duration_s": 8, "rate_deg_s": 18},
    {"type": "climb", "duration_s": 6, "height_change_m": 5},
    {"type": "turn", "duration_s": 10, "rate_deg_s": -20},
    {"type": "accelerate", "duration_s": 4, "target_speed_m_s": 14},
    {"type": "turn", "duration_s": 8, "rate_deg_s": 16},
    {"type": "climb", "duration_s": 6, "height_change_m": -5},
    {"type": "turn", "duration_s": 8, "rate_deg_s": -18}
  ],
  "imu": {
    "gyro_bias_rad_s": [1.2e-4, -0.8e-4, 1.0e-4],
    "accel_bias_m_s2": [0.03, -0.02, 0.04],
    "gyro_noise_rad_per_sqrt_s": 5.0e-5,
    "accel_noise_m_s_per_sqrt_s": 1.0e-3
  },
  "gnss": {
    "antennas": [
      {"lever_arm_m": [1.2, -0.5, -1.6]},
      {"lever_arm_m": [-0.9, 0.6, -1.5]}
    ],
    "horizontal_noise_m": 0.02,
    "vertical_noise_m": 0.03,
    "velocity_noise_m_s": 0.02,
    "satellites": 14
  }
})";

struct Drive {
    std::vector<drivegen::TruthRecord> truth;
    std::vector<drivegen::SensorRecord> sensors;
    std::vector<drivegen::GnssSolution> gnss;
    drivegen::Scenario scenario;
};

// Appends records in the order the generator delivers them. The test walks the sensors and the
// solutions once from the front, so both have to arrive in time order. The Drive must outlive this
// object, which holds only a reference.
class Collector : public drivegen::DriveSink {
  public:
    explicit Collector(Drive& d) : d_(d) {}
    bool on_truth(const drivegen::TruthRecord& r) override {
        d_.truth.push_back(r);
        return true;
    }
    bool on_sensor(const drivegen::SensorRecord& r) override {
        d_.sensors.push_back(r);
        return true;
    }
    bool on_gnss(const drivegen::GnssSolution& g) override {
        d_.gnss.push_back(g);
        return true;
    }

  private:
    Drive& d_;
};

// The static is filled on the first call and shared by the later cases. The lambda returns a
// value, so it can use EXPECT but not ASSERT: after a failed load it carries on, and the test's
// check for an empty truth is what stops the case.
const Drive& drive() {
    static const Drive d = [] {
        Drive out;
        const drivegen::ScenarioLoad load = drivegen::parse_scenario_text(drive_json);
        EXPECT_TRUE(load.ok) << load.error;
        out.scenario = load.scenario;
        Collector sink(out);
        std::string error;
        EXPECT_TRUE(drivegen::generate_drive(out.scenario, {&sink}, &error)) << error;
        return out;
    }();
    return d;
}

// ECEF into vehicle axes for a truth state.
void attitude_of(const drivegen::TrajectoryState& s, double r[9]) {
    const drivegen::Mat3 c = s.ned_to_ecef * s.body_to_ned;  // vehicle to ECEF
    // Swapping the indices transposes c, which for a rotation is its inverse. For example, r[1]
    // takes c.m[1][0], the ECEF y component of the vehicle's x axis.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[3 * i + j] = c.m[j][i];
}

// Joins week and milliseconds into one count of GPS seconds, to be compared with the IMU times.
// Week 2300 and 200000000 ms give 2300 * 604800 + 200000 = 1391240000 s.
double gnss_time(const drivegen::GnssSolution& g) {
    return g.gps_week * 604800.0 + static_cast<double>(g.time_of_week_ms) * 1e-3;
}

// The expected states are 15 plus 3 for each estimated arm: 21 with both, 18 with one. With
// arm_states false both receivers still measure, but the arm blocks are dropped and 15 remain.
struct SizeCase {
    const char* name;
    bool gnss1;
    bool gnss2;
    bool arm_states;
    int states;
};

class CalibrationDrive : public ::testing::TestWithParam<SizeCase> {};

TEST_P(CalibrationDrive, LeverArmsConvergeToTheTruth) {
    const SizeCase& c = GetParam();
    const Drive& d = drive();
    ASSERT_FALSE(d.truth.empty());
    const drivegen::GnssSettings& gs = d.scenario.gnss;
    const drivegen::Vec3 true_arm[2] = {gs.antennas[0].lever_arm_m, gs.antennas[1].lever_arm_m};
    const drivegen::Vec3 true_accel_bias = d.scenario.imu.accel_bias_m_s2;

    // Given the truth at the start plus offsets, and priors off the true arms.
    antcal_test::EkfHarness harness;
    antcal_test::HarnessStart s;
    s.gnss1 = c.gnss1;
    s.gnss2 = c.gnss2;
    const drivegen::TrajectoryState& t0 = d.truth.front().state;
    // Each offset is smaller than the sigma set for it below, at the largest 0.4 m against 0.5 m
    // and 0.05 m/s against 0.1 m/s, so the filter starts wrong but with a fitting uncertainty.
    const double p_off[3] = {0.3, -0.2, 0.4};
    const double v_off[3] = {0.05, -0.04, 0.03};
    const double* tp = &t0.position_ecef_m.x;
    const double* tv = &t0.velocity_ecef_m_s.x;
    for (int k = 0; k < 3; ++k) {
        s.nav.position[k] = tp[k] + p_off[k];
        s.nav.velocity[k] = tv[k] + v_off[k];
        s.nav.position_sigma[k] = 0.5;
        s.nav.velocity_sigma[k] = 0.1;
        s.nav.attitude_sigma[k] = 1.0 * deg;
    }
    double r_true[9];
    attitude_of(t0, r_true);
    // An attitude error of about half a degree: R (I - [delta x]) made orthonormal.
    const double delta[3] = {0.004, -0.006, 0.008};
    // Row by row this is I - [delta x]. The length of delta is 0.0108 rad or 0.62 degrees, inside
    // the one degree sigma given per axis.
    const double ex[9] = {1, delta[2], -delta[1], -delta[2], 1, delta[0], delta[1], -delta[0], 1};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) sum += r_true[3 * i + k] * ex[3 * k + j];
            s.nav.attitude[3 * i + j] = sum;
        }
    const double arm_off[2][3] = {{0.25, -0.2, 0.15}, {-0.2, 0.25, -0.15}};
    const double* a1 = &true_arm[0].x;
    const double* a2 = &true_arm[1].x;
    for (int k = 0; k < 3; ++k) {
        // Without arm states the arms are taken as known.
        s.priors.arm1[k] = a1[k] + (c.arm_states ? arm_off[0][k] : 0.0);
        s.priors.arm2[k] = a2[k] + (c.arm_states ? arm_off[1][k] : 0.0);
        s.priors.arm1_sigma[k] = s.priors.arm2_sigma[k] = 0.5;
    }
    s.time = d.truth.front().time.seconds();
    // Has to come before start(), which lays out the states from these flags. start() itself only
    // clears block flags, so a zero set here stays.
    if (!c.arm_states) {
        harness.ekf.block_enabled[block_arm1] = 0;
        harness.ekf.block_enabled[block_arm2] = 0;
    }
    ASSERT_TRUE(harness.start(s));
    ASSERT_EQ(harness.ekf.ekf_workspace.n_state, static_cast<std::uint32_t>(c.states));

    // When the drive's IMU steps and receiver solutions are fed in time order,
    std::size_t next_gnss = 0;
    for (const drivegen::SensorRecord& rec : d.sensors) {
        const double t = rec.time.seconds();
        // Solutions up to the end of this step go into the rings first, because imu() may run an
        // epoch that ends at t and takes samples up to and including t. The index moves on before
        // the fix test, so a skipped solution is not met again.
        while (next_gnss < d.gnss.size() && gnss_time(d.gnss[next_gnss]) <= t + 1e-9) {
            const drivegen::GnssSolution& g = d.gnss[next_gnss++];
            if (!g.fix) continue;
            antcal_test::GnssSample o;
            o.time = gnss_time(g);
            const double* gp = &g.position_ecef_m.x;
            const double* gv = &g.velocity_ecef_m_s.x;
            for (int k = 0; k < 3; ++k) {
                o.position_ecef[k] = gp[k];
                o.velocity_ecef[k] = gv[k];
            }
            // One sigma for all three ECEF axes: the root mean square of two horizontal sigmas and
            // one vertical, which does not depend on how the local axes are turned. With 0.02 m
            // and 0.03 m it is sqrt(0.0017 / 3) = 0.0238 m.
            o.position_accuracy =
                std::sqrt((2.0 * g.horizontal_accuracy_m * g.horizontal_accuracy_m +
                           g.vertical_accuracy_m * g.vertical_accuracy_m) /
                          3.0);
            o.velocity_accuracy = g.speed_accuracy_m_s;
            harness.add_gnss(g.receiver, o);
        }
        const drivegen::ImuIncrement& inc = rec.imu.increment;
        // The harness takes velocity increments in g times seconds, so the generator's m/s are
        // divided by g_to_m_s2. Angles are in radians on both sides.
        const double dv[3] = {inc.delta_velocity_m_s.x / g_to_m_s2,
                              inc.delta_velocity_m_s.y / g_to_m_s2,
                              inc.delta_velocity_m_s.z / g_to_m_s2};
        const double dth[3] = {inc.delta_theta_rad.x, inc.delta_theta_rad.y, inc.delta_theta_rad.z};
        harness.imu(dv, dth, t);
    }

    // then every epoch was updated,
    EXPECT_GT(harness.epochs, 100);
    EXPECT_EQ(harness.updates, harness.epochs);
    EXPECT_EQ(harness.ekf.refused_updates, 0u);
    const AntCalEkf& ekf = harness.ekf;

    // the solution follows the truth,
    const drivegen::TrajectoryState& tn = d.truth.back().state;
    // The states can only be compared at the same instant: at 14 m/s, the last target speed, a
    // mismatch of 10 ms alone gives 0.14 m, past the 0.05 m allowed below.
    ASSERT_NEAR(d.truth.back().time.seconds(), harness.newest_time().time, 1e-6);
    const AntCalState& est = harness.newest().state;
    const double* tnp = &tn.position_ecef_m.x;
    const double* tnv = &tn.velocity_ecef_m_s.x;
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(est.pos[k], tnp[k], 0.05) << k;
        EXPECT_NEAR(est.vel[k], tnv[k], 0.03) << k;
    }

    // and each estimated lever arm lies within a few centimetres and three sigma of the truth.
    const double* arm_est[2] = {ekf.results.arm1, ekf.results.arm2};
    const double* arm_sigma[2] = {ekf.results.arm1_sigma, ekf.results.arm2_sigma};
    const bool used[2] = {c.gnss1, c.gnss2};
    for (int r = 0; r < 2; ++r) {
        if (!used[r] || !c.arm_states) continue;
        const double* truth = r == 0 ? a1 : a2;
        for (int k = 0; k < 3; ++k) {
            const double err = arm_est[r][k] - truth[k];
            // The three limits work together. The second fails a filter that is surer than its
            // error permits, and the third fails one that passes the second merely by keeping a
            // sigma near the 0.5 m prior.
            EXPECT_LT(std::fabs(err), 0.03) << "arm " << r + 1 << " axis " << k;
            EXPECT_LT(std::fabs(err), 3.0 * arm_sigma[r][k]) << "arm " << r + 1 << " axis " << k;
            EXPECT_LT(arm_sigma[r][k], 0.03) << "arm " << r + 1 << " axis " << k;
        }
    }
    // The accelerometer bias is observable from the turns and speed changes too, short of the
    // Coriolis and Earth-rate terms that the filter leaves out and the generator keeps.
    const double* ab = &true_accel_bias.x;
    // Checked with and without arm states. The true values are 0.02 to 0.04 m/s^2 in size, so an
    // estimate still at zero would miss the 0.005 limit on each axis.
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(ekf.results.accel_bias[k], ab[k], 0.005) << k;
    }
}

const SizeCase size_cases[] = {
    {"BothArms21States", true, true, true, 21},
    {"Receiver1Arm18States", true, false, true, 18},
    {"Receiver2Arm18States", false, true, true, 18},
    {"KnownArms15States", true, true, false, 15},
};

INSTANTIATE_TEST_SUITE_P(StateSizes, CalibrationDrive, ::testing::ValuesIn(size_cases),
                         case_name::ByName());

}  // namespace
}  // namespace convergence_test
