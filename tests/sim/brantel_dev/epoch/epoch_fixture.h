#pragma once

// A filter set up at one epoch for the epoch-update tests: a level device at rest at the local
// origin (48° N, 11° E, 500 m), a valid strapdown state, three history entries over the epoch
// and the local and NED frames in place; the estimator starts empty.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "sim/brantel_dev/epoch/aiding_summary.h"
#include "sim/brantel_dev/epoch/epoch_terms.h"
#include "sim/brantel_dev/filter/nav_filter.h"
#include "sim/navigation/attitude.h"
#include "sim/navigation/geodesy.h"

namespace brantel_dev::testing {

constexpr std::int64_t t0 = 20'000'000'000;
constexpr std::int64_t interval = 200'000'000;
constexpr double g = 9.80665;

class EpochFactors : public ::testing::Test {
  protected:
    void SetUp() override {
        f.initialize_parameters();
        f.epoch.step_time_ns = t0;
        f.epoch_interval_ns = interval;
        NavState& sd = f.epoch.strapdown;
        sd.time = {t0, 0, true};
        sd.position = {Vector3(0), Vector3(1), true};
        sd.velocity = {Vector3(0), Vector3(0.1), true};
        sd.attitude = {Quaternion{}, Vector3(0.01), true};
        sd.heading.valid = 1;
        sd.angular_rate = {Vector3(0), Vector3(0), true};
        f.epoch.epoch_delta.duration = 0.2;
        f.epoch.epoch_delta.velocity.value = Vector3{0, 0, -g * 0.2};
        for (int k = 2; k >= 0; --k) {
            HistoryEntry e;
            e.time_ns = t0 - k * 100'000'000;
            e.state = sd;
            e.state.time.ns = e.time_ns;
            f.epoch_solution_history.push_back(e);
        }
        const auto origin =
            Navigation::llh_to_ecef(Navigation::llh_from_degrees(48.0, 11.0, 500.0, 0, 0, 0, true));
        f.epoch.local_frame.translation = origin.value;
        f.epoch.local_frame.rotation = Navigation::ecef_to_ned_rotation(origin).value.conjugate();
        f.epoch.local_frame.tracked = true;
        f.epoch.ned_frame.tracked = true;
    }

    void prior(VariableType type, int index, double sigma, double value = 0.0) {
        f.estimator.add_variable(epoch_key(type, index, t0), value, sigma);
    }
    // Priors in place: the last solve then knows their kinds.
    void settle() { ASSERT_TRUE(f.estimator.solve_and_keep()); }
    double solved(VariableType type, int index) {
        EXPECT_TRUE(f.estimator.solve_and_keep());
        const auto* e =
            Navigation::find_estimate(f.estimator.estimates(), epoch_key(type, index, t0));
        EXPECT_NE(e, nullptr);
        return e != nullptr ? e->value : std::nan("");
    }
    // The sigma of the variable after a solve; NaN when it does not exist.
    double solved_sigma(VariableType type, int index) {
        f.estimator.solve_and_keep();
        const auto* e =
            Navigation::find_estimate(f.estimator.estimates(), epoch_key(type, index, t0));
        return e != nullptr ? e->sigma : std::nan("");
    }
    const Navigation::RingBuffer<AidingSummaryEntry, 4>& entries() const {
        return f.aiding_summary.collecting();
    }

    std::unique_ptr<BrantelNavFilter> owner = std::make_unique<BrantelNavFilter>();
    BrantelNavFilter& f = *owner;
};

}  // namespace brantel_dev::testing
