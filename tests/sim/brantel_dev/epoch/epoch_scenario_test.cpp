// The epoch update inside a run. Given a device at rest with a 5-Hz GNSS fix, when the
// simulation steps through it, then the filter reaches full navigation over the variables the
// GNSS factors need, and a failed solve leaves no orphaned variables behind.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "../adapter/test_simulation.h"
#include "sim/brantel_dev/epoch/epoch_terms.h"
#include "sim/navigation/geodesy.h"

namespace brantel_dev {
namespace {

using testing::TestSimulation;

class EpochRun : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::fill_recording(in, 30.0);
        // At rest no course gives a heading: the settings give one.
        nlohmann::json settings = testing::run_window(0.5, 30.0);
        settings["Quenby Filter Configuration"]["Heading Alignment Method"] = 1;
        settings["Quenby Filter Configuration"]["Initial Heading"] = 30.0;
        testing::begin_run(*s, settings, out);
    }
    // Steps until `seconds` of the recording have passed; `after_epoch` runs after every step
    // that completed an epoch update.
    template <class Hook>
    void run_to(double seconds, Hook after_epoch) {
        while (s->current_time < testing::recording_start_s + seconds) {
            s->step(in, out);
            if (s->nav_filter.corrections_pending) after_epoch();
        }
    }
    void run_to(double seconds) {
        run_to(seconds, [] {});
    }
    std::size_t count_of(VariableType type) const {
        const auto& e = s->nav_filter.estimator;
        std::size_t n = 0;
        for (std::size_t k = 0; k < e.variable_count(); ++k)
            n += e.key_at(k).type == static_cast<std::int32_t>(type) ? 1 : 0;
        return n;
    }

    std::unique_ptr<TestSimulation> s = std::make_unique<TestSimulation>();
    ZEB_Data in, out;
};

TEST_F(EpochRun, ReachesFullNavigationOverTheGnssVariablesOnly) {
    Navigation::RingBuffer<AidingSummaryEntry, 4> last_epoch;
    run_to(20.0, [this, &last_epoch] { last_epoch = s->nav_filter.aiding_summary.collecting(); });
    const BrantelNavFilter& f = s->nav_filter;
    EXPECT_EQ(f.current.filter_mode, 4);
    // Position, velocity, tilt, yaw and both biases; the antenna frame is not tracked.
    EXPECT_EQ(f.estimator.variable_count(), 15u);
    EXPECT_EQ(count_of(VariableType::Position), 3u);
    EXPECT_EQ(count_of(VariableType::GyroBias), 3u);
    EXPECT_EQ(count_of(VariableType::AccelBias), 3u);
    EXPECT_EQ(f.estimator.refused_adds(), 0u);
    EXPECT_EQ(f.estimator.failed_solves(), 0u);
    // Every variable belongs to the last epoch.
    for (std::size_t k = 0; k < f.estimator.variable_count(); ++k)
        EXPECT_EQ(f.estimator.key_at(k).time & 0xFFFFFFFFFF, f.epoch.step_time_ns & 0xFFFFFFFFFF);
    // The last epoch's GNSS position and velocity samples were both attempted and used,
    // inside the history.
    ASSERT_EQ(last_epoch.size(), 2u);
    for (std::size_t i = 0; i < last_epoch.size(); ++i) {
        EXPECT_EQ(last_epoch.at(i).indicator, 0x03) << i;
        EXPECT_EQ(last_epoch.at(i).source_id, gnss_antenna_1_frame) << i;
    }
}

TEST_F(EpochRun, AFailedSolveLeavesNoOrphansAndTheFilterNavigatesOn) {
    run_to(12.0);
    ASSERT_EQ(s->nav_filter.current.filter_mode, 4);
    const std::size_t settled = s->nav_filter.estimator.variable_count();
    // Every epoch from here until 20 s loses its solve, as a small pivot would make it.
    run_to(20.0, [this] {
        s->nav_filter.estimator.set_estimates({});
        s->nav_filter.estimator.count_failed_solve();
    });
    EXPECT_LE(s->nav_filter.estimator.variable_count(), settled);
    run_to(26.0);
    const BrantelNavFilter& f = s->nav_filter;
    EXPECT_EQ(f.estimator.variable_count(), settled);
    EXPECT_EQ(f.estimator.refused_adds(), 0u);
    EXPECT_EQ(f.current.filter_mode, 4);
    EXPECT_TRUE(f.current.strapdown.position.valid);
    EXPECT_LT(std::fabs(f.current.strapdown.velocity.value[0]), 0.1);
    EXPECT_LT(std::fabs(f.current.strapdown.velocity.value[1]), 0.1);
}

// The adapter never fills the ECEF rings, and vehicle velocity needs its switch: queued by hand
// into a running filter, each sample of the truth becomes a used factor at the next epoch.
TEST_F(EpochRun, EcefAndVehicleSamplesOfTheTruthAreUsedAtARealEpoch) {
    s->nav_filter.configured.vehicle_velocity_enabled = 1;
    run_to(12.0);
    BrantelNavFilter& f = s->nav_filter;
    ASSERT_EQ(f.current.filter_mode, 4);
    const Vector3 truth =
        Navigation::llh_to_ecef(Navigation::llh_from_degrees(48.0, 11.0, 500.0, 0, 0, 0, true))
            .value;
    const auto queue = [&f](auto& ring, auto sample) {
        sample.source_id = 1;
        sample.kind = 7;  // apart from the adapter's GNSS samples (kind 1)
        sample.time = {f.current.step_time_ns - 50'000'000, 0, true};
        ring.push_back({f.current.step_time_ns, sample});
    };
    // Which of the next epoch's summary entries belong to the hand-queued samples: the
    // vehicle factor runs before the GNSS ones, the ECEF members after the geodetic ones.
    struct Case {
        const char* name;
        std::function<void()> queue_samples;
        std::size_t first, count;
    };
    const Case cases[] = {
        {"ECEF position and velocity",
         [&] {
             Sampled<Navigation::Llh> position;
             position.value = {truth[0], truth[1], truth[2], Vector3(1.0), true};
             queue(f.live.position2_inputs, position);
             Sampled<Navigation::VectorEstimate<double, 3>> velocity;
             velocity.value = {Vector3(0), Vector3(0.1), true};
             queue(f.live.velocity2_inputs, velocity);
         },
         2, 2},
        {"vehicle velocity",
         [&] {
             Sampled<Navigation::VectorEstimate<double, 3>> velocity;
             velocity.value = {Vector3(0), Vector3(0.05), true};
             queue(f.live.vehicle_velocity_inputs, velocity);
         },
         0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.queue_samples();
        Navigation::RingBuffer<AidingSummaryEntry, 4> epoch;
        bool done = false;
        while (!done) {
            s->step(in, out);
            if (f.corrections_pending) {
                epoch = f.aiding_summary.collecting();
                done = true;
            }
        }
        ASSERT_GE(epoch.size(), c.first + c.count);
        for (std::size_t i = c.first; i < c.first + c.count; ++i) {
            EXPECT_EQ(epoch.at(i).indicator, 0x03) << i;
            EXPECT_EQ(epoch.at(i).source_id, 1) << i;
            EXPECT_EQ(epoch.at(i).kind, 7) << i;
        }
    }
    EXPECT_EQ(f.estimator.refused_adds(), 0u);
    EXPECT_EQ(f.estimator.failed_solves(), 0u);
    EXPECT_TRUE(f.current.strapdown.position.valid);
}

}  // namespace
}  // namespace brantel_dev
