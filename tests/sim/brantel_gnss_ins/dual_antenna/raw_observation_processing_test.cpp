// The dual-antenna engine's carrier-phase side, driven as the simulation step drives it, with
// two-antenna observations generated from the drive generator's synthetic constellation: a
// vehicle turning on the spot with a known heading, receivers with random integer ambiguities.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "sim/brantel_gnss_ins/dual_antenna/dual_antenna_engine.h"
#include "sim/brantel_gnss_ins/filter/nav_filter.h"
#include "support/case_name.h"
#include "tests/sim/brantel_gnss_ins/dual_antenna/offset_clock.h"
#include "tests/sim/brantel_gnss_ins/satellites/satellite_test_support.h"
#include "tools/drivegen/earth_model.h"

namespace brantel_gnss_ins {
namespace {

using case_name::PrintTo;

using drivegen::GpsTime;
using testing::ConstellationRecords;
using testing::OffsetClock;
using testing::gps_timestamp;
using testing::l1_observation;
using testing::to_vector;
using zeb::data_gnss::Raw;
using FixType = zeb::data_filter::GnssDualAntennaStatus::FixType;

constexpr double pi = 3.14159265358979323846;
constexpr double degree = pi / 180.0;
constexpr std::int64_t period_ns = 200'000'000;
constexpr std::int64_t step_ns = 10'000'000;
// Local time runs this far behind GPS time.
constexpr std::int64_t gps_minus_local_ns = 1'400'000'000'000'000'000;

double wrapped(double angle) { return std::remainder(angle, 2.0 * pi); }

std::uint8_t satellite_of(std::uint32_t label) { return static_cast<std::uint8_t>(label >> 16); }
std::uint8_t constellation_of(std::uint32_t label) { return static_cast<std::uint8_t>(label & 0xFF); }

// The sky over one site: the constellation, each receiver's integer ambiguity per satellite and
// the lock times the receivers report.
struct Sky {
    ConstellationRecords records;
    drivegen::Geodetic site;
    std::map<int, double> integers[2];  // key gnss_id·256 + satellite_id
    std::vector<zeb::data_gnss::GpsEphemeris> galileo_as_gps;

    Sky(const GpsTime& reference, double latitude_deg, double longitude_deg, unsigned seed)
        : records(reference, reference), site{latitude_deg * degree, longitude_deg * degree, 250.0} {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> cycles(-2'000'000, 2'000'000);
        for (const drivegen::BroadcastOrbit& orbit : records.orbits) {
            integers[0][key(orbit)] = cycles(random);
            integers[1][key(orbit)] = cycles(random);
        }
        // The adapter hands Galileo records over in the GPS layout.
        for (const auto& e : records.galileo) {
            galileo_as_gps.push_back(std::bit_cast<zeb::data_gnss::GpsEphemeris>(e));
        }
    }

    static int key(const drivegen::BroadcastOrbit& orbit) {
        return static_cast<int>(orbit.constellation) * 256 + orbit.satellite_id;
    }
    static int key(std::uint32_t label) { return constellation_of(label) * 256 + satellite_of(label); }

    drivegen::Vec3 antenna_1() const { return drivegen::ecef_from_geodetic(site); }
    // Antenna 2 behind antenna 1 by the baseline (north-east-down, m).
    drivegen::Vec3 antenna_2(const Vector3& baseline_ned) const {
        return antenna_1() -
               drivegen::ned_to_ecef(site) * drivegen::Vec3{baseline_ned[0], baseline_ned[1], baseline_ned[2]};
    }

    std::vector<Raw> observe(int receiver, const GpsTime& t, const drivegen::Vec3& antenna,
                             float lock_time_s) const {
        std::vector<Raw> list;
        for (const drivegen::BroadcastOrbit& orbit : records.orbits) {
            Raw raw = l1_observation(orbit, t, antenna, true, integers[receiver - 1].at(key(orbit)));
            raw.receiver_id = static_cast<std::uint16_t>(receiver);
            raw.lock_time = lock_time_s;
            list.push_back(raw);
        }
        return list;
    }

    void hand_over(DualAntennaEngine& engine, const std::vector<Raw>& r1, const std::vector<Raw>& r2) const {
        engine.add_raw_observations(r1.data(), static_cast<std::uint32_t>(r1.size()), r2.data(),
                                    static_cast<std::uint32_t>(r2.size()), records.gps.data(),
                                    static_cast<std::uint32_t>(records.gps.size()), galileo_as_gps.data(),
                                    static_cast<std::uint32_t>(galileo_as_gps.size()), nullptr, 0);
    }
};

// The engine with its filter and clock, as the adapter links them.
struct Bench {
    std::unique_ptr<NavFilterOrvaneGnssIns> filter = std::make_unique<NavFilterOrvaneGnssIns>();
    OffsetClock clock{gps_minus_local_ns};
    DualAntennaEngine engine;

