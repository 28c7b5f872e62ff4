// Given scenario files good and bad, when they are read, then good ones give the drive they
// describe and every bad one gives one message naming the offending place.

#include "tools/drivegen/scenario.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/tools/drivegen/collected_drive.h"

namespace drivegen {
namespace {

// Holds a bare key with its object and no outer braces, so it parses only once it is put inside a
// pair of them, as with_segments does. The height is left out on purpose of the default: the
// minimal scenario's test expects 0 m from this very text.
const char* const minimal_start =
    R"("start": {"latitude_deg": 10, "longitude_deg": 20, "gps_week": 2000, "time_of_week_s": 100})";

// Pastes both arguments in as they stand, without checking or escaping, which lets the tests build
// faulty scenarios as easily as good ones. `segments` goes between the array's brackets, so an
// empty string gives an empty array and several segments need their own commas. `extra` follows
// the closing bracket, so it has to begin with a comma: `, "seed": -3` becomes a top-level key
// beside start and segments.
std::string with_segments(const std::string& segments, const std::string& extra = "") {
    // The first brace has to be a std::string: a literal and the pointer minimal_start cannot be
    // added to each other, and the rest of the chain then joins onto a string.
    return std::string("{") + minimal_start + R"(, "segments": [)" + segments + "]" + extra + "}";
}

// Ties the example files to the lengths and raw-observation settings that are written out here, so
// a change to the duration of an example has to be matched in this table. The later part looks at
// two properties which the table has no column for: the outage in the one-hour drive and the
// distance between the two antennas.
TEST(ScenarioFile, ExampleScenariosLoadWithTheirDurations) {
    struct Case {
        const char* file;
        double duration_s;
        // Whether the loaded scenario is expected to have raw observations switched on; the first
        // three examples run without them.
        bool raw_observations;
    };
    // The table is a temporary list, which the range-based for keeps alive until the loop ends, so
    // the reference c stays valid in the body.
    for (const Case& c :
         {Case{"drive_60s.json", 60.0, false}, Case{"demo_10min.json", 600.0, false},
          Case{"bench_1h.json", 3600.0, false}, Case{"dual_antenna_60s.json", 60.0, true},
          Case{"sarnex_drive_90s.json", 90.0, true}, Case{"stress_sparse_sky.json", 126.0, true},
          Case{"stress_sparse_sky_no_glonass.json", 126.0, true},
          Case{"stress_outage_in_turn.json", 206.0, true}}) {
        // Loading must have succeeded before the scenario is looked at, hence the ASSERT on the
        // next line, which ends the test at the first file that fails and prints the reader's own
        // message. The two EXPECTs after it let the remaining files be checked even when a value
        // differs.
        const ScenarioLoad load = load_scenario_file(testing::example_scenario_path(c.file));
        ASSERT_TRUE(load.ok) << c.file << ": " << load.error;
        EXPECT_DOUBLE_EQ(load.scenario.duration_s(), c.duration_s) << c.file;
        EXPECT_EQ(load.scenario.gnss.raw.enabled, c.raw_observations) << c.file;
    }
    const Scenario bench = testing::load_example("bench_1h.json");
    // The size is asserted exactly, so a second outage added to this example fails here just as a
    // removed one does.
    ASSERT_EQ(bench.gnss.outages.size(), 1u);
    // Two antennas about a metre apart on the body.
    const Scenario dual = testing::load_example("dual_antenna_60s.json");
    // The length of the difference of the two lever arms does not depend on which antenna comes
    // first, nor on where on the body the arms are measured from. The bounds below are loose, 0.8
    // m to 1.5 m, so an antenna may be moved a little without touching this test.
    const double baseline_m =
        norm(dual.gnss.antennas[0].lever_arm_m - dual.gnss.antennas[1].lever_arm_m);
    EXPECT_GT(baseline_m, 0.8);
    EXPECT_LT(baseline_m, 1.5);
}

// Gives the reader a start and one segment and nothing else, so the values below that the text
// does not contain have to come from the defaults. Scenario files that leave these keys out depend
// on them: a changed default changes their drives too.
TEST(ScenarioFile, MinimalScenarioTakesDefaults) {
    const ScenarioLoad load =
        parse_scenario_text(with_segments(R"({"type": "static", "duration_s": 5})"));
    ASSERT_TRUE(load.ok) << load.error;
    const Scenario& s = load.scenario;
    EXPECT_EQ(s.start.gps_week, 2000);
    // The file gives the time of week in seconds and the scenario holds it in whole milliseconds:
    // 100 s becomes 100000.
    EXPECT_EQ(s.start.time_of_week_ms, 100000);
    EXPECT_DOUBLE_EQ(s.start.position.height_m, 0.0);
    EXPECT_EQ(s.magnetometer.model, MagnetometerSettings::Model::world);
    EXPECT_TRUE(s.magnetometer.disturbances.empty());
    EXPECT_TRUE(s.odometer.enabled);
    EXPECT_EQ(s.gnss.satellites, 12);
    // 200 ms between fixes is a rate of 5 Hz. The file's key for this is rate_hz, while the
    // scenario keeps the period.
    EXPECT_EQ(s.gnss.period_ms, 200);
    // Without a reported accuracy in the file the optional stays empty, which keeps "nothing
    // claimed" apart from a claimed number. A claim of 0 could not serve as that mark, since the
    // file refuses values under 0.001 m.
    EXPECT_FALSE(s.gnss.reported_horizontal_accuracy_m.has_value());
    EXPECT_FALSE(s.gnss.raw.enabled);
    EXPECT_EQ(s.seed, 1u);
}

// Reads a raw-observation block that sets two values and two slips and leaves the other keys out,
// so one text shows both that given values arrive and that the missing ones are filled with
// defaults.
TEST(ScenarioFile, RawObservationSettingsAndCycleSlips) {
    using zeb::data_gnss::GnssConstellationId;
    using zeb::data_gnss::GnssSignalId;
    // The drive lasts 50 s because a slip has to lie within it: with the 5 s segment used
    // elsewhere in these tests, the slips at 12.5 s and 40 s would be refused.
    const ScenarioLoad load = parse_scenario_text(with_segments(
        R"({"type": "static", "duration_s": 50})",
        R"(, "gnss": {"raw_observations": {"elevation_mask_deg": 15, "pseudorange_noise_m": 0.4,
              "cycle_slips": [{"time_s": 12.5, "receiver": 2, "satellite": "G07", "cycles": -3},
                              {"time_s": 40, "receiver": 1, "satellite": "E11", "cycles": 1}]}})"));
    ASSERT_TRUE(load.ok) << load.error;
    const RawObservationSettings& raw = load.scenario.gnss.raw;
    // The text has no key that says "enabled": the presence of the raw_observations object is what
    // switches them on. In the minimal scenario, which lacks the object, they are off.
    EXPECT_TRUE(raw.enabled);
    // No signals are listed in the text, so this is the default set: two signals of GPS and two of
    // Galileo, and none of GLONASS. Comparing vectors also fixes their order.
    EXPECT_EQ(raw.signals,
              (std::vector<GnssSignalId>{GnssSignalId::GPS_L1CA, GnssSignalId::GPS_L2CL,
                                         GnssSignalId::GALILEO_E1C, GnssSignalId::GALILEO_E5BQ}));
    EXPECT_DOUBLE_EQ(raw.elevation_mask_deg, 15.0);
    EXPECT_DOUBLE_EQ(raw.pseudorange_noise_m, 0.4);
    // From here to the atmosphere flag the values are defaults: no carrier noise, an ephemeris
    // interval of 60 s, issues that do not follow the broadcast, and a decode delay of 30 s.
    EXPECT_DOUBLE_EQ(raw.carrier_phase_noise_cycles, 0.0);
    EXPECT_DOUBLE_EQ(raw.ephemeris_interval_s, 60.0);
    EXPECT_FALSE(raw.broadcast_issues);
    EXPECT_DOUBLE_EQ(raw.ephemeris_decode_delay_s, 30.0);
    EXPECT_TRUE(raw.atmosphere);  // a real drive has one
    ASSERT_EQ(raw.cycle_slips.size(), 2u);
    EXPECT_DOUBLE_EQ(raw.cycle_slips[0].time_s, 12.5);
    // The receiver keeps the number it has in the file, 1 or 2. Code that uses it to index an
    // array counted from 0 has to subtract one.
    EXPECT_EQ(raw.cycle_slips[0].receiver, 2);
    // The satellite's name is split into its letter and its number: "G07" becomes GPS and 7, with
    // the leading zero dropped, and "E11" becomes Galileo and 11.
    EXPECT_EQ(raw.cycle_slips[0].constellation, GnssConstellationId::GPS);
    EXPECT_EQ(raw.cycle_slips[0].satellite_id, 7);
    // The sign of a slip survives the reading, so a slip can go either way; 0 is the whole number
    // that the reader refuses.
    EXPECT_EQ(raw.cycle_slips[0].cycles, -3);
    EXPECT_EQ(raw.cycle_slips[1].constellation, GnssConstellationId::GALILEO);
    EXPECT_EQ(raw.cycle_slips[1].satellite_id, 11);
}

// Turns the raw-observation defaults around: GLONASS signals are named, the atmosphere is off,
// ephemerides are issued as broadcast and the decode delay is 12 s instead of 30 s. Each of these
// differs from its default, so a key that the reader ignored would show up as a failure.
TEST(ScenarioFile, GlonassSignalsAndBaseStation) {
    using zeb::data_gnss::GnssSignalId;
    const ScenarioLoad load = parse_scenario_text(with_segments(
        R"({"type": "static", "duration_s": 5})",
        R"(, "gnss": {"raw_observations": {"signals": ["GPS_L1CA", "GLONASS_G1CA", "GLONASS_G2C"],
                                     "atmosphere": false, "ephemeris_issue": "broadcast",
                                     "troposphere": "unb3_average",
                                     "ephemeris_decode_delay_s": 12},
              "base_station": {"latitude_deg": 47.5, "longitude_deg": 8.25, "height_m": 430,
                               "antenna_height_m": 1.5, "station_id": 12}})"));
    ASSERT_TRUE(load.ok) << load.error;
    EXPECT_FALSE(load.scenario.gnss.raw.atmosphere);
    EXPECT_EQ(load.scenario.gnss.raw.troposphere,
              RawObservationSettings::Troposphere::unb3_average);
    // The file's two words for ephemeris_issue, "once" and "broadcast", end up as one flag, true
    // for "broadcast".
    EXPECT_TRUE(load.scenario.gnss.raw.broadcast_issues);
    EXPECT_DOUBLE_EQ(load.scenario.gnss.raw.ephemeris_decode_delay_s, 12.0);
    // The signals come out in the order in which the file lists them, and the list replaces the
    // default set instead of adding to it: no Galileo signal is left.
    EXPECT_EQ(load.scenario.gnss.raw.signals,
              (std::vector<GnssSignalId>{GnssSignalId::GPS_L1CA, GnssSignalId::GLONASS_G1CA,
                                         GnssSignalId::GLONASS_G2C}));
    const BaseStation& base = load.scenario.gnss.base_station;
    // As with the raw observations, giving the base_station object is enough to enable it.
    EXPECT_TRUE(base.enabled);
    // Angles are given in degrees and kept in radians, so 47.5 degrees is held as about 0.829.
    EXPECT_DOUBLE_EQ(base.position.latitude_rad, 47.5 * deg_to_rad);
    // The antenna's height is kept as a value of its own and is not added to the position: the
    // height stays 430 m, not 431.5 m.
    EXPECT_DOUBLE_EQ(base.position.height_m, 430.0);
    EXPECT_DOUBLE_EQ(base.antenna_height_m, 1.5);
    EXPECT_EQ(base.station_id, 12);
}

