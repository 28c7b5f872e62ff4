// GNSS input translation: the hand cases of the recording-to-engine rules, and a generated
// recording read back through the translation into the GNSS engine at every half-second epoch.

#include "sim/sarnex/adapter/gnss_translation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <GeographicLib/Geocentric.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <set>

#include "sim/sarnex/adapter/ephemeris_filing.h"
#include "tests/sim/sarnex/adapter/sarnex_fixture.h"
#include "tools/drivegen/atmosphere.h"
#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/zeb_recording_writer.h"
#include "zebdata/zeb_data.h"

namespace sarnex {
namespace {

namespace gnss = zeb::data_gnss;
constexpr double kWeekSeconds = 604800.0;

// A receiver slot with a time stamp at t and one a second later (a sample is found only while a
// later one exists).
void stamp(ZEB_Data& d, int r, std::uint16_t week, double tow) {
    for (double dt : {0.0, 1.0}) {
        zeb::data_shared::GpsTimestamp s;
        s.tow = tow + dt;
        s.week_number = week;
        s.valid_flags = 3;
        d.gnss_gps_timestamp[static_cast<std::size_t>(r)].add_entry(week * kWeekSeconds + tow + dt,
                                                                    s);
    }
}

template <typename T>
void twice(Timeseries<T>& series, double t, const T& value) {
    series.add_entry(t, value);
    series.add_entry(t + 1.0, value);
}

gnss::Raw raw_entry(double tow, std::uint8_t gnss_id, std::uint8_t sat, std::uint8_t signal) {
    gnss::Raw o;
    o.time_of_week = tow;
    o.week_number = 2300;
    o.gnss_id = gnss_id;
    o.satellite_id = sat;
    o.signal_id = signal;
    o.pseudorange = 2.1e7;
    o.doppler = 100.0f;
    o.valid_flags = gnss::Raw::ValidFlags::all;
    return o;
}

struct Translation {
    std::unique_ptr<ZEB_Data> data = std::make_unique<ZEB_Data>();
    std::unique_ptr<GnssAdapterStorage> storage = std::make_unique<GnssAdapterStorage>();
    std::unique_ptr<GnssEngineState> engine = std::make_unique<GnssEngineState>();
    const double tow = 90000.0;  // in the second day of the week
    const double t = 2300 * kWeekSeconds + 90000.0;
    Translation() { gnss_engine_initialize(*engine); }
    bool translate(int r, GnssSwitches s = {}) {
        return translate_gnss_input_data(*data, r, t, s, *storage);
    }
    GnssReceiverInput& record(int r) {
        return storage->engine.receivers[static_cast<std::size_t>(r)];
    }
};

TEST(GnssTranslation, GlonassReferenceTimeFromMoscowTime) {
    Translation x;
    stamp(*x.data, 0, 2300, x.tow);
    gnss::GpsLeapSeconds leap;
    leap.leap_seconds = 18;
    leap.valid_flags = 2;
    twice(x.data->gnss_gps_leap_seconds[1], x.t, leap);
    gnss::GloEphemeris e;
    e.time_of_week = x.tow;
    e.satellite_id = 5;
    e.freq_number = -3;
    e.tb = 0;
    e.valid_flags = 1;
    twice(x.data->gnss_glo_ephemeris[0], x.t, std::vector<gnss::GloEphemeris>{e});
    ASSERT_TRUE(x.translate(0));
    const GlonassEphemerisTable& g = x.storage->engine.glonass;
    // Moscow 00:00 of Tuesday is GPS 21:00:18 of Monday, four hours before the record (GPS
    // 01:00 on Tuesday), not 20 hours after it.
    EXPECT_EQ(g.reference_time[4], 18.0 - 10800.0 + 86400.0);
    EXPECT_EQ(g.frequency_number[4], -3);
    EXPECT_EQ(g.usable[4], 1.0);
}

TEST(GnssTranslation, GlonassReferenceTimeFallsInTheDayNearestTheRecord) {
    // Given t_b (Moscow time of day), 18 leap seconds and the record's GPS time of week, then
    // the reference time lies in the GPS day that brings it nearest the record's time.
    constexpr double day = 86400.0, week = 604800.0, leap = 18.0;
    struct Case {
        const char* what;
        double tb, time_of_week, expected;
    };
    const Case cases[] = {
        {"same day, mid-morning", 36000.0, day + 30000.0, day + 36000.0 + leap - 10800.0},
        {"Moscow midnight turns into the GPS evening before (s < 0); record at 22:00", 0.0,
         day + 79200.0, day + leap - 10800.0 + day},
        {"logged after GPS midnight: the ephemeris of 23:45 stays in the day before",
         85500.0 + 10800.0 - day, 2 * day + 120.0, 2 * day - 900.0 + leap},
        {"logged before GPS midnight for 00:15 of the next day", 900.0 + 10800.0, 2 * day - 300.0,
         2 * day + 900.0 + leap},
        {"logged in a new week: the ephemeris of 23:45 on Saturday", 85500.0 + 10800.0 - day, 60.0,
         week - 900.0 + leap},
        {"logged at the end of a week for 00:15 of the next", 900.0 + 10800.0, week - 300.0,
         900.0 + leap},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(glonass_reference_time(c.tb, leap, c.time_of_week), c.expected) << c.what;
    }
}

TEST(GnssTranslation, NedVelocityTurnsIntoEcefAsGeographicLibDoes) {
    Translation x;
    stamp(*x.data, 0, 2300, x.tow);
    gnss::PosLlh p;
    p.latitude = 47.3769;
    p.longitude = 8.5417;
    p.ellipsoid_height = 410.0;
    p.vertical_accuracy = 2.5f;
    p.valid_flags = 0xFF;
    twice(x.data->gnss_pos_llh[0], x.t, p);
    gnss::VelNed v;
    v.v = {3.0f, -4.0f, 0.5f};
    v.speed_accuracy = 0.1f;
    v.valid_flags = gnss::VelNed::ValidFlags::all;
    twice(x.data->gnss_vel_ned[0], x.t, v);
    ASSERT_TRUE(x.translate(0));
    const GnssReceiverInput& r = x.record(0);

    const GeographicLib::Geocentric& earth = GeographicLib::Geocentric::WGS84();
    double ex = 0, ey = 0, ez = 0;
    earth.Forward(p.latitude, p.longitude, p.ellipsoid_height, ex, ey, ez);
    EXPECT_NEAR(r.position[0], ex, 1e-3);
    EXPECT_NEAR(r.position[1], ey, 1e-3);
    EXPECT_NEAR(r.position[2], ez, 1e-3);
    EXPECT_EQ(r.position_sigma[1], 2.5);
    // GeographicLib's rotation (row-major) takes east-north-up vectors to ECEF.
    std::vector<double> m(9);
    earth.Forward(p.latitude, p.longitude, p.ellipsoid_height, ex, ey, ez, m);
    const double enu[3] = {-4.0, 3.0, -0.5};
    for (int i = 0; i < 3; ++i) {
        const double expected = m[3 * i] * enu[0] + m[3 * i + 1] * enu[1] + m[3 * i + 2] * enu[2];
        EXPECT_NEAR(r.velocity[static_cast<std::size_t>(i)], expected, 1e-6) << i;
    }
    EXPECT_NEAR(r.velocity_sigma[0], 0.1, 1e-7);
}

TEST(GnssTranslation, ASampleWithoutItsValidFlagsOrNotFiniteIsNoPositionOrVelocity) {
    // A receiver without a fix records its solution zeroed with the flags clear; a broken one
    // may record non-numbers under set flags. Neither may become the receiver's position (the
    // engine would start its lines of sight at the Earth's centre) or its velocity.
    const double nan = std::nan("");
    struct Case {
        const char* what;
        bool ecef;  // the ECEF series, else latitude, longitude and height with NED velocity
        std::uint16_t flags;
        double value;
        bool used;
        float accuracy = 0.5f;  // becomes the sigma: a non-positive or non-finite one is no fix
    };
    const float nan_f = std::nanf("");
    const Case cases[] = {
        {"ECEF, valid", true, 0x3, 4.8e6, true},
        {"ECEF, no fix", true, 0, 0.0, false},
        {"ECEF, not finite", true, 0x3, nan, false},
        {"ECEF, zero accuracy", true, 0x3, 4.8e6, false, 0.0f},
        {"ECEF, negative accuracy", true, 0x3, 4.8e6, false, -1.0f},
        {"ECEF, accuracy not a number", true, 0x3, 4.8e6, false, nan_f},
        {"geodetic, valid", false, 0x3F, 45.0, true},
        {"geodetic, no fix", false, 0, 0.0, false},
        {"geodetic, not finite", false, 0x3F, nan, false},
        {"geodetic, zero accuracy", false, 0x3F, 45.0, false, 0.0f},
        {"geodetic, accuracy infinite", false, 0x3F, 45.0, false, INFINITY},
        {"geodetic, accuracy not a number", false, 0x3F, 45.0, false, nan_f},
    };
    for (const Case& c : cases) {
        Translation x;
        stamp(*x.data, 0, 2300, x.tow);
        if (c.ecef) {
            gnss::PosEcef p;
            p.x = {c.value, 1.0e6, 4.5e6};
            p.x_accuracy = c.accuracy;
            p.valid_flags = c.flags;
            twice(x.data->gnss_pos_ecef[0], x.t, p);
            gnss::VelEcef v;
            v.v = {static_cast<float>(c.value), 0.0f, 0.0f};
            v.v_accuracy = c.accuracy;
            v.valid_flags = c.flags;
            twice(x.data->gnss_vel_ecef[0], x.t, v);
        } else {
            gnss::PosLlh p;
            p.latitude = c.value;
            p.longitude = 8.0;
            p.ellipsoid_height = 400.0;
            p.horizontal_accuracy = c.accuracy;
            p.vertical_accuracy = c.accuracy;
            p.valid_flags = c.flags;
            twice(x.data->gnss_pos_llh[0], x.t, p);
            gnss::VelNed v;
            v.v = {static_cast<float>(c.value), 1.0f, 0.0f};
            v.speed_accuracy = c.accuracy;
            v.valid_flags = c.flags;
            twice(x.data->gnss_vel_ned[0], x.t, v);
        }
        ASSERT_TRUE(x.translate(0)) << c.what;
        const GnssReceiverInput& r = x.record(0);
        EXPECT_EQ(r.position_time != 0.0, c.used) << c.what;
        EXPECT_EQ(r.velocity_time != 0.0, c.used) << c.what;
        if (c.used) {
            EXPECT_GT(std::hypot(r.position[0], r.position[1], r.position[2]), 6.3e6) << c.what;
        } else {
            EXPECT_EQ(r.position, (std::array<double, 3>{})) << c.what;
            EXPECT_EQ(r.velocity, (std::array<double, 3>{})) << c.what;
        }
    }
}

TEST(GnssTranslation, RawListBoundsAndEpochRestart) {
    Translation x;
    stamp(*x.data, 0, 2300, x.tow);
    std::vector<gnss::Raw> list;
    for (int i = 0; i < 100; ++i)
        list.push_back(raw_entry(x.tow, 1, static_cast<std::uint8_t>(1 + i % 32), 1));
    twice(x.data->gnss_raw[0], x.t, list);
    ASSERT_TRUE(x.translate(0));
    const RawObservationBlock& b = x.record(0).raw;
    EXPECT_EQ(b.satellite_id[79], 1 + 79 % 32);
    EXPECT_EQ(b.availability[79], 3);
    EXPECT_EQ(b.receiver_number, 1);
    EXPECT_EQ(b.doppler[0], -100.0);
    EXPECT_EQ(b.carrier_frequency[0], 1.57542e9);
    EXPECT_EQ(x.storage->dropped.raw_observations, 20u);

    // Two epochs 0.2 s apart: only the later one's measurements, at their list positions.
    Translation y;
    stamp(*y.data, 1, 2300, y.tow);
    const std::vector<gnss::Raw> two = {raw_entry(y.tow - 0.2, 1, 3, 1),
                                        raw_entry(y.tow - 0.2, 1, 4, 1), raw_entry(y.tow, 2, 7, 33),
                                        raw_entry(y.tow, 3, 9, 10)};
    twice(y.data->gnss_raw[1], y.t, two);
    ASSERT_TRUE(y.translate(1));
    const RawObservationBlock& c = y.record(1).raw;
    EXPECT_EQ(c.raw_epoch_tow, y.tow);
    EXPECT_EQ(c.availability[0], 0);
    EXPECT_EQ(c.availability[1], 0);
    EXPECT_EQ(c.satellite_id[2], 7);
    EXPECT_EQ(c.carrier_frequency[2], 1.602e9);  // signal id 33
    EXPECT_EQ(c.carrier_frequency[3], 0.0);      // signal id 10
}

TEST(GnssTranslation, AFastReceiverIsReadAtItsNewestHalfSecondEpoch) {
    // Given a receiver logging raw observations and positions every `period` seconds from a
    // whole second on, when the filter's epoch comes `epoch` seconds later, then a receiver
    // faster than 5 Hz is read at its newest epoch on a half second, raw observations and
    // position alike; at 5 Hz and slower the newest epoch stands.
    struct Case {
        const char* what;
        double period, epoch, expected;
    };
    const Case cases[] = {
        {"10 Hz, 0.3 s after a whole second", 0.1, 0.3, 0.0},
        {"10 Hz, 0.3 s after a half second", 0.1, 0.8, 0.5},
        {"5 Hz keeps its newest epoch", 0.2, 0.3, 0.2},
        {"2 Hz", 0.5, 0.3, 0.0},
    };
    for (const Case& c : cases) {
        Translation x;
        for (int k = 0; k * c.period < 2.0; ++k) {
            const double tow = x.tow + k * c.period;
            const double key = 2300 * kWeekSeconds + tow;
            zeb::data_shared::GpsTimestamp stamp_sample;
            stamp_sample.tow = tow;
            stamp_sample.week_number = 2300;
            stamp_sample.valid_flags = 3;
            x.data->gnss_gps_timestamp[0].add_entry(key, stamp_sample);
            x.data->gnss_raw[0].add_entry(key, std::vector<gnss::Raw>{raw_entry(tow, 1, 5, 1)});
            gnss::PosEcef p;
            p.x = {4.8e6, 1.0e6, 4.5e6};
            p.x_accuracy = 0.5f;
            p.valid_flags = 0x3;
            x.data->gnss_pos_ecef[0].add_entry(key, p);
        }
        ASSERT_TRUE(translate_gnss_input_data(*x.data, 0, x.t + c.epoch, {}, *x.storage));
        const GnssReceiverInput& r = x.record(0);
        EXPECT_NEAR(r.raw.raw_epoch_tow, x.tow + c.expected, 1e-6) << c.what;
        EXPECT_NEAR(r.position_time, x.t + c.expected, 1e-6) << c.what;
    }
}

TEST(GnssTranslation, StatusAndSbasListsLongerThanTheirSlotsAreCutAndCounted) {
    Translation x;
    stamp(*x.data, 0, 2300, x.tow);
    std::vector<gnss::SatelliteStatus> status(45);
    for (std::size_t k = 0; k < status.size(); ++k) {
        status[k].gnss_id = 0;
        status[k].satellite_id = static_cast<std::uint8_t>(k + 1);
        status[k].valid_flags = 1;
    }
    std::vector<gnss::SbasCorrection> sbas(83);
    for (std::size_t k = 0; k < sbas.size(); ++k) {
        sbas[k].time_of_week = x.tow;
        sbas[k].sv_id = static_cast<std::uint8_t>(k + 1);
        sbas[k].valid_flags = 1;
    }
    twice(x.data->gnss_satellite_status[0], x.t, status);
    twice(x.data->gnss_sbas_correction[0], x.t, sbas);
    ASSERT_TRUE(x.translate(0));
    EXPECT_EQ(x.record(0).status_satellite_id[kStatusSlots - 1], kStatusSlots);
    EXPECT_EQ(x.record(0).sbas_satellite_id[kSbasSlots - 1], kSbasSlots);
    EXPECT_EQ(x.storage->dropped.satellite_status, 5u);
    EXPECT_EQ(x.storage->dropped.sbas_corrections, 3u);
}

TEST(GnssTranslation, NoTimeStampOrWeekZeroIsNotTranslated) {
    Translation x;
    x.record(0).base_indicators = 7;
    EXPECT_FALSE(x.translate(0));
    stamp(*x.data, 0, 0, x.tow);
    EXPECT_FALSE(x.translate(0));
    EXPECT_EQ(x.record(0).base_indicators, 7);  // the base fields stay
    EXPECT_FALSE(x.translate(3));
}

TEST(GnssTranslation, EcefPositionSeriesAloneDecides) {
    Translation x;
    stamp(*x.data, 0, 2300, x.tow);
    gnss::PosEcef e;
    e.x = {1.0, 2.0, 3.0};
    x.data->gnss_pos_ecef[0].add_entry(x.t + 5.0, e);  // only later samples: none found at t
    x.data->gnss_pos_ecef[0].add_entry(x.t + 6.0, e);
    gnss::PosLlh p;
    p.latitude = 10.0;
    twice(x.data->gnss_pos_llh[0], x.t, p);
    ASSERT_TRUE(x.translate(0));
    EXPECT_EQ(x.record(0).position_time, 0.0);
    EXPECT_EQ(x.record(0).position[0], 0.0);
}

TEST(GnssTranslation, SwitchesAroundTheEngine) {
    Translation x;
    for (int r = 0; r < 3; ++r) {
        stamp(*x.data, r, 2300, x.tow);
        twice(x.data->gnss_raw[static_cast<std::size_t>(r)], x.t,
              std::vector<gnss::Raw>{raw_entry(x.tow, 1, 3, 1), raw_entry(x.tow, 3, 4, 64),
                                     raw_entry(x.tow, 5, 9, 96)});
        gnss::FixInfo fix;
        fix.fix_type = 6;  // RTK fixed
        fix.valid_flags = 7;
        twice(x.data->gnss_fix_info[static_cast<std::size_t>(r)], x.t, fix);
    }
    gnss::GpsIonoCorr ion;
    ion.alpha = {1, 2, 3, 4};
    twice(x.data->gnss_gps_iono_corr[0], x.t, ion);
    ion.alpha = {5, 6, 7, 8};
    twice(x.data->gnss_gps_iono_corr[1], x.t, ion);  // equal times: the second receiver's

    GnssSwitches s;
    s.exclude_galileo = true;
    s.force_autonomous = true;
    process_gnss(*x.data, x.t, NavigatorSolution{}, s, *x.storage, *x.engine);
    const GnssEngineInputs& in = x.storage->engine;
    for (int r = 0; r < 3; ++r) {
        const RawObservationBlock& b = in.receivers[static_cast<std::size_t>(r)].raw;
        EXPECT_EQ(b.availability[1], 0) << r;               // Galileo excluded everywhere
        EXPECT_EQ(b.availability[2], r == 2 ? 0 : 3) << r;  // code 0 is never excluded
        EXPECT_EQ(b.availability[0], r == 2 ? 0 : 3) << r;  // force autonomous: no base data
    }
    EXPECT_EQ(in.receivers[0].position_kind, 1);
    EXPECT_EQ(in.receivers[2].position_kind, 3);
    EXPECT_EQ(in.ionosphere.alpha[0], 5.0);

    // Excluded receiver: its output set carries nothing usable.
    GnssSwitches off;
    off.exclude_receiver[0] = true;
    process_gnss(*x.data, x.t + 0.5, NavigatorSolution{}, off, *x.storage, *x.engine);
    EXPECT_EQ(x.engine->receiver1_set.position.kind, 0);
    EXPECT_EQ(x.engine->receiver1_set.clock.valid, 0);
}

// A scenario written as a ZEB recording and loaded back.
std::unique_ptr<ZEB_Data> recorded(const drivegen::Scenario& scenario, const std::string& name) {
    const std::string path =
        ::testing::TempDir() + name + "_" + std::to_string(::getpid()) + ".bin";
    {
        drivegen::ZebRecordingWriter writer(path);
        EXPECT_TRUE(drivegen::generate_drive(scenario, {&writer}));
        EXPECT_TRUE(writer.close()) << writer.error();
    }
    auto data = std::make_unique<ZEB_Data>();
    EXPECT_TRUE(data->load_binary_file(path, {}));
    std::remove(path.c_str());
    return data;
}

// A generated two-antenna recording with GNSS (ephemerides every second, so that a list sample
// always has a later one), loaded back.
std::unique_ptr<ZEB_Data> generated_recording(drivegen::Scenario& scenario, double seconds) {
    const drivegen::ScenarioLoad load =
        drivegen::load_scenario_file(std::string(ZEB_SCENARIO_DIR) + "/dual_antenna_60s.json");
    EXPECT_TRUE(load.ok) << load.error;
    scenario = load.scenario;
    scenario.segments.resize(1);
    scenario.segments[0].duration_s = seconds;
    scenario.gnss.raw.signals.push_back(gnss::GnssSignalId::GLONASS_G1CA);
    scenario.gnss.raw.ephemeris_interval_s = 1.0;
    scenario.gnss.base_station.enabled = true;
    scenario.gnss.base_station.position = scenario.start.position;
    return recorded(scenario, "gnss_recording");
}

// Given a generated recording with GNSS, when SarnexSimulation replays it, then the GNSS
// engine runs at the filter epochs with both rovers' measurement sets filled.
TEST(GnssTranslation, SimulationRunsTheEngineAtItsEpochs) {
    drivegen::Scenario scenario;
    auto data = generated_recording(scenario, 12.0);
    const double start =
        scenario.start.gps_week * kWeekSeconds + scenario.start.time_of_week_ms * 1e-3;
    auto simulation = std::make_unique<SarnexSimulation>();
    nlohmann::json settings;
    settings["Simulation Configuration"]["Start Time"] = start;
    settings["Simulation Configuration"]["Stop Time"] = start + 11.0;
    test::prepare(*simulation, settings);
    ZEB_Data out;
    std::set<double> raw_times;
    int looks = 0;
    ASSERT_TRUE(simulation->run(*data, out, [&](double) {
        const GnssEngineState& engine = simulation->gnss_engine_state();
        // The first ephemeris list is found once the second one exists, a second in.
        if (engine.receiver1_set.pseudorange.time < start + 1.5) return;
        ++looks;
        EXPECT_EQ(engine.receiver1_set.pseudorange.level[5], 1);
        EXPECT_EQ(engine.receiver2_set.pseudorange.level[5], 1);
        raw_times.insert(engine.receiver1_set.pseudorange.time);
    }));
    EXPECT_GT(looks, 40);
    // One raw epoch per half second after the first ephemerides are found.
    EXPECT_GE(raw_times.size(), 17u);
    EXPECT_GT(simulation->epochs_run(), 20u);
    // Half-second epochs on the receivers' 0.2-s grid: the newest raw epoch is 0.4 or 0.6 s on.
    for (auto it = std::next(raw_times.begin()); it != raw_times.end(); ++it)
        EXPECT_NEAR(*it - *std::prev(it), 0.5, 0.11);
}

// Given a generated two-antenna recording with GNSS, when it is read back and translated at
// every half-second epoch, then the engine gets measurement rows for both rovers at every epoch
// and, once the carrier phases have locked, the dual-antenna fix.
TEST(GnssTranslation, GeneratedRecordingReachesTheEngineAtEveryEpoch) {
    const drivegen::ScenarioLoad load =
        drivegen::load_scenario_file(std::string(ZEB_SCENARIO_DIR) + "/dual_antenna_60s.json");
    ASSERT_TRUE(load.ok) << load.error;
    drivegen::Scenario scenario = load.scenario;
    scenario.segments.resize(1);
    scenario.segments[0].duration_s = 16.0;
    scenario.gnss.raw.signals.push_back(gnss::GnssSignalId::GLONASS_G1CA);
    // A list sample is found only once a later one exists: ephemerides every second.
    scenario.gnss.raw.ephemeris_interval_s = 1.0;
    scenario.gnss.base_station.enabled = true;
    scenario.gnss.base_station.position = scenario.start.position;
    const std::unique_ptr<ZEB_Data> data = recorded(scenario, "gnss_translation");
    ASSERT_FALSE(HasFailure());

    auto storage = std::make_unique<GnssAdapterStorage>();
    auto engine = std::make_unique<GnssEngineState>();
    gnss_engine_initialize(*engine);
    const double start =
        scenario.start.gps_week * kWeekSeconds + scenario.start.time_of_week_ms * 1e-3;
    int epochs = 0;
    for (double t = start + 1.5; t < start + 15.0; t += 0.5) {
        process_gnss(*data, t, NavigatorSolution{}, GnssSwitches{}, *storage, *engine);
        ++epochs;
        for (const GnssMeasurementSet* set : {&engine->receiver1_set, &engine->receiver2_set}) {
            EXPECT_EQ(set->position.kind, 1) << t - start;
            int rows = 0;
            for (std::uint8_t level : set->pseudorange.level) rows += level;
            EXPECT_GE(rows, 6) << t - start;
            EXPECT_NE(set->base_indicators, 0);
        }
    }
    EXPECT_EQ(epochs, 27);
    EXPECT_NE(storage->engine.glonass.usable[0], 0.0);
    EXPECT_EQ(engine->histogram.initialised, 0);  // no navigator baseline: no heading step

    // A reset forgets every input and the engine's memory of the last epoch.
    engine->histogram.initialised = 1;
    reset_gnss(*storage, *engine);
    EXPECT_EQ(storage->engine.gps.healthy[0], 0);
    EXPECT_EQ(storage->engine.receivers[2].base_indicators, 0);
    EXPECT_EQ(engine->last_data_times[0], 0.0);
    EXPECT_EQ(engine->histogram.initialised, 0);
}

// Given a generated two-antenna recording at 10 Hz whose one receiver has no fix (it records its
// clock, flags clear, and empty observation lists) or writes nothing at all, when the engine
// runs at epochs 0.3 s after each half second, then the other receiver's solution and ranges
// reach the engine at every epoch. Read at its newest half second while the silent one was
// read at the epoch, the engine's epoch time came from the silent receiver's clock and the
// solution went stale; read both at the silent one's last half second, both went stale.
TEST(GnssTranslation, AReceiverWithoutAFixLeavesTheOtherCurrent) {
    struct Case {
        const char* what;
        int silent_receiver;
        double silent_from_s, silent_for_s;
        bool unplugged;
    };
    // The unplugged receiver comes back after the epochs judged: its lists hold later samples.
    const Case cases[] = {{"receiver 2 never heard", 2, 0.0, 8.0, false},
                          {"receiver 1 never heard", 1, 0.0, 8.0, false},
                          {"receiver 1 unplugged from 2 s to 7.5 s", 1, 2.0, 5.5, true}};
    for (const Case& c : cases) {
        const drivegen::ScenarioLoad load =
            drivegen::load_scenario_file(std::string(ZEB_SCENARIO_DIR) + "/dual_antenna_60s.json");
        ASSERT_TRUE(load.ok) << load.error;
        drivegen::Scenario scenario = load.scenario;
        scenario.segments.resize(1);
        scenario.segments[0].duration_s = 8.0;
        scenario.gnss.period_ms = 100;
        scenario.gnss.raw.ephemeris_interval_s = 1.0;
        scenario.gnss.outages = {{c.silent_from_s, c.silent_for_s, c.silent_receiver, c.unplugged}};
        const std::unique_ptr<ZEB_Data> data = recorded(scenario, "one_receiver_without_fix");
        ASSERT_FALSE(data->gnss_raw[0].samples.empty() && data->gnss_raw[1].samples.empty());

        auto storage = std::make_unique<GnssAdapterStorage>();
        auto engine = std::make_unique<GnssEngineState>();
        gnss_engine_initialize(*engine);
        const double start =
            scenario.start.gps_week * kWeekSeconds + scenario.start.time_of_week_ms * 1e-3;
        const GnssMeasurementSet& heard =
            c.silent_receiver == 2 ? engine->receiver1_set : engine->receiver2_set;
        int current = 0, epochs = 0;
        for (double t = start + 1.8; t < start + 7.0; t += 0.5) {
            process_gnss(*data, t, NavigatorSolution{}, GnssSwitches{}, *storage, *engine);
            if (t < start + c.silent_from_s + 1.0 || t > start + c.silent_from_s + c.silent_for_s)
                continue;
            ++epochs;
            int rows = 0;
            for (std::uint8_t level : heard.pseudorange.level) rows += level;
            if (heard.position.kind == 1 && heard.velocity.valid != 0 && rows >= 6) ++current;
        }
        EXPECT_EQ(current, epochs) << c.what;
    }
}

// The spread (m) of what a GLONASS satellite's range leaves of its pseudorange, over the GLONASS
// satellites the engine placed at this epoch: the receiver's clock and the GLONASS time offset
// are common to all of them, the atmosphere, noise and the Earth's rotation differ by tens of
// metres; a satellite put a day along its orbit differs by thousands of kilometres. -1 without
// two such satellites.
double glonass_range_spread_m(const GnssEngineState& engine) {
    const RawObservationBlock& raw = engine.raw[0];
    const std::array<double, 3>& antenna = engine.receiver1_set.position.value;
    double low = 1e300, high = -1e300;
    int placed = 0;
    for (std::size_t s = 0; s < kRawSlots; ++s) {
        if (raw.availability[s] == 0 || raw.constellation[s] != kConstellationGlonass) continue;
        const std::size_t k = raw.satellite_id[s] - 1u;
        const SatelliteStateTable& table = engine.satellites.glonass;
        if (k >= SatelliteStateTable::kEntries || table.computed[k] == 0) continue;
        const double range =
            std::hypot(table.x[k] - antenna[0], table.y[k] - antenna[1], table.z[k] - antenna[2]);
        const double left = raw.pseudorange[s] - range + 299792458.0 * table.clock[k];
        low = std::min(low, left);
        high = std::max(high, left);
        ++placed;
    }
    return placed >= 2 ? high - low : -1.0;
}

// Given a receiver at rest logging its ephemerides every second as broadcast (a GLONASS set every
// 30 min, each held until decoded 30 s after its issue), across GPS midnight and across the end
// of a GPS week, when the engine runs at every half-second epoch, then every GLONASS satellite
// stays where its pseudorange puts it. The set with t_b 02:45 Moscow time (23:45:18 GPS time) is
// still logged from 00:00:00 to 00:00:48 GPS time, in a record of the new day (and week): its
// reference time falls in the day before the record's.
TEST(GnssTranslation, GlonassSatellitesStayInPlaceWhileTheLastDaysSetIsRelogged) {
    struct Case {
        const char* what;
        std::uint16_t week;
        double midnight_tow;
    };
    for (const Case& c :
         {Case{"GPS midnight", 2300, 3 * 86400.0}, Case{"end of the GPS week", 2301, 0.0}}) {
        SCOPED_TRACE(c.what);
        const drivegen::ScenarioLoad load =
            drivegen::load_scenario_file(std::string(ZEB_SCENARIO_DIR) + "/dual_antenna_60s.json");
        ASSERT_TRUE(load.ok) << load.error;
        drivegen::Scenario scenario = load.scenario;
        scenario.segments.resize(1);
        scenario.segments[0].duration_s = 90.0;
        // 20 s before midnight.
        const double start_gps = c.week * kWeekSeconds + c.midnight_tow - 20.0;
        scenario.start.gps_week = static_cast<std::uint16_t>(std::floor(start_gps / kWeekSeconds));
        scenario.start.time_of_week_ms =
            std::llround((start_gps - scenario.start.gps_week * kWeekSeconds) * 1000.0);
        scenario.gnss.raw.signals.push_back(gnss::GnssSignalId::GLONASS_G1CA);
        scenario.gnss.raw.ephemeris_interval_s = 1.0;
        scenario.gnss.raw.broadcast_issues = true;
        const std::unique_ptr<ZEB_Data> data = recorded(scenario, "glonass_midnight");
        ASSERT_FALSE(HasFailure());

        auto storage = std::make_unique<GnssAdapterStorage>();
        auto engine = std::make_unique<GnssEngineState>();
        gnss_engine_initialize(*engine);
        int judged_after_midnight = 0;
        double worst = 0.0;
        for (double t = start_gps + 1.5; t < start_gps + 88.0; t += 0.5) {
            process_gnss(*data, t, NavigatorSolution{}, GnssSwitches{}, *storage, *engine);
            const double spread = glonass_range_spread_m(*engine);
            if (spread < 0.0) continue;
            worst = std::max(worst, spread);
            EXPECT_LT(spread, 100.0) << t - start_gps - 20.0 << " s after midnight";
            if (t - start_gps > 21.0 && t - start_gps < 68.0) ++judged_after_midnight;
        }
        std::cout << c.what << ": GLONASS ranges spread at most " << worst << " m\n";
        // Every epoch of the stretch in which the last day's set is re-logged.
        EXPECT_GE(judged_after_midnight, 90);
    }
}

// Given a generated recording whose raw observations carry the broadcast ionosphere's delay
// scaled to each carrier (GPS L1, Galileo E1, GLONASS G1 on its channel), when the engine runs
// at every half-second epoch, then its ionosphere correction of every range with a delay of a
// metre or more is the generator's delay for that line of sight and carrier within 0.5 %: a
// GLONASS G1 range corrected by the whole GPS L1 delay would be 3 to 4 % over.
TEST(GnssTranslation, EveryRangeTakesTheBroadcastIonosphereOfItsOwnCarrier) {
    drivegen::Scenario scenario;
    auto data = generated_recording(scenario, 12.0);
    const double start =
        scenario.start.gps_week * kWeekSeconds + scenario.start.time_of_week_ms * 1e-3;
    auto storage = std::make_unique<GnssAdapterStorage>();
    auto engine = std::make_unique<GnssEngineState>();
    gnss_engine_initialize(*engine);
    const drivegen::BroadcastIonosphere ionosphere = drivegen::generated_ionosphere();
    const GeographicLib::Geocentric& earth = GeographicLib::Geocentric::WGS84();
    std::array<int, 4> judged{};  // by constellation code
    double worst_glonass = 0.0;
    for (double t = start + 1.5; t < start + 11.0; t += 0.5) {
        process_gnss(*data, t, NavigatorSolution{}, GnssSwitches{}, *storage, *engine);
        const RawObservationBlock& work = engine->work[0];
        const GnssReceiverInput& receiver = storage->engine.receivers[0];
        const std::array<double, 3>& p = engine->receiver1_set.position.value;
        double lat = 0.0, lon = 0.0, h = 0.0;
        earth.Reverse(p[0], p[1], p[2], lat, lon, h);
        for (std::size_t s = 0; s < kRawSlots; ++s) {
            if (work.availability[s] == 0) continue;
            for (std::size_t i = 0; i < kStatusSlots; ++i) {
                if (receiver.status_constellation[i] != work.constellation[s] ||
                    receiver.status_satellite_id[i] != work.satellite_id[s])
                    continue;
                const double generated =
                    drivegen::klobuchar_l1_delay_m(ionosphere, lat * M_PI / 180.0,
                                                   lon * M_PI / 180.0, receiver.status_elevation[i],
                                                   receiver.status_azimuth[i], work.raw_epoch_tow) *
                    drivegen::ionosphere_scale_to(work.carrier_frequency[s]);
                if (generated < 1.0) break;
                const double corrected = -engine->corrections[0].broadcast_ionosphere[s];
                EXPECT_NEAR(corrected / generated, 1.0, 0.005)
                    << "constellation " << int(work.constellation[s]) << " satellite "
                    << int(work.satellite_id[s]) << " at " << work.carrier_frequency[s] << " Hz";
                if (work.constellation[s] == kConstellationGlonass)
                    worst_glonass = std::max(worst_glonass, std::fabs(corrected / generated - 1.0));
                ++judged[std::min<std::size_t>(work.constellation[s], 3)];
                break;
            }
        }
    }
    std::cout << judged[kConstellationGlonass] << " GLONASS ionosphere corrections off the "
              << "generator's by at most " << 100.0 * worst_glonass << " %\n";
    EXPECT_GT(judged[kConstellationGps], 0);
    EXPECT_GT(judged[kConstellationGlonass], 0);
}

}  // namespace
}  // namespace sarnex
