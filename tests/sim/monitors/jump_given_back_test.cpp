// A filter that takes a multipath jump and gives it back, as brantel_gnss_ins_dev chains its
// receiver check and its contradicted-fix monitor: the check judges each solution's residual,
// the monitor each epoch's correction with whether the solutions contradicted the filter at it.
// Hand-made 5-Hz epochs, one axis: the truth at 0, the receivers 36 m off from 30 s to 40 s,
// the filter refusing them for a while after each change and then moving over in four epochs.
#include <gtest/gtest.h>

#include "sim/monitors/contradicted_fix.h"
#include "sim/monitors/gnss_disagreement.h"

namespace jump_given_back {

using namespace Navigation;

constexpr double epoch_s = 0.2;
constexpr double jump_m = 36.0;
constexpr double jump_from_s = 30.0;
constexpr double jump_until_s = 40.0;
constexpr int epochs_moving_over = 4;
constexpr double receiver_sigma_m = 1.0;
constexpr double filter_sigma_m = 0.25;

double receivers_m(double t_s) {
    return t_s >= jump_from_s - 1e-9 && t_s < jump_until_s - 1e-9 ? jump_m : 0.0;
}

// Where the filter stands after the epoch at `t_s`: where the receivers were `refusing_s` ago,
// reached over `epochs_moving_over` epochs.
double filter_m(double t_s, double refusing_s) {
    const double moving_s = epochs_moving_over * epoch_s;
    auto toward = [&](double changed_s, double from_m, double to_m) {
        const double share = (t_s - changed_s - refusing_s) / moving_s;
        if (share <= 0) return from_m;
        if (share >= 1) return to_m;
        return from_m + share * (to_m - from_m);
    };
    if (t_s < jump_until_s) return toward(jump_from_s, 0.0, jump_m);
    return toward(jump_until_s, jump_m, 0.0);
}

struct Outcome {
    double back_on_truth_s = -1;  // the filter's last epoch off the truth, after the return
    double released_s = -1;       // the first epoch after it with nothing withholding
    bool withheld_while_off = true;
};

Outcome run(double refusing_s) {
    GnssDisagreement check;
    ContradictedFix fix;
    Outcome o;
    double before_m = 0.0;
    for (int k = 0; k < 400; ++k) {
        const double t = k * epoch_s;
        check.add(t, Vector3(receivers_m(t) - before_m, 0.0, 0.0), Vector3(receiver_sigma_m),
                  Vector3(filter_sigma_m));
        const double after_m = filter_m(t, refusing_s);
        fix.solution_sigma(receiver_sigma_m);
        fix.correction(t, {after_m - before_m, 0.0, 0.0}, filter_sigma_m, check.contradicting());
        before_m = after_m;
        const bool withheld = check.standing() || fix.following();
        if (after_m > 3.0 * filter_sigma_m) {
            o.back_on_truth_s = -1;
            o.withheld_while_off = o.withheld_while_off && withheld;
            continue;
        }
        if (t > jump_until_s && o.back_on_truth_s < 0) o.back_on_truth_s = t;
        if (o.back_on_truth_s >= 0 && o.released_s < 0 && !withheld) o.released_s = t;
    }
    return o;
}

// The filter off the truth is withheld throughout; back on it, its outputs return one settling
// (`ContradictedFix::settling_s`) after it took the returning solutions, whether or not the
// receiver check's disagreement stood. A disagreement that stands is judged to end only a
// whole span after the solutions agree again: counting the settling from that end withheld the
// filter on the truth for a span more (10 s after it was back, against 5).
TEST(JumpGivenBack, TheOutputsReturnOneSettlingAfterTheFilterIsBack) {
    struct Case {
        const char* name;
        double refusing_s;
    };
    const Case cases[] = {
        {"taken at once (the solutions depart, no disagreement stands)", 0.4},
        {"refused for 4 s (a disagreement stands)", 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = run(c.refusing_s);
        EXPECT_TRUE(o.withheld_while_off);
        ASSERT_GT(o.back_on_truth_s, jump_until_s);
        ASSERT_GT(o.released_s, 0.0) << "never released";
        EXPECT_LE(o.released_s - o.back_on_truth_s, ContradictedFix::settling_s + 2 * epoch_s);
    }
}

}  // namespace jump_given_back
