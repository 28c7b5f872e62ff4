// The engine's epoch step: data-age rules, position sigmas and base-distance noise, the
// dual-antenna gate, and the heading histogram's shift.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "sim/sarnex/kernels/geometry/geodetic.h"
#include "tests/sim/sarnex/gnss/generated_inputs.h"
#include "tests/tools/drivegen/collected_drive.h"

namespace sarnex {
namespace gnss_engine_test {

// One epoch of a generated drive as the adapter would hand it over, two seconds in.
struct OneEpoch {
    std::unique_ptr<GnssEngineInputs> inputs = std::make_unique<GnssEngineInputs>();
    std::unique_ptr<GnssEngineState> state = std::make_unique<GnssEngineState>();

    OneEpoch() {
        static const drivegen::testing::CollectedDrive drive = [] {
            drivegen::Scenario s = drivegen::testing::load_example("dual_antenna_60s.json");
            s.segments.resize(1);
            s.segments[0].duration_s = 3.0;
            return drivegen::testing::generate(s);
        }();
        static const drivegen::Scenario scenario =
            drivegen::testing::load_example("dual_antenna_60s.json");
        const std::int64_t at = drive.gnss.front().time_of_week_ms + 2000;
        for (const auto& e : drive.ephemerides) testing::file_ephemerides(*inputs, e);
        const drivegen::GnssSolution* g[2] = {};
        const drivegen::RawObservationEpoch* raw[2] = {};
        for (const auto& x : drive.gnss)
            if (x.time_of_week_ms == at) g[x.receiver - 1] = &x;
        for (const auto& x : drive.raw)
            if (x.time_of_week_ms == at) raw[x.receiver - 1] = &x;
        for (int r = 0; r < 2; ++r)
            inputs->receivers[static_cast<std::size_t>(r)] =
                testing::receiver_input(*g[r], *raw[r]);
        for (const auto& t : drive.truth)
            if (t.time.time_of_week_ms == at)
                inputs->navigator = testing::navigator_from_truth(t, scenario);
        gnss_engine_initialize(*state);
    }
    GnssReceiverInput& rover(int n) { return inputs->receivers[static_cast<std::size_t>(n - 1)]; }
    void step() { gnss_engine_step(*state, *inputs); }
};

int rows(const GnssMeasurementSet& set) {
    int n = 0;
    for (std::uint8_t level : set.pseudorange.level) n += level != 0;
    return n;
}

TEST(GnssEngineStep, PositionOlderThanAQuarterSecondIsDropped) {
    for (double age : {0.25, 0.26}) {
        OneEpoch e;
        e.rover(2).position_time += 0.1;  // the newest time: the epoch
        e.rover(1).position_time = e.rover(2).position_time - age;
        e.step();
        const bool used = age <= 0.25;
        EXPECT_EQ(e.state->receiver1_set.position.kind, used ? 1 : 0) << age;
        EXPECT_EQ(rows(e.state->receiver1_set), used ? 8 : 0) << age;
        EXPECT_EQ(rows(e.state->receiver2_set), 8);
    }
}

// Pseudorange row i less the line of sight times a fixed point: what is left does not depend on
// where the lines of sight were drawn from, as long as that lies near the antenna.
std::vector<double> ranges_against(const GnssMeasurementSet& set, const std::array<double, 3>& p) {
    std::vector<double> left;
    const PseudorangeBlock& b = set.pseudorange;
    for (std::size_t i = 0; i < kMeasurementRows; ++i) {
        if (b.level[i] == 0) continue;
        left.push_back(b.value[i] - (b.line_of_sight_x[i] * p[0] + b.line_of_sight_y[i] * p[1] +
                                     b.line_of_sight_z[i] * p[2]));
    }
    return left;
}

TEST(GnssEngineStep, ARoverWithoutAPositionIsLinearisedAboutTheNavigator) {
    // Given rover 1's epoch with its recorded position, the ranges it gives
    OneEpoch reference;
    reference.inputs->navigator.mode = 3;
    const std::array<double, 3> antenna = reference.rover(1).position;
    reference.step();
    const std::vector<double> expected = ranges_against(reference.state->receiver1_set, antenna);
    ASSERT_EQ(expected.size(), 8u);
    // when the same epoch comes without a usable position (no fix: none at all; a broken record:
    // not finite)
    struct Case {
        const char* what;
        bool not_finite;
        std::uint8_t navigator_mode;
        bool rows;
    };
    const Case cases[] = {
        {"no position, navigating", false, 3, true},
        {"position not finite, navigating", true, 3, true},
        {"no position, navigator not yet navigating", false, 2, false},
    };
    for (const Case& c : cases) {
        OneEpoch e;
        e.inputs->navigator.mode = c.navigator_mode;
        if (c.not_finite) {
            e.rover(1).position[1] = std::nan("");
        } else {
            e.rover(1).position = {};
            e.rover(1).position_time = 0.0;
        }
        e.step();
        const GnssMeasurementSet& set = e.state->receiver1_set;
        // then no position goes out, and the ranges are drawn from the navigator's point (a lever
        // arm and the receiver's noise away) and come out as they do from the antenna's own,
        EXPECT_EQ(set.position.kind, 0) << c.what;
        const std::vector<double> got = ranges_against(set, antenna);
        ASSERT_EQ(got.size(), c.rows ? expected.size() : 0u) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], expected[i], 0.01) << c.what;
        // while the other rover is untouched.
        EXPECT_EQ(rows(e.state->receiver2_set), 8) << c.what;
    }
}

