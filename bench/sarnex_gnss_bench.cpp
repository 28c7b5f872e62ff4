// Cost of the SARNEX GNSS engine: one whole epoch (satellite states, both rovers' measurement
// sets, the dual-antenna heading with its ambiguity searches) on a generated two-antenna drive
// with GPS, Galileo and GLONASS, and its most expensive parts on their own.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "tests/sim/sarnex/gnss/generated_inputs.h"
#include "tools/drivegen/scenario.h"

namespace {

using namespace sarnex;

// Times a whole GNSS engine step, one GLONASS satellite state and one heading search on data from
// a generated stationary drive. The sink keeps everything the generator emits; Epoch then picks
// the last solution time and builds from it the receiver inputs, the navigator input and an
// initialized engine state. The heading search needs observations that only an engine step leaves
// behind, so its benchmark runs one step before timing starts.
struct Kept : drivegen::DriveSink {
    std::vector<drivegen::TruthRecord> truth;
    std::vector<drivegen::GnssSolution> gnss;
    std::vector<drivegen::EphemerisSet> ephemerides;
    std::vector<drivegen::RawObservationEpoch> raw;
    // push_back returns nothing, so the comma operator stores the record and then yields true.
    bool on_truth(const drivegen::TruthRecord& r) override { return truth.push_back(r), true; }
    bool on_gnss(const drivegen::GnssSolution& g) override { return gnss.push_back(g), true; }
    bool on_ephemerides(const drivegen::EphemerisSet& e) override {
        return ephemerides.push_back(e), true;
    }
    bool on_raw_observations(const drivegen::RawObservationEpoch& r) override {
        return raw.push_back(r), true;
    }
};

// A stationary vehicle with two antennas 1.1 m apart, every signal the engine uses, and
// 20 s of lock before the measured epoch.
drivegen::Scenario scenario() {
    // The lever arms differ by (1.1, -0.1, 0), about 1.10 m. The receiver clocks differ by 0.0003
    // s, which is about 90 km of range, so the engine has to cope with a large offset between the
    // two.
    const drivegen::ScenarioLoad load = drivegen::parse_scenario_text(R"({
      "name": "GNSS engine benchmark", "seed": 5,
      "start": {"latitude_deg": 47.4, "longitude_deg": 8.5, "height_m": 400, "heading_deg": 30,
                "gps_week": 2300, "time_of_week_s": 347400},
      "segments": [{"type": "static", "duration_s": 21}],
      "gnss": {
        "antennas": [{"lever_arm_m": [0.6, 0, -1.4], "clock_bias_s": 1e-4},
                     {"lever_arm_m": [-0.5, 0.1, -1.4], "clock_bias_s": -2e-4}],
        "satellites": 16,
        "raw_observations": {"signals": ["GPS_L1CA", "GPS_L2CL", "GALILEO_E1C", "GALILEO_E5BQ",
                                          "GLONASS_G1CA", "GLONASS_G2C"],
                             "pseudorange_noise_m": 0.3, "carrier_phase_noise_cycles": 0.005,
                             "doppler_noise_hz": 0.05}}})");
    return load.scenario;
}

struct Epoch {
    std::unique_ptr<GnssEngineInputs> inputs = std::make_unique<GnssEngineInputs>();
    std::unique_ptr<GnssEngineState> state = std::make_unique<GnssEngineState>();
    Epoch() {
        const drivegen::Scenario s = scenario();
        Kept drive;
        drivegen::generate_drive(s, {&drive});
        for (const auto& e : drive.ephemerides) testing::file_ephemerides(*inputs, e);
        // The last solution's time selects the epoch, so the drive must yield at least one
        // solution. Times are whole milliseconds and can be compared exactly.
        const std::int64_t at = drive.gnss.back().time_of_week_ms;
        // Pairs each receiver's solution with the raw observations of the same time and receiver.
        // Receivers count from one and slots from zero, so receiver 2 fills slot 1.
        for (const auto& g : drive.gnss)
            if (g.time_of_week_ms == at)
                for (const auto& r : drive.raw)
                    if (r.time_of_week_ms == at && r.receiver == g.receiver)
                        inputs->receivers[static_cast<std::size_t>(g.receiver - 1)] =
                            testing::receiver_input(g, r);
        for (const auto& t : drive.truth)
            if (t.time.time_of_week_ms == at)
                inputs->navigator = testing::navigator_from_truth(t, s);
        gnss_engine_initialize(*state);
    }
};

void BM_GnssEngineEpoch(benchmark::State& st) {
    Epoch e;
    for (auto _ : st) {
        // Fresh data at every epoch: forget the last data times so nothing counts as repeated.
        e.state->last_data_times.fill(0.0);
        gnss_engine_step(*e.state, *e.inputs);
        benchmark::DoNotOptimize(e.state->dual_antenna_set);
    }
    // Without a fix the loop would have timed an epoch that gave up early or took another path, so
    // the figure is withheld.
    if (e.state->dual_antenna_set.position.kind != kDualAntennaL1Fix)
        st.SkipWithError("no L1 fix at the epoch");
    st.counters["satellites"] = e.state->orbit_evaluations;
}
BENCHMARK(BM_GnssEngineEpoch)->Unit(benchmark::kMicrosecond);

void BM_GlonassSatelliteState900s(benchmark::State& st) {
    Epoch e;
    const GlonassEphemerisTable& t = e.inputs->glonass;
    std::array<double, 3> p{}, v{};
    double clock = 0.0;
    for (auto _ : st) {
        // GLONASS ephemerides are normally half an hour apart, so 900 s from the reference time is
        // the farthest a state has to be carried from the nearest one.
        glonass_satellite_state(t.reference_time[0] + 900.0, t, 0, p, v, clock);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_GlonassSatelliteState900s)->Unit(benchmark::kMicrosecond);

void BM_HeadingHistogramSearch(benchmark::State& st) {
    Epoch e;
    gnss_engine_step(*e.state, *e.inputs);
    // A reference into the engine state: the loop must not step the engine, or the search would
    // see different observations from pass to pass.
    const DualAntennaWork& work = e.state->dual;
    // The prior takes attitude, position and baseline from the navigator input, which comes from
    // the drive's truth, so the search starts from a well-placed guess.
    HeadingPrior prior;
    prior.attitude = e.inputs->navigator.attitude_body_to_ecef;
    prior.position = e.inputs->navigator.position_ecef_m;
    prior.baseline = e.inputs->navigator.baseline_ecef_m;
    HeadingHistogram h;
    HeadingSearchResult out;
    for (auto _ : st) {
        heading_histogram_search(h, prior, work.l1, work.wide_lane, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_HeadingHistogramSearch)->Unit(benchmark::kMicrosecond);

}  // namespace
