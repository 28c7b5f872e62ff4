#include "sim/monitors/standing_in_receiver.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace Navigation;

constexpr double kEpochRate_hz = 2.0;

// Both receivers' epochs at 2 Hz from 0 s to `end_s`, handed over as the simulation adapter does:
// the aided receiver's fix where `aided_fixes(t)`, the other's position residual (north, in
// combined sigmas: the receiver claims 1 m, the filter 0) while the aided one is silent. Whether
// the disagreement stood at `at_s`.
bool standing_at(double end_s, double at_s, const std::function<bool(double)>& aided_fixes,
                 const std::function<double(double)>& other_north) {
    StandingInReceiver monitor;
    bool standing = false;
    for (int k = 0; k <= static_cast<int>(end_s * kEpochRate_hz); ++k) {
        const double t = k / kEpochRate_hz;
        if (aided_fixes(t)) monitor.aided_solution(t);
        if (monitor.judging(t))
            monitor.add(t, Vector3(other_north(t), 0.0, 0.0), Vector3(1.0), Vector3(0.0));
        if (t <= at_s) standing = monitor.standing();
    }
    return standing;
}

struct SilenceCase {
    const char* name;
    std::function<bool(double)> aided_fixes;
    std::function<double(double)> other_north;
    double at_s;
    bool stands;
};

TEST(StandingInReceiver, JudgesByTheOtherReceiverOnlyWhileTheAidedOneIsSilent) {
    const auto always = [](double) { return true; };
    const auto silent_from_10_to_60_s = [](double t) { return t < 10.0 || t >= 60.0; };
    // The filter dead-reckons away from the receivers, a sigma a second, while it has no fix.
    const auto drifting_from_10_s = [](double t) { return t > 10.0 ? t - 10.0 : 0.0; };
    const SilenceCase cases[] = {
        {"aided receiver fixing, the other 50 sigmas off", always, [](double) { return 50.0; },
         60.0, false},
        {"aided receiver silent, the filter drifting from the other", silent_from_10_to_60_s,
         drifting_from_10_s, 59.0, true},
        {"aided receiver silent, the other agreeing", silent_from_10_to_60_s,
         [](double) { return 0.3; }, 59.0, false},
        {"aided receiver silent 2 s only (a dropped epoch)",
         [](double t) { return t < 10.0 || t >= 12.0; }, [](double) { return 50.0; }, 60.0, false},
        {"aided receiver never heard, the filter drifting from the other",
         [](double) { return false; }, drifting_from_10_s, 59.0, true},
        // Its own solutions judge the filter once they have for a span.
        {"aided receiver back 2 s", silent_from_10_to_60_s, drifting_from_10_s, 62.0, true},
        {"aided receiver back 6 s", silent_from_10_to_60_s, drifting_from_10_s, 66.0, false},
    };
    for (const SilenceCase& c : cases)
        EXPECT_EQ(standing_at(70.0, c.at_s, c.aided_fixes, c.other_north), c.stands) << c.name;
}

}  // namespace
