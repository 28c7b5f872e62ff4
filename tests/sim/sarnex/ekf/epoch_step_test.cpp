#include "sim/sarnex/ekf/epoch_step.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ekf_oracle.h"
#include "sim/sarnex/ekf/initialisation.h"

namespace sarnex {
namespace epoch_step_test {

// A filter at rest with a full, navigating history and no measurements.
struct Epochs {
    std::unique_ptr<NavFilterState> state = test::zeroed_state();
    FilterConfiguration config = default_filter_configuration();
    EpochMeasurements measurements{};
    CorrectionRecord correction{};
    SensorErrorRecord totals{};
    LocalFrameRecord frame{};
    FilterStatus status{};

    Epochs() {
        nav_filter_initialize(*state);
        frame.ecef_to_ned = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        frame.valid = 1;
    }

    void step(double now) {
        HistoryRing ring{};
        for (std::size_t k = 0; k < history_length; ++k) {
            HistoryRecord& r = ring[k];
            r.time = now - 0.05 * static_cast<double>(history_length - 1 - k);
            r.attitude = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            r.position = {6378137.0, 0, 0};
            r.mode = 3;
            r.valid = 1;
        }
        nav_filter_step(*state, 0, ring, measurements, config, now,
                        {correction, totals, frame, status});
    }

    std::uint32_t since_position() const {
        std::uint32_t v = 0;
        std::memcpy(&v, &state->epoch_statistics[0], sizeof v);
        return v;
    }
};

TEST(EpochStep, TenSecondsApartIsNormalAndAnyMoreReinitialises) {
    Epochs e;
    e.config.gnss_position_velocity_enabled = 0;
    e.step(100.0);
    EXPECT_EQ(e.since_position(), 999u);
    EXPECT_EQ(e.state->initialised, 1);
    e.step(110.0);
    EXPECT_EQ(e.since_position(), 1000u);  // a normal cycle counted on
    e.step(120.01);
    EXPECT_EQ(e.since_position(), 999u);  // reinitialised
}

TEST(EpochStep, TheLooseBranchCountsAnUpdateEvenWithoutAFix) {
    // The device's dispatch: with loose GNSS enabled, the receiver's loose branch runs (and
    // counts) whether or not its set holds a position.
    Epochs e;
    e.step(100.0);
    e.step(100.5);
    EXPECT_EQ(e.since_position(), 1u);  // set to 0 by the dispatch, then counted
    EXPECT_EQ(e.state->epoch_statistics[1], 1.0);
    EXPECT_EQ(e.measurements.receivers[0].position.status, 0x01);
}

TEST(EpochStep, AccumulatedBiasesLiveInTheirOwnSlots) {
    Epochs e;
    e.step(100.0);
    e.state->sensor_errors[1] = 0.05;  // accelerometer bias x
    e.state->sensor_errors[4] = 1e-4;  // gyro bias x
    e.step(100.5);
    EXPECT_NEAR(e.totals[1], 0.05, 1e-3);
    EXPECT_NEAR(e.totals[4], 1e-4, 1e-5);
    for (std::size_t slot = 7; slot <= 14; ++slot) {
        EXPECT_EQ(e.totals[slot], 0.0) << slot;
    }
}

TEST(EpochStep, ClockBiasLosesOneMillisecondOnce) {
    const double cases[][2] = {
        {0.0015, 0.0005}, {0.0025, 0.0015}, {-0.0012, -0.0002}, {0.0009, 0.0009}};
    for (const auto& c : cases) {
        Epochs e;
        e.step(100.0);
        e.state->sensor_errors[15] = c[0];
        e.step(100.5);
        EXPECT_NEAR(e.totals[15], c[1], 1e-15) << c[0];
    }
}

TEST(EpochStep, MisalignmentWarnsAgainstTheSpeedScaleLimit) {
    struct Case {
        double misalignment;
        std::uint8_t warning;
    };
    const Case cases[] = {{0.008, 1}, {0.0075, 0}, {-0.008, 1}, {0.001, 0}};
    for (const Case& c : cases) {
        Epochs e;
        e.config.state_limit[state_index(ES_SPEED_SCALE)] = 0.01;
        e.config.state_limit[state_index(ES_MISALIGNMENT)] = 1.0;
        e.config.process_noise[state_index(ES_MISALIGNMENT)] = 0.0;  // no decay of the total
        e.step(100.0);
        e.state->sensor_errors[33] = c.misalignment;
        e.step(100.5);
        EXPECT_EQ(e.status.mounting_transform_warning, c.warning) << c.misalignment;
    }
}

TEST(EpochStep, ANaNTotalIsClampedToTheNegativeLimit) {
    Epochs e;
    e.step(100.0);
    e.state->sensor_errors[1] = std::nan("");
    e.step(100.5);
    EXPECT_EQ(e.totals[1], -e.config.state_limit[state_index(ES_ACCEL_BIAS)]);
}

TEST(EpochStep, ADisabledFilterPostsZeroCorrections) {
    Epochs e;
    e.config.filter_enabled = 0;
    e.step(100.0);
    e.step(100.5);
    EXPECT_EQ(e.correction[0], 100.5);
    for (std::size_t i = 1; i < 10; ++i) {
        EXPECT_EQ(e.correction[i], 0.0);
    }
    EXPECT_EQ(e.state->initialised, 0);
}

TEST(EpochStep, AGnssFixIsAppliedAndPullsThePosition) {
    // Given a settled filter and a fix 3 m east of the navigator along ECEF y
    Epochs e;
    e.config.adaptive_filter_level = 0;
    e.step(100.0);
    for (int k = 1; k <= 45; ++k) {  // past the statistics' settling, loose position each epoch
        GnssMeasurementSet& set = e.measurements.receivers[0];
        set = {};
        set.position = {100.0 + 0.5 * k, {6378137.0, 3.0, 0.0}, {1.0, 1.0, 1.0}, 2, 0};
        e.step(100.0 + 0.5 * k);
        EXPECT_EQ(set.position.status & 0x03, 0x03);
    }
    // Then the posted correction moves the position towards the fix
    EXPECT_GT(e.correction[5], 0.0);
    EXPECT_GT(e.state->epoch_statistics[1], 40.0);
}

}  // namespace epoch_step_test
}  // namespace sarnex
