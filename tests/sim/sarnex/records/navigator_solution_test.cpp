#include "sim/sarnex/records/navigator_solution.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace sarnex {
namespace {

// The navigator fills the solution slot by slot as 28 doubles; the engine reads it by name.
TEST(NavigatorSolution, HeldRecordLandsInSlotsOneToTwentyThreeByName) {
    HistoryRecord held{};
    held.time = 1.5e9;
    for (int i = 0; i < 9; ++i) held.attitude[i] = i + 1;
    held.position = {10, 20, 30};
    held.velocity = {4, 5, 6};
    held.acceleration = {7, 8, 9};
    held.angular_rate = {0.1, 0.2, 0.3};
    held.mode = 3;
    held.valid = 1;

    NavigatorSolution solution{};
    store_held_solution(solution, held);
    solution.baseline_ecef_m = {1, 2, 3};
    solution.heading_change_rad = 0.25;

    std::array<double, 28> slots{};
    std::memcpy(slots.data(), &solution, sizeof(solution));
    EXPECT_EQ(slots[1], 1.5e9);
    EXPECT_EQ(slots[2], 1.0);
    EXPECT_EQ(slots[10], 9.0);
    EXPECT_EQ(slots[11], 10.0);
    EXPECT_EQ(slots[14], 4.0);
    EXPECT_EQ(slots[20], 0.1);
    EXPECT_EQ(slots[24], 1.0);
    EXPECT_EQ(slots[27], 0.25);
    // The held record's bytes travel unchanged: slots 1..23 are the record itself.
    EXPECT_EQ(std::memcmp(&slots[1], &held, sizeof(held)), 0);
    EXPECT_EQ(solution.dual_antenna_enable, 1);
    EXPECT_EQ(solution.mode, 3);
    EXPECT_EQ(solution.reset_flag, 0);
}

}  // namespace
}  // namespace sarnex
