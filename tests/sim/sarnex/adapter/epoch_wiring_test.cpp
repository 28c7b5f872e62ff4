// The adapter's epoch wiring on real steps: every source of the EKF's input that the navigation
// frame reads (GNSS fixes, dual-antenna quality and baseline, magnetometer, the rovers' base
// station) reaches the alignment aid and the reference point posted to the navigator, and the aid
// follows the filter's status of its own epoch.
#include <gtest/gtest.h>

#include <GeographicLib/Geocentric.hpp>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sarnex_fixture.h"

namespace sarnex::test {
namespace {

using Vec = std::array<double, 3>;

// The simulation with inputs of its own added to every epoch's EKF input, as a recording would
// bring them through the GNSS engine and the sensor translation.
class EpochInputProbe : public SarnexSimulation {
  public:
    std::function<void(EpochMeasurements&)> add_inputs;
    const AlignmentAidRecord& aid() const { return alignment_aid; }
    const LocalFrameRecord& posted_frame() const { return local_frame; }
    const GnssGateRefusals& gate() const { return gate_refusals; }
    const EpochMeasurements& measurements() const { return epoch_measurements; }
    double now_s() const { return sim_time; }
    // The filter's epoch as its EKF counts it.
    double filter_time_s() const { return bus[bus_time]; }

  protected:
    void take_epoch_input() override {
        SarnexSimulation::take_epoch_input();
        if (add_inputs) add_inputs(epoch_measurements);
    }
};

constexpr Vec kRover1{4198944.0, 174747.0, 4781886.0};  // ECEF m, about 48.9° N, 2.4° E
constexpr Vec kRover2{4198944.5, 174748.0, 4781886.5};
constexpr Vec kExternal{4198950.0, 174740.0, 4781880.0};
constexpr Vec kBase1{4199944.0, 175747.0, 4780886.0};
constexpr Vec kBase2{4197944.0, 173747.0, 4782886.0};
constexpr Vec kAntenna1{0.6, 0.0, -1.4};
constexpr Vec kAntenna2{-0.5, 0.1, -1.4};

void fix(GnssMeasurementSet& set, const Vec& position, const Vec& velocity) {
    set.position.kind = 1;
    set.position.value = position;
    set.position.sigma = {1.0, 1.0, 1.0};
    set.velocity.valid = 1;
    set.velocity.value = velocity;
    set.velocity.sigma = {0.1, 0.1, 0.1};
}

Vec unit(const Vec& v) {
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / n, v[1] / n, v[2] / n};
}

Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The east, north and up axes at an ECEF position, in ECEF, through GeographicLib.
std::array<Vec, 3> enu_axes(const Vec& position_m) {
    double lat = 0, lon = 0, h = 0;
    std::vector<double> m(9);  // row-major: row r holds ECEF component r of each axis
    GeographicLib::Geocentric::WGS84().Reverse(position_m[0], position_m[1], position_m[2], lat,
                                               lon, h, m);
    std::array<Vec, 3> axes{};
    for (std::size_t axis = 0; axis < 3; ++axis) axes[axis] = {m[axis], m[3 + axis], m[6 + axis]};
    return axes;
}

double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// North, east and down of an ECEF direction at an ECEF position.
Vec ned_at(const Vec& position_m, const Vec& v) {
    const std::array<Vec, 3> enu = enu_axes(position_m);
    return {dot(enu[1], v), dot(enu[0], v), -dot(enu[2], v)};
}

struct Epoch {
    AlignmentAidRecord aid;
    LocalFrameRecord frame;
    HistoryRecord latest;
    std::uint8_t previous_filter_mode;
};

// Steps a 10-s rest recording until the first epoch whose filter status has a mode, and returns
// what that epoch posted.
Epoch first_epoch_with_a_mode(std::uint8_t selector,
                              const std::function<void(EpochMeasurements&)>& inputs) {
    ZEB_Data in = sensor_recording(1000.0, 10.0, {0, 0, 0}, {0, 0, -0.01f});
    ZEB_Data out;
    EpochInputProbe probe;
    nlohmann::json settings = span_settings(1000.0, 1009.0);
    settings["Sensor Configuration"]["GNSS Antenna 1"] = kAntenna1;
    settings["Sensor Configuration"]["GNSS Antenna 2"] = kAntenna2;
    settings["Quenby Filter Configuration"]["Heading Alignment Selector"] = selector;
    prepare(probe, settings);
    probe.add_inputs = inputs;
    const std::uint64_t steps = probe.start_run(in, out);
    std::uint8_t previous_mode = 0;
    std::uint64_t epochs = 0;
    for (std::uint64_t n = 0; n < steps; ++n) {
        probe.step(in, out);
        if (probe.epochs_run() == epochs) continue;
        epochs = probe.epochs_run();
        const std::uint8_t mode = probe.simulation_output().status.filter_mode;
        if (mode != 0) {
            const HistoryRing& ring = probe.history().ring;
            return {probe.aid(), probe.posted_frame(), ring[newest_history_slot(ring)],
                    previous_mode};
        }
        previous_mode = mode;
    }
    ADD_FAILURE() << "the filter never had a mode";
    return {};
}

void expect_near(const Vec& actual, const Vec& expected, double tolerance,
                 const std::string& what) {
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
    }
}