TEST(GnssEngineStep, RepeatedAndStaleDataAreDropped) {
    OneEpoch e;
    e.step();
    EXPECT_EQ(rows(e.state->receiver1_set), 8);
    EXPECT_EQ(e.state->receiver1_set.velocity.valid, 1);
    // The same records again: every time equals the last one.
    e.step();
    EXPECT_EQ(e.state->receiver1_set.position.kind, 0);
    EXPECT_EQ(e.state->receiver1_set.velocity.valid, 0);
    EXPECT_EQ(e.state->receiver1_set.clock.valid, 0);
    EXPECT_EQ(rows(e.state->receiver1_set), 0);

    // Fresh solution times but raw observations 0.3 s before the epoch.
    OneEpoch f;
    f.rover(1).raw.raw_epoch_tow -= 0.3;
    f.step();
    EXPECT_EQ(f.state->receiver1_set.position.kind, 1);
    EXPECT_EQ(rows(f.state->receiver1_set), 0);
}

TEST(GnssEngineStep, PositionSigmasAndBaseDistanceNoise) {
    struct Case {
        std::uint8_t kind;
        std::uint16_t base_indicators;
        double base_distance_m;
        double accuracy;
        double sigma;
    };
    const Case cases[] = {
        {1, 0, 0.0, 0.05, 0.2},                    // 3-D fix: raised to 0.2 m, no noise
        {1, 0, 0.0, 3.0, 3.0},                     // already above
        {3, 0, 0.0, 0.01, 0.01 + 0.21},            // RTK fixed, no base information: 100 km
        {3, 1, 5000.0, 0.01, 0.01 + 0.01 + 0.01},  // 5 km from the base
        {3, 1, 250000.0, 0.01, 0.01 + 0.21},       // beyond 100 km counts as 100 km
        {2, 1, 5000.0, 0.05, 0.2},                 // RTK float: like a 3-D fix
    };
    for (const Case& c : cases) {
        OneEpoch e;
        GnssReceiverInput& r = e.rover(1);
        r.position_kind = c.kind;
        r.position_sigma.fill(c.accuracy);
        r.base_indicators = c.base_indicators;
        r.base_position = r.position;
        r.base_position[2] += c.base_distance_m;
        e.step();
        for (double s : e.state->receiver1_set.position.sigma)
            EXPECT_NEAR(s, c.sigma, 1e-12) << int(c.kind);
        EXPECT_EQ(e.state->receiver1_set.base_indicators, c.base_indicators);
    }
}

TEST(GnssEngineStep, BaselineOutsideTheRangeGivesStatus16AndTheEpochTimes) {
    OneEpoch e;
    auto& b = e.inputs->navigator.baseline_ecef_m;
    const double scale = 0.2 / std::hypot(b[0], b[1], b[2]);
    for (double& x : b) x *= scale;
    e.inputs->navigator.time_s = 1000.26;
    e.rover(1).raw.raw_epoch_tow -= 0.3;  // stale: no raw epoch to stamp the block with
    e.step();
    const DualAntennaSolution& d = e.state->dual_antenna_set;
    EXPECT_EQ(d.position.status, kDualAntennaBaselineOutOfRange);
    EXPECT_EQ(d.position.kind, 0);
    EXPECT_EQ(d.course.course, 0.0);
    EXPECT_EQ(d.position.time, 1000.5);
    EXPECT_EQ(d.course.time, 1000.5);
    EXPECT_EQ(d.pseudorange.time, 1000.5);
    EXPECT_EQ(e.state->histogram.initialised, 0);  // not touched
}

