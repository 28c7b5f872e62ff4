// Given the 60-s test drive without noise, when its increments are integrated by a plain
// strapdown written here (inertial frame, Eigen, GeographicLib for the Earth), then it stays on
// the truth trajectory; and the GNSS solutions sit where the truth puts the antennas.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <GeographicLib/Geocentric.hpp>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/tools/drivegen/collected_drive.h"
#include "tools/drivegen/motion_profile.h"
#include "tools/drivegen/truth_file.h"

namespace drivegen {
namespace reference_strapdown_test {

using Eigen::Matrix3d;
using Eigen::Quaterniond;
using Eigen::Vector3d;

constexpr double omega_earth = 7.292115e-5;
constexpr double deg = 3.14159265358979323846 / 180.0;

const GeographicLib::Geocentric& earth() { return GeographicLib::Geocentric::WGS84(); }

// NED-to-ECEF rotation from GeographicLib's ENU-to-ECEF matrix.
Matrix3d ned_to_ecef_at(double lat_deg, double lon_deg) {
    double x, y, z;
    std::vector<double> m(9);
    earth().Forward(lat_deg, lon_deg, 0.0, x, y, z, m);
    Matrix3d enu = Eigen::Map<Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(m.data());
    Matrix3d ned;
    ned << enu.col(1), enu.col(0), -enu.col(2);
    return ned;
}

Vector3d ecef_of(const TrajectoryState& s) {
    double x, y, z;
    earth().Forward(s.position.latitude_rad / deg, s.position.longitude_rad / deg,
                    s.position.height_m, x, y, z);
    return {x, y, z};
}

Matrix3d body_to_ned_of(const TrajectoryState& s) {
    const MotionSample& m = s.motion;
    return (Eigen::AngleAxisd(m.heading_rad, Vector3d::UnitZ()) *
            Eigen::AngleAxisd(m.pitch_rad, Vector3d::UnitY()) *
            Eigen::AngleAxisd(m.roll_rad, Vector3d::UnitX()))
        .toRotationMatrix();
}

Matrix3d earth_turn(double t) {
    return Eigen::AngleAxisd(omega_earth * t, Vector3d::UnitZ()).toRotationMatrix();
}

// Gravitation in ECEF: normal gravity along the ellipsoid normal, centrifugal part removed.
Vector3d gravitation_ecef_at(const Vector3d& r) {
    double lat, lon, h;
    earth().Reverse(r.x(), r.y(), r.z(), lat, lon, h);
    const double s2 = std::pow(std::sin(lat * deg), 2);
    const double g = 9.7803253359 * (1 + 0.0019318526 * s2) / std::sqrt(1 - 0.00669438 * s2) *
                     (1 - (3.15704e-7 - 2.10269e-9 * s2) * h + 7.37452e-14 * h * h);
    const Vector3d w(0, 0, omega_earth);
    return ned_to_ecef_at(lat, lon) * Vector3d(0, 0, g) + w.cross(w.cross(r));
}

struct Strapdown {
    Quaterniond body_to_inertial;
    Vector3d velocity;
    Vector3d position;
    double t = 0.0;

    // `sensor_to_vehicle`: how the IMU sits in the vehicle; the strapdown runs in its axes.
    explicit Strapdown(const TrajectoryState& s,
                       const Matrix3d& sensor_to_vehicle = Matrix3d::Identity()) {
        const Matrix3d n2e =
            ned_to_ecef_at(s.position.latitude_rad / deg, s.position.longitude_rad / deg);
        position = ecef_of(s);
        const Vector3d v_ned(s.velocity_ned_m_s.x, s.velocity_ned_m_s.y, s.velocity_ned_m_s.z);
        velocity = n2e * v_ned + Vector3d(0, 0, omega_earth).cross(position);
        body_to_inertial = Quaterniond(n2e * body_to_ned_of(s) * sensor_to_vehicle);
    }

    Vector3d gravitation(const Vector3d& r_inertial, double time) const {
        return earth_turn(time) * gravitation_ecef_at(earth_turn(time).transpose() * r_inertial);
    }

