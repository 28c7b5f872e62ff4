// The aiding models inside the filter's epoch: their switches, the row budget, refusal of
// non-finite input and the output values and status the epoch posts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ekf_oracle.h"
#include "sim/sarnex/ekf/epoch_step.h"
#include "sim/sarnex/ekf/initialisation.h"
#include "sim/sarnex/kernels/geometry/geodetic.h"

namespace sarnex {
namespace {

// A filter on the equator at 0° longitude (north is ECEF z, east ECEF y, down −x), its history
// heading east at a constant speed.
struct Epochs {
    std::unique_ptr<NavFilterState> state = test::zeroed_state();
    FilterConfiguration config = default_filter_configuration();
    EpochMeasurements measurements{};
    CorrectionRecord correction{};
    SensorErrorRecord totals{};
    LocalFrameRecord frame{};
    FilterStatus status{};
    double east_mps = 10.0;

    Epochs() {
        nav_filter_initialize(*state);
        frame.ecef_to_ned = {0, 0, -1, 0, 1, 0, 1, 0, 0};
        frame.gravity_ecef_mps2 = {-9.78, 0, 0};
        frame.valid = 1;
        config.adaptive_filter_level = 0;
    }

    void step(double now) {
        HistoryRing ring{};
        for (std::size_t k = 0; k < history_length; ++k) {
            HistoryRecord& r = ring[k];
            r.time = now - 0.05 * static_cast<double>(history_length - 1 - k);
            r.attitude = {0, 1, 0, 0, 0, -1, -1, 0, 0};  // body axes east, south, down
            r.position = {6378137.0, east_mps * (r.time - 100.0), 0};
            r.velocity = {0, east_mps, 0};
            r.mode = 3;
            r.valid = 1;
        }
        nav_filter_step(*state, 0, ring, measurements, config, now,
                        {correction, totals, frame, status});
    }