// The dual-antenna rows are the double differences of rover 1's raw epoch, and the EKF takes
// the attitude at the block's time: a 5-Hz receiver's epoch lies 0.2-0.3 s after the navigator's
// half second that the block was stamped with.
TEST(GnssEngineStep, DualAntennaBlockCarriesTheTimeOfItsRawEpoch) {
    struct Case {
        const char* name;
        double raw_before_solutions_s;  // more than 0.25 s: stale, the rows dropped
        bool stamped_with_raw_epoch;
    };
    for (const Case& c : {Case{"current", 0.0, true}, Case{"stale", 0.3, false}}) {
        SCOPED_TRACE(c.name);
        OneEpoch e;  // a 5-Hz epoch 0.2 s after a whole second
        e.rover(1).raw.raw_epoch_tow -= c.raw_before_solutions_s;
        const double solution_time = e.rover(1).position_time;
        // The navigator's solution as held from the half second before the epoch.
        e.inputs->navigator.time_s = std::floor(2.0 * solution_time) / 2.0;
        ASSERT_NEAR(solution_time - e.inputs->navigator.time_s, 0.2, 1e-6);
        const double raw_time = e.rover(1).raw.raw_week * 604800.0 + e.rover(1).raw.raw_epoch_tow;
        e.step();
        const DualAntennaSolution& d = e.state->dual_antenna_set;
        const double expected = c.stamped_with_raw_epoch ? raw_time : e.inputs->navigator.time_s;
        // Seconds after the raw epoch, so that a failure shows the offset.
        EXPECT_EQ(d.position.time - raw_time, expected - raw_time);
        EXPECT_EQ(d.course.time - raw_time, expected - raw_time);
        EXPECT_EQ(d.pseudorange.time - raw_time, expected - raw_time);
    }
}

TEST(HeadingHistogram, HeadingChangeOfOneBinMovesItByOneBin) {
    HeadingHistogram h;
    h.bins[100] = 1.0;
    shift_heading_histogram(h, 2 * M_PI / 720);
    // Moved to bin 101, then smoothed 1/4, 1/2, 1/4.
    EXPECT_NEAR(h.bins[100], 0.25, 1e-12);
    EXPECT_NEAR(h.bins[101], 0.5, 1e-12);
    EXPECT_NEAR(h.bins[102], 0.25, 1e-12);

    HeadingHistogram wrap;
    wrap.bins[719] = 1.0;
    shift_heading_histogram(wrap, -2 * M_PI / 720 * 1.5);  // one and a half bins back
    // Half into bins 717 and 718 each, then smoothed.
    EXPECT_NEAR(wrap.bins[716], 0.125, 1e-12);
    EXPECT_NEAR(wrap.bins[717], 0.375, 1e-12);
    EXPECT_NEAR(wrap.bins[718], 0.375, 1e-12);
    EXPECT_NEAR(wrap.bins[719], 0.125, 1e-12);
    double sum = 0.0;
    for (double v : wrap.bins) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-12);

    // No finite heading change: nothing to shift by, the histogram restarts uniform.
    shift_heading_histogram(wrap, std::nan(""));
    EXPECT_EQ(wrap.bins[717], 1.0 / 720);
    EXPECT_EQ(wrap.bins[0], 1.0 / 720);
}

// The azimuth of the navigator's baseline, as a histogram bin.
std::size_t baseline_bin(const NavigatorSolution& n) {
    double lat = 0.0, lon = 0.0, height = 0.0;
    ecef_to_geodetic(n.position_ecef_m, lat, lon, height);
    const auto& b = n.baseline_ecef_m;
    const double north = -std::sin(lat) * std::cos(lon) * b[0] -
                         std::sin(lat) * std::sin(lon) * b[1] + std::cos(lat) * b[2];
    const double east = -std::sin(lon) * b[0] + std::cos(lon) * b[1];
    const double azimuth = std::fmod(std::atan2(east, north) + 2 * M_PI, 2 * M_PI);
    return static_cast<std::size_t>(std::lround(azimuth / (2 * M_PI / 720))) % 720;
}