    explicit Bench(const Vector3& body_baseline_m) {
        filter->initialize_filter(clock);
        filter->settings.aiding_source_mode = 1;
        filter->settings.aiding_frames[5].set_translation(body_baseline_m);
        filter->settings.aiding_frames[6].set_translation(Vector3(0.0));
        filter->solution.state.frame_attitude = {Quaternion{}, Vector3(0.0), true};
        engine.filter = filter.get();
        engine.clock_model = &clock;
        engine.reset();
        engine.epoch_period_ns = static_cast<std::int32_t>(period_ns);
    }

    void locate_primary(const drivegen::Vec3& antenna_ecef, const GpsTime& t) {
        GnssReceiverRecord record;
        record.fresh = GnssReceiverRecord::gps_timestamp_part | GnssReceiverRecord::pos_ecef_part;
        record.gps_timestamp.tow = t.seconds_of_week;
        record.gps_timestamp.week_number = static_cast<std::uint16_t>(t.week);
        record.pos_ecef.x = zeb::Vector3d{antenna_ecef.x, antenna_ecef.y, antenna_ecef.z};
        record.pos_ecef.x_accuracy = 0.5F;
        record.pos_ecef.valid_flags = 3;
        engine.add_receiver_solution(1, record);
    }

    // One 0.01-s step with the filter's body-to-NED attitude and this step's IMU rotation.
    void step(std::int64_t gps_ns, double filter_yaw_rad, const Vector3& rotation_rad) {
        filter->solution.time = gps_ns - gps_minus_local_ns;
        filter->solution.state.attitude = {euler_to_quaternion(0.0, 0.0, filter_yaw_rad), Vector3(0.01), true};
        engine.propagate_with_imu(filter->solution.time, rotation_rad);
        engine.process_epoch();
    }
};

GpsTime at_ns(std::int64_t gps_ns) {
    return {static_cast<std::int32_t>(gps_ns / nanoseconds_per_gps_week),
            static_cast<double>(gps_ns % nanoseconds_per_gps_week) * 1e-9};
}

// A vehicle turning on the spot at a steady rate, antenna 1 ahead of antenna 2 by 1.2 m. The
// filter's own heading is 35° off: the search must find the heading from the phases alone.
struct TurningDrive {
    static constexpr double initial_heading = 20.0 * degree;
    static constexpr double yaw_rate = 4.0 * degree;  // per s
    static constexpr double filter_heading_error = 35.0 * degree;
    const Vector3 body_baseline{1.2, 0.0, 0.0};
    const GpsTime reference{2350, 259200.0};
    Sky sky{reference, 47.4, 8.5, 7};
    Bench bench{body_baseline};
    const std::int64_t start_ns = gps_timestamp(drivegen::offset_by(reference, 600.0)).ns;

    double heading_at(std::int64_t gps_ns) const {
        return initial_heading + yaw_rate * static_cast<double>(gps_ns - start_ns) * 1e-9;
    }
    Vector3 baseline_ned(std::int64_t gps_ns) const {
        return quaternion_rotate(euler_to_quaternion(0.0, 0.0, heading_at(gps_ns)), body_baseline);
    }

    struct Epoch {
        std::int64_t gps_ns = 0;
        float receiver_2_lock_s = 100.0F;
        bool receiver_2_silent = false;
    };

    // Steps to the given GPS time; at each epoch `observe` may adjust what the receivers report.
    template <class Adjust>
    void run_until(std::int64_t end_ns, Adjust adjust) {
        if (now_ns == 0) {
            now_ns = start_ns;
            bench.locate_primary(sky.antenna_1(), at_ns(start_ns));
        }
        for (; now_ns <= end_ns; now_ns += step_ns) {
            bench.step(now_ns, heading_at(now_ns) + filter_heading_error,
                       Vector3(0.0, 0.0, yaw_rate * static_cast<double>(step_ns) * 1e-9));
            if (now_ns % period_ns != 0) continue;
            const GpsTime t = at_ns(now_ns);
            std::vector<Raw> r1 = sky.observe(1, t, sky.antenna_1(), 100.0F);
            std::vector<Raw> r2 = sky.observe(2, t, sky.antenna_2(baseline_ned(now_ns)), 100.0F);
            adjust(now_ns, r1, r2);
            sky.hand_over(bench.engine, r1, r2);
        }
    }
    // The true baseline at the heading search's current epoch.
    Vector3 epoch_baseline_ned() const { return baseline_ned(bench.engine.heading_tracker.epoch().time.ns); }

