// Given a drive with raw observations on, when every observation is recomputed from the truth
// antenna positions and the constellation's own signal geometry (the orbits that the drive's
// ephemeris records describe), then pseudorange, carrier phase and Doppler carry exactly the
// range, range rate and clock terms, the between-antenna single differences carry the baseline,
// cycle slips sit where the scenario puts them, and satellites come and go with elevation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "tests/tools/drivegen/collected_drive.h"
#include "tools/drivegen/constellation.h"
#include "tools/drivegen/earth_model.h"

namespace drivegen {
namespace {

using zeb::data_gnss::GnssConstellationId;
using zeb::data_gnss::Raw;

constexpr double c = 299792458.0;

// The carrier frequencies of the signals, Hz, as the signal plans publish them.
double frequency_hz(std::uint8_t signal_id) {
    switch (signal_id) {
        case 1:   // GPS L1 C/A
        case 64:  // Galileo E1 C
            return 1575.42e6;
        case 7:  // GPS L2 CL
            return 1227.60e6;
        case 11:  // GPS L5 Q
        case 81:  // Galileo E5a Q
            return 1176.45e6;
        case 75:  // Galileo E5b Q
            return 1207.14e6;
        default:
            return 0.0;
    }
}
double wavelength_m(const Raw& o) { return c / frequency_hz(o.signal_id); }

// Receivers steer their clocks in whole milliseconds: a measurement tagged T is taken at GPS
// time T minus the bias folded into ±0.5 ms.
double measurement_offset_s(double reported_bias_s) {
    return reported_bias_s - 1e-3 * std::round(reported_bias_s * 1e3);
}

// The bare geometry: the atmosphere's delays have tests of their own (atmosphere_test.cpp).
Scenario dual_antenna_drive(bool noise, bool clocks) {
    Scenario s = testing::load_example("dual_antenna_60s.json");
    s.gnss.raw.atmosphere = false;
    if (!noise) {
        s.gnss.raw.pseudorange_noise_m = 0.0;
        s.gnss.raw.carrier_phase_noise_cycles = 0.0;
        s.gnss.raw.doppler_noise_hz = 0.0;
    }
    if (!clocks) {
        for (GnssAntenna& a : s.gnss.antennas) a.clock_bias_s = a.clock_drift_s_s = 0.0;
    }
    return s;
}

// The orbits described by an ephemeris set of the drive.
struct Sky {
    std::vector<BroadcastOrbit> orbits;

    explicit Sky(const EphemerisSet& set)
        : orbits(gps_and_galileo_constellation(
              {set.gps_week, set.gps.empty() ? 0.0 : set.gps.front().t_oe})) {}

