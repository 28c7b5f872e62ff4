#include "sim/sarnex/navigator/history_ring.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sarnex {
namespace {

HistoryRecord record_at(double time, double x, std::uint8_t valid = 1) {
    HistoryRecord r{};
    r.time = time;
    r.attitude = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    r.position = {x, 0, 0};
    r.velocity = {x, 0, 0};
    r.mode = 3;
    r.valid = valid;
    return r;
}

TEST(HistoryRing, PushesFirstThenAtTheIntervalAndNotANanosecondEarlier) {
    HistoryRingState history{};
    reset_history(history);
    // The first push after reset comes whatever the time, the next one a whole interval later.
    push_history(history, record_at(7.0, 1), 7'000'000'000);
    EXPECT_EQ(history.write_index, 1u);
    push_history(history, record_at(7.05, 2), 7'049'999'999);
    EXPECT_EQ(history.write_index, 1u);
    push_history(history, record_at(7.05, 3), 7'050'000'000);
    EXPECT_EQ(history.write_index, 2u);
    EXPECT_EQ(history.ring[1].position[0], 3.0);
    for (std::int64_t i = 1; i <= 29; ++i)
        push_history(history, record_at(8.0, 4), 7'050'000'000 + i * 50'000'000);
    EXPECT_EQ(history.write_index, 1u);  // wrapped round the 30 slots
}

TEST(HistoryRing, StaleBoundaryIsOnePointFiveSeconds) {
    HistoryRing ring{};
    ring[0] = record_at(8.5, 0);
    ring[1] = record_at(8.5 - 1e-9, 0);
    ring[2] = record_at(std::nan(""), 0);
    invalidate_stale_history(ring, 10.0, 0.05);
    EXPECT_EQ(ring[0].valid, 1);
    EXPECT_EQ(ring[1].valid, 0);
    EXPECT_EQ(ring[2].valid, 1);  // a NaN time fails the test
}

TEST(HistoryRing, StateAtTimeInterpolatesAndExtrapolatesAtMostThreeIntervals) {
    HistoryRing ring{};
    for (std::size_t k = 0; k < 30; ++k) ring[k] = record_at(100.0 + 0.05 * k, 10.0 * k, 0);
    ring[29].time = 0.0;  // the first candidate, far from every request
    ring[10].valid = 1;
    ring[11].valid = 1;
    const double t10 = ring[10].time, t11 = ring[11].time;
    NavigationStateAtTime s = state_at_time(ring, t10 + 0.25 * (t11 - t10));
    EXPECT_NEAR(s.position[0], 102.5, 1e-6);
    EXPECT_NEAR(s.mean_acceleration[0], 10.0 / (t11 - t10), 1e-6);
    // A request 10 s later extrapolates only to three intervals beyond the earlier record.
    s = state_at_time(ring, 110.0);
    EXPECT_NEAR(s.position[0], 130.0, 1e-6);
    EXPECT_EQ(s.time, 110.0);
    // No slot is nearer than NaN: slot 29 stays the nearest and, being invalid, the second too;
    // its record is taken as it stands.
    s = state_at_time(ring, std::nan(""));
    EXPECT_EQ(s.position[0], 290.0);
    EXPECT_EQ(s.mean_acceleration, (std::array<double, 3>{}));
}

TEST(HistoryRing, AStaleSlotTwentyNineNearestTheRequestIsTakenAsItStands) {
    // Given slot 29 invalidated as stale but holding the time closest to the request
    HistoryRing ring{};
    ring[3] = record_at(5.0, 50.0);
    ring[4] = record_at(5.05, 50.5);
    ring[29] = record_at(5.2, 999.0, 0);
    // When the state at 5.2 s is asked for
    const NavigationStateAtTime s = state_at_time(ring, 5.2);
    // Then slot 29, the first candidate, is never replaced: its record, with zero mean rates.
    EXPECT_EQ(s.position[0], 999.0);
    EXPECT_EQ(s.mean_acceleration, (std::array<double, 3>{}));
    // A stale record in any other slot is passed over for the valid ones.
    ring[7] = ring[29];
    ring[29] = HistoryRecord{};
    EXPECT_NEAR(state_at_time(ring, 5.2).position[0], 50.0 + 3 * 0.5, 1e-9);
}

TEST(HistoryRing, TheSecondRecordIsSoughtFromSlotTwentyNineToo) {
    // Given two valid records 0.1 s apart, turned by 0.02 rad about the vertical
    const double angle = 0.02;
    const std::array<double, 9> turned = {
        std::cos(angle), std::sin(angle), 0, -std::sin(angle), std::cos(angle), 0, 0, 0, 1};
    struct Case {
        const char* what;
        std::size_t earlier_slot, later_slot;
        double t;
        double rate;  // expected mean angular rate about the vertical
        double x;     // expected position
    };
    const Case cases[] = {
        // Slot 29 nearest: no other slot is strictly nearer, so it is the second record too and
        // the state is its record as it stands, without mean rates.
        {"slot 29 nearest", 28, 29, 1.09, 0.0, 2.0},
        // Anywhere else the second record is the nearest other valid one.
        {"slot 1 nearest", 0, 1, 1.09, angle / 0.1, 1.0 + 0.9},
        {"slot 29 farther", 29, 0, 1.09, angle / 0.1, 1.0 + 0.9},
    };
    for (const Case& c : cases) {
        HistoryRing ring{};
        ring[c.earlier_slot] = record_at(1.0, 1.0);
        ring[c.later_slot] = record_at(1.1, 2.0);
        ring[c.later_slot].attitude = turned;
        const NavigationStateAtTime s = state_at_time(ring, c.t);
        EXPECT_NEAR(s.mean_angular_rate[2], c.rate, 1e-9) << c.what;
        EXPECT_NEAR(s.position[0], c.x, 1e-9) << c.what;
    }
}

TEST(HistoryRing, StateAtTimeInterpolatesTheAttitudeOnTheRotation) {
    HistoryRing ring{};
    ring[0] = record_at(1.0, 0);
    ring[1] = record_at(1.1, 0);
    const double angle = 0.2;
    ring[1].attitude = {
        std::cos(angle), std::sin(angle), 0, -std::sin(angle), std::cos(angle), 0, 0, 0, 1};
    const NavigationStateAtTime s = state_at_time(ring, 1.05);
    EXPECT_NEAR(s.attitude[0], std::cos(angle / 2), 1e-12);
    EXPECT_NEAR(s.attitude[1], std::sin(angle / 2), 1e-12);
    EXPECT_NEAR(s.mean_angular_rate[2], angle / 0.1, 1e-9);
}

TEST(HistoryRing, AllInvalidGivesSlotTwentyNineWithZeroRates) {
    HistoryRing ring{};
    for (std::size_t k = 0; k < 30; ++k) ring[k] = record_at(1.0 + k, k, 0);
    const NavigationStateAtTime s = state_at_time(ring, 3.0);
    EXPECT_EQ(s.position[0], 29.0);
    EXPECT_EQ(s.velocity[0], 29.0);
    EXPECT_EQ(s.attitude, ring[29].attitude);
    EXPECT_EQ(s.mode, 3);
    EXPECT_EQ(s.time, 3.0);
    EXPECT_EQ(s.mean_acceleration, (std::array<double, 3>{}));
    EXPECT_EQ(s.mean_angular_rate, (std::array<double, 3>{}));
}

TEST(HistoryRing, UnwrapShiftsAWrappedVelocityBack) {
    HistoryRing ring{};
    for (std::size_t k = 0; k < 30; ++k) ring[k] = record_at(1.0 + k, 0);
    for (std::size_t k = 0; k < 30; ++k) ring[k].velocity[0] = k <= 5 ? 100000.5 : -99999.5;
    unwrap_history_velocity(ring);
    // The pass runs from the newest pair back, each comparison seeing the earlier record
    // before its own shift: only the record right after the wrap moves.
    EXPECT_EQ(ring[6].velocity[0], 100000.5);
    EXPECT_EQ(ring[7].velocity[0], -99999.5);
    EXPECT_EQ(ring[5].velocity[0], 100000.5);
}

TEST(HistoryRing, CorrectHistoryAppliesThePreviousEpochToOlderRecordsOnly) {
    HistoryRing ring{};
    ring[0] = record_at(10.1, 0);
    ring[1] = record_at(10.3, 0);
    PerState x{}, fx{};
    x[3] = 1.0;   // position x
    fx[3] = 2.0;  // its rate
    correct_history(ring, x, fx, 10.0, 0.3, navigation_error_states);
    EXPECT_NEAR(ring[0].position[0], 1.0 + 0.1 * 2.0, 1e-12);
    EXPECT_EQ(ring[1].position[0], 0.0);  // not earlier than 10.3: left alone
}

TEST(HistoryRing, GateWhileNotNavigating) {
    HistoryRing ring{};
    for (std::size_t k = 0; k < 30; ++k) ring[k] = record_at(1.0 + k, 0);
    ring[29].mode = 2;
    FilterConfiguration c = default_filter_configuration();
    gate_filter_configuration(c, ring, {4, 5, 6}, {10, 11, 12});
    EXPECT_EQ(c.state_enabled[state_index(4)], 0);
    EXPECT_EQ(c.state_enabled[state_index(12)], 0);
    EXPECT_EQ(c.state_enabled[state_index(13)], 1);
    EXPECT_EQ(c.gnss_coupling_tight, 0);
    EXPECT_EQ(c.vert_gyro_enabled, 1);
    EXPECT_EQ(c.filter_enabled, 1);

    ring[29].mode = 3;
    ring[3].mode = 0;
    FilterConfiguration d = default_filter_configuration();
    gate_filter_configuration(d, ring, {4, 5, 6}, {10, 11, 12});
    EXPECT_EQ(d.state_enabled, default_filter_configuration().state_enabled);
    EXPECT_EQ(d.filter_enabled, 0);  // a not-started record on the way to the newest
}

}  // namespace
}  // namespace sarnex