// Each case pairs a scenario text with a piece of the error it must give. The piece starts with
// the path of the offending key, array elements counted from 0, as in gnss.outages[0].duration_s.
// Since one message comes back, a text with two faults also depends on the order of the checks:
// `{"segments": []}` must complain of the missing start, not of the empty array. A new case is
// clearest with a single fault.
TEST(ScenarioFile, BadScenariosNameTheirFault) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Its 5 s are the whole drive in many cases, and so the upper limit in messages such as "must
    // lie between 0 and 5". Changing this duration means changing those messages too.
    const std::string still = R"({"type": "static", "duration_s": 5})";
    // Leaves the vehicle moving forward at 10 m/s, which climb and figure_eight segments need. It
    // also makes a static segment after it a fault, since the vehicle is then no longer at rest.
    const std::string go = R"({"type": "accelerate", "duration_s": 5, "target_speed_m_s": 10})";
    // A still drive with the given raw-observation settings, or with one given cycle slip.
    const auto with_raw = [&still](const std::string& settings) {
        // `settings` is the complete value of the key, braces included, so a case can also put
        // something there that is no object, such as true.
        return with_segments(still, R"(, "gnss": {"raw_observations": )" + settings + "}");
    };
    // Wraps the one slip in an array, so its faults are reported under cycle_slips[0]. The slip
    // has to lie within the 5 s of the still segment, which is why time_s 9 is refused.
    const auto with_slip = [&with_raw](const std::string& slip) {
        return with_raw(R"({"cycle_slips": [)" + slip + "]}");
    };
    // Some limits follow from sums. Week 65535 starting at second 604799 plus 5 s passes the
    // week's end at 604800. From latitude 84, 86000 s at 10 m/s is 860 km, some 7.7 degrees,
    // enough to pass 89. A climb of 500 m in 10 s at 10 m/s has only about 100 m of path. A rate
    // of 3 Hz gives no whole period, and 40 Hz gives 25 ms, no multiple of 10 ms. Jitter must stay
    // under half the IMU stamp spacing: at 200 Hz that is 2.5 ms, so 2 ms passes and 3 ms does
    // not.
    const Case cases[] = {
        {"", "not valid JSON"},
        {"[1, 2]", "scenario: must be a JSON object"},
        {R"({"segments": []})", "start: is missing"},
        {std::string("{") + minimal_start + "}", "segments: is missing"},
        {with_segments(""), "segments: must be a non-empty array"},
        {with_segments(still, R"(, "colour": "red")"), "colour: unknown key"},
        {with_segments(R"({"type": "hover", "duration_s": 5})"),
         "segments[0].type: unknown segment kind 'hover'"},
        {with_segments(R"({"type": "static"})"), "segments[0].duration_s: is missing"},
        {with_segments(R"({"type": "static", "duration_s": -1})"),
         "segments[0].duration_s: must lie between"},
        {with_segments(R"({"type": "static", "duration_s": "5"})"),
         "segments[0].duration_s: must be a number"},
        {with_segments(R"({"type": "static", "duration_s": 1e9})"),
         "segments[0].duration_s: must lie between"},
        {with_segments(R"({"type": "static", "duration_s": 5, "speed": 3})"),
         "segments[0].speed: unknown key"},
        {with_segments(go + "," + still),
         "segments[1]: a static segment needs the vehicle at rest"},
        {with_segments(R"({"type": "climb", "duration_s": 10, "height_change_m": 5})"),
         "segments[0]: a climb segment needs a vehicle moving forward"},
        {with_segments(R"({"type": "accelerate", "duration_s": 5, "target_speed_m_s": -2},
                          {"type": "climb", "duration_s": 10, "height_change_m": 1})"),
         "segments[1]: a climb segment needs a vehicle moving forward"},
        {with_segments(R"({"type": "accelerate", "duration_s": 5, "target_speed_m_s": -341})"),
         "segments[0].target_speed_m_s: must lie between -340 and 340"},
        {with_segments(go + R"(, {"type": "climb", "duration_s": 10, "height_change_m": 500})"),
         "segments[1]: the height change is too steep"},
        {with_segments(R"({"type": "figure_eight", "duration_s": 20})"),
         "segments[0]: a figure_eight segment needs a vehicle moving forward"},
        {with_segments(go + R"(, {"type": "figure_eight", "duration_s": 4})"),
         "segments[1].duration_s: must lie between 8"},
        {with_segments(go + R"(, {"type": "turn", "duration_s": 4})"),
         "segments[1].rate_deg_s: is missing"},
        {R"({"start": {"latitude_deg": 89, "longitude_deg": 0, "gps_week": 1, "time_of_week_s": 0}, "segments": [)" +
             still + "]}",
         "start.latitude_deg: must lie between -85 and 85"},
        {R"({"start": {"latitude_deg": 0, "longitude_deg": 0, "gps_week": 1.5, "time_of_week_s": 0}, "segments": [)" +
             still + "]}",
         "start.gps_week: must be a whole number"},
        {R"({"start": {"latitude_deg": 0, "longitude_deg": 0, "gps_week": 1, "time_of_week_s": 0.005}, "segments": [)" +
             still + "]}",
         "start.time_of_week_s: must be a whole multiple of 0.01 s"},
        {R"({"start": {"latitude_deg": 0, "longitude_deg": 0, "gps_week": 65535, "time_of_week_s": 604799}, "segments": [)" +
             still + "]}",
         "start.gps_week: the drive would run past GPS week 65535"},
        {R"({"start": {"latitude_deg": 84, "longitude_deg": 0, "gps_week": 1, "time_of_week_s": 0}, "segments": [)" +
             go + R"(, {"type": "constant_speed", "duration_s": 86000}]})",
         "segments: the drive could reach within one degree of a pole"},
        {with_segments(still, R"(, "seed": -3)"), "seed: must be a whole number of 0 or more"},
        {with_segments(still, R"(, "imu": {"gyro_bias_rad_s": [1, 2]})"),
         "imu.gyro_bias_rad_s: must be an array of three numbers"},
        {with_segments(still, R"(, "gnss": {"antennas": [{}]})"),
         "gnss.antennas: must list exactly two antennas"},
        {with_segments(still, R"(, "gnss": {"outages": [{"start_s": 1}]})"),
         "gnss.outages[0].duration_s: is missing"},
        {with_segments(still, R"(, "gnss": {"outages": [{"start_s": 10, "duration_s": 1}]})"),
         "gnss.outages[0].start_s: must lie between 0 and 5"},
        {with_segments(still,
                       R"(, "gnss": {"outages": [{"start_s": 1, "duration_s": 1, "receiver": 3}]})"),
         "gnss.outages[0].receiver: must lie between 1 and 2, got 3"},
        {with_segments(still,
                       R"(, "gnss": {"tracking_limits": [{"start_s": 1, "duration_s": 1}]})"),
         "gnss.tracking_limits[0].satellites: is missing"},
        {with_segments(
             still,
             R"(, "gnss": {"tracking_limits": [{"start_s": 1, "duration_s": 1, "satellites": 2.5}]})"),
         "gnss.tracking_limits[0].satellites: must be a whole number"},
        {with_segments(still, R"(, "gnss": {"rate_hz": 3})"),
         "gnss.rate_hz: must give a period of whole 10 ms that divides a second"},
        {with_segments(still, R"(, "gnss": {"rate_hz": 40})"),
         "gnss.rate_hz: must give a period of whole 10 ms that divides a second"},
        {with_segments(still, R"(, "gnss": {"rate_hz": 0.5})"),
         "gnss.rate_hz: must lie between 1 and 100"},
        {with_segments(still, R"(, "gnss": {"jumps": [{"at_s": 1}]})"),
         "gnss.jumps[0].offset_ned_m: is missing"},
        {with_segments(still, R"(, "gnss": {"jumps": [{"at_s": 9, "offset_ned_m": [50, 0, 0]}]})"),
         "gnss.jumps[0].at_s: must lie between 0 and 5"},
        {with_raw("true"), "gnss.raw_observations: must be a JSON object"},
        {with_raw(R"({"mask_deg": 5})"), "gnss.raw_observations.mask_deg: unknown key"},
        {with_raw(R"({"signals": []})"),
         "gnss.raw_observations.signals: must be a non-empty array of signal names"},
        {with_raw(R"({"signals": ["GPS_L1CA", "L2"]})"),
         "gnss.raw_observations.signals[1]: must be one of GPS_L1CA"},
        {with_raw(R"({"signals": ["GPS_L1CA", "GPS_L1CA"]})"),
         "gnss.raw_observations.signals[1]: GPS_L1CA is listed twice"},
        {with_raw(R"({"ephemeris_interval_s": 0})"),
         "gnss.raw_observations.ephemeris_interval_s: must lie between 1 and 7200"},
        {with_raw(R"({"carrier_phase_noise_cycles": 1})"),
         "gnss.raw_observations.carrier_phase_noise_cycles: must lie between 0 and 0.25"},
        {with_raw(R"({"cycle_slips": {}})"), "gnss.raw_observations.cycle_slips: must be an array"},
        {with_raw(R"({"ephemeris_issue": "hourly"})"),
         "gnss.raw_observations.ephemeris_issue: must be \"once\" or \"broadcast\""},
        {with_raw(R"({"ephemeris_decode_delay_s": 601})"),
         "gnss.raw_observations.ephemeris_decode_delay_s: must lie between 0 and 600"},
        {with_raw(R"({"atmosphere": "off"})"),
         "gnss.raw_observations.atmosphere: must be true or false"},
        {with_raw(R"({"troposphere": "saastamoinen"})"),
         "gnss.raw_observations.troposphere: must be \"standard\" or \"unb3_average\""},
        {with_slip(R"({"time_s": 1, "receiver": 3, "satellite": "G01", "cycles": 1})"),
         "gnss.raw_observations.cycle_slips[0].receiver: must lie between 1 and 2"},
        {with_slip(R"({"time_s": 1, "receiver": 1.5, "satellite": "G01", "cycles": 1})"),
         "gnss.raw_observations.cycle_slips[0].receiver: must be 1 or 2"},
        {with_slip(R"({"time_s": 9, "receiver": 1, "satellite": "G01", "cycles": 1})"),
         "gnss.raw_observations.cycle_slips[0].time_s: must lie between 0 and 5"},
        {with_slip(R"({"time_s": 1, "receiver": 1, "satellite": "R05", "cycles": 1})"),
         "gnss.raw_observations.cycle_slips[0].satellite: must name a satellite as G or E"},
        {with_slip(R"({"time_s": 1, "receiver": 1, "satellite": "G7x", "cycles": 1})"),
         "gnss.raw_observations.cycle_slips[0].satellite: must name a satellite"},
        {with_slip(R"({"time_s": 1, "receiver": 1, "cycles": 1})"),
         "gnss.raw_observations.cycle_slips[0].satellite: is missing"},
        {with_slip(R"({"time_s": 1, "receiver": 1, "satellite": "E03", "cycles": 0})"),
         "gnss.raw_observations.cycle_slips[0].cycles: must be a whole number other than 0"},
        {with_slip(R"({"time_s": 1, "receiver": 1, "satellite": "E03", "cycles": 2.5})"),
         "gnss.raw_observations.cycle_slips[0].cycles: must be a whole number other than 0"},
        {with_segments(still, R"(, "gnss": {"base_station": {"latitude_deg": 47}})"),
         "gnss.base_station.longitude_deg: is missing"},
        {with_segments(still, R"(, "gnss": {"base_station": {"latitude_deg": 47, "longitude_deg": 8,
              "height_m": 400, "station_id": 2.5}})"),
         "gnss.base_station.station_id: must be a whole number"},
        {with_segments(still, R"(, "magnetometer": {"model": "fixed"})"),
         "magnetometer.field_ned_gauss: is missing"},
        {with_segments(still, R"(, "magnetometer": {"model": "igrf"})"),
         "magnetometer.model: must be \"world\", \"dipole\" or \"fixed\""},
        {with_segments(still,
                       R"(, "magnetometer": {"model": "world", "field_ned_gauss": [0, 0, 1]})"),
         "magnetometer.field_ned_gauss: is only used with \"model\": \"fixed\""},
        {with_segments(still, R"(, "magnetometer": {"hard_iron_gauss": [0, 11, 0]})"),
         "magnetometer.hard_iron_gauss: is stronger than 10 gauss"},
        {with_segments(still,
                       R"(, "magnetometer": {"disturbances": [{"start_s": 1, "duration_s": 2}]})"),
         "magnetometer.disturbances[0].field_ned_gauss: is missing"},
        {with_segments(still, R"(, "magnetometer": {"disturbances": [{"start_s": 6,
              "duration_s": 2, "field_ned_gauss": [0, 0.1, 0]}]})"),
         "magnetometer.disturbances[0].start_s: must lie between 0 and 5"},
        {with_segments(still, R"(, "recorder": {"pauses": [{"start_s": 6, "duration_s": 1}]})"),
         "recorder.pauses[0].start_s: must lie between 0 and 5"},
        {with_segments(still, R"(, "recorder": {"time_steps": [{"at_s": 1, "step_s": -3601}]})"),
         "recorder.time_steps[0].step_s: must lie between -3600 and 86400"},
        {with_segments(still, R"(, "recorder": {"time_steps": [{"at_s": 1, "step_s": 0.0015}]})"),
         "recorder.time_steps[0].step_s: must be a whole number of milliseconds (0.001 s)"},
        {with_segments(still, R"(, "recorder": {"time_steps": [{"at_s": 1, "step_s": 0}]})"),
         "recorder.time_steps[0].step_s: must not be 0"},
        {with_segments(still, R"(, "recorder": {"imu_rate_hz": 150})"),
         "recorder.imu_rate_hz: must divide 100 or be a whole multiple of 100"},
        {with_segments(still, R"(, "recorder": {"imu_rate_hz": 2000})"),
         "recorder.imu_rate_hz: must lie between 1 and 1000"},
        {R"({"start": {"latitude_deg": 10, "longitude_deg": 20, "gps_week": 0, "time_of_week_s": 1},
              "segments": [{"type": "static", "duration_s": 5}],
              "recorder": {"time_steps": [{"at_s": 1, "step_s": -2}]}})",
         "recorder.time_steps: the time stamps would run before GPS week 0"},
        {with_segments(still, R"(, "recorder": {"stamp_jitter": {"amplitude_s": 0.005}})"),
         "recorder.stamp_jitter.amplitude_s: must lie between 0.001 and 0.004"},
        {with_segments(still, R"(, "recorder": {"imu_rate_hz": 200,
              "stamp_jitter": {"amplitude_s": 0.003}})"),
         "recorder.stamp_jitter.amplitude_s: the sensor stamps of an IMU at 200 Hz "
         "(recorder.imu_rate_hz) come every 0.005 s, and a jitter of half of that (0.0025 s) or "
         "more would step them back: at most 0.002 s at this rate"},
        {with_segments(still, R"(, "recorder": {"imu_rate_hz": 400,
              "stamp_jitter": {"amplitude_s": 0.002}})"),
         "recorder.stamp_jitter.amplitude_s: the sensor stamps of an IMU at 400 Hz "
         "(recorder.imu_rate_hz) come every 0.0025 s, and a jitter of half of that (0.00125 s) "
         "or more would step them back: at most 0.001 s at this rate"},
        {with_segments(still, R"(, "recorder": {"imu_rate_hz": 1000,
              "stamp_jitter": {"amplitude_s": 0.001}})"),
         "recorder.stamp_jitter: the sensor stamps of an IMU at 1000 Hz (recorder.imu_rate_hz) "
         "come every 0.001 s, and a jitter of half of that (0.0005 s) or more would step them "
         "back: no jitter of whole milliseconds can be written at this rate"},
        {with_segments(still, R"(, "recorder": {"imu_rate_changes": [{"at_s": 2,
              "imu_rate_hz": 150}]})"),
         "recorder.imu_rate_changes[0].imu_rate_hz: must divide 100 or be a whole multiple of 100"},
        {with_segments(still, R"(, "recorder": {"imu_rate_changes": [{"at_s": 2,
              "imu_rate_hz": 200}, {"at_s": 1, "imu_rate_hz": 100}]})"),
         "recorder.imu_rate_changes[1].at_s: must come after the change before it"},
        {with_segments(still, R"(, "recorder": {"imu_rate_changes": [{"at_s": 2,
              "imu_rate_hz": 400}], "stamp_jitter": {"amplitude_s": 0.002}})"),
         "recorder.stamp_jitter.amplitude_s: the sensor stamps of an IMU at 400 Hz "
         "(recorder.imu_rate_changes[0].imu_rate_hz) come every 0.0025 s"},
        {with_segments(still, R"(, "recorder": {"stamp_jitter": {"amplitude_s": 0.0015}})"),
         "recorder.stamp_jitter.amplitude_s: must be a whole number of milliseconds (0.001 s)"},
        {with_segments(still, R"(, "recorder": {"stamp_jitter": {"from_s": 1}})"),
         "recorder.stamp_jitter.amplitude_s: is missing"},
        {with_segments(still,
                       R"(, "recorder": {"stamp_jitter": {"amplitude_s": 0.001, "to_s": 3}})"),
         "recorder.stamp_jitter.to_s: unknown key"},
        {with_segments(still, R"(, "recorder": {"gaps": []})"), "recorder.gaps: unknown key"},
        {with_segments(still, R"(, "recorder": {"clock_offset_s": 0.015})"),
         "recorder.clock_offset_s: must be a whole multiple of 0.01 s"},
        {with_segments(still, R"(, "recorder": {"clock_offset_s": -4000})"),
         "recorder.clock_offset_s: must lie between -3600 and 3600"},
        {with_segments(still, R"(, "recorder": {"clock_synchronised_at_s": 6})"),
         "recorder.clock_synchronised_at_s: must lie between 0 and 5"},
        {with_segments(still, R"(, "recorder": {"late_epochs": {}})"),
         "recorder.late_epochs: must be an array"},
        {with_segments(still, R"(, "recorder": {"late_epochs": [{"at_s": 1}]})"),
         "recorder.late_epochs[0].late_s: is missing"},
        {with_segments(still, R"(, "recorder": {"late_epochs": [{"at_s": 1, "late_s": 0.255}]})"),
         "recorder.late_epochs[0].late_s: must be a whole multiple of 0.01 s"},
        {with_segments(
             still, R"(, "recorder": {"late_epochs": [{"at_s": 1, "late_s": 0.2, "count": 1.5}]})"),
         "recorder.late_epochs[0].count: must be a whole number"},
        {with_segments(still, R"(, "recorder": {"late_epochs": [{"at_s": 1, "late_s": 11}]})"),
         "recorder.late_epochs[0].late_s: must lie between 0.01 and 10"},
        {with_segments(still, R"(, "gnss": {"reported_accuracy": {"horizontal_m": 0}})"),
         "gnss.reported_accuracy.horizontal_m: must lie between 0.001 and 1000"},
        {with_segments(still, R"(, "gnss": {"reported_accuracy": {"course_deg": 1}})"),
         "gnss.reported_accuracy.course_deg: unknown key"},
        {with_raw(R"({"reported_uncertainty_scale": 0})"),
         "gnss.raw_observations.reported_uncertainty_scale: must lie between 0.01 and 100"},
        {with_segments(still, R"(, "odometer": {"scale_error_percent": 60})"),
         "odometer.scale_error_percent: must lie between -50 and 50"},
        {with_segments(still, R"(, "pressure": {"bias_hpa": "high"})"),
         "pressure.bias_hpa: must be a number"},
        {with_segments(still, R"(, "odometer": {"enabled": 1})"),
         "odometer.enabled: must be true or false"},
        {with_segments(still, R"(, "vehicle": {"waves": {"roll_deg": 9}})"),
         "vehicle.waves.roll_period_s: is missing: roll_deg and roll_period_s go together"},
        {with_segments(still, R"(, "vehicle": {"waves": {"heave_period_s": 8}})"),
         "vehicle.waves.heave_m: is missing"},
        {with_segments(still, R"(, "vehicle": {"waves": {"pitch_deg": 4, "pitch_period_s": 0.5}})"),
         "vehicle.waves.pitch_period_s: must lie between 1 and 600"},
        {with_segments(still, R"(, "vehicle": {"waves": {"pitch_deg": 25, "pitch_period_s": 8}})"),
         "vehicle.waves.pitch_deg: must lie between 0 and 20"},
        {with_segments(still, R"(, "vehicle": {"waves": {"yaw_deg": 2, "yaw_period_s": 8}})"),
         "vehicle.waves.yaw_deg: unknown key"},
    };
    // The checks in this loop are EXPECTs, so one failing case does not hide the ones after it.
    // The cases have no names, which is why the text of the scenario is printed with a failure.
    for (const Case& c : cases) {
        const ScenarioLoad load = parse_scenario_text(c.text);
        EXPECT_FALSE(load.ok) << c.text;
        // Looks for the piece anywhere in the message, so a case may leave off the end of a long
        // one, such as the upper limit or the list of allowed signals. The two tests that follow
        // are stricter and want the message to begin with it.
        EXPECT_NE(load.error.find(c.error), std::string::npos)
            << "scenario: " << c.text << "\nexpected: " << c.error << "\ngot: " << load.error;
    }
}

