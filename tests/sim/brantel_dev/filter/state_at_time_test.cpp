// The navigation state at an aiding sample's own time, from the recorded strapdown states and
// the corrections applied since.
#include "sim/brantel_dev/filter/state_at_time.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sim/brantel_dev/filter/nav_state_operations.h"
#include "sim/navigation/attitude.h"

namespace brantel_dev {
namespace {

constexpr std::int64_t history_step_ns = 50'000'000;
const Vector3 start{10.0, -5.0, 2.0};
const Vector3 speed{12.0, 3.0, -0.5};
constexpr double yaw_rate = 0.2;

// Straight-line motion at constant velocity and constant yaw rate, recorded every 50 ms from
// 1 s on; the entry time is the state time.
StateHistory linear_history(int entries) {
    StateHistory history;
    for (int i = 0; i < entries; ++i) {
        const std::int64_t t = 1'000'000'000 + i * history_step_ns;
        const double s = static_cast<double>(t) * 1e-9;
        HistoryEntry entry;
        reset(entry.state, true);
        entry.time_ns = t;
        entry.state.time = {t, 0, true};
        entry.state.position = {start + speed * s, Vector3(0.5), true};
        entry.state.velocity = {speed, Vector3(0.1), true};
        entry.state.angular_rate = {Vector3{0, 0, yaw_rate}, Vector3(0), true};
        entry.state.attitude = {Navigation::euler_to_quaternion(0, 0, yaw_rate * s - 0.1),
                                Vector3{0.01, 0.01, 0.03}, true};
        history.push_back(entry);
    }
    return history;
}

TEST(StateAtTime, ExactOnLinearMotionInsideAndBeyondTheHistory) {
    const StateHistory history = linear_history(40);
    const StateHistory no_corrections;
    for (const std::int64_t t : {1'000'000'000LL, 1'012'345'678LL, 2'500'000'000LL, 2'950'000'000LL,
                                 3'020'000'000LL, 990'000'000LL}) {
        const double s = static_cast<double>(t) * 1e-9;
        const VectorEstimate3 p = position_at_time(history, no_corrections, t);
        ASSERT_TRUE(p.valid);
        const Vector3 expected = start + speed * s;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.value[i], expected[i], 1e-9) << t;
        EXPECT_EQ(p.sigma, Vector3(0.5));
        const VectorEstimate3 v = velocity_at_time(history, no_corrections, t);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(v.value[i], speed[i], 1e-12);
        const Navigation::Heading h = heading_at_time(history, no_corrections, t);
        ASSERT_TRUE(h.valid);
        EXPECT_NEAR(h.heading, yaw_rate * s - 0.1, 1e-9) << t;
        EXPECT_EQ(h.sigma, 0.03);
        EXPECT_NEAR(angular_rate_at_time(history, t).value[2], yaw_rate, 1e-12);
    }
}

TEST(StateAtTime, BracketRules) {
    const StateHistory history = linear_history(4);
    // Exactly on an entry: that entry is prev, fraction 0, unless it is the newest.
    HistoryBracket b = find_history_bracket(history, 1'050'000'000);
    EXPECT_EQ(b.prev, &history.at(1));
    EXPECT_EQ(b.fraction, 0.0);
    b = find_history_bracket(history, 1'150'000'000);
    EXPECT_EQ(b.prev, &history.at(2));
    EXPECT_EQ(b.fraction, 1.0);
    b = find_history_bracket(history, 900'000'000);  // before the first: the first pair
    EXPECT_EQ(b.prev, &history.at(0));
    EXPECT_NEAR(b.fraction, -2.0, 1e-12);

    StateHistory same_time = linear_history(2);
    same_time.at(1).time_ns = same_time.at(0).time_ns;
    b = find_history_bracket(same_time, 1'020'000'000);
    EXPECT_EQ(b.fraction, 0.0);
}

TEST(StateAtTime, EmptyAndSingleEntryHistories) {
    const StateHistory empty;
    EXPECT_FALSE(position_at_time(empty, empty, 5).valid);
    EXPECT_FALSE(velocity_at_time(empty, empty, 5).valid);
    EXPECT_FALSE(attitude_at_time(empty, empty, 5).valid);
    EXPECT_EQ(attitude_at_time(empty, empty, 5).value.w, 1.0);
    EXPECT_FALSE(heading_at_time(empty, empty, 5).valid);

    const StateHistory one = linear_history(1);
    StateHistory corrections;
    HistoryEntry c;
    reset(c.state, true);
    c.time_ns = 2'000'000'000;
    c.state.position.value = Vector3(100.0);
    corrections.push_back(c);
    const VectorEstimate3 p = position_at_time(one, corrections, 7'000'000'000);
    EXPECT_EQ(p.value, one.at(0).state.position.value);
}

// A correction applied after prev was recorded but not after next applies to prev's side
// only; one applied after both, to both sides.
TEST(StateAtTime, CorrectionsApplyOnlyToStatesRecordedBeforeThem) {
    const StateHistory history = linear_history(2);  // entries at 1.00 s and 1.05 s
    const std::int64_t t = 1'025'000'000;            // half way
    const double s = static_cast<double>(t) * 1e-9;
    const Vector3 truth = start + speed * s;

    const auto correction = [](std::int64_t applied_ns, const Vector3& shift) {
        HistoryEntry c;
        reset(c.state, false);
        c.time_ns = applied_ns;
        c.state.position = {shift, Vector3(0), true};
        return c;
    };
    StateHistory between;
    between.push_back(correction(1'030'000'000, Vector3{2.0, 0.0, 0.0}));
    VectorEstimate3 p = position_at_time(history, between, t);
    EXPECT_NEAR(p.value[0], truth[0] + 0.5 * 2.0, 1e-9);  // prev side only, weight 1 − 0.5

    StateHistory after;
    after.push_back(correction(1'060'000'000, Vector3{2.0, 0.0, 0.0}));
    p = position_at_time(history, after, t);
    EXPECT_NEAR(p.value[0], truth[0] + 2.0, 1e-9);

    StateHistory invalid;
    HistoryEntry c = correction(1'060'000'000, Vector3{2.0, 0.0, 0.0});
    c.state.position.valid = false;
    invalid.push_back(c);
    p = position_at_time(history, invalid, t);
    EXPECT_NEAR(p.value[0], truth[0], 1e-9);
    EXPECT_TRUE(p.valid);

    // Attitude corrections the same way: a yaw correction after both entries turns the result.
    StateHistory turned;
    HistoryEntry yaw = correction(1'060'000'000, Vector3(0));
    yaw.state.attitude = {Navigation::euler_to_quaternion(0, 0, 0.05), Vector3(0), true};
    turned.push_back(yaw);
    const Navigation::Heading h0 = heading_at_time(history, StateHistory{}, t);
    const Navigation::Heading h1 = heading_at_time(history, turned, t);
    EXPECT_NEAR(h1.heading - h0.heading, 0.05, 1e-9);
}

}  // namespace
}  // namespace brantel_dev