    void run_until(std::int64_t end_ns) {
        run_until(end_ns, [](std::int64_t, std::vector<Raw>&, std::vector<Raw>&) {});
    }

    std::int64_t now_ns = 0;
};

// The whitened records of the newest set of one constellation, with the integers the heading
// search took out of them.
struct ResolvedSet {
    std::vector<std::uint32_t> labels;
    std::vector<double> whitened_residuals;  // after the geometry of the true baseline
};

ResolvedSet newest_set(const NavFilterOrvaneGnssIns& filter, std::uint8_t constellation,
                       const Vector3& true_baseline_ned) {
    ResolvedSet resolved;
    const auto& sets = filter.input.dual_antenna_sets;
    for (std::size_t s = sets.size(); s-- > 0;) {
        const auto& records = sets.at(s).records;
        if (records.empty() || constellation_of(records.at(0).value.satellite_label) != constellation) continue;
        for (std::size_t r = 0; r < records.size(); ++r) {
            const PhaseDifference& d = records.at(r).value;
            resolved.labels.push_back(d.satellite_label);
            // Phase of antenna 1 minus antenna 2 shortens by the baseline along the line of
            // sight: the ambiguity-free double difference is −scale·(Δu·b).
            resolved.whitened_residuals.push_back(d.value +
                                                  d.scale_factor * dot(d.line_of_sight, true_baseline_ned));
        }
        break;
    }
    return resolved;
}

// Given the turning drive, when the engine runs for 40 s, then its heading locks onto the
// vehicle's within 30 s and stays within 0.5°, the status goes from float to fixed, and the
// integers left in the whitened double differences are the injected ones.
TEST(DualAntennaEngineDrive, FindsTheHeadingAndFixesTheInjectedIntegers) {
    TurningDrive drive;
    std::int64_t first_valid_ns = 0;
    double worst_after_lock_deg = 0.0;
    bool float_before_fixed = false;
    std::size_t headings_seen = 0;
    std::int64_t last_epoch_ns = 0;
    auto watch = [&](std::int64_t gps_ns, std::vector<Raw>&, std::vector<Raw>&) {
        const auto& status = drive.bench.engine.status;
        if (status.valid_flags == 1 && status.fix_type == static_cast<std::uint8_t>(FixType::FIX_DA_FLOAT) &&
            first_valid_ns == 0) {
            float_before_fixed = true;
        }
        const auto& ring = drive.bench.filter->input.dual_antenna_headings;
        if (ring.empty()) return;
        const Sampled<Heading>& sample = ring.back().sample;
        if (sample.time.ns == last_epoch_ns) return;
        last_epoch_ns = sample.time.ns;
        ++headings_seen;
        ASSERT_TRUE(sample.value.valid);
        if (first_valid_ns == 0) first_valid_ns = gps_ns;
        const double error_deg = std::fabs(wrapped(sample.value.heading - drive.heading_at(sample.time.ns))) / degree;
        worst_after_lock_deg = std::max(worst_after_lock_deg, error_deg);
    };
    drive.run_until(drive.start_ns + 40'000'000'000, watch);

    ASSERT_NE(first_valid_ns, 0) << "no heading in 40 s";
    EXPECT_LE(first_valid_ns - drive.start_ns, 30'000'000'000);
    EXPECT_GT(headings_seen, 20U);
    EXPECT_LT(worst_after_lock_deg, 0.5);
    EXPECT_TRUE(float_before_fixed);

    // One delta-range set per 0.2-s epoch of the primary receiver, each after the first with
    // every satellite in view differenced over one epoch.
    const auto& delta_ranges = drive.bench.filter->input.delta_range_sets;
    EXPECT_EQ(delta_ranges.total(), 40U * 5U + 1U);
    ASSERT_FALSE(delta_ranges.empty());
    const DeltaRangeSet& newest = delta_ranges.back();
    EXPECT_GE(newest.records.size(), 8U);
    for (std::size_t i = 0; i < newest.records.size(); ++i) {
        EXPECT_EQ(newest.records.at(i).second_time.ns, period_ns);
        EXPECT_EQ(newest.records.at(i).source_id, 6);
    }

    const auto& status = drive.bench.engine.status;
    EXPECT_EQ(status.fix_type, static_cast<std::uint8_t>(FixType::FIX_DA_FIXED));
    EXPECT_EQ(status.status_flags, 0x7);
    EXPECT_EQ(status.valid_flags, 1);
    EXPECT_NEAR(wrapped(status.heading - drive.heading_at(last_epoch_ns)), 0.0, 0.5 * degree);

    const std::uint8_t gps = 1;
    const std::uint8_t galileo = 3;
    for (const std::uint8_t constellation : {gps, galileo}) {
        const ResolvedSet set = newest_set(*drive.bench.filter, constellation, drive.epoch_baseline_ned());
        ASSERT_GE(set.labels.size(), 3U) << int(constellation);
        for (double r : set.whitened_residuals) EXPECT_LT(std::fabs(r), 0.2) << int(constellation);
        // Each double difference's integer is the injected difference of its satellite less
        // the reference's; the reference's part is one and the same for the whole set.
        const AmbiguityList& integers = drive.bench.engine.heading_tracker.ambiguities();
        if (constellation == galileo) {  // the last signal solved
            const double reference_part =
                drive.sky.integers[0].at(Sky::key(set.labels[0])) - drive.sky.integers[1].at(Sky::key(set.labels[0])) -
                integers[0];
            for (std::size_t r = 0; r < set.labels.size(); ++r) {
                const int k = Sky::key(set.labels[r]);
                const double injected = drive.sky.integers[0].at(k) - drive.sky.integers[1].at(k);
                EXPECT_EQ(injected - integers[r], reference_part) << "satellite " << int(satellite_of(set.labels[r]));
            }
            bool reference_found = false;
            for (const auto& [k, n1] : drive.sky.integers[0]) {
                reference_found = reference_found || (k / 256 == galileo && n1 - drive.sky.integers[1].at(k) == reference_part);
            }
            EXPECT_TRUE(reference_found);
        }
    }
}

struct SlipCase {
    const char* name;
    bool lock_restarts;  // the receiver reports the slip by restarting its lock time
};

class CycleSlip : public ::testing::TestWithParam<SlipCase> {};

// Given a locked heading, when receiver 2 slips 37 cycles on one satellite mid-drive, then the
// heading stays within 0.5°; a slip the receiver reports keeps that satellite out of the
// double differences until its lock time reaches 4 s again, and the new integer is fixed after.
TEST_P(CycleSlip, DoesNotPullTheHeadingAway) {
    TurningDrive drive;
    drive.run_until(drive.start_ns + 30'000'000'000);
    const ResolvedSet before = newest_set(*drive.bench.filter, 1, drive.epoch_baseline_ned());
    ASSERT_GE(before.labels.size(), 2U);
    const std::uint8_t slipped = satellite_of(before.labels.back());
    const int slipped_key = 1 * 256 + slipped;
    drive.sky.integers[1][slipped_key] += 37.0;
    const std::int64_t slip_ns = drive.now_ns;

    double worst_deg = 0.0;
    bool slipped_used_early = false;
    bool slipped_used_later = false;
    std::size_t headings = 0;
    auto watch = [&](std::int64_t gps_ns, std::vector<Raw>&, std::vector<Raw>& r2) {
        const double since_slip_s = static_cast<double>(gps_ns - slip_ns) * 1e-9;
        if (GetParam().lock_restarts) {
            for (Raw& raw : r2) {
                if (raw.gnss_id == 1 && raw.satellite_id == slipped) raw.lock_time = static_cast<float>(since_slip_s);
            }
        }
        const auto& ring = drive.bench.filter->input.dual_antenna_headings;
        if (!ring.empty() && ring.back().sample.time.ns > slip_ns) {
            ++headings;
            const auto& sample = ring.back().sample;
            worst_deg = std::max(worst_deg,
                                 std::fabs(wrapped(sample.value.heading - drive.heading_at(sample.time.ns))) / degree);
        }
    };
    // The sets of an epoch are pushed after the watch of that epoch: look at them one epoch on.
    for (std::int64_t end = slip_ns + period_ns; end < slip_ns + 12'000'000'000; end += period_ns) {
        drive.run_until(end, watch);
        const double since_slip_s = static_cast<double>(end - slip_ns) * 1e-9;
        const ResolvedSet set = newest_set(*drive.bench.filter, 1, drive.epoch_baseline_ned());
        const bool used = std::any_of(set.labels.begin(), set.labels.end(),
                                      [&](std::uint32_t l) { return satellite_of(l) == slipped; });
        if (since_slip_s < 3.9) slipped_used_early = slipped_used_early || used;
        if (since_slip_s > 5.0) slipped_used_later = slipped_used_later || used;
        for (double r : set.whitened_residuals) ASSERT_LT(std::fabs(r), 0.2) << since_slip_s << " s after the slip";
    }
    EXPECT_GT(headings, 30U);
    EXPECT_LT(worst_deg, 0.5);
    EXPECT_EQ(slipped_used_early, !GetParam().lock_restarts);
    EXPECT_TRUE(slipped_used_later);
}

INSTANTIATE_TEST_SUITE_P(Slips, CycleSlip,
                         ::testing::Values(SlipCase{"reported_by_lock_time", true},
                                           SlipCase{"unreported", false}),
                         case_name::ByName());

// Given the heading locked, when receiver 2 falls silent, then the status says none at once
// while the heading the search still holds keeps reaching the alignment ring; once the last
// between-receiver solve is more than 10 s old the status stays none for that reason too.
TEST(DualAntennaEngineDrive, StatusFallsToNoneWithoutReceiver2) {
    TurningDrive drive;
    drive.run_until(drive.start_ns + 30'000'000'000);
    ASSERT_EQ(drive.bench.engine.status.fix_type, static_cast<std::uint8_t>(FixType::FIX_DA_FIXED));
    auto silent = [](std::int64_t, std::vector<Raw>&, std::vector<Raw>& r2) { r2.clear(); };
    drive.run_until(drive.now_ns + 2 * period_ns, silent);
    const auto& status = drive.bench.engine.status;
    EXPECT_EQ(status.status_flags & 0x3, 0x1);
    EXPECT_EQ(status.fix_type, static_cast<std::uint8_t>(FixType::FIX_NONE));
    const auto& ring = drive.bench.filter->input.dual_antenna_headings;
    ASSERT_FALSE(ring.empty());
    EXPECT_GE(ring.back().sample.time.ns, drive.now_ns - 2 * period_ns);

    // Receiver 2 back, but its observations carry a time one epoch off: no solve happens.
    auto late = [](std::int64_t, std::vector<Raw>&, std::vector<Raw>& r2) {
        for (Raw& raw : r2) raw.time_of_week -= 0.2;
    };
    drive.run_until(drive.now_ns + 11'000'000'000, late);
    EXPECT_EQ(status.status_flags & 0x3, 0x3);
    EXPECT_EQ(status.fix_type, static_cast<std::uint8_t>(FixType::FIX_NONE));
}

// Given the heading locked, when the between-receiver solves stop (receiver 2's observations
// one epoch off) while the flags stay complete, then the fix holds through a data age of
// exactly 10 s and is none from the next epoch on.
TEST(DualAntennaEngineDrive, FixHoldsAtTenSecondsOfDataAgeAndNotBeyond) {
    TurningDrive drive;
    drive.run_until(drive.start_ns + 30'000'000'000);
    ASSERT_EQ(drive.bench.engine.status.fix_type, static_cast<std::uint8_t>(FixType::FIX_DA_FIXED));
    auto late = [](std::int64_t, std::vector<Raw>&, std::vector<Raw>& r2) {
        for (Raw& raw : r2) raw.time_of_week -= 0.2;
    };
    const auto& engine = drive.bench.engine;
    bool seen_ten = false;
    bool seen_beyond = false;
    for (int k = 0; k < 60 && !seen_beyond; ++k) {
        drive.run_until(drive.now_ns + period_ns - step_ns, late);
        const std::int64_t age_ns = engine.heading_tracker.epoch().time.ns -
                                    engine.heading_tracker.epoch().last_solve_time.ns;
        if ((engine.status.status_flags & 0x7) != 0x7) continue;
        if (age_ns == 10'000'000'000) {
            seen_ten = true;
            EXPECT_NE(engine.status.fix_type, static_cast<std::uint8_t>(FixType::FIX_NONE));
        } else if (age_ns > 10'000'000'000) {
            seen_beyond = true;
            EXPECT_EQ(engine.status.fix_type, static_cast<std::uint8_t>(FixType::FIX_NONE));
        }
    }
    EXPECT_TRUE(seen_ten);
    EXPECT_TRUE(seen_beyond);
}

// Given the heading locked, when the primary receiver's position sigma is 20 m, then the fix
// stands; a millimetre more and it is none.
TEST(DualAntennaEngineDrive, FixNeedsAReceiverSigmaOfAtMostTwentyMetres) {
    TurningDrive drive;
    drive.run_until(drive.start_ns + 30'000'000'000);
    auto& engine = drive.bench.engine;
    engine.receiver_position.sigma = Vector3(12.0, 16.0, 0.0);  // 20 m exactly
    drive.run_until(drive.now_ns + period_ns);
    EXPECT_EQ(engine.status.fix_type, static_cast<std::uint8_t>(FixType::FIX_DA_FIXED));
    engine.receiver_position.sigma = Vector3(12.0, 16.001, 0.0);
    drive.run_until(drive.now_ns + period_ns);
    EXPECT_EQ(engine.status.fix_type, static_cast<std::uint8_t>(FixType::FIX_NONE));
}

// ---- Alignment of one observation to the receiver's whole-millisecond time and the epoch ----

struct AlignCase {
    const char* name;
    std::uint16_t receiver_id;
    double bias_s;
    double time_of_week_s;
    double expected_phase_change;  // cycles, with a Doppler of 1000 Hz
    double expected_time_of_week_s;
    std::uint16_t expected_week;
};

class AlignObservation : public ::testing::TestWithParam<AlignCase> {};

TEST_P(AlignObservation, MovesPhaseAndTime) {
    const AlignCase& c = GetParam();
    DualAntennaEngine engine;
    engine.epoch_period_ns = static_cast<std::int32_t>(period_ns);
    engine.receiver_clocks[0].bias = c.bias_s;
    engine.receiver_clocks[1].bias = 2e-4;
    Raw raw;
    raw.receiver_id = c.receiver_id;
    raw.week_number = 2350;
    raw.time_of_week = c.time_of_week_s;
    raw.carrier_phase = 1.0e7;
    raw.doppler = 1000.0F;
    const Raw aligned = engine.align_observation(raw);
    EXPECT_NEAR(aligned.carrier_phase - raw.carrier_phase, c.expected_phase_change, 1e-6);
    EXPECT_NEAR(aligned.time_of_week, c.expected_time_of_week_s, 1e-9);
    EXPECT_EQ(aligned.week_number, c.expected_week);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AlignObservation,
    ::testing::Values(
        // g = fmod(bias, 1 ms) brought into ±0.5 ms; the phase moves by −Doppler·g.
        AlignCase{"bias_0_7_ms", 1, 0.7e-3, 100.0, 0.3, 100.0, 2350},
        AlignCase{"bias_minus_0_7_ms", 1, -0.7e-3, 100.0, -0.3, 100.0, 2350},
        AlignCase{"bias_exactly_half", 1, 0.5e-3, 100.0, -0.5, 100.0, 2350},
        AlignCase{"bias_past_one_ms", 1, 1.2e-3, 100.0, -0.2, 100.0, 2350},
        AlignCase{"receiver_2_clock", 2, 0.7e-3, 100.0, -0.2, 100.0, 2350},
        AlignCase{"no_receiver_clock", 3, 0.7e-3, 100.0, 0.0, 100.0, 2350},
        // Rounded to the 0.2-s epoch, an exact half up.
        AlignCase{"half_period_rounds_up", 1, 0.0, 100.1, 0.0, 100.2, 2350},
        AlignCase{"below_half_rounds_down", 1, 0.0, 100.0999, 0.0, 100.0, 2350},
        AlignCase{"rounds_into_next_week", 1, 0.0, 604799.9, 0.0, 0.0, 2351}),
    case_name::ByName());

// ---- Delta ranges of the primary receiver ----

struct DeltaRangeCase {
    const char* name;
    GpsTime current;
    double previous_offset_s;  // previous observation time minus the current one
    float previous_lock_s;
    float current_lock_s;
    bool expect_records;
};

class DeltaRanges : public ::testing::TestWithParam<DeltaRangeCase> {};

// Given a receiver at rest, when two epochs of its observations arrive, then each satellite in
// view gives a time difference of (nearly) zero cycles, if interval and lock times allow it.
TEST_P(DeltaRanges, DifferenceAStaticReceiverToZero) {
    const DeltaRangeCase& c = GetParam();
    Sky sky(drivegen::offset_by(c.current, -900.0), -33.9, 18.4, 3);
    Bench bench(Vector3(1.0, 0.0, 0.0));
    bench.locate_primary(sky.antenna_1(), c.current);
    bench.filter->solution.time = 4242;

    const GpsTime previous_time = drivegen::offset_by(c.current, c.previous_offset_s);
    const std::vector<Raw> previous = sky.observe(1, previous_time, sky.antenna_1(), c.previous_lock_s);
    const std::vector<Raw> current = sky.observe(1, c.current, sky.antenna_1(), c.current_lock_s);
    sky.hand_over(bench.engine, previous, {});
    sky.hand_over(bench.engine, current, {});

    const auto& sets = bench.filter->input.delta_range_sets;
    ASSERT_EQ(sets.size(), 1U) << "a set is pushed at every call, also an empty one";
    const DeltaRangeSet& set = sets.back();
    EXPECT_EQ(set.queue_time_ns, 4242);
    if (!c.expect_records) {
        EXPECT_EQ(set.records.size(), 0U);
        return;
    }
    ASSERT_GE(set.records.size(), 8U);
    const std::int64_t current_ns = gps_timestamp(c.current).ns;
    for (std::size_t i = 0; i < set.records.size(); ++i) {
        const DeltaRangeRecord& r = set.records.at(i);
        EXPECT_EQ(r.source_id, 6);
        EXPECT_EQ(r.kind, 1);
        EXPECT_EQ(r.time.ns, current_ns - gps_minus_local_ns);
        EXPECT_EQ(r.second_time.ns, std::llround(-c.previous_offset_s * 1e9));
        EXPECT_TRUE(r.value.valid);
        EXPECT_NEAR(r.value.value, 0.0, 0.05) << std::hex << r.value.satellite_label;
    }
    EXPECT_TRUE(bench.filter->input.dual_antenna_sets.empty()) << "receiver 2 delivered nothing";
    EXPECT_EQ(bench.engine.status.status_flags & 0x3, 0x1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeltaRanges,
    ::testing::Values(
        DeltaRangeCase{"one_epoch", {2350, 300000.0}, -0.2, 10.0F, 10.2F, true},
        DeltaRangeCase{"two_epochs_exactly", {2350, 300000.0}, -0.4, 10.0F, 10.4F, true},
        DeltaRangeCase{"three_epochs", {2350, 300000.0}, -0.6, 10.0F, 10.6F, false},
        DeltaRangeCase{"two_epochs_across_the_week", {2351, 0.2}, -0.4, 10.0F, 10.4F, true},
        DeltaRangeCase{"three_epochs_across_the_week", {2351, 0.2}, -0.6, 10.0F, 10.6F, false},
        DeltaRangeCase{"lock_exactly_4_s", {2350, 300000.0}, -0.2, 3.8F, 4.0F, true},
        DeltaRangeCase{"lock_below_4_s", {2350, 300000.0}, -0.2, 3.7F, 3.9F, false},
        DeltaRangeCase{"lock_lost_between", {2350, 300000.0}, -0.2, 30.0F, 10.0F, false},
        // The same epoch handed over twice is no time difference.
        DeltaRangeCase{"same_epoch_again", {2350, 300000.0}, 0.0, 10.0F, 10.0F, false},
        DeltaRangeCase{"previous_from_later", {2350, 300000.0}, 0.2, 10.0F, 10.0F, false}),
    case_name::ByName());

// Without a valid clock, or without a receiver position, nothing is produced but the flags.
TEST(DualAntennaEngineRaw, NeedsClockAndPositionButAlwaysNotesTheReceivers) {
    const GpsTime t{2350, 300000.0};
    Sky sky(drivegen::offset_by(t, -900.0), 1.3, 103.8, 5);
    const std::vector<Raw> r1 = sky.observe(1, t, sky.antenna_1(), 10.0F);
    for (const bool clock_valid : {false, true}) {
        Bench bench(Vector3(1.0, 0.0, 0.0));
        bench.clock.valid = clock_valid;
        if (clock_valid) bench.engine.receiver_position.valid = false;
        else bench.locate_primary(sky.antenna_1(), t);
        sky.hand_over(bench.engine, {}, r1);
        EXPECT_EQ(bench.engine.status.status_flags & 0x3, 0x2);
        sky.hand_over(bench.engine, r1, r1);
        EXPECT_EQ(bench.engine.status.status_flags & 0x3, 0x3);
        EXPECT_TRUE(bench.filter->input.delta_range_sets.empty());
        EXPECT_EQ(bench.engine.previous_observations.size(), 0U);
    }
}

// Given more input than the engine's lists hold, then the lists keep their capacity, the rest
// is counted, and the engine goes on: single differences (64), Galileo records handed in (64),
// previous observations (the last 128).
TEST(DualAntennaEngineRaw, BoundsEveryListToItsCapacity) {
    const GpsTime t = at_ns(gps_timestamp(GpsTime{2350, 300000.0}).ns);
    Sky sky(drivegen::offset_by(t, -900.0), 47.4, 8.5, 11);
    Bench bench(Vector3(1.0, 0.0, 0.0));
    bench.locate_primary(sky.antenna_1(), t);
    bench.step(gps_timestamp(t).ns, 0.0, Vector3(0.0));
    ASSERT_TRUE(bench.engine.heading_tracker.epoch().time.valid);

    const Vector3 baseline_ned{1.0, 0.0, 0.0};
    const std::vector<Raw> once_1 = sky.observe(1, t, sky.antenna_1(), 10.0F);
    const std::vector<Raw> r2 = sky.observe(2, t, sky.antenna_2(baseline_ned), 10.0F);
    // The single differences of one copy, counted the way the engine forms them.
    std::size_t valid_once = 0;
    {
        SatelliteStateCache cache;
        const Quaternion q = ecef_to_ned_rotation({to_vector(sky.antenna_1()), Vector3(0), true}).value;
        for (std::size_t i = 0; i < once_1.size(); ++i) {
            const KinematicState s = cache.satellite_state(once_1[i], sky.records.table(), period_ns);
            valid_once += phase_difference(s, once_1[i], r2[i], to_vector(sky.antenna_1()), q).valid ? 1 : 0;
        }
    }
    ASSERT_GT(valid_once, 12U);
    std::vector<Raw> r1;
    for (int copy = 0; copy < 6; ++copy) r1.insert(r1.end(), once_1.begin(), once_1.end());
    ASSERT_GT(r1.size(), 128U);

    std::vector<zeb::data_gnss::GpsEphemeris> galileo = sky.galileo_as_gps;
    while (galileo.size() < 70) galileo.push_back(galileo.front());
    bench.engine.add_raw_observations(r1.data(), static_cast<std::uint32_t>(r1.size()), r2.data(),
                                      static_cast<std::uint32_t>(r2.size()), sky.records.gps.data(),
                                      static_cast<std::uint32_t>(sky.records.gps.size()), galileo.data(),
                                      static_cast<std::uint32_t>(galileo.size()), nullptr, 0);

    EXPECT_EQ(bench.engine.dropped.single_differences, 6 * valid_once - 64);
    EXPECT_EQ(bench.engine.dropped.galileo_ephemerides, 70U - 64U);
    EXPECT_EQ(bench.engine.previous_observations.size(), 128U);
    EXPECT_EQ(bench.engine.previous_observations.back(), r1.back());
    // The sets still came: the tracker saw the first 64, two signals' worth.
    EXPECT_FALSE(bench.filter->input.delta_range_sets.empty());
}

// ---- Status flags of one heading epoch ----

struct BaselineCase {
    const char* name;
    Vector3 baseline_m;
    bool offsets_valid;
};

class AntennaOffsets : public ::testing::TestWithParam<BaselineCase> {};

TEST_P(AntennaOffsets, ValidBetweenAQuarterMetreAndFiveMetres) {
    Bench bench(GetParam().baseline_m);
    bench.engine.status.status_flags = 0x3;
    const std::int64_t t = gps_timestamp(GpsTime{2350, 300000.0}).ns;
    bench.step(t, 0.0, Vector3(0.0));
    const auto& status = bench.engine.status;
    EXPECT_EQ((status.status_flags & 0x4) != 0, GetParam().offsets_valid);
    EXPECT_EQ(status.valid_flags, 1);
    EXPECT_FLOAT_EQ(status.time_of_week, 300000.0F);
    // No between-receiver solve yet: the data are too old for any fix.
    EXPECT_EQ(status.fix_type, static_cast<std::uint8_t>(FixType::FIX_NONE));
}

INSTANTIATE_TEST_SUITE_P(Lengths, AntennaOffsets,
                         ::testing::Values(BaselineCase{"quarter_metre", {0.25, 0.0, 0.0}, true},
                                           BaselineCase{"five_metres", {0.0, 3.0, 4.0}, true},
                                           BaselineCase{"just_short", {0.0, 0.2499, 0.0}, false},
                                           BaselineCase{"just_long", {5.01, 0.0, 0.0}, false}),
                         case_name::ByName());

// A period that does not fit the engine's 32 bits would have divided by zero or run backwards:
// the engine gets no epoch and no alignment from it, and never crashes.
TEST(DualAntennaEngineRaw, NonPositivePeriodStartsNoEpoch) {
    for (const std::int32_t period : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
        Bench bench(Vector3(1.0, 0.0, 0.0));
        bench.engine.epoch_period_ns = period;
        bench.step(gps_timestamp(GpsTime{2350, 300000.0}).ns, 0.0, Vector3(0.0));
        EXPECT_FALSE(bench.engine.heading_tracker.epoch().time.valid) << period;
        Raw raw;
        raw.week_number = 2350;
        raw.time_of_week = 100.05;
        EXPECT_NEAR(bench.engine.align_observation(raw).time_of_week, 100.05, 1e-9) << period;
    }
}

}  // namespace
}  // namespace brantel_gnss_ins