// Given a number too large for a double anywhere in a scenario, when it is read, then the error
// names the key (and array element) that holds it instead of escaping as an exception.
TEST(ScenarioFile, ANumberTooLargeNamesItsKey) {
    // Here `error` has to be the beginning of the message, so the path of the key must come first,
    // with nothing before it.
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string still = R"({"type": "static", "duration_s": 5})";
    // The largest double is about 1.8e308, so 1e999 and -2e400 both lie outside its range. Several
    // texts have another fault as well: `{"seed": 1e999}` lacks start and segments, and the
    // antenna list has one entry instead of two. Expecting the number's message there means that
    // numbers are checked before the scenario's keys. A bare number has no key, so its place is
    // called "scenario".
    const Case cases[] = {
        {with_segments(R"({"type": "static", "duration_s": 1e999})"),
         "segments[0].duration_s: the number 1e999 is too large (beyond the range of a double)"},
        {with_segments(still + ", " + still + R"(, {"type": "static", "duration_s": -2e400})"),
         "segments[2].duration_s: the number -2e400 is too large (beyond the range of a double)"},
        {with_segments(still, R"(, "gnss": {"antennas": [{"lever_arm_m": [0, 1e999, 0]}]})"),
         "gnss.antennas[0].lever_arm_m[1]: the number 1e999 is too large"},
        {R"({"seed": 1e999})", "seed: the number 1e999 is too large"},
        {"1e999", "scenario: the number 1e999 is too large"},
    };
    for (const Case& c : cases) {
        // Declared before the call so that the assignment can stand inside ASSERT_NO_THROW and the
        // result can still be read after it.
        ScenarioLoad load;
        // An exception that got out of the reader would fail here with the text that caused it,
        // and end the test, as there would be no result to check.
        ASSERT_NO_THROW(load = parse_scenario_text(c.text)) << c.text;
        EXPECT_FALSE(load.ok) << c.text;
        // With a start position of 0, rfind tries the beginning of the string and nowhere else, so
        // it gives 0 when the message starts with the expected words and npos otherwise.
        EXPECT_EQ(load.error.rfind(c.error, 0), 0u)
            << "scenario: " << c.text << "\nexpected: " << c.error << "\ngot: " << load.error;
    }
}

