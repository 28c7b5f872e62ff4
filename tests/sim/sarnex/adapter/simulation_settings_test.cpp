/*
 * Checks how the JSON settings are turned into the filter configuration and the simulation's own
 * values, and how wrong ones are refused. Tests of accepted values either go through a whole run
 * by way of applied, or call init_settings and then set_simulation_settings, in that order. Values
 * of the wrong kind raise the JSON library's exceptions, while values outside a key's range raise
 * std::invalid_argument with the section and key in the text. Values persist in a simulation from
 * one set of settings to the next, so the table tests build a new one for each case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "sarnex_fixture.h"

namespace sarnex::test {
namespace {

using json = nlohmann::json;

// Applies the settings the way run does (after reset) and hands the simulation to the check.
SarnexSimulation applied(const json& settings) {
    SarnexSimulation simulation;
    prepare(simulation, settings);
    ZEB_Data in = sensor_recording(1000.0, 0.1, {}, {});
    ZEB_Data out;
    // Start and stop go into a copy, so keys a case sets in the same section, such as the outage
    // times, are still there when run reads the settings.
    json with_span = settings;
    with_span["Simulation Configuration"]["Start Time"] = gps(1000.0);
    // The span has no length, because the checks look at the stored settings and not at navigation
    // results.
    with_span["Simulation Configuration"]["Stop Time"] = gps(1000.0);
    simulation.init_settings(&with_span);
    simulation.run(in, out, {});
    return simulation;
}

json filter_key(const char* key, json value) {
    // A null JSON value turns into an object at the first access by key, so both levels are
    // created here. A braced list of numbers passed as the value becomes a JSON array.
    json s;
    s["Quenby Filter Configuration"][key] = std::move(value);
    return s;
}

json sensor_key(const char* key, json value) {
    json s;
    s["Sensor Configuration"][key] = std::move(value);
    return s;
}

TEST(SarnexSettings, EmptySettingsKeepEveryDefaultAndAddTheKeysAsNull) {
    SarnexSimulation simulation;
    json empty = json::object();
    simulation.init_settings(&empty);
    simulation.set_simulation_settings();
    const FilterConfiguration defaults = default_filter_configuration();
    const FilterConfiguration& c = simulation.filter_configuration();
    EXPECT_EQ(c.heading_alignment_selector, defaults.heading_alignment_selector);
    EXPECT_EQ(c.state_enabled, defaults.state_enabled);
    EXPECT_EQ(c.adaptive_filter_lockup_threshold, 15.0);
    EXPECT_EQ(c.sensor_to_vehicle, defaults.sensor_to_vehicle);
    // A null stands for "not given": the key shows up in the settings, but the default value stays
    // in the configuration.
    EXPECT_TRUE(simulation.settings()["Quenby Filter Configuration"]["ZUPT Enable"].is_null());
    // contains is also true for a key whose value is null, so this tells an added key from an
    // absent one.
    EXPECT_TRUE(simulation.settings()["Simulation Configuration"].contains("Start Time"));
    EXPECT_TRUE(simulation.settings()["Sensor Configuration"].contains("IMU Data Transform"));
}

TEST(SarnexSettings, EveryExampleAsOneTable) {
    using Check = std::function<void(const SarnexSimulation&)>;
    struct Case {
        const char* name;
        json settings;
        Check check;
    };
    // The return type is spelled out because a lambda would otherwise return a copy of the whole
    // configuration.
    auto config = [](const SarnexSimulation& s) -> const FilterConfiguration& {
        return s.filter_configuration();
    };
    json hybrid;
    hybrid["Quenby Filter Configuration"]["GNSS Coupling Hybrid"] = 1;
    // Tight is switched off explicitly, so the first case shows that hybrid forces it back on
    // rather than leaving it as it was.
    hybrid["Quenby Filter Configuration"]["GNSS Coupling Tight"] = 0;
    // Builds on the hybrid settings, so loose coupling has something to override: both other flags
    // must end at 0 even though hybrid is still 1 in the JSON.
    json loose = hybrid;
    loose["Quenby Filter Configuration"]["GNSS Coupling Loose"] = true;
    json outage;
    outage["Simulation Configuration"]["GNSS Outage Enabled"] = true;
    outage["Simulation Configuration"]["GNSS Outage Start Time"] = 100.0;
    outage["Simulation Configuration"]["GNSS Outage Stop Time"] = 160.0;

    const std::vector<Case> cases = {
        {"hybrid sets tight", hybrid,
         [&](const SarnexSimulation& s) {
             EXPECT_EQ(config(s).gnss_coupling_tight, 1);
             EXPECT_EQ(config(s).gnss_coupling_hybrid, 1);
         }},
        {"loose overrides both", loose,
         [&](const SarnexSimulation& s) {
             EXPECT_EQ(config(s).gnss_coupling_tight, 0);
             EXPECT_EQ(config(s).gnss_coupling_hybrid, 0);
         }},
        {"lockup threshold in ms", filter_key("Adaptive Filter Lockup Threshold", 15000),
         [&](const SarnexSimulation& s) {
             // The key is in milliseconds and the configuration in seconds: 15000 / 1000 = 15.0.
             EXPECT_EQ(config(s).adaptive_filter_lockup_threshold, 15.0);
         }},
        // A cyclic change of axes: a rotation that is not its own transpose.
        {"sensor to vehicle stored column-major",
         sensor_key("Sensor2Vehicle Sim", {0, 1, 0, 0, 0, 1, 1, 0, 0}),
         [&](const SarnexSimulation& s) {
             // The key is given row by row and stored transposed. The ones at indices 1, 5 and 6
             // move to 3, 7 and 2.
             EXPECT_EQ(config(s).sensor_to_vehicle,
                       (std::array<double, 9>{0, 0, 1, 1, 0, 0, 0, 1, 0}));
         }},
        // x and y swapped: a mirror, as a sensor with left-handed axes needs.
        {"IMU data transform stored as given",
         sensor_key("IMU Data Transform", {0, 1, 0, 1, 0, 0, 0, 0, 1}),
         [&](const SarnexSimulation& s) {
             // Unlike the sensor to vehicle matrix, this one is not transposed when stored, and a
             // mirror is accepted.
             EXPECT_EQ(s.imu_transform(), (std::array<double, 9>{0, 1, 0, 1, 0, 0, 0, 0, 1}));
         }},
        {"antenna offset tracking off holds six states",
         filter_key("Antenna Offset Error Tracking Enabled", false),
         [&](const SarnexSimulation& s) {
             // state_index turns a state number into its array position. Numbers 22 to 27 are the
             // six held states, and state 21 is checked as the neighbour that must stay enabled.
             for (int st = 22; st <= 27; ++st)
                 EXPECT_EQ(config(s).state_enabled[state_index(st)], 0);
             EXPECT_EQ(config(s).state_enabled[state_index(21)], 1);
         }},
        {"ZUPT Enable true", filter_key("ZUPT Enable", true),
         [&](const SarnexSimulation& s) { EXPECT_EQ(config(s).zupt_enabled, 1); }},
        {"ZUPT Enable 1", filter_key("ZUPT Enable", 1),
         [&](const SarnexSimulation& s) { EXPECT_EQ(config(s).zupt_enabled, 1); }},
        {"byte key truncates a fraction", filter_key("Heading Alignment Method", 2.9),
         [&](const SarnexSimulation& s) { EXPECT_EQ(config(s).heading_alignment_method, 2); }},
        {"empty array ignored", sensor_key("GNSS Antenna 1", json::array()),
         [&](const SarnexSimulation& s) {
             // An empty array counts as not given, so the lever arm keeps its zeros. An array of
             // one or two numbers is different: it is an error.
             EXPECT_EQ(config(s).antenna_1_lever_arm, (std::array<double, 3>{}));
         }},
        {"empty object ignored", filter_key("Initial Heading", json::object()),
         [&](const SarnexSimulation& s) { EXPECT_EQ(config(s).initial_heading, 0.0); }},
        {"vector uses the first three", sensor_key("GNSS Antenna 2", {1.5, -2, 3, 99}),
         [&](const SarnexSimulation& s) {
             // Elements after the third are ignored, so the 99 has no effect.
             EXPECT_EQ(config(s).antenna_2_lever_arm, (std::array<double, 3>{1.5, -2, 3}));
         }},
        {"outage duration from its start", outage,
         [&](const SarnexSimulation& s) {
             EXPECT_TRUE(s.outage_enabled());
             EXPECT_EQ(s.outage_start(), 100.0);
             // The settings give start and stop, but the simulation holds start and duration: 160
             // - 100 = 60 s.
             EXPECT_EQ(s.outage_duration(), 60.0);
         }},
        {"scale factor tracking and its noise",
         [] {
             json j;
             j["Quenby Filter Configuration"]["Accel Scale Factor Error Tracking Enabled"] = true;
             j["Quenby Filter Configuration"]["Gyro Scale Factor Error Uncertainty Init"] = 0.02;
             j["Quenby Filter Configuration"]["Accel Scale Factor Error Process Noise"] = 1e-4;
             return j;
         }(),
         [&](const SarnexSimulation& s) {
             // The accel keys reach states 28 and 30, the gyro uncertainty reaches state 33. The
             // uncertainty is stored even though gyro tracking was not asked for and state 31
             // stays disabled.
             EXPECT_EQ(config(s).state_enabled[state_index(28)], 1);
             EXPECT_EQ(config(s).state_enabled[state_index(31)], 0);
             EXPECT_EQ(config(s).initial_sigma[state_index(33)], 0.02);
             EXPECT_EQ(config(s).process_noise[state_index(30)], 1e-4);
         }},
        {"exclusions",
         [] {
             json j;
             j["Quenby Filter Configuration"]["Exclude RCV 2"] = true;
             j["Quenby Filter Configuration"]["SBAS Disable"] = true;
             return j;
         }(),
         [&](const SarnexSimulation& s) {
             // Receiver 2 sits at index 1, since receivers count from 1, and SBAS has the last
             // slot.
             EXPECT_EQ(s.gnss_exclusions(),
                       (std::array<bool, 8>{false, true, false, false, false, false, false, true}));
         }},
        {"user biases", sensor_key("IMU Gyro Bias", {0.1, 0.2, 0.3}),
         [&](const SarnexSimulation& s) {
             EXPECT_EQ(s.user_gyro_biases(), (std::array<double, 3>{0.1, 0.2, 0.3}));
         }},
        // The user scale factors are stored (the sensor translation applies them as 1 + value).
        {"user scale factors stored",
         [] {
             json j;
             j["Quenby Filter Configuration"]["IMU Accel Scale Factor"] = {0.01, 0.02, 0.03};
             j["Quenby Filter Configuration"]["IMU Gyro Scale Factor"] = {-0.01, 0, 0.5};
             return j;
         }(),
         [&](const SarnexSimulation& s) {
             // The raw values are expected here, not 1 + value, so 0.01 must not come back as
             // 1.01.
             EXPECT_EQ(s.user_accel_scale_factors(), (std::array<double, 3>{0.01, 0.02, 0.03}));
             EXPECT_EQ(s.user_gyro_scale_factors(), (std::array<double, 3>{-0.01, 0, 0.5}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // applied builds a new simulation for each case. With a shared one, keys a case leaves out
        // would keep the values of the case before it.
        c.check(applied(c.settings));
    }
}

// The JSON library's error id for each kind of wrong value; its wording is not ours to pin.
TEST(SarnexSettings, WrongValuesRaiseTheJsonErrorOfTheirKind) {
    json section_not_object;
    section_not_object["Quenby Filter Configuration"] = "text";
    struct Case {
        const char* name;
        json settings;
        // 305 is access by key to something that is not an object, 302 a value of the wrong type,
        // and 406 a number out of range.
        int id;
    };
    const std::vector<Case> cases = {
        {"section not an object", section_not_object, 305},
        {"number key given a string", filter_key("Initial Heading", "north"), 302},
        {"number key given a boolean", filter_key("ZUPT Threshold", true), 302},
        {"boolean key given a number", filter_key("Antenna Offset Error Tracking Enabled", 1), 302},
        {"vector key given a number", sensor_key("GNSS Antenna 1", 3.0), 302},
        {"vector element not a number", sensor_key("GNSS Antenna 1", {1, "x", 3}), 302},
        {"byte key given a string", filter_key("ZUPT Enable", "on"), 302},
        // Out of range bytes are refused instead of keeping their low byte (300 would be 44).
        {"byte key 300", filter_key("ZUPT Enable", 300), 406},
        {"byte key negative", filter_key("Adaptive Filter Level", -1), 406},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SarnexSimulation simulation;
        // This call is outside the try block, so even a section that is plain text has to pass
        // here and be refused only by set_simulation_settings.
        simulation.init_settings(&c.settings);
        try {
            simulation.set_simulation_settings();
            // Reached only if nothing was thrown. Without it, a wrong value that is silently
            // accepted would pass the test.
            ADD_FAILURE() << "accepted";
        } catch (const json::exception& e) {
            EXPECT_EQ(e.id, c.id) << e.what();
        }
    }
}

TEST(SarnexSettings, ErrorsNameTheSectionAndTheKey) {
    struct Case {
        const char* name;
        json settings;
        // Only part of the message: the library puts its own lead with the error id in front, so
        // the text is searched for anywhere in it.
        const char* place;
    };
    const std::vector<Case> cases = {
        {"byte out of range", filter_key("ZUPT Enable", 300),
         "\"Quenby Filter Configuration\": \"ZUPT Enable\": must be within 0..255"},
        {"wrong kind", filter_key("Antenna Offset Error Tracking Enabled", 1),
         "\"Quenby Filter Configuration\": \"Antenna Offset Error Tracking Enabled\": type must "
         "be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SarnexSimulation simulation;
        simulation.init_settings(&c.settings);
        try {
            simulation.set_simulation_settings();
            ADD_FAILURE() << "accepted";
        } catch (const json::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.place), std::string::npos) << e.what();
        }
        // The refused 300 must not leave a trace such as its low byte 44. In the other case the
        // key is not given, so the value is the default 0.
        EXPECT_EQ(simulation.filter_configuration().zupt_enabled, 0);
    }
}

// A value beyond what its key can mean is refused by name: left in, a bias or a reference point
// of 1e308 gives non-numbers in full navigation, and a transform of zeros or a delay of 1e308
// keeps the filter initialising for ever.
TEST(SarnexSettings, ValuesBeyondTheirRangeAreRefusedBySectionAndKey) {
    const json zeros = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    json geodetic_reference;
    // With frame 2 the first coordinate is limited to -90..90, so 100.0 is refused here although
    // it is no extreme number. The limits of this key thus depend on the value of another key.
    geodetic_reference["Quenby Filter Configuration"]["Relative Position Frame"] = 2;
    geodetic_reference["Quenby Filter Configuration"]["Relative Position Coordinates"] = {
        100.0, 11.5, 520};
    json outage_start;
    // Each of these two times is finite but far outside its range, so a check for infinity or NaN
    // alone would not catch it.
    outage_start["Simulation Configuration"]["GNSS Outage Start Time"] = 1e308;
    json stop_time;
    stop_time["Simulation Configuration"]["Stop Time"] = -1e300;
    struct Case {
        json settings;
        std::string text;  // the start of the error's text, after the JSON library's lead
    };
    const std::string sensor = "\"Sensor Configuration\": ";
    const std::string filter = "\"Quenby Filter Configuration\": ";
    // Expected texts that end early leave the limits open, and at least one fuller text pins them
    // for many of the keys. The transforms fail in different ways: zeros have no direction, a
    // diagonal of 2 has orthogonal rows of the wrong length, and swapped axes are orthonormal but
    // have determinant -1. A NaN is neither below nor above a limit, so the range check has to
    // refuse it as well.
    const std::vector<Case> cases = {
        {sensor_key("IMU Accel Bias", {1e308, 0, 0}),
         sensor + "\"IMU Accel Bias\" must be at least -10 and at most 10, got 1e+308"},
        {sensor_key("IMU Accel Bias", {0, 0, -300}), sensor + "\"IMU Accel Bias\" must be"},
        {sensor_key("IMU Gyro Bias", {0, -1e308, 0}),
         sensor + "\"IMU Gyro Bias\" must be at least -100 and at most 100"},
        {sensor_key("Vehicle Reference Point", {0, 1e308, 0}),
         sensor + "\"Vehicle Reference Point\" must be at least -1000 and at most 1000"},
        {sensor_key("Vehicle Reference Point", {-1e308, 0, 0}),
         sensor + "\"Vehicle Reference Point\" must be"},
        {sensor_key("GNSS Antenna 2", {0, 0, 1e9}), sensor + "\"GNSS Antenna 2\" must be"},
        // The library's own words would be "array index 2 is out of range".
        {sensor_key("GNSS Antenna 2", {1, 2}),
         sensor + "\"GNSS Antenna 2\" must be an array of three numbers, got [1,2]"},
        {sensor_key("Odometer Lever Arm", {2000, 0, 0}), sensor + "\"Odometer Lever Arm\" must be"},
        // A short transform is refused rather than filled with made-up elements.
        {sensor_key("Sensor2Vehicle Sim", {1, 0, 0, 0, 1, 0, 0, 0}),
         sensor + "\"Sensor2Vehicle Sim\" must be an array of nine numbers (a rotation, row by "
                  "row), got [1,0,0,0,1,0,0,0]"},
        {sensor_key("IMU Data Transform", zeros),
         sensor + "\"IMU Data Transform\" must be a rotation (rows orthonormal within 0.02)"},
        {sensor_key("Sensor2Vehicle Sim", zeros), sensor + "\"Sensor2Vehicle Sim\" must be a"},
        {sensor_key("Sensor2Vehicle Sim", {2, 0, 0, 0, 2, 0, 0, 0, 2}),
         sensor + "\"Sensor2Vehicle Sim\" must be a rotation"},
        {sensor_key("IMU Data Transform", {1, 2, 3, 4, 5, 6, 7, 8, 9}),
         sensor + "\"IMU Data Transform\" must be a rotation"},
        {sensor_key("Sensor2Vehicle Sim", {0, 1, 0, 1, 0, 0, 0, 0, 1}),
         sensor + "\"Sensor2Vehicle Sim\" must be a rotation, got a mirror"},
        {sensor_key("Sensor2Vehicle Sim", {1e308, 0, 0, 0, 1, 0, 0, 0, 1}),
         sensor + "\"Sensor2Vehicle Sim\" must be a rotation"},
        {filter_key("IMU Delay", 1e308),
         filter + "\"IMU Delay\" must be at least -0.1 and at most 1, got 1e+308"},
        {filter_key("IMU Delay", -1e308), filter + "\"IMU Delay\" must be"},
        {filter_key("IMU Delay", -0.2), filter + "\"IMU Delay\" must be"},
        {filter_key("IMU Delay", std::nan("")), filter + "\"IMU Delay\" must be"},
        {filter_key("Initial Heading", 1e308),
         filter + "\"Initial Heading\" must be at least -360 and at most 360"},
        {filter_key("ZUPT Threshold", -0.1), filter + "\"ZUPT Threshold\" must be at least 0"},
        {filter_key("Angular ZUPT Threshold", 1e308), filter + "\"Angular ZUPT Threshold\" must"},
        {filter_key("Adaptive Filter Lockup Threshold", 0),
         filter + "\"Adaptive Filter Lockup Threshold\" must be at least 120 and at most 1e+09"},
        {filter_key("Adaptive Filter Lockup Threshold", 50),
         filter + "\"Adaptive Filter Lockup Threshold\" must be"},
        {filter_key("Relative Position Coordinates", {1e308, 0, 0}),
         filter + "\"Relative Position Coordinates\" must be"},
        {geodetic_reference,
         filter + "\"Relative Position Coordinates\" must be at least -90 and at most 90"},
        {filter_key("Accel Scale Factor Error Uncertainty Init", 0),
         filter + "\"Accel Scale Factor Error Uncertainty Init\" must be greater than 0"},
        {filter_key("Gyro Scale Factor Error Uncertainty Init", 1e308),
         filter + "\"Gyro Scale Factor Error Uncertainty Init\" must be"},
        {filter_key("Accel Scale Factor Error Process Noise", -1e-5),
         filter + "\"Accel Scale Factor Error Process Noise\" must be at least 0"},
        {filter_key("Gyro Scale Factor Error Process Noise", 1e308),
         filter + "\"Gyro Scale Factor Error Process Noise\" must be"},
        {filter_key("IMU Accel Scale Factor", {-1, 0, 0}),
         filter + "\"IMU Accel Scale Factor\" must be at least -0.5 and at most 0.5"},
        {filter_key("IMU Gyro Scale Factor", {0, 0, 1e308}),
         filter + "\"IMU Gyro Scale Factor\" must be"},
        {outage_start, "\"Simulation Configuration\": \"GNSS Outage Start Time\" must be"},
        {stop_time, "\"Simulation Configuration\": \"Stop Time\" must be"},
    };
    for (const Case& c : cases) {
        // The settings themselves name the case in a failure. A NaN is dumped as null, so the IMU
        // Delay case with NaN shows up that way.
        SCOPED_TRACE(c.settings.dump());
        SarnexSimulation simulation;
        simulation.init_settings(&c.settings);
        try {
            simulation.set_simulation_settings();
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            // rfind with position 0 can match only at the very start, which makes this a prefix
            // test. Unlike the JSON errors above, these messages have no lead from the library.
            EXPECT_EQ(std::string(e.what()).rfind(c.text, 0), 0U) << e.what();
        } catch (const std::exception& e) {
            // The JSON library's exceptions do not derive from std::invalid_argument, so they land
            // here. A range error reported as a type or index error therefore fails the test.
            ADD_FAILURE() << "not refused as a value out of range: " << e.what();
        }
    }
}

// What real configurations hold stays accepted: rotations typed with two decimals, a mirror for
// left-handed sensor axes, the ends of every range.
TEST(SarnexSettings, ValuesAtTheEdgesOfTheirRangesAreKept) {
    json s;
    json& sensor = s["Sensor Configuration"];
    // Rounding to two decimals leaves the first two rows slightly too long: 0.87² + 0.5² = 1.0069,
    // which is within the tolerance of 0.02.
    sensor["Sensor2Vehicle Sim"] = {0.87, -0.5, 0, 0.5, 0.87, 0, 0, 0, 1};
    // Flips y only, giving determinant -1. The same matrix would be refused as the sensor to
    // vehicle matrix.
    sensor["IMU Data Transform"] = {1, 0, 0, 0, -1, 0, 0, 0, 1};
    sensor["IMU Accel Bias"] = {10, -10, 0.02};
    sensor["IMU Gyro Bias"] = {100, -100, 0};
    sensor["Vehicle Reference Point"] = {1000, -1000, 0};
    // Adding this second section leaves the sensor reference valid, because the JSON object keeps
    // its members in a std::map.
    json& filter = s["Quenby Filter Configuration"];
    filter["IMU Delay"] = -0.1;
    filter["Initial Heading"] = -360;
    // The lowest accepted value, in milliseconds. It is read back below as 0.12 s.
    filter["Adaptive Filter Lockup Threshold"] = 120;
    filter["Relative Position Frame"] = 2;
    // These are limits for frame 2: -90 is the lowest first coordinate, and 360 for the second is
    // still accepted.
    filter["Relative Position Coordinates"] = {-90, 360, 520};
    filter["Gyro Scale Factor Error Uncertainty Init"] = 1;
    filter["Gyro Scale Factor Error Process Noise"] = 0;
    filter["IMU Gyro Scale Factor"] = {-0.5, 0, 0.5};
    filter["ZUPT Threshold"] = 0;
    SarnexSimulation simulation;
    simulation.init_settings(&s);
    // An assertion rather than an expectation: after an exception some values may not have been
    // set, and the checks below would mean nothing.
    ASSERT_NO_THROW(simulation.set_simulation_settings());
    // Transposed as before: the -0.5 at index 1 moves to index 3, and the 0.5 from index 3 to
    // index 1.
    EXPECT_EQ(simulation.filter_configuration().sensor_to_vehicle,
              (std::array<double, 9>{0.87, 0.5, 0, -0.5, 0.87, 0, 0, 0, 1}));
    EXPECT_EQ(simulation.imu_transform(), (std::array<double, 9>{1, 0, 0, 0, -1, 0, 0, 0, 1}));
    EXPECT_EQ(simulation.imu_delay_s(), -0.1);
    EXPECT_EQ(simulation.filter_configuration().adaptive_filter_lockup_threshold, 0.12);
    EXPECT_EQ(simulation.user_accel_biases(), (std::array<double, 3>{10, -10, 0.02}));

    json latest;
    // A key holds one value at a time, so the upper end of the delay needs a second pass. It
    // reuses the same simulation, where 1.0 has to replace the earlier -0.1.
    latest["Quenby Filter Configuration"]["IMU Delay"] = 1.0;
    simulation.init_settings(&latest);
    ASSERT_NO_THROW(simulation.set_simulation_settings());
    EXPECT_EQ(simulation.imu_delay_s(), 1.0);
}

// The settings the examples give stay valid.
TEST(SarnexSettings, TheExampleSettingsAreAccepted) {
    // ZEB_EXAMPLES_DIR has to be defined by the build as the directory of the examples. If the
    // file is not there, the next line stops the test before parsing.
    std::ifstream file(std::string(ZEB_EXAMPLES_DIR) + "/simload_sarnex_demo.json");
    ASSERT_TRUE(file.is_open());
    const json example = json::parse(file);
    SarnexSimulation simulation;
    // at throws if the example has no such section, which fails the test instead of quietly
    // checking empty settings.
    simulation.init_settings(&example.at("simulation_settings"));
    EXPECT_NO_THROW(simulation.set_simulation_settings());
    EXPECT_EQ(simulation.filter_configuration().gnss_coupling_tight, 0);
}

TEST(SarnexSettings, OmittedKeysKeepThePreviousRunsValues) {
    SarnexSimulation simulation;
    json first = filter_key("Initial Heading", 45.0);
    simulation.init_settings(&first);
    simulation.set_simulation_settings();
    // The second settings say nothing about the heading, so its 45.0 can come only from the first
    // pass.
    json second = filter_key("ZUPT Enable", true);
    simulation.init_settings(&second);
    // Placed between the two calls, as in a run: reset must clear neither the configuration kept
    // from before nor the settings just handed over.
    simulation.reset();
    simulation.set_simulation_settings();
    EXPECT_EQ(simulation.filter_configuration().initial_heading, 45.0);
    EXPECT_EQ(simulation.filter_configuration().zupt_enabled, 1);
}

}  // namespace
}  // namespace sarnex::test
