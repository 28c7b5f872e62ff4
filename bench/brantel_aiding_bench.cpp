// Cost of the aiding updates: one 0.2-s filter epoch at rest (twenty IMU steps, the epoch
// update and solve) with and without one sample of every aiding kind queued, so the difference
// is what the updates add per epoch; and the GNSS position model alone.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/filter_at_rest.h"
#include "sim/brantel_gnss_ins/filter/nav_filter.h"
#include "sim/brantel_gnss_ins/updates/gnss_position_update.h"

namespace {

using brantel_gnss_ins::NavFilterOrvaneGnssIns;
using brantel_gnss_ins::ScalarEstimate;
using Navigation::Heading;
using Navigation::Llh;
using Navigation::Sampled;
using Navigation::Vector3;
using Navigation::VectorEstimate;

using filter_bench::at_rest;
using filter_bench::ValidClock;

// Wraps a value with its source and a time already marked valid. Callers pass the same t_ns again
// to the push, so the two times agree.
template <typename T>
Sampled<T> sample_of(std::uint8_t source, std::int64_t t_ns, const T& value) {
    Sampled<T> s;
    s.source_id = source;
    s.time = Navigation::Timestamp{t_ns, 0, true};
    s.value = value;
    return s;
}

// One sigma serves all three axes, and the estimate is marked valid here so that callers can't
// forget it.
VectorEstimate<double, 3> vector(const Vector3& value, double sigma) {
    VectorEstimate<double, 3> v;
    v.value = value;
    v.sigma = Vector3(sigma);
    v.valid = true;
    return v;
}

// A filter aligned at rest from GNSS fixes, with every aiding switch on.
struct Running {
    // Declared before the filter, so it is destroyed after it: initialize_filter is given this
    // object by reference.
    ValidClock clock;
    std::unique_ptr<NavFilterOrvaneGnssIns> filter = std::make_unique<NavFilterOrvaneGnssIns>();
    // Local time of the latest IMU step, in nanoseconds. It grows by 10 ms per step, so the
    // constructor leaves it at 4,000,000,250.
    std::int64_t t_ns = 250;
    Llh site;

    // Runs 400 steps, 4 s at rest, so that the benchmarks start from a filter that is already
    // running. A position fix goes in every 20 steps, at k = 0, 20, ... 380, which makes twenty
    // fixes 0.2 s apart.
    Running() {
        filter->initialize_filter(clock);
        auto& s = filter->settings;
        // The heading is declared as given because the warm-up queues position fixes only: no
        // magnetometer or heading sample arrives to supply one.
        s.initial_heading_given = 1;
        s.gnss_position_enabled = 1;
        s.gnss_velocity_enabled = 1;
        s.magnetometer_enabled = 1;
        s.pressure_enabled = 1;
        s.external_heading_enabled = 1;
        s.vehicle_velocity_enabled = 1;
        s.wheeled_vehicle_constraint_enabled = 1;
        site.latitude = 0.8;
        site.height = 100.0;
        site.sigma = Vector3(1.0);
        site.valid = true;
        for (int k = 0; k < 400; ++k) {
            // The fix is queued before step() advances the time, so it carries the time of the
            // previous IMU step and is never ahead of the inertial data.
            if (k % 20 == 0) {
                NavFilterOrvaneGnssIns::push_vector_sample(
                    filter->input.gnss_ecef_position, t_ns,
                    sample_of(6, t_ns, vector(Navigation::llh_to_ecef(site).value, 1.0)));
            }
            step();
        }
    }

    // One 10-ms step; twenty make a 0.2-s epoch. The order matters: imu_step receives only a time,
    // so the sample for that time must already have gone through the monitor. update_step comes
    // last and is called on every step, whether or not an epoch is due.
    void step() {
        t_ns += 10'000'000;
        filter->input.monitor.monitor_imu_sample(at_rest(t_ns));
        filter->imu_step(t_ns);
        filter->update_step();
    }

    // Queues one sample per kind, all stamped with the time of the latest step. The velocities are
    // zero, in keeping with a device at rest. The position goes in as latitude, longitude and
    // height here, while the warm-up used ECEF.
    void queue_every_kind() {
        auto& in = filter->input;
        const std::int64_t t = t_ns;
        NavFilterOrvaneGnssIns::push_vector_sample(in.gnss_llh_position, t, sample_of(6, t, site));
        NavFilterOrvaneGnssIns::push_vector_sample(in.gnss_ned_velocity, t,
                                                   sample_of(6, t, vector(Vector3(0.0), 0.1)));
        NavFilterOrvaneGnssIns::push_vector_sample(
            in.magnetometer_inputs[0], t, sample_of(0, t, vector(Vector3{0.2, 0.0, 0.4}, 0.01)));
        NavFilterOrvaneGnssIns::push_vector_sample(in.vehicle_velocity_inputs, t,
                                                   sample_of(9, t, vector(Vector3(0.0), 0.1)));
        ScalarEstimate pressure;
        pressure.value = 1001.3;
        pressure.sigma = 0.1;
        pressure.valid = true;
        NavFilterOrvaneGnssIns::push_vector_sample(in.pressure_inputs[0], t,
                                                   sample_of(0, t, pressure));
        // Only the sigma and the valid flag are set; the angle keeps its default.
        Heading heading;
        heading.sigma = 0.01;
        heading.valid = true;
        NavFilterOrvaneGnssIns::push_vector_sample(in.heading_inputs, t, sample_of(2, t, heading));
    }
};

// The baseline: after the warm-up no aiding sample is queued, so its iterations contain just the
// twenty steps and the epoch work they trigger.
void BM_EpochWithoutAidingSamples(benchmark::State& state) {
    Running run;
    for (auto _ : state) {
        for (int k = 0; k < 20; ++k) run.step();
        benchmark::DoNotOptimize(run.filter->epoch_counter);
    }
}
BENCHMARK(BM_EpochWithoutAidingSamples);

void BM_EpochWithEveryAidingKind(benchmark::State& state) {
    Running run;
    for (auto _ : state) {
        for (int k = 0; k < 20; ++k) {
            // Ten steps have run by now, so the samples are stamped 100 ms into the iteration,
            // with another ten steps to follow. Everything else equals the baseline, which lets
            // the two times be subtracted.
            if (k == 10) run.queue_every_kind();
            run.step();
        }
        benchmark::DoNotOptimize(run.filter->epoch_counter);
    }
}
BENCHMARK(BM_EpochWithEveryAidingKind);

void BM_GnssPositionLlhModel(benchmark::State& state) {
    Running run;
    // A reference into the filter, so run must outlive it. No step is taken in the loop, and the
    // model therefore sees the same state each time.
    const brantel_gnss_ins::NavState& nav = run.filter->epoch_solution.state;
    Navigation::DeltaState delta;
    // Half of a 0.2-s epoch, with a negative sign.
    delta.duration = -0.1;
    for (auto _ : state) {
        auto model = brantel_gnss_ins::gnss_position_llh_model(nav, delta, Vector3{1.0, 0.2, -0.5},
                                                               run.site);
        benchmark::DoNotOptimize(model);
    }
}
BENCHMARK(BM_GnssPositionLlhModel);

}  // namespace