// Given a scenario with a number a double reads as 0 or a key given twice (the reader would keep
// the last), when it is read, then it is refused naming the key, as every program's file is.
TEST(ScenarioFile, WhatTheReaderWouldMisreadIsRefused) {
    // As in the test before, `error` is matched against the beginning of the message.
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string still = R"({"type": "static", "duration_s": 5})";
    // The smallest double above 0 is about 4.9e-324, so 1e-999 would be read as 0. In the last
    // case both rates, 1 and 10, are allowed ones, so the repeated key is the sole fault. The seed
    // case has no start, so repeated keys too must be found before missing ones. These messages
    // begin with the key's name and then say where it is repeated, unlike the path-first form of
    // the others.
    const Case cases[] = {
        {with_segments(R"({"type": "static", "duration_s": 1e-999})"),
         "segments[0].duration_s: the number 1e-999 is too small"},
        {R"({"seed": 1, "seed": 2})",
         "the key \"seed\" is given twice at the top level (the reader would keep the last"},
        {with_segments(still, R"(, "gnss": {"rate_hz": 1, "rate_hz": 10})"),
         "the key \"rate_hz\" is given twice in gnss "},
    };
    for (const Case& c : cases) {
        ScenarioLoad load;
        // Refusal has to come back as a result with ok false; an exception counts as a failure
        // even if its text named the right key.
        ASSERT_NO_THROW(load = parse_scenario_text(c.text)) << c.text;
        EXPECT_FALSE(load.ok) << c.text;
        EXPECT_EQ(load.error.rfind(c.error, 0), 0u)
            << "scenario: " << c.text << "\nexpected: " << c.error << "\ngot: " << load.error;
    }
}

// Failing to open a file is reported in the same way as a fault in its text, through ok and error,
// so a caller has one thing to check. The test relies on there being no such path on the machine
// that runs it.
TEST(ScenarioFile, MissingFileIsNamedInTheError) {
    const ScenarioLoad load = load_scenario_file("/nonexistent/drive.json");
    EXPECT_FALSE(load.ok);
    // The whole message is compared, not a part of it: the path as it was given, then the reason.
    // Rewording the message means changing this line.
    EXPECT_EQ(load.error, "/nonexistent/drive.json: cannot open the scenario file");
}

}  // namespace
}  // namespace drivegen