    double rows_of_last_update() const { return state->epoch_statistics[4]; }
};

bool all_finite(const NavFilterState& s) {
    for (double v : s.x) {
        if (!std::isfinite(v)) return false;
    }
    for (double v : s.S) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

TEST(AidingCycle, FirstEpochPostsTheInitialUncertainties) {
    Epochs e;
    e.step(100.0);
    const std::array<double, 80>& out = e.state->output_values;
    // ECEF position, three sigma of the configured 20 m; velocity 2 m/s; NED the same values
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(out[17 + k], 60.0, 1e-9);
        EXPECT_NEAR(out[23 + k], 60.0, 1e-9);
        EXPECT_NEAR(out[26 + k], 2.0, 1e-12);
    }
    EXPECT_NEAR(out[46], 0.001, 1e-15);   // receiver 1 clock
    EXPECT_NEAR(out[66], 50000.0, 1e-6);  // pressure-altitude bias
    // and the status: statistics just set to 1.0 mean condition 2; the sigmas are far above
    // every threshold, but no adaptation flag is set yet
    EXPECT_EQ(e.status.filter_condition, 2);
    EXPECT_EQ(e.status.filter_mode, 3);
    EXPECT_EQ(e.status.position_warning, 0);
}

TEST(AidingCycle, PressureAndSpeedGoInWhenEnabled) {
    Epochs e;
    e.config.pressure_enabled = 1;
    e.config.speed_enabled = 1;
    e.step(100.0);
    SensorAidingRecords& aiding = e.measurements.aiding;
    aiding.pressure = {100.4, 1013.25, 1.0, 0.0, 0.0, 1, 0};
    aiding.speed = {100.4, 10.0, 0.2, 1, 0};
    e.step(100.5);
    EXPECT_EQ(aiding.pressure.status, 0x03);
    EXPECT_EQ(aiding.speed.status, 0x03);
    EXPECT_EQ(e.rows_of_last_update(), 2.0);
    EXPECT_NEAR(aiding.pressure.residual, 0.0, 0.01);  // sea-level pressure at height 0
    EXPECT_NEAR(aiding.speed.speed_mps, 0.0, 1e-9);    // 10 m/s straight ahead
    EXPECT_TRUE(all_finite(*e.state));
}

TEST(AidingCycle, NonFinitePressureIsRefusedAndTheFilterRunsOn) {
    // A NaN pressure gives a NaN residual, no pressure an infinite altitude sigma, a negative
    // one a NaN altitude: each row is refused.
    for (const double pressure : {std::numeric_limits<double>::quiet_NaN(), 0.0, -5.0}) {
        // Given the bad pressure next to a good speed
        Epochs e;
        e.config.pressure_enabled = 1;
        e.config.speed_enabled = 1;
        e.step(100.0);
        e.measurements.aiding.pressure = {100.4, pressure, 1.0, 0, 0, 1, 0};
        e.measurements.aiding.speed = {100.4, 10.5, 0.2, 1, 0};
        e.step(100.5);
        // Then the pressure row is refused, the speed row goes in and everything stays finite
        EXPECT_EQ(e.state->refused_rows, 1u) << pressure;
        EXPECT_EQ(e.measurements.aiding.speed.status, 0x03) << pressure;
        EXPECT_EQ(e.rows_of_last_update(), 1.0) << pressure;
        EXPECT_TRUE(all_finite(*e.state)) << pressure;
        EXPECT_EQ(e.status.fault, 0) << pressure;
        EXPECT_NE(e.state->x[6 + 1], 0.0) << pressure;  // the speed pulled the east velocity
    }
}

TEST(AidingCycle, ZeroVelocityOnlyWhenTheReceiverSaysStill) {
    struct Case {
        const char* name;
        double east_mps;       // the vehicle and the receiver's velocity
        double expected_rows;  // velocity rows, plus 3 when standing still
    };
    const Case cases[] = {{"driving", 10.0, 3.0}, {"standing", 0.0, 6.0}};
    for (const Case& c : cases) {
        // Given a receiver whose velocity agrees with the navigator (so the velocity model's
        // residual, written back into the record, is near zero)
        Epochs e;
        e.east_mps = c.east_mps;
        e.config.zupt_enabled = 1;
        e.config.zupt_threshold = 0.5;
        e.step(100.0);
        GnssVelocityRecord& v = e.measurements.receivers[0].velocity;
        v = {100.5, {0.0, c.east_mps, 0.0}, {0.1, 0.1, 0.1}, 1, 0};
        e.step(100.5);
        EXPECT_EQ(v.status & 0x03, 0x03) << c.name;
        EXPECT_LT(std::fabs(v.value[1]), 0.5) << c.name;  // the residual
        // Then the zero-velocity rows follow the delivered velocity, not the residual
        EXPECT_EQ(e.rows_of_last_update(), c.expected_rows) << c.name;
    }
}

TEST(AidingCycle, ConstraintsWaitForRoomAndTheirSwitches) {
    // Given the wheeled-vehicle and angular-rate constraints switched on, driving straight
    Epochs e;
    e.east_mps = 3.0;
    e.config.wheeled_vehicle_enabled = 1;
    e.config.angular_zupt_enabled = 1;
    e.config.angular_zupt_threshold = 0.01;
    e.step(100.0);
    e.step(100.5);
    EXPECT_EQ(e.rows_of_last_update(), 5.0);
    // and the vertical gyro only while more than 10 epochs have passed without a GNSS
    // position-type update: a fresh covariance counts as long ago, and the loose branch counts
    // as an update even without a fix
    struct Case {
        std::uint8_t loose;
        double rows;
    };
    for (const Case c : {Case{0, 2.0}, Case{1, 0.0}}) {
        Epochs g;
        g.config.vert_gyro_enabled = 1;
        g.config.gnss_position_velocity_enabled = c.loose;
        g.step(100.0);
        g.step(100.5);
        EXPECT_EQ(g.rows_of_last_update(), c.rows) << int(c.loose);
    }
}

}  // namespace
}  // namespace sarnex