    const BroadcastOrbit* find(std::uint8_t gnss_id, std::uint8_t satellite_id) const {
        for (const BroadcastOrbit& o : orbits)
            if (static_cast<std::uint8_t>(o.constellation) == gnss_id &&
                o.satellite_id == satellite_id)
                return &o;
        return nullptr;
    }
};

// What a receiver must see of a satellite, from the constellation's signal geometry: the
// satellite at transmission, the Earth's turn in flight included, to the antenna where the
// measurement is taken.
struct Seen {
    double range_m = 0.0;
    double range_rate_m_s = 0.0;
    double satellite_clock_s = 0.0;
    double satellite_clock_rate = 0.0;
    Vec3 line_of_sight;
    double elevation_rad = 0.0;
};

Seen seen_from(const BroadcastOrbit& orbit, const GnssSolution& g, bool with_rates = true) {
    const double offset = measurement_offset_s(g.clock_bias_s);
    const GpsTime tag{g.gps_week, static_cast<double>(g.time_of_week_ms) * 1e-3};
    auto at = [&](double dt) {
        const Vec3 antenna =
            g.true_antenna_ecef_m + g.true_antenna_velocity_ecef_m_s * (dt - offset);
        return std::make_pair(signal_geometry(orbit, antenna, offset_by(tag, dt - offset), true),
                              antenna);
    };
    const double h = 0.1;
    const auto [now, antenna] = at(0.0);
    Seen s;
    s.range_m = now.range_m;
    s.satellite_clock_s = now.satellite_clock_s;
    if (with_rates) {
        const auto before = at(-h).first, after = at(h).first;
        s.range_rate_m_s = (after.range_m - before.range_m) / (2.0 * h);
        s.satellite_clock_rate = (after.satellite_clock_s - before.satellite_clock_s) / (2.0 * h);
    }
    s.line_of_sight = (now.satellite_position_ecef_m - antenna) / now.range_m;
    const Vec3 down = ned_to_ecef(geodetic_from_ecef(antenna)) * Vec3{0.0, 0.0, 1.0};
    s.elevation_rad = -std::asin(dot(s.line_of_sight, down));
    return s;
}

const GnssSolution& solution_of(const testing::CollectedDrive& d, const RawObservationEpoch& e) {
    for (const GnssSolution& g : d.gnss)
        if (g.receiver == e.receiver && g.time_of_week_ms == e.time_of_week_ms &&
            g.gps_week == e.gps_week)
            return g;
    ADD_FAILURE() << "no solution for the observations of receiver " << e.receiver;
    return d.gnss.front();
}

using ObservationKey = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>;
ObservationKey key_of(const Raw& o) { return {o.gnss_id, o.satellite_id, o.signal_id}; }

std::string satellite_name(std::uint8_t gnss_id, std::uint8_t satellite_id) {
    char name[8];
    std::snprintf(name, sizeof name, "%c%02d", gnss_id == 1 ? 'G' : 'E', satellite_id);
    return name;
}

TEST(RawObservations, CarryRangeRangeRateAndClocksOfTheTruthGeometry) {
    const Scenario s = dual_antenna_drive(false, true);
    const testing::CollectedDrive d = testing::generate(s);
    ASSERT_EQ(d.raw.size(), 600u);
    ASSERT_FALSE(d.ephemerides.empty());
    const Sky sky(d.ephemerides.front());

    int checked = 0;
    for (std::size_t e = 0; e < d.raw.size(); e += 7) {
        const RawObservationEpoch& epoch = d.raw[e];
        const GnssSolution& g = solution_of(d, epoch);
        const double offset = measurement_offset_s(g.clock_bias_s);
        ASSERT_GE(epoch.observations.size(), 8u);
        for (std::size_t n = 0; n < epoch.observations.size(); ++n) {
            const GeneratedObservation& o = epoch.observations[n];
            const Raw& raw = o.raw;
            SCOPED_TRACE(::testing::Message()
                         << "receiver " << epoch.receiver << " at " << raw.time_of_week << " "
                         << satellite_name(raw.gnss_id, raw.satellite_id) << " signal "
                         << int(raw.signal_id));
            const BroadcastOrbit* orbit = sky.find(raw.gnss_id, raw.satellite_id);
            ASSERT_NE(orbit, nullptr);
            const Seen seen = seen_from(*orbit, g);
            const double lambda = wavelength_m(raw);
            const double clocks_m = c * (offset - seen.satellite_clock_s);

            EXPECT_NEAR(raw.pseudorange - seen.range_m, clocks_m, 1e-3);
            EXPECT_NEAR(
                raw.carrier_phase * lambda - static_cast<double>(o.ambiguity_cycles) * lambda,
                seen.range_m + clocks_m, 1e-3);
            EXPECT_NEAR(-raw.doppler * lambda - c * (g.clock_drift_s_s - seen.satellite_clock_rate),
                        seen.range_rate_m_s, 5e-3);
            EXPECT_GT(seen.elevation_rad, s.gnss.raw.elevation_mask_deg * deg_to_rad);
            EXPECT_NEAR(o.elevation_rad, seen.elevation_rad, 1e-6);

            EXPECT_EQ(raw.index, n + 1);
            EXPECT_EQ(raw.count, epoch.observations.size());
            EXPECT_EQ(raw.receiver_id, epoch.receiver);
            EXPECT_EQ(raw.week_number, g.gps_week);
            EXPECT_DOUBLE_EQ(raw.time_of_week, static_cast<double>(g.time_of_week_ms) * 1e-3);
            EXPECT_EQ(raw.valid_flags, Raw::ValidFlags::all);
            EXPECT_GT(raw.range_uncert, 0.0f);
            EXPECT_GT(raw.phase_uncert, 0.0f);
            EXPECT_GT(raw.doppler_uncert, 0.0f);
            // Stronger from higher up.
            EXPECT_GT(raw.signal_strength, 30.0f);
            EXPECT_LT(raw.signal_strength, 52.0f);
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000);
}

// The drive's ephemeris records are the records of the orbits that the observations come from,
// issued at the epoch that carries them.
TEST(RawObservations, EphemerisRecordsDescribeTheObservedOrbits) {
    const testing::CollectedDrive d = testing::generate(dual_antenna_drive(true, true));
    ASSERT_EQ(d.ephemerides.size(), 2u);  // at 0.2 s and 30.2 s, every 30 s
    for (const EphemerisSet& set : d.ephemerides) {
        ASSERT_EQ(set.gps.size(), 24u);
        ASSERT_EQ(set.galileo.size(), 24u);
        const Sky sky(set);
        const GpsTime issued{set.gps_week, static_cast<double>(set.time_of_week_ms) * 1e-3};
        for (std::size_t i = 0; i < set.gps.size(); ++i) {
            const auto& r = set.gps[i];
            const auto expected = gps_ephemeris_record(*sky.find(1, r.satellite_id), issued);
            EXPECT_EQ(r.index, i + 1);
            EXPECT_EQ(r.count, 24);
            EXPECT_EQ(r.time_of_week, expected.time_of_week);
            EXPECT_EQ(r.mean_anomaly, expected.mean_anomaly);
            EXPECT_EQ(r.a, expected.a);
            EXPECT_EQ(r.af0, expected.af0);
        }
        for (std::size_t i = 0; i < set.galileo.size(); ++i) {
            const auto& r = set.galileo[i];
            const auto expected = galileo_ephemeris_record(*sky.find(3, r.satellite_id), issued);
            EXPECT_EQ(r.index, i + 1);
            EXPECT_EQ(r.omega, expected.omega);
            EXPECT_EQ(r.c_rs, expected.c_rs);
        }
    }
    EXPECT_EQ(d.ephemerides[1].time_of_week_ms - d.ephemerides[0].time_of_week_ms, 30000);
}

// Noise is drawn as each observation reports it: the residuals against the truth, divided by
// the reported uncertainties, spread with unit root mean square; a receiver that claims better
// (scale below 1) or worse (above 1) spreads by the inverse of its claim, the noise unchanged.
TEST(RawObservations, NoiseMatchesTheReportedUncertainties) {
    for (const double claim : {1.0, 0.4, 2.5}) {
        SCOPED_TRACE(claim);
        Scenario noisy = dual_antenna_drive(true, true);
        noisy.gnss.raw.reported_uncertainty_scale = claim;
        const testing::CollectedDrive d = testing::generate(noisy);
        const Sky sky(d.ephemerides.front());
        double sum[3] = {0, 0, 0};
        int count = 0;
        for (std::size_t e = 0; e < d.raw.size(); e += 3) {
            const GnssSolution& g = solution_of(d, d.raw[e]);
            const double offset = measurement_offset_s(g.clock_bias_s);
            for (const GeneratedObservation& o : d.raw[e].observations) {
                const Raw& raw = o.raw;
                const Seen seen = seen_from(*sky.find(raw.gnss_id, raw.satellite_id), g);
                const double lambda = wavelength_m(raw);
                const double clocks_m = c * (offset - seen.satellite_clock_s);
                const double range = raw.pseudorange - seen.range_m - clocks_m;
                const double phase = raw.carrier_phase - static_cast<double>(o.ambiguity_cycles) -
                                     (seen.range_m + clocks_m) / lambda;
                const double doppler =
                    raw.doppler +
                    (seen.range_rate_m_s + c * (g.clock_drift_s_s - seen.satellite_clock_rate)) /
                        lambda;
                sum[0] += std::pow(range / raw.range_uncert, 2);
                sum[1] += std::pow(phase / raw.phase_uncert, 2);
                sum[2] += std::pow(doppler / raw.doppler_uncert, 2);
                ++count;
            }
        }
        ASSERT_GT(count, 2000);
        for (const double s : sum) EXPECT_NEAR(std::sqrt(s / count) * claim, 1.0, 0.08);
    }
}

// Single differences between the antennas, each phase first moved to its tag time with its own
// Doppler: the baseline's projection on the line of sight plus the ambiguity difference, and,
// with running receiver clocks, a clock term that every satellite of a signal shares.
TEST(RawObservations, BetweenAntennaSingleDifferencesCarryTheBaseline) {
    for (const bool clocks : {false, true}) {
        SCOPED_TRACE(clocks ? "with receiver clocks" : "with clocks on GPS time");
        const testing::CollectedDrive d = testing::generate(dual_antenna_drive(false, clocks));
        const Sky sky(d.ephemerides.front());
        int checked = 0;
        for (std::size_t e = 0; e + 1 < d.raw.size(); e += 10) {
            const RawObservationEpoch& one = d.raw[e];
            const RawObservationEpoch& two = d.raw[e + 1];
            ASSERT_EQ(one.receiver, 1);
            ASSERT_EQ(two.receiver, 2);
            const GnssSolution& g1 = solution_of(d, one);
            const GnssSolution& g2 = solution_of(d, two);
            const double offset1 = measurement_offset_s(g1.clock_bias_s);
            const double offset2 = measurement_offset_s(g2.clock_bias_s);
            const Vec3 baseline = g1.true_antenna_ecef_m - g2.true_antenna_ecef_m;
            ASSERT_NEAR(norm(baseline), 1.1, 0.01);

            std::map<std::uint8_t, std::vector<double>> residuals_by_signal;
            for (const GeneratedObservation& a : one.observations) {
                for (const GeneratedObservation& b : two.observations) {
                    if (key_of(a.raw) != key_of(b.raw)) continue;
                    const double lambda = wavelength_m(a.raw);
                    const double aligned_a = a.raw.carrier_phase - a.raw.doppler * offset1;
                    const double aligned_b = b.raw.carrier_phase - b.raw.doppler * offset2;
                    const Seen seen = seen_from(*sky.find(a.raw.gnss_id, a.raw.satellite_id), g1);
                    const double expected =
                        -dot(seen.line_of_sight, baseline) / lambda +
                        static_cast<double>(a.ambiguity_cycles - b.ambiguity_cycles);
                    const double residual = (aligned_a - aligned_b) - expected;
                    const double clock_cycles = (offset1 - offset2) * c / lambda;
                    EXPECT_NEAR(residual, clock_cycles, clocks ? 0.02 : 1e-3);
                    residuals_by_signal[a.raw.signal_id].push_back(residual);
                    ++checked;
                }
            }
            for (const auto& [signal, residuals] : residuals_by_signal) {
                const auto [low, high] = std::minmax_element(residuals.begin(), residuals.end());
                EXPECT_LT(*high - *low, 2e-3) << "signal " << int(signal);
            }
        }
        EXPECT_GT(checked, 300);
    }
}

// Two slips at once: everything of the slipped run equals the run without them, except the
// slipped satellite's phases on the slipped receiver, which jump by the whole cycles asked for
// from the first epoch at or after the slip time, where their lock time restarts.
TEST(RawObservations, CycleSlipsAppearExactlyWhereAsked) {
    const Scenario plain = dual_antenna_drive(true, true);
    const testing::CollectedDrive reference = testing::generate(plain);

    struct Slip {
        double time_s;
        int receiver;
        std::uint8_t gnss_id;
        std::int64_t cycles;
        double first_epoch_s;
    };
    const Slip slips[] = {{20.0, 2, 1, 7, 20.0}, {33.33, 1, 3, -150000, 33.4}};
    Scenario slipped = plain;
    std::vector<std::uint8_t> satellites;
    for (const Slip& slip : slips) {
        // A satellite of that constellation that the receiver tracks throughout.
        const RawObservationEpoch& epoch = reference.raw[2 * 150 + (slip.receiver - 1)];
        const auto it =
            std::find_if(epoch.observations.begin(), epoch.observations.end(),
                         [&](const GeneratedObservation& o) {
                             return o.raw.gnss_id == slip.gnss_id && o.raw.lock_time > 25.0f;
                         });
        ASSERT_NE(it, epoch.observations.end());
        satellites.push_back(it->raw.satellite_id);
        CycleSlip c;
        c.time_s = slip.time_s;
        c.receiver = slip.receiver;
        c.constellation = static_cast<GnssConstellationId>(slip.gnss_id);
        c.satellite_id = it->raw.satellite_id;
        c.cycles = slip.cycles;
        slipped.gnss.raw.cycle_slips.push_back(c);
    }
    const testing::CollectedDrive d = testing::generate(slipped);
    ASSERT_EQ(d.raw.size(), reference.raw.size());

    const double start_tow = plain.start.time_of_week_ms * 1e-3;
    int jumped = 0;
    for (std::size_t e = 0; e < d.raw.size(); ++e) {
        const RawObservationEpoch& got = d.raw[e];
        const RawObservationEpoch& was = reference.raw[e];
        ASSERT_EQ(got.observations.size(), was.observations.size());
        const double t = got.time_of_week_ms * 1e-3 - start_tow;
        for (std::size_t n = 0; n < got.observations.size(); ++n) {
            const Raw& a = got.observations[n].raw;
            const Raw& b = was.observations[n].raw;
            double expected_jump = 0.0;
            float expected_lock = b.lock_time;
            for (std::size_t k = 0; k < std::size(slips); ++k) {
                if (slips[k].receiver != got.receiver || slips[k].gnss_id != a.gnss_id ||
                    satellites[k] != a.satellite_id || t < slips[k].first_epoch_s - 1e-6)
                    continue;
                expected_jump = static_cast<double>(slips[k].cycles);
                expected_lock = static_cast<float>(t - slips[k].first_epoch_s);
            }
            EXPECT_NEAR(a.carrier_phase - b.carrier_phase, expected_jump, 1e-6)
                << "receiver " << got.receiver << " at " << t << " s, "
                << satellite_name(a.gnss_id, a.satellite_id);
            EXPECT_NEAR(a.lock_time, expected_lock, 1e-3);
            EXPECT_EQ(a.pseudorange, b.pseudorange);
            EXPECT_EQ(a.doppler, b.doppler);
            if (expected_jump != 0.0 && a.lock_time == 0.0f) ++jumped;
        }
    }
    // Each slip restarts the lock of the slipped satellite's two signals once.
    EXPECT_EQ(jumped, 4);
}

// A slip that the drive cannot show is refused with the scenario key, not left out silently.
TEST(RawObservations, SlipsTheDriveCannotShowAreRefused) {
    const Scenario plain = dual_antenna_drive(false, false);
    const testing::CollectedDrive reference = testing::generate(plain);
    std::set<std::uint8_t> seen_gps;
    for (const RawObservationEpoch& e : reference.raw)
        for (const GeneratedObservation& o : e.observations)
            if (o.raw.gnss_id == 1) seen_gps.insert(o.raw.satellite_id);
    std::uint8_t unseen = 1;
    while (seen_gps.count(unseen)) ++unseen;

    struct Case {
        const char* name;
        double time_s;
        std::uint8_t satellite_id;
        std::int64_t start_tow_ms;
        std::string error;
    };
    const std::int64_t aligned = plain.start.time_of_week_ms;
    const Case cases[] = {
        {"satellite below the horizon", 12.0, unseen, aligned,
         "gnss.raw_observations.cycle_slips[0]: receiver 2 does not track " +
             satellite_name(1, unseen) + " at 12.0"},
        {"no such satellite", 12.0, 33, aligned, "receiver 2 does not track G33"},
        // Epochs fall 50 ms before each whole fifth of a second: none follows 59.99 s.
        {"after the last epoch", 59.99, *seen_gps.begin(), aligned + 50,
         "gnss.raw_observations.cycle_slips[0]: no GNSS epoch at or after 59.99"},
    };
    for (const Case& c : cases) {
        Scenario s = plain;
        s.start.time_of_week_ms = c.start_tow_ms;
        CycleSlip slip;
        slip.time_s = c.time_s;
        slip.receiver = 2;
        slip.satellite_id = c.satellite_id;
        slip.cycles = 3;
        s.gnss.raw.cycle_slips = {slip};
        std::string error;
        testing::CollectedDrive d;
        EXPECT_FALSE(generate_drive(s, {&d}, &error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << "\ngot: " << error;
    }
}

// With the mask set between a satellite's elevations at the start and the end of the drive, that
// satellite appears (or disappears) as it crosses it, and every satellite is observed exactly
// while it stands above the mask; a newly risen satellite starts with no lock time.
TEST(RawObservations, SatellitesRiseAndSetWithElevation) {
    const Scenario base = dual_antenna_drive(false, true);
    const testing::CollectedDrive first = testing::generate(base);
    const Sky sky(first.ephemerides.front());
    const GnssSolution& start = solution_of(first, first.raw.front());
    const GnssSolution& end = solution_of(first, first.raw[first.raw.size() - 2]);

    // The satellites whose elevation changes most, rising and setting.
    double best_rise = 0.0, best_set = 0.0, rise_mask = 0.0, set_mask = 0.0;
    for (const BroadcastOrbit& o : sky.orbits) {
        const double e0 = seen_from(o, start, false).elevation_rad / deg_to_rad;
        const double e1 = seen_from(o, end, false).elevation_rad / deg_to_rad;
        if (e0 < 1.0 || e1 < 1.0 || e0 > 59.0 || e1 > 59.0) continue;
        if (e1 - e0 > best_rise) best_rise = e1 - e0, rise_mask = 0.5 * (e0 + e1);
        if (e0 - e1 > best_set) best_set = e0 - e1, set_mask = 0.5 * (e0 + e1);
    }
    ASSERT_GT(best_rise, 0.1);
    ASSERT_GT(best_set, 0.1);

    for (const double mask : {rise_mask, set_mask}) {
        SCOPED_TRACE(::testing::Message() << "mask " << mask << " deg");
        Scenario s = base;
        s.gnss.raw.elevation_mask_deg = mask;
        const testing::CollectedDrive d = testing::generate(s);
        int appeared = 0, disappeared = 0;
        std::map<std::pair<int, ObservationKey>, float> last_lock;
        for (const RawObservationEpoch& epoch : d.raw) {
            const GnssSolution& g = solution_of(d, epoch);
            std::set<std::pair<std::uint8_t, std::uint8_t>> observed;
            for (const GeneratedObservation& o : epoch.observations) {
                observed.insert({o.raw.gnss_id, o.raw.satellite_id});
                const auto key = std::make_pair(epoch.receiver, key_of(o.raw));
                const auto previous = last_lock.find(key);
                if (previous == last_lock.end()) {
                    if (&epoch != &d.raw[0] && &epoch != &d.raw[1]) {
                        EXPECT_EQ(o.raw.lock_time, 0.0f);
                        ++appeared;
                    }
                } else {
                    EXPECT_NEAR(o.raw.lock_time, previous->second + 0.2f, 1e-3);
                }
            }
            std::map<std::pair<int, ObservationKey>, float> now;
            for (const GeneratedObservation& o : epoch.observations)
                now[{epoch.receiver, key_of(o.raw)}] = o.raw.lock_time;
            for (const auto& [key, lock] : last_lock)
                if (key.first == epoch.receiver && !now.count(key)) ++disappeared;
            for (auto it = last_lock.begin(); it != last_lock.end();)
                it = it->first.first == epoch.receiver ? last_lock.erase(it) : std::next(it);
            last_lock.insert(now.begin(), now.end());

            for (const BroadcastOrbit& o : sky.orbits) {
                const double elevation = seen_from(o, g, false).elevation_rad / deg_to_rad;
                if (std::fabs(elevation - mask) < 1e-4) continue;
                EXPECT_EQ(observed.count(
                              {static_cast<std::uint8_t>(o.constellation), o.satellite_id}) == 1,
                          elevation > mask)
                    << satellite_name(static_cast<std::uint8_t>(o.constellation), o.satellite_id)
                    << " at " << elevation << " deg, receiver " << epoch.receiver;
            }
        }
        EXPECT_GT(appeared + disappeared, 0);
    }
}

// An outage ends every lock; the receivers come back with lock times from zero and new
// ambiguities.
TEST(RawObservations, OutagesEndEveryLock) {
    Scenario s = dual_antenna_drive(false, true);
    s.gnss.outages = {GnssOutage{20.0, 3.0}};
    const testing::CollectedDrive d = testing::generate(s);
    const double start_tow = s.start.time_of_week_ms * 1e-3;
    std::map<std::pair<int, ObservationKey>, std::int64_t> ambiguity_before;
    int renewed = 0, total_after = 0;
    for (const RawObservationEpoch& epoch : d.raw) {
        const double t = epoch.time_of_week_ms * 1e-3 - start_tow;
        if (t >= 20.0 - 1e-6 && t < 23.0 - 1e-6) {
            EXPECT_TRUE(epoch.observations.empty()) << t;
            continue;
        }
        for (const GeneratedObservation& o : epoch.observations) {
            const auto key = std::make_pair(epoch.receiver, key_of(o.raw));
            if (t < 20.0) ambiguity_before[key] = o.ambiguity_cycles;
            if (std::fabs(t - 23.0) > 1e-6) continue;
            EXPECT_EQ(o.raw.lock_time, 0.0f);
            ++total_after;
            const auto before = ambiguity_before.find(key);
            if (before != ambiguity_before.end() && before->second != o.ambiguity_cycles) ++renewed;
        }
    }
    EXPECT_GT(total_after, 20);
    EXPECT_GT(renewed, total_after - 2);  // a chance draw of the same integer is allowed
}

// A silent receiver writes nothing in its window, no solution, observations or ephemerides,
// while the other's records stay those of the drive without it (the noise drawn as before).
TEST(RawObservations, ASilentReceiverWritesNothingAndLeavesTheOther) {
    const Scenario plain = dual_antenna_drive(true, true);
    Scenario s = plain;
    s.gnss.outages = {
        GnssOutage{.start_s = 0.0, .duration_s = 30.0, .receiver = 1, .silent = true}};
    const testing::CollectedDrive quiet = testing::generate(s);
    const testing::CollectedDrive heard = testing::generate(plain);
    const double start_tow = s.start.time_of_week_ms * 1e-3;
    const auto in_silence = [&](std::int64_t tow_ms) { return tow_ms * 1e-3 - start_tow < 30.0; };
    std::vector<double> receiver_2_quiet, receiver_2_heard;
    for (const GnssSolution& g : quiet.gnss) {
        EXPECT_FALSE(g.receiver == 1 && in_silence(g.time_of_week_ms)) << g.time_of_week_ms;
        if (g.receiver == 2) receiver_2_quiet.push_back(g.position_ecef_m.x);
    }
    for (const GnssSolution& g : heard.gnss)
        if (g.receiver == 2) receiver_2_heard.push_back(g.position_ecef_m.x);
    EXPECT_EQ(receiver_2_quiet, receiver_2_heard);
    std::size_t receiver_1_epochs = 0;
    for (const RawObservationEpoch& epoch : quiet.raw) {
        EXPECT_FALSE(epoch.receiver == 1 && in_silence(epoch.time_of_week_ms));
        receiver_1_epochs += epoch.receiver == 1 ? 1 : 0;
    }
    EXPECT_EQ(receiver_1_epochs, 151u);  // from 30 s to the drive's end at 60 s, at 5 Hz
    ASSERT_FALSE(quiet.ephemerides.empty());
    EXPECT_FALSE(in_silence(quiet.ephemerides.front().time_of_week_ms));
}

// A tracking limit keeps each receiver to its first satellites in constellation order for the
// window; below four the receivers report no fix, while the satellites they keep stay locked
// across the window's start (the ones dropped lose their lock).
TEST(RawObservations, TrackingLimitsKeepTheFirstSatellitesAndTakeTheFixBelowFour) {
    Scenario s = dual_antenna_drive(false, true);
    s.gnss.tracking_limits = {TrackingLimit{20.0, 3.0, 3}};
    const testing::CollectedDrive d = testing::generate(s);
    const double start_tow = s.start.time_of_week_ms * 1e-3;
    const auto in_window = [](double t) { return t >= 20.0 - 1e-6 && t < 23.0 - 1e-6; };
    std::map<int, std::set<int>> satellites_before;  // receiver → gnss_id·256 + satellite
    int limited_epochs = 0;
    for (const RawObservationEpoch& epoch : d.raw) {
        const double t = epoch.time_of_week_ms * 1e-3 - start_tow;
        std::set<int> satellites;
        for (const GeneratedObservation& o : epoch.observations)
            satellites.insert(o.raw.gnss_id * 256 + o.raw.satellite_id);
        if (!in_window(t)) {
            if (t < 20.0) satellites_before[epoch.receiver] = satellites;
            if (t > 23.5) {
                EXPECT_GT(satellites.size(), 6U) << t;
            }
            continue;
        }
        ++limited_epochs;
        ASSERT_EQ(satellites.size(), 3U) << t;
        // The first three of those seen just before, in constellation order.
        const auto& before = satellites_before[epoch.receiver];
        ASSERT_GE(before.size(), 3U);
        EXPECT_TRUE(std::equal(satellites.begin(), satellites.end(), before.begin())) << t;
        for (const GeneratedObservation& o : epoch.observations)
            EXPECT_GT(o.raw.lock_time, t - 20.0 + 1.0) << "a kept satellite lost its lock at " << t;
    }
    EXPECT_EQ(limited_epochs, 2 * 15);
    for (const GnssSolution& g : d.gnss) {
        const double t = g.time_of_week_ms * 1e-3 - start_tow;
        EXPECT_EQ(g.fix, !in_window(t)) << t;
    }
}

// Raw observations draw on noise streams of their own: switching them on leaves every other
// record of the drive as it was, and a seed repeats the observations exactly.
TEST(RawObservations, AreDeterministicAndLeaveTheRestOfTheDriveAlone) {
    const Scenario with = dual_antenna_drive(true, true);
    Scenario without = with;
    without.gnss.raw = RawObservationSettings{};
    const testing::CollectedDrive a = testing::generate(with);
    const testing::CollectedDrive b = testing::generate(without);
    const testing::CollectedDrive again = testing::generate(with);
    Scenario reseeded = with;
    reseeded.seed += 1;
    const testing::CollectedDrive other = testing::generate(reseeded);

    EXPECT_TRUE(b.raw.empty());
    EXPECT_TRUE(b.ephemerides.empty());
    ASSERT_EQ(a.gnss.size(), b.gnss.size());
    for (std::size_t i = 0; i < a.gnss.size(); ++i) {
        EXPECT_EQ(a.gnss[i].position_ecef_m.x, b.gnss[i].position_ecef_m.x);
        EXPECT_EQ(a.gnss[i].velocity_ned_m_s.y, b.gnss[i].velocity_ned_m_s.y);
    }
    ASSERT_EQ(a.sensors.size(), b.sensors.size());
    for (std::size_t i = 0; i < a.sensors.size(); i += 97)
        EXPECT_EQ(a.sensors[i].imu.increment.delta_theta_rad.z,
                  b.sensors[i].imu.increment.delta_theta_rad.z);

    ASSERT_EQ(a.raw.size(), again.raw.size());
    int differing_ambiguities = 0, compared = 0;
    for (std::size_t e = 0; e < a.raw.size(); ++e) {
        ASSERT_EQ(a.raw[e].observations.size(), again.raw[e].observations.size());
        for (std::size_t n = 0; n < a.raw[e].observations.size(); ++n) {
            EXPECT_EQ(a.raw[e].observations[n].raw.carrier_phase,
                      again.raw[e].observations[n].raw.carrier_phase);
            EXPECT_EQ(a.raw[e].observations[n].raw.pseudorange,
                      again.raw[e].observations[n].raw.pseudorange);
        }
        if (e >= other.raw.size()) continue;
        for (std::size_t n = 0;
             n < std::min(a.raw[e].observations.size(), other.raw[e].observations.size()); ++n) {
            ++compared;
            if (a.raw[e].observations[n].ambiguity_cycles !=
                other.raw[e].observations[n].ambiguity_cycles)
                ++differing_ambiguities;
        }
    }
    EXPECT_GT(differing_ambiguities, compared / 2);
}

}  // namespace
}  // namespace drivegen