    void step(const Vector3d& dtheta, const Vector3d& dv, double dt) {
        const Vector3d g0 = gravitation(position, t);
        const Vector3d dv_inertial = body_to_inertial * dv;
        const Vector3d predicted = position + (velocity + 0.5 * (dv_inertial + g0 * dt)) * dt;
        const Vector3d g1 = gravitation(predicted, t + dt);
        const Vector3d new_velocity = velocity + dv_inertial + 0.5 * (g0 + g1) * dt;
        position += 0.5 * (velocity + new_velocity) * dt;
        velocity = new_velocity;
        const double angle = dtheta.norm();
        body_to_inertial = (body_to_inertial *
                            Quaterniond(Eigen::AngleAxisd(
                                angle, angle > 0 ? Vector3d(dtheta / angle) : Vector3d::UnitX())))
                               .normalized();
        t += dt;
    }

    Vector3d position_ecef() const { return earth_turn(t).transpose() * position; }
    Matrix3d body_to_ecef() const {
        return earth_turn(t).transpose() * body_to_inertial.toRotationMatrix();
    }
};

Vector3d as_float(const Vec3& v) {
    // The recording carries float32, as a device does.
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

double attitude_error_rad(const Matrix3d& a, const Matrix3d& b) {
    return Eigen::AngleAxisd(a.transpose() * b).angle();
}

struct Errors {
    double position_m = 0.0;
    double attitude_rad = 0.0;
};

// Integrates the sensor records after removing the errors the truth file lists.
Errors strapdown_errors(const testing::CollectedDrive& drive, const ImuErrors& known,
                        const Matrix3d& sensor_to_vehicle = Matrix3d::Identity()) {
    Strapdown nav(drive.truth.front().state, sensor_to_vehicle);
    Errors worst;
    for (std::size_t k = 0; k < drive.sensors.size(); ++k) {
        const ImuIncrement& inc = drive.sensors[k].imu.increment;
        const Vector3d gyro_scale = Vector3d::Ones() + as_float(known.gyro_scale_factor);
        const Vector3d accel_scale = Vector3d::Ones() + as_float(known.accel_scale_factor);
        const Vector3d gb(known.gyro_bias_rad_s.x, known.gyro_bias_rad_s.y,
                          known.gyro_bias_rad_s.z);
        const Vector3d ab(known.accel_bias_m_s2.x, known.accel_bias_m_s2.y,
                          known.accel_bias_m_s2.z);
        const Vector3d dtheta =
            (as_float(inc.delta_theta_rad) - gb * 0.01).cwiseQuotient(gyro_scale);
        const Vector3d dv =
            (as_float(inc.delta_velocity_m_s) - ab * 0.01).cwiseQuotient(accel_scale);
        nav.step(dtheta, dv, 0.01);
        const TrajectoryState& truth = drive.truth[k + 1].state;
        worst.position_m =
            std::max(worst.position_m, (nav.position_ecef() - ecef_of(truth)).norm());
        const Matrix3d truth_att =
            ned_to_ecef_at(truth.position.latitude_rad / deg, truth.position.longitude_rad / deg) *
            body_to_ned_of(truth);
        worst.attitude_rad = std::max(
            worst.attitude_rad,
            attitude_error_rad(nav.body_to_ecef() * sensor_to_vehicle.transpose(), truth_att));
    }
    return worst;
}

TEST(ReferenceStrapdown, NoiseFreeIncrementsReturnToTheTruthTrajectory) {
    const Scenario s = testing::without_noise_or_errors(testing::load_example("drive_60s.json"));
    const testing::CollectedDrive drive = testing::generate(s);
    ASSERT_EQ(drive.sensors.size(), 6000u);
    const Errors e = strapdown_errors(drive, ImuErrors{});
    EXPECT_LT(e.position_m, 0.01);
    EXPECT_LT(e.attitude_rad, 2e-6);
}

// Reversing, turning while reversing and going forward again: the increments still carry the
// truth trajectory, and the odometer counts the distance backwards.
TEST(ReferenceStrapdown, AReversingDriveReturnsToTheTruthTrajectory) {
    Scenario s = testing::without_noise_or_errors(testing::load_example("drive_60s.json"));
    s.segments = {Segment{Segment::Kind::stationary, 2.0},
                  Segment{Segment::Kind::accelerate, 4.0, -3.0},
                  Segment{Segment::Kind::turn, 6.0, 0.0, 12.0 * deg},
                  Segment{Segment::Kind::accelerate, 8.0, 4.0},
                  Segment{Segment::Kind::turn, 5.0, 0.0, -10.0 * deg}};
    const testing::CollectedDrive drive = testing::generate(s);
    const Errors e = strapdown_errors(drive, ImuErrors{});
    EXPECT_LT(e.position_m, 0.01);
    EXPECT_LT(e.attitude_rad, 2e-6);
    double distance = 0.0;
    for (std::size_t k = 0; k < 1200; ++k) distance += drive.sensors[k].odometer_speed_m_s * 0.01;
    EXPECT_NEAR(distance, -3.0 * 2.0 - 3.0 * 6.0, 1e-6) << "backwards to 12 s";
}

// Given the IMU mounted turned in the vehicle (upside down and a quarter turn; half a turn
// about down; a few degrees off), by angles or by matrix, when the increments are integrated
// from the truth's start attitude turned by the mounting (built here with Eigen), then the
// strapdown turned back stays on the vehicle's truth trajectory: the sensors measure in their
// own axes and the truth stays the vehicle's. At rest, the upside-down sensor reads gravity's
// reaction on its z axis as +g, the half-turned one the forward acceleration on -x.
TEST(ReferenceStrapdown, ATurnedImuMeasuresTheVehiclesMotionInItsOwnAxes) {
    struct Case {
        const char* what;
        const char* mounting;  // imu.sensor_to_vehicle as a scenario gives it
        Matrix3d sensor_to_vehicle;
    };
    const Matrix3d upside_down_quarter = (Eigen::AngleAxisd(90 * deg, Vector3d::UnitZ()) *
                                          Eigen::AngleAxisd(180 * deg, Vector3d::UnitX()))
                                             .toRotationMatrix();
    const Matrix3d few_degrees = (Eigen::AngleAxisd(-3 * deg, Vector3d::UnitZ()) *
                                  Eigen::AngleAxisd(2 * deg, Vector3d::UnitY()) *
                                  Eigen::AngleAxisd(1 * deg, Vector3d::UnitX()))
                                     .toRotationMatrix();
    const Case cases[] = {
        {"upside down, a quarter turn", R"({"roll_deg": 180, "yaw_deg": 90})", upside_down_quarter},
        {"half a turn, as a matrix", "[[-1, 0, 0], [0, -1, 0], [0, 0, 1]]",
         Eigen::AngleAxisd(180 * deg, Vector3d::UnitZ()).toRotationMatrix()},
        {"a few degrees off", R"({"roll_deg": 1, "pitch_deg": 2, "yaw_deg": -3})", few_degrees},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nlohmann::json doc =
            nlohmann::json::parse(std::ifstream(testing::example_scenario_path("drive_60s.json")));
        doc["imu"]["sensor_to_vehicle"] = nlohmann::json::parse(c.mounting);
        const ScenarioLoad load = parse_scenario(doc);
        ASSERT_TRUE(load.ok) << load.error;
        const Scenario s = testing::without_noise_or_errors(load.scenario);
        const testing::CollectedDrive drive = testing::generate(s);
        const Errors e = strapdown_errors(drive, ImuErrors{}, c.sensor_to_vehicle);
        EXPECT_LT(e.position_m, 0.01);
        EXPECT_LT(e.attitude_rad, 2e-6);
        // Without the mounting the same increments leave the trajectory.
        EXPECT_GT(strapdown_errors(drive, ImuErrors{}).attitude_rad, 0.01);
        const Vector3d rest_force = as_float(drive.sensors.front().imu.specific_force_m_s2);
        const Vector3d vehicle_force = c.sensor_to_vehicle * rest_force;
        EXPECT_NEAR(vehicle_force.z(), -9.807, 0.03) << "gravity's reaction, vehicle up";
    }
    // Upside down at rest: the sensor's z axis points up and reads +g.
    nlohmann::json doc =
        nlohmann::json::parse(std::ifstream(testing::example_scenario_path("drive_60s.json")));
    doc["imu"]["sensor_to_vehicle"] = {{"roll_deg", 180}};
    const testing::CollectedDrive upside_down =
        testing::generate(testing::without_noise_or_errors(parse_scenario(doc).scenario));
    EXPECT_NEAR(upside_down.sensors.front().imu.specific_force_m_s2.z, 9.807, 0.03);
}

Vector3d eigen_of(const Vec3& v) { return {v.x, v.y, v.z}; }

Matrix3d eigen_of(const Mat3& a) {
    Matrix3d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) = a.m[i][j];
    return r;
}

double wave_phase_rad(double period_s, double t_s) {
    return period_s > 0.0 ? 2.0 * 3.14159265358979323846 * t_s / period_s : 0.0;
}

// Given the 60-s drive on waves (roll, pitch, heave alone, and all three at the 8-s period of a
// boat's sea while it turns and climbs), then the body's attitude is the calm drive's with the
// waves' sine roll and cosine pitch added, its height the calm one's plus the sine heave, and the
// noise-free increments integrated by the strapdown above stay on that truth. The instantaneous
// rates and forces the recording also carries are the increments' derivatives at their instant:
// the mean of the increments on either side (the earlier one turned into the later axes).
TEST(ReferenceStrapdown, IncrementsOnWavesReturnToTheRockingTruth) {
    struct Case {
        const char* what;
        double roll_deg, roll_period_s, pitch_deg, pitch_period_s, heave_m, heave_period_s;
    };
    const Case cases[] = {
        {"roll alone", 9.0, 8.0, 0.0, 0.0, 0.0, 0.0},
        {"pitch alone", 0.0, 0.0, 4.0, 8.0, 0.0, 0.0},
        {"heave alone", 0.0, 0.0, 0.0, 0.0, 1.5, 6.0},
        {"a boat's sea", 9.0, 8.0, 4.0, 8.0, 1.0, 8.0},
    };
    const Scenario calm_scenario =
        testing::without_noise_or_errors(testing::load_example("drive_60s.json"));
    const testing::CollectedDrive calm = testing::generate(calm_scenario);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nlohmann::json doc =
            nlohmann::json::parse(std::ifstream(testing::example_scenario_path("drive_60s.json")));
        nlohmann::json waves;
        if (c.roll_period_s > 0) waves.update({{"roll_deg", c.roll_deg}, {"roll_period_s", c.roll_period_s}});
        if (c.pitch_period_s > 0)
            waves.update({{"pitch_deg", c.pitch_deg}, {"pitch_period_s", c.pitch_period_s}});
        if (c.heave_period_s > 0)
            waves.update({{"heave_m", c.heave_m}, {"heave_period_s", c.heave_period_s}});
        doc["vehicle"]["waves"] = waves;
        const ScenarioLoad load = parse_scenario(doc);
        ASSERT_TRUE(load.ok) << load.error;
        const testing::CollectedDrive drive =
            testing::generate(testing::without_noise_or_errors(load.scenario));
        ASSERT_EQ(drive.truth.size(), calm.truth.size());

        double attitude_off_rad = 0.0, heave_off_m = 0.0, horizontal_off_m = 0.0;
        for (std::size_t k = 0; k < drive.truth.size(); ++k) {
            const TrajectoryState& t = drive.truth[k].state;
            const MotionSample& m = calm.truth[k].state.motion;
            const Matrix3d expected =
                (Eigen::AngleAxisd(m.heading_rad, Vector3d::UnitZ()) *
                 Eigen::AngleAxisd(m.pitch_rad + c.pitch_deg * deg *
                                                      std::cos(wave_phase_rad(c.pitch_period_s, t.t_s)),
                                   Vector3d::UnitY()) *
                 Eigen::AngleAxisd(m.roll_rad + c.roll_deg * deg *
                                                     std::sin(wave_phase_rad(c.roll_period_s, t.t_s)),
                                   Vector3d::UnitX()))
                    .toRotationMatrix();
            attitude_off_rad =
                std::max(attitude_off_rad, attitude_error_rad(eigen_of(t.body_to_ned), expected));
            const double heave =
                c.heave_m * std::sin(wave_phase_rad(c.heave_period_s, t.t_s));
            heave_off_m = std::max(
                heave_off_m,
                std::fabs(t.position.height_m - calm.truth[k].state.position.height_m - heave));
            const Matrix3d n2e =
                ned_to_ecef_at(t.position.latitude_rad / deg, t.position.longitude_rad / deg);
            const Vector3d ned_off =
                n2e.transpose() * (ecef_of(t) - ecef_of(calm.truth[k].state));
            horizontal_off_m = std::max(horizontal_off_m, ned_off.head<2>().norm());
        }
        EXPECT_LT(attitude_off_rad, 1e-9);
        EXPECT_LT(heave_off_m, 1e-6);
        // The heave changes the radii of curvature the path is carried over by a part in a
        // million: micrometres over the drive.
        EXPECT_LT(horizontal_off_m, 1e-5) << "the waves leave the course over ground alone";

        const Errors e = strapdown_errors(drive, ImuErrors{});
        EXPECT_LT(e.position_m, 0.01);
        EXPECT_LT(e.attitude_rad, 2e-6);

        // At the calm profile's corners (a turn's ease starting or ending) the lean's acceleration
        // jumps, and no difference quotient holds there; those instants are left out.
        const MotionProfile profile(load.scenario);
        double rate_off_rad_s = 0.0, force_off_m_s2 = 0.0;
        for (std::size_t k = 0; k + 1 < drive.sensors.size(); ++k) {
            const double t_s = drive.truth[k + 1].state.t_s;
            if (profile.next_boundary_after(t_s - 0.0101) < t_s + 0.0101) continue;
            const ImuMeasurement& before = drive.sensors[k].imu;
            const ImuMeasurement& after = drive.sensors[k + 1].imu;
            const Vector3d dtheta = eigen_of(before.increment.delta_theta_rad);
            const Matrix3d turn = Eigen::AngleAxisd(dtheta.norm(), dtheta.normalized()).toRotationMatrix();
            const Vector3d rate =
                (dtheta + eigen_of(after.increment.delta_theta_rad)) / 0.02;
            const Vector3d force = (turn.transpose() * eigen_of(before.increment.delta_velocity_m_s) +
                                    eigen_of(after.increment.delta_velocity_m_s)) /
                                   0.02;
            rate_off_rad_s =
                std::max(rate_off_rad_s, (eigen_of(before.angular_rate_rad_s) - rate).norm());
            force_off_m_s2 =
                std::max(force_off_m_s2, (eigen_of(before.specific_force_m_s2) - force).norm());
        }
        // The calm drive alone leaves 1.5e-5 rad/s and 1.7e-4 m/s2 (the difference quotient's own
        // error at its fastest eases); a wave's missing rate would leave 0.1 rad/s, 0.5 m/s2.
        EXPECT_LT(rate_off_rad_s, 3e-5);
        EXPECT_LT(force_off_m_s2, 3e-4);
    }
}

// A mounting that is no rotation is refused with its key path.
TEST(ReferenceStrapdown, AMountingThatIsNoRotationIsRefused) {
    nlohmann::json doc =
        nlohmann::json::parse(std::ifstream(testing::example_scenario_path("drive_60s.json")));
    for (const char* bad :
         {"[[1, 0, 0], [0, 1, 0], [0, 0, -1]]", "[[1, 0, 0], [0, 2, 0], [0, 0, 1]]",
          "[[1, 0], [0, 1]]", R"({"spin_deg": 3})", "5"}) {
        doc["imu"]["sensor_to_vehicle"] = nlohmann::json::parse(bad);
        const ScenarioLoad load = parse_scenario(doc);
        EXPECT_FALSE(load.ok) << bad;
        EXPECT_EQ(load.error.rfind("imu.sensor_to_vehicle", 0), 0u) << load.error;
    }
}

TEST(ReferenceStrapdown, ErrorsListedInTheTruthFileExplainTheIncrements) {
    Scenario s = testing::load_example("drive_60s.json");
    s.imu.gyro_noise_rad_per_sqrt_s = 0.0;
    s.imu.accel_noise_m_s_per_sqrt_s = 0.0;
    const testing::CollectedDrive drive = testing::generate(s);

    const std::string path = testing::temp_path("drive_60s_truth.csv");
    {
        TruthWriter writer(path, s);
        for (const TruthRecord& r : drive.truth) ASSERT_TRUE(writer.on_truth(r));
        ASSERT_TRUE(writer.close()) << writer.error();
    }
    const TruthLoad truth = read_truth_file(path);
    ASSERT_TRUE(truth.ok) << truth.error;
    std::remove(path.c_str());

    const Errors uncorrected = strapdown_errors(drive, ImuErrors{});
    const Errors corrected = strapdown_errors(drive, truth.truth.imu);
    EXPECT_GT(uncorrected.position_m, 1.0);  // the errors are there ...
    EXPECT_LT(corrected.position_m, 0.03);   // ... and are exactly the ones listed
    EXPECT_LT(corrected.attitude_rad, 2e-6);
}

TEST(GnssSolutions, SitAtTheAntennasOfTheTruthTrajectory) {
    const Scenario s = testing::without_noise_or_errors(testing::load_example("drive_60s.json"));
    const testing::CollectedDrive drive = testing::generate(s);
    ASSERT_EQ(drive.gnss.size(), 2u * 300u);  // two receivers at 5 Hz for 60 s
    std::size_t checked = 0;
    for (const GnssSolution& g : drive.gnss) {
        ASSERT_TRUE(g.fix);
        // Find the truth at the epoch: truth rows are every 10 ms from the start.
        const std::int64_t step = (g.time_of_week_ms - s.start.time_of_week_ms) / 10;
        ASSERT_GE(step, 1);
        ASSERT_LT(step, static_cast<std::int64_t>(drive.truth.size()));
        const TrajectoryState& truth = drive.truth[static_cast<std::size_t>(step)].state;
        const Vec3& arm = s.gnss.antennas[static_cast<std::size_t>(g.receiver - 1)].lever_arm_m;
        const Vector3d lever(arm.x, arm.y, arm.z);
        auto antenna_at = [&](const TrajectoryState& t) {
            return Vector3d(ecef_of(t) + ned_to_ecef_at(t.position.latitude_rad / deg,
                                                        t.position.longitude_rad / deg) *
                                             body_to_ned_of(t) * lever);
        };
        const Vector3d expected = antenna_at(truth);
        const Vector3d reported(g.position_ecef_m.x, g.position_ecef_m.y, g.position_ecef_m.z);
        EXPECT_LT((reported - expected).norm(), 1e-6);

        double x, y, z;
        earth().Forward(g.position.latitude_rad / deg, g.position.longitude_rad / deg,
                        g.position.height_m, x, y, z);
        EXPECT_LT((Vector3d(x, y, z) - expected).norm(), 1e-6) << "LLH and ECEF disagree";

        ++checked;
        if (step + 1 == static_cast<std::int64_t>(drive.truth.size())) continue;  // the last epoch
        // Antenna velocity by central difference of the truth antenna positions 10 ms either side.
        const Vector3d diff = (antenna_at(drive.truth[static_cast<std::size_t>(step + 1)].state) -
                               antenna_at(drive.truth[static_cast<std::size_t>(step - 1)].state)) /
                              0.02;
        const Vector3d v_ecef(g.velocity_ecef_m_s.x, g.velocity_ecef_m_s.y, g.velocity_ecef_m_s.z);
        EXPECT_LT((v_ecef - diff).norm(), 2e-3);
        const Matrix3d n2e =
            ned_to_ecef_at(g.position.latitude_rad / deg, g.position.longitude_rad / deg);
        const Vector3d v_ned(g.velocity_ned_m_s.x, g.velocity_ned_m_s.y, g.velocity_ned_m_s.z);
        EXPECT_LT((n2e * v_ned - v_ecef).norm(), 1e-9);
    }
    EXPECT_EQ(checked, 600u);
}

TEST(GnssSolutions, OutageEpochsReportNoFix) {
    Scenario s = testing::load_example("drive_60s.json");
    s.gnss.outages = {GnssOutage{20.0, 10.0}};
    const testing::CollectedDrive drive = testing::generate(s);
    for (const GnssSolution& g : drive.gnss) {
        const double t = (g.time_of_week_ms - s.start.time_of_week_ms) * 1e-3;
        EXPECT_EQ(g.fix, !(t >= 20.0 && t < 30.0)) << "t = " << t;
        EXPECT_EQ(g.satellites, g.fix ? 14 : 0);
    }
}

// An outage of one receiver leaves the other's fixes as they were.
TEST(GnssSolutions, AnOutageOfOneReceiverLeavesTheOther) {
    Scenario s = testing::load_example("drive_60s.json");
    s.gnss.outages = {GnssOutage{20.0, 10.0, 2}};
    const testing::CollectedDrive drive = testing::generate(s);
    std::size_t without_fix = 0;
    for (const GnssSolution& g : drive.gnss) {
        const double t = (g.time_of_week_ms - s.start.time_of_week_ms) * 1e-3;
        const bool silenced = g.receiver == 2 && t >= 20.0 && t < 30.0;
        EXPECT_EQ(g.fix, !silenced) << "receiver " << g.receiver << " at t = " << t;
        without_fix += g.fix ? 0 : 1;
    }
    EXPECT_EQ(without_fix, 50u);  // 10 s of receiver 2 at 5 Hz
}

TEST(GnssSolutions, AJumpDisplacesTheReportedPositionsOfOneEpochOnly) {
    Scenario s = testing::load_example("drive_60s.json");
    const testing::CollectedDrive plain = testing::generate(s);
    s.gnss.jumps = {GnssJump{30.1, Vec3{50.0, -20.0, 5.0}}};
    const testing::CollectedDrive jumped = testing::generate(s);
    ASSERT_EQ(plain.gnss.size(), jumped.gnss.size());
    std::size_t displaced = 0;
    for (std::size_t i = 0; i < plain.gnss.size(); ++i) {
        const GnssSolution& a = plain.gnss[i];
        const GnssSolution& b = jumped.gnss[i];
        const Vec3 d = b.position_ecef_m - a.position_ecef_m;
        const double t = (a.time_of_week_ms - s.start.time_of_week_ms) * 1e-3;
        EXPECT_EQ(b.velocity_ecef_m_s.x, a.velocity_ecef_m_s.x);
        if (norm(d) == 0.0) continue;
        ++displaced;
        // The first epoch at or after the jump time, both receivers.
        EXPECT_NEAR(t, 30.2, 1e-9);
        const Matrix3d n2e =
            ned_to_ecef_at(a.position.latitude_rad / deg, a.position.longitude_rad / deg);
        const Vector3d ned = n2e.transpose() * Vector3d(d.x, d.y, d.z);
        EXPECT_NEAR(ned.x(), 50.0, 1e-4);
        EXPECT_NEAR(ned.y(), -20.0, 1e-4);
        EXPECT_NEAR(ned.z(), 5.0, 1e-4);
    }
    EXPECT_EQ(displaced, 2u);
}

TEST(GnssSolutions, ALastingJumpDisplacesEveryEpochOfItsDuration) {
    Scenario s = testing::load_example("drive_60s.json");
    const testing::CollectedDrive plain = testing::generate(s);
    s.gnss.jumps = {GnssJump{30.1, Vec3{40.0, 30.0, 0.0}, 5.0}};
    const testing::CollectedDrive jumped = testing::generate(s);
    ASSERT_EQ(plain.gnss.size(), jumped.gnss.size());
    for (std::size_t i = 0; i < plain.gnss.size(); ++i) {
        const double d = norm(jumped.gnss[i].position_ecef_m - plain.gnss[i].position_ecef_m);
        const double t = (plain.gnss[i].time_of_week_ms - s.start.time_of_week_ms) * 1e-3;
        // The epochs from the first at or after 30.1 s up to 35.1 s, 50 m off; the rest not.
        EXPECT_NEAR(d, t >= 30.1 && t < 35.1 ? 50.0 : 0.0, 1e-4) << "t = " << t;
    }
}

TEST(Generator, SameSeedSameDriveOtherSeedOtherNoise) {
    Scenario s = testing::load_example("drive_60s.json");
    const testing::CollectedDrive a = testing::generate(s);
    const testing::CollectedDrive b = testing::generate(s);
    s.seed += 1;
    const testing::CollectedDrive c = testing::generate(s);
    ASSERT_EQ(a.sensors.size(), c.sensors.size());
    std::size_t same_as_b = 0, same_as_c = 0;
    for (std::size_t k = 0; k < a.sensors.size(); ++k) {
        const Vec3 x = a.sensors[k].imu.increment.delta_velocity_m_s;
        same_as_b += x.x == b.sensors[k].imu.increment.delta_velocity_m_s.x;
        same_as_c += x.x == c.sensors[k].imu.increment.delta_velocity_m_s.x;
    }
    EXPECT_EQ(same_as_b, a.sensors.size());
    EXPECT_EQ(same_as_c, 0u);
}

TEST(Generator, NoiseHasTheConfiguredSpread) {
    Scenario s = testing::without_noise_or_errors(testing::load_example("drive_60s.json"));
    const testing::CollectedDrive exact = testing::generate(s);
    s.imu.gyro_noise_rad_per_sqrt_s = 1e-3;
    s.imu.accel_noise_m_s_per_sqrt_s = 2e-2;
    s.gnss.horizontal_noise_m = 2.0;
    const testing::CollectedDrive noisy = testing::generate(s);
    double gyro = 0.0, accel = 0.0, north = 0.0;
    for (std::size_t k = 0; k < exact.sensors.size(); ++k) {
        const Vec3 dg = noisy.sensors[k].imu.increment.delta_theta_rad -
                        exact.sensors[k].imu.increment.delta_theta_rad;
        const Vec3 da = noisy.sensors[k].imu.increment.delta_velocity_m_s -
                        exact.sensors[k].imu.increment.delta_velocity_m_s;
        gyro += dot(dg, dg);
        accel += dot(da, da);
    }
    for (std::size_t k = 0; k < exact.gnss.size(); ++k) {
        const Vec3 d = transpose(ned_to_ecef(exact.gnss[k].position)) *
                       (noisy.gnss[k].position_ecef_m - exact.gnss[k].position_ecef_m);
        north += d.x * d.x;
    }
    const double n = 3.0 * static_cast<double>(exact.sensors.size());
    // Per-increment spread is the random walk coefficient times the square root of 10 ms.
    EXPECT_NEAR(std::sqrt(gyro / n), 1e-3 * 0.1, 0.03 * 1e-4);
    EXPECT_NEAR(std::sqrt(accel / n), 2e-2 * 0.1, 0.03 * 2e-3);
    EXPECT_NEAR(std::sqrt(north / static_cast<double>(exact.gnss.size())), 2.0, 0.2);
    EXPECT_DOUBLE_EQ(noisy.gnss.front().horizontal_accuracy_m, 2.0);
}

}  // namespace reference_strapdown_test
}  // namespace drivegen