TEST(SarnexEpochWiring, TheFirstEpochWithAFilterModeHandsTheDualAntennaDirectionOver) {
    // Given the dual antenna as the heading source and a fixed baseline in the EKF's input,
    const Vec baseline{0.9, 0.5, -0.2};
    const Epoch epoch = first_epoch_with_a_mode(0x01, [&](EpochMeasurements& m) {
        fix(m.receivers[0], kRover1, {0, 0, 0});
        m.dual_antenna.position.kind = kDualAntennaL1Fix;
        m.dual_antenna.position.value = baseline;
    });
    // when the epoch whose update gives the filter its first mode posts its aid (the epoch
    // before it had none),
    EXPECT_EQ(epoch.previous_filter_mode, 0);
    // then the aid already carries the baseline's direction, in north-east-down at the fix and
    // in body axes from the configured antennas.
    EXPECT_EQ(epoch.aid.position_valid, 1);
    EXPECT_EQ(epoch.aid.direction_valid, 1);
    expect_near(epoch.aid.direction_ned, ned_at(kRover1, unit(baseline)), 1e-9, "reference");
    const Vec body{kAntenna1[0] - kAntenna2[0], kAntenna1[1] - kAntenna2[1],
                   kAntenna1[2] - kAntenna2[2]};
    expect_near(epoch.aid.direction_body, unit(body), 1e-12, "body");
}

TEST(SarnexEpochWiring, MagnetometerAndVelocitySourcesReachTheAid) {
    // The magnetometer's direction: its field across the local down axis seen in body axes.
    const Vec field{0.21, -0.04, 0.43};
    const Epoch magnetic = first_epoch_with_a_mode(0x04, [&](EpochMeasurements& m) {
        fix(m.receivers[0], kRover1, {0, 0, 0});
        m.aiding.magnetometer.valid = 1;
        m.aiding.magnetometer.field = field;
    });
    ASSERT_EQ(magnetic.aid.direction_valid, 1);
    const Vec up = enu_axes(kRover1)[2];
    const Vec down_ecef{-up[0], -up[1], -up[2]};
    const std::array<double, 9>& a = magnetic.latest.attitude;  // body to ECEF, column-major
    const Vec down_body{dot({a[0], a[1], a[2]}, down_ecef), dot({a[3], a[4], a[5]}, down_ecef),
                        dot({a[6], a[7], a[8]}, down_ecef)};
    expect_near(magnetic.aid.direction_body, unit(cross(down_body, field)), 1e-9, "body");
    const double declination = magnetic.frame.declination_deg * 3.141592653589793 / 180.0;
    expect_near(magnetic.aid.direction_ned, {-std::sin(declination), std::cos(declination), 0.0},
                1e-12, "magnetic reference");

    // The velocity's direction: the receiver's velocity in north-east-down, the body's x axis.
    const Vec velocity{-3.0, 5.0, 1.0};
    const Epoch moving = first_epoch_with_a_mode(
        0x02, [&](EpochMeasurements& m) { fix(m.receivers[0], kRover1, velocity); });
    ASSERT_EQ(moving.aid.direction_valid, 1);
    expect_near(moving.aid.direction_ned, ned_at(kRover1, unit(velocity)), 1e-9, "velocity");
    expect_near(moving.aid.direction_body, {1.0, 0.0, 0.0}, 0.0, "forward");
}

