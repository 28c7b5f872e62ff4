#include <gtest/gtest.h>

#include <functional>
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
    json with_span = settings;
    with_span["Simulation Configuration"]["Start Time"] = gps(1000.0);
    with_span["Simulation Configuration"]["Stop Time"] = gps(1000.0);
    simulation.init_settings(&with_span);
    simulation.run(in, out, {});
    return simulation;
}

json filter_key(const char* key, json value) {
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
    EXPECT_TRUE(simulation.settings()["Quenby Filter Configuration"]["ZUPT Enable"].is_null());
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
    auto config = [](const SarnexSimulation& s) -> const FilterConfiguration& {
        return s.filter_configuration();
    };
    json hybrid;
    hybrid["Quenby Filter Configuration"]["GNSS Coupling Hybrid"] = 1;
    hybrid["Quenby Filter Configuration"]["GNSS Coupling Tight"] = 0;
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
             EXPECT_EQ(config(s).adaptive_filter_lockup_threshold, 15.0);
         }},
        {"sensor to vehicle stored column-major",
         sensor_key("Sensor2Vehicle Sim", {1, 2, 3, 4, 5, 6, 7, 8, 9}),
         [&](const SarnexSimulation& s) {
             EXPECT_EQ(config(s).sensor_to_vehicle,
                       (std::array<double, 9>{1, 4, 7, 2, 5, 8, 3, 6, 9}));
         }},
        {"IMU data transform stored as given",
         sensor_key("IMU Data Transform", {1, 2, 3, 4, 5, 6, 7, 8, 9}),
         [&](const SarnexSimulation& s) {
             EXPECT_EQ(s.imu_transform(), (std::array<double, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
         }},
        {"antenna offset tracking off holds six states",
         filter_key("Antenna Offset Error Tracking Enabled", false),
         [&](const SarnexSimulation& s) {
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
             EXPECT_EQ(config(s).antenna_1_lever_arm, (std::array<double, 3>{}));
         }},
        {"empty object ignored", filter_key("Initial Heading", json::object()),
         [&](const SarnexSimulation& s) { EXPECT_EQ(config(s).initial_heading, 0.0); }},
        {"vector uses the first three", sensor_key("GNSS Antenna 2", {1.5, -2, 3, 99}),
         [&](const SarnexSimulation& s) {
             EXPECT_EQ(config(s).antenna_2_lever_arm, (std::array<double, 3>{1.5, -2, 3}));
         }},
        {"outage duration from its start", outage,
         [&](const SarnexSimulation& s) {
             EXPECT_TRUE(s.outage_enabled());
             EXPECT_EQ(s.outage_start(), 100.0);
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
             EXPECT_EQ(s.user_accel_scale_factors(), (std::array<double, 3>{0.01, 0.02, 0.03}));
             EXPECT_EQ(s.user_gyro_scale_factors(), (std::array<double, 3>{-0.01, 0, 0.5}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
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
        // A short vector is refused rather than filled with made-up elements.
        {"vector too short", sensor_key("Sensor2Vehicle Sim", {1, 0, 0, 0, 1, 0, 0, 0}), 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SarnexSimulation simulation;
        simulation.init_settings(&c.settings);
        try {
            simulation.set_simulation_settings();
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
        const char* place;
    };
    const std::vector<Case> cases = {
        {"byte out of range", filter_key("ZUPT Enable", 300),
         "\"Quenby Filter Configuration\": \"ZUPT Enable\": must be within 0..255"},
        {"wrong kind", filter_key("Antenna Offset Error Tracking Enabled", 1),
         "\"Quenby Filter Configuration\": \"Antenna Offset Error Tracking Enabled\": type must be"},
        {"short vector", sensor_key("GNSS Antenna 2", {1, 2}),
         "\"Sensor Configuration\": \"GNSS Antenna 2\": "},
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
        EXPECT_EQ(simulation.filter_configuration().zupt_enabled, 0);
    }
}

TEST(SarnexSettings, OmittedKeysKeepThePreviousRunsValues) {
    SarnexSimulation simulation;
    json first = filter_key("Initial Heading", 45.0);
    simulation.init_settings(&first);
    simulation.set_simulation_settings();
    json second = filter_key("ZUPT Enable", true);
    simulation.init_settings(&second);
    simulation.reset();
    simulation.set_simulation_settings();
    EXPECT_EQ(simulation.filter_configuration().initial_heading, 45.0);
    EXPECT_EQ(simulation.filter_configuration().zupt_enabled, 1);
}

}  // namespace
}  // namespace sarnex::test