TEST(HeadingHistogram, FollowsTheVehicleThroughEpochsWithoutTheStep) {
    // Given a histogram settled on the baseline as it lay before a 60° turn (every other bin
    // decayed to nothing, as after a long fixed stretch),
    constexpr double kTurn_rad = 60.0 * M_PI / 180;
    const auto settled = [](OneEpoch& e, double turned_rad) {
        const std::size_t now = baseline_bin(e.inputs->navigator);
        const auto before = static_cast<std::size_t>(
            (now + 720 - static_cast<std::size_t>(std::lround(turned_rad / (2 * M_PI / 720)))) %
            720);
        e.state->histogram.bins.fill(0.0);
        e.state->histogram.bins[before] = 1.0;
        e.state->histogram.initialised = 1;
    };
    OneEpoch straight;
    settled(straight, 0.0);
    straight.step();
    const DualAntennaSolution& truth = straight.state->dual_antenna_set;
    ASSERT_EQ(truth.course.valid, 1);
    // when the vehicle turns by 60° over three epochs in which rover 1 has no fix (the step
    // does not run), and then the step runs again on fresh data,
    OneEpoch turned;
    settled(turned, kTurn_rad);
    const double position_time = turned.rover(1).position_time;
    turned.rover(1).position_time = 0.0;
    turned.inputs->navigator.heading_change_rad = kTurn_rad / 3;
    for (int k = 0; k < 3; ++k) turned.step();
    EXPECT_EQ(turned.state->dual_antenna_set.course.valid, 0);
    turned.rover(1).position_time = position_time;
    turned.state->last_data_times.fill(0.0);
    turned.inputs->navigator.heading_change_rad = 0.0;
    turned.step();
    // then the histogram has turned with the vehicle and the heading is the one it has without
    // the turn (not 60° off on a baseline fixed wrong).
    const DualAntennaSolution& after = turned.state->dual_antenna_set;
    ASSERT_EQ(after.course.valid, 1);
    EXPECT_NEAR(after.course.course, truth.course.course, 1.0 * M_PI / 180);
    EXPECT_EQ(after.position.kind, truth.position.kind);
}

// Whatever the bytes of the inputs, the step ends and writes only inside its records (run under
// the sanitizers in CI).
TEST(GnssEngineStep, ArbitraryInputBytesNeitherCrashNorHang) {
    std::mt19937_64 bytes(17);
    for (int trial = 0; trial < 20; ++trial) {
        OneEpoch e;
        GnssEngineInputs& in = *e.inputs;
        // Garble one part at a time, so that the rest still reaches the deeper steps.
        auto garble = [&](auto& record) {
            auto* p = reinterpret_cast<unsigned char*>(&record);
            for (std::size_t i = 0; i < sizeof(record); ++i)
                if (bytes() % 4 == 0) p[i] = static_cast<unsigned char>(bytes());
        };
        switch (trial % 5) {
            case 0:
                garble(in.receivers[0]);
                break;
            case 1:
                garble(in.receivers[1].raw);
                break;
            case 2:
                garble(in.glonass);
                garble(in.gps);
                break;
            case 3:
                garble(in.navigator);
                break;
            default:
                garble(in);
                break;
        }
        e.step();
        e.step();
        SUCCEED();
    }
}

// A level vehicle heading north with its baseline along the body's x axis: the histogram's
// heading is its circular mean, and the acceptance rule decides whether it counts.
HeadingPrior north_facing_prior() {
    HeadingPrior prior;
    geodetic_deg_to_ecef(47.4, 8.5, 400.0, prior.position);
    const double lat = 47.4 * M_PI / 180, lon = 8.5 * M_PI / 180;
    const std::array<double, 3> n = {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon),
                                     std::cos(lat)};
    const std::array<double, 3> e = {-std::sin(lon), std::cos(lon), 0};
    const std::array<double, 3> d = {-std::cos(lat) * std::cos(lon), -std::cos(lat) * std::sin(lon),
                                     -std::sin(lat)};
    prior.attitude = {n[0], n[1], n[2], e[0], e[1], e[2], d[0], d[1], d[2]};
    prior.baseline = n;
    return prior;
}

TEST(HeadingHistogram, AcceptanceRuleOfTheSearch) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, double>> peaks;  // bin, weight
        bool success;
    };
    const Case cases[] = {
        {"flat", {}, false},
        {"one peak at 30 deg", {{60, 1.0}}, true},
        {"two peaks 90 deg apart", {{0, 0.5}, {180, 0.5}}, false},
        {"two peaks opposite", {{0, 0.5}, {360, 0.5}}, false},
    };
    const DoubleDifferenceSet empty{};
    for (const Case& c : cases) {
        HeadingHistogram h;
        h.initialised = 1;
        if (c.peaks.empty()) h.bins.fill(1.0 / 720);
        for (const auto& [bin, weight] : c.peaks) h.bins[bin] = weight;
        HeadingSearchResult out;
        heading_histogram_search(h, north_facing_prior(), empty, empty, out);
        EXPECT_EQ(out.success, c.success) << c.what;
        if (c.success) {
            EXPECT_NEAR(out.heading, 30.0 * M_PI / 180, 1e-9) << c.what;
            // Spread of the peak after one smoothing pass: one bin over √2.
            EXPECT_NEAR(out.spread, 0.5 * M_PI / 180 / std::sqrt(2.0), 1e-5);
            EXPECT_NEAR(out.baseline_sigma[0], 0.008726646259971648, 1e-12);  // 0.5° of 1 m
        }
    }
}

}  // namespace gnss_engine_test
}  // namespace sarnex