TEST(SarnexEpochWiring, TheFixAndTheReferencePointComeFromTheFirstSourceThatHasThem) {
    struct Case {
        const char* name;
        std::function<void(EpochMeasurements&)> inputs;
        Vec fix_position;
        Vec reference;
    };
    auto base = [](GnssMeasurementSet& set, const Vec& position) {
        set.base_position = position;
        set.base_indicators = 0x11;
    };
    const std::vector<Case> cases = {
        {"receiver 1 first",
         [&](EpochMeasurements& m) {
             fix(m.receivers[0], kRover1, {});
             fix(m.receivers[1], kRover2, {});
             base(m.receivers[0], kBase1);
             base(m.receivers[1], kBase2);
         },
         kRover1, kBase1},
        {"receiver 2 when receiver 1 has none",
         [&](EpochMeasurements& m) {
             fix(m.receivers[1], kRover2, {});
             base(m.receivers[1], kBase2);
         },
         kRover2, kBase2},
        {"the external pair when neither receiver has a fix",
         [&](EpochMeasurements& m) {
             m.aiding.external_position.kind = 1;
             m.aiding.external_position.position = kExternal;
             m.aiding.external_velocity.kind = 1;
         },
         kExternal,
         {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Epoch epoch = first_epoch_with_a_mode(0x02, c.inputs);
        EXPECT_EQ(epoch.aid.position_valid, 1);
        expect_near(epoch.aid.position_ecef_m, c.fix_position, 0.0, "fix");
        expect_near(epoch.frame.reference_position_ecef_m, c.reference, 0.0, "reference point");
    }
}

// The gate's motion watch reads the receivers' speed as they delivered it, not the residual the
// velocity model leaves in its place once the filter follows them. A level road east, the IMU's
// x axis along it and the heading from the antennas; the receiver's fix moves with the vehicle
// at 8 m/s. From 30 s the velocity jumps 5 m/s north and the gate refuses it. The heading has
// been seen moving for 30 s: one refusal leaves the navigation trusted, refusals for 6 s do not.
// Read from the residual (0.02 m/s in the cruise, 5 m/s at the jump), the cruise looked like a
// stand and the jump like the first motion: the heading was never seen moving and the one
// refusal took the trust away.
TEST(SarnexEpochWiring, OneRefusedVelocityInACruiseTheFilterFollowsLeavesTheTrust) {
    constexpr double kStartTow = 1000.0;
    constexpr double kJumpTow = 1029.75;
    constexpr double kSpeed_m_s = 8.0;
    struct Case {
        const char* name;
        double jumped_s;
        bool trusted_at_its_end;
    };
    const Case cases[] = {{"one epoch", 0.5, true}, {"a run of 6 s", 6.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZEB_Data in = sensor_recording(kStartTow, 40.0, {0, 0, 0}, {0, 0, -0.01f});
        ZEB_Data out;
        EpochInputProbe probe;
        nlohmann::json settings = span_settings(kStartTow, kStartTow + 39.0);
        settings["Sensor Configuration"]["GNSS Antenna 1"] = kAntenna1;
        settings["Sensor Configuration"]["GNSS Antenna 2"] = kAntenna2;
        settings["Quenby Filter Configuration"]["Heading Alignment Selector"] = 0x01;
        prepare(probe, settings);
        const std::array<Vec, 3> enu = enu_axes(kRover1);
        const auto jumped = [&] {
            const double since_s = probe.now_s() - gps(kJumpTow);
            return since_s >= 0.0 && since_s < c.jumped_s;
        };
        probe.add_inputs = [&](EpochMeasurements& m) {
            const double moved_m = kSpeed_m_s * (probe.now_s() - gps(kStartTow));
            Vec position{}, velocity{}, baseline{};
            for (std::size_t i = 0; i < 3; ++i) {
                position[i] = kRover1[i] + moved_m * enu[0][i];
                velocity[i] = kSpeed_m_s * enu[0][i] + (jumped() ? 5.0 * enu[1][i] : 0.0);
                // The IMU's y axis points south.
                baseline[i] = (kAntenna1[0] - kAntenna2[0]) * enu[0][i] -
                              (kAntenna1[1] - kAntenna2[1]) * enu[1][i];
            }
            fix(m.receivers[0], position, velocity);
            m.receivers[0].position.time = probe.filter_time_s();
            m.receivers[0].velocity.time = probe.filter_time_s();
            m.dual_antenna.position.kind = kDualAntennaL1Fix;
            m.dual_antenna.position.time = probe.filter_time_s();
            m.dual_antenna.position.value = baseline;
        };
        const std::uint64_t steps = probe.start_run(in, out);
        std::uint64_t epochs = 0;
        int refused = 0;
        bool trusted = true;
        for (std::uint64_t n = 0; n < steps; ++n) {
            probe.step(in, out);
            if (probe.epochs_run() == epochs) continue;
            epochs = probe.epochs_run();
            if (!jumped()) continue;
            refused += velocity_over_gate(probe.measurements()) ? 1 : 0;
            trusted = probe.gate().trusted();
        }
        EXPECT_EQ(refused, static_cast<int>(std::lround(c.jumped_s / 0.5)))
            << "every jumped epoch reaches the gate as a refusal";
        EXPECT_EQ(trusted, c.trusted_at_its_end);
    }
}

TEST(SarnexEpochWiring, TheEnginesHeadingRecordReachesTheOutputAsFourDoubles) {
    // Given a run through its first epoch,
    ZEB_Data in = sensor_recording(1000.0, 2.0, {0, 0, 0}, {0, 0, -0.01f});
    ZEB_Data out;
    SarnexSimulation simulation;
    prepare(simulation, span_settings(1000.0, 1000.5));
    simulation.run(in, out, {});
    ASSERT_EQ(simulation.epochs_run(), 1u);
    // then the output's heading record is the engine's: its epoch time, heading, spread and flag.
    const GnssCourseRecord& engine = simulation.gnss_engine_state().dual_antenna_set.course;
    const std::array<double, 4>& copied = simulation.simulation_output().dual_antenna_heading;
    EXPECT_EQ(copied[0], engine.time);
    EXPECT_GT(copied[0], gps(999.0));  // a half second of the run, never left empty
    EXPECT_EQ(copied[1], engine.course);
    EXPECT_EQ(copied[2], engine.half_speed);
    std::uint8_t flag = 0xFF;
    std::memcpy(&flag, &copied[3], 1);
    EXPECT_EQ(flag, engine.valid);
}

}  // namespace
}  // namespace sarnex::test
