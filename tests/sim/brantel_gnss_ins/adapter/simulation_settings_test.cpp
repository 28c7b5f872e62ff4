// Each settings key reaches the field it names; keys that are missing, null or empty keep the
// built-in defaults.
#include "sim/brantel_gnss_ins/adapter/simulation_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "support/case_name.h"

namespace brantel_gnss_ins {
namespace {

using case_name::PrintTo;

using json = nlohmann::json;

// The three targets of one apply_simulation_settings call, kept together so that a test can read
// whatever a key changes: the adapter's own settings, the filter's settings and the GP values.
struct Applied {
    SimulationSettings simulation;
    FilterSettings filter;
    // These zeros are the default that the GP key falls back to when it is absent.
    double gp[4] = {0, 0, 0, 0};
};

// The state before any settings are applied. set_default_parameters is given only the filter part,
// so the output period is set here by hand to 0.2 s, a value that no rate in the key table yields.
Applied defaults() {
    Applied a;
    set_default_parameters(a.filter);
    a.simulation.output_period = 0.2;
    return a;
}

// Begins from fresh defaults on each call, so one case cannot affect the next. Tests about what
// survives from one run to another hold an Applied and call apply_simulation_settings themselves.
Applied apply(json settings) {
    Applied a = defaults();
    apply_simulation_settings(settings, a.simulation, a.filter, a.gp);
    return a;
}

// One key in one section, with the field it must reach. Reading that field as a double lets a
// single comparison serve switches, integers and floating-point numbers.
struct KeyCase {
    const char* group;
    const char* key;
    json value;
    // Also run on an untouched Applied to learn the default, so it must depend on nothing but its
    // argument.
    std::function<double(const Applied&)> field;
    double expected;
};

double d(bool b) { return b ? 1.0 : 0.0; }

// A key may have several rows, one for each rounding, limit or side effect; a new key needs a row
// here to get both the present and the absent checks. Fields kept as float are compared with the
// float's own value, as in double(-0.6F), because −0.6 has no exact float.
std::vector<KeyCase> key_cases() {
    using A = const Applied&;
    // Simulation rows: a rate of 10 Hz becomes a period of 1/10 = 0.1 s; 200 Hz would be 0.005 s
    // but is held at 0.01 s; 0 and −5 give 1 s, so neither a division by zero nor a negative
    // period arises. The GNSS period drops its fraction, 200000000.9 to 200000000, and 2147483647
    // is the largest value it takes.
    const char* sim = "Simulation Configuration";
    // Sensor rows: the two antennas and the vehicle zero point land in aiding frames 5, 6 and 8,
    // and a fourth number is ignored. A bias may have fewer than three: {0.1} sets x, and since
    // that row reads x + 10·y, a result of 0.1 shows that y stayed 0.
    const char* sensor = "Sensor Configuration";
    // Filter rows: the lockup threshold is divided by 1000, 2500 to 2.5. Declination sources 0, 4
    // and 255 become 1, while 2 and 3 are kept. A selector of 255.7 is cut to 255. Antenna offset
    // tracking switches on frames 5 and 6 together, hence the sum 2. Turning GNSS velocity off
    // also leaves tight coupling off while the tight coupling key is absent.
    const char* quenby = "Quenby Filter Configuration";
    return {
        {sim, "Enable Imu Data To Output", false, [](A a) { return d(a.simulation.enable_imu_output); }, 0},
        {sim, "Enable Gnss Data To Output", false, [](A a) { return d(a.simulation.enable_gnss_output); }, 0},
        {sim, "Enable Differential EKF Data To Output", true, [](A a) { return d(a.simulation.enable_differential_output); }, 1},
        {sim, "Start Time", 1391040100.5, [](A a) { return a.simulation.start_time; }, 1391040100.5},
        {sim, "Stop Time", 1391040200, [](A a) { return a.simulation.stop_time; }, 1391040200},
        {sim, "Gnss Sampling Period ns", 100000000, [](A a) { return double(a.simulation.gnss_period_ns); }, 1e8},
        {sim, "Gnss Sampling Period ns", 200000000.9, [](A a) { return double(a.simulation.gnss_period_ns); }, 2e8},
        {sim, "Gnss Sampling Period ns", 2147483647, [](A a) { return double(a.simulation.gnss_period_ns); }, 2147483647.0},
        {sim, "Output Data Rate Hz", 10, [](A a) { return a.simulation.output_period; }, 0.1},
        {sim, "Output Data Rate Hz", 200, [](A a) { return a.simulation.output_period; }, 0.01},
        {sim, "Output Data Rate Hz", 0, [](A a) { return a.simulation.output_period; }, 1.0},
        {sim, "Output Data Rate Hz", -5, [](A a) { return a.simulation.output_period; }, 1.0},
        {sim, "GNSS Outage Enabled", true, [](A a) { return d(a.simulation.gnss_outage_enabled); }, 1},
        {sim, "GNSS Outage Start Time", 10, [](A a) { return a.simulation.gnss_outage_start; }, 10},
        {sim, "GNSS Outage Stop Time", 20, [](A a) { return a.simulation.gnss_outage_stop; }, 20},
        {sensor, "GNSS Antenna 1", {0.5, -0.6, -1.2}, [](A a) { return double(a.filter.aiding_frames[5].translation[1]); }, double(-0.6F)},
        {sensor, "GNSS Antenna 2", {0.5, -0.6, -1.2, 9.0}, [](A a) { return double(a.filter.aiding_frames[6].translation[2]); }, double(-1.2F)},
        {sensor, "Vehicle Zero-Point Offset", {1, 2, 3}, [](A a) { return double(a.filter.aiding_frames[8].translation[0]); }, 1},
        {sensor, "User Gyro Bias", {0.1}, [](A a) { return a.simulation.user_gyro_bias[0] + 10 * a.simulation.user_gyro_bias[1]; }, 0.1},
        {sensor, "User Accel Bias", {0.1, 0.2, 0.3, 0.4}, [](A a) { return a.simulation.user_accel_bias[2]; }, 0.3},
        {quenby, "Heading Alignment Selector", 6, [](A a) { return double(a.filter.heading_alignment_selector); }, 6},
        {quenby, "Heading Alignment Selector", 255.7, [](A a) { return double(a.filter.heading_alignment_selector); }, 255},
        {quenby, "Vert Gyro Enabled", true, [](A a) { return double(a.filter.vert_gyro_enabled); }, 1},
        {quenby, "Angular ZUPT Enable", true, [](A a) { return double(a.filter.angular_zupt_enabled); }, 1},
        {quenby, "Angular ZUPT Threshold", 0.02, [](A a) { return a.filter.angular_zupt_threshold; }, 0.02},
        {quenby, "Wheeled Vehicle Constraint Enable", true, [](A a) { return double(a.filter.wheeled_vehicle_constraint_enabled); }, 1},
        {quenby, "Dual Antenna Measurements Enabled", false, [](A a) { return double(a.filter.dual_antenna_enabled); }, 0},
        {quenby, "Pressure Measurements Enabled", true, [](A a) { return double(a.filter.pressure_enabled); }, 1},
        {quenby, "Magnetometer Measurements Enabled", true, [](A a) { return double(a.filter.magnetometer_enabled); }, 1},
        {quenby, "GNSS Velocity Measurements Enabled", true, [](A a) { return double(a.filter.gnss_velocity_enabled); }, 1},
        {quenby, "GNSS Velocity Measurements Enabled", false, [](A a) { return double(a.filter.tight_coupling_enabled); }, 0},
        {quenby, "GNSS Position Measurements Enabled", true, [](A a) { return double(a.filter.gnss_position_enabled); }, 1},
        {quenby, "Prefer GNSS Pos ECEF", true, [](A a) { return double(a.filter.prefer_ecef_position); }, 1},
        {quenby, "Prefer GNSS Vel ECEF", true, [](A a) { return double(a.filter.prefer_ecef_velocity); }, 1},
        {quenby, "Enable Tight Coupling", false, [](A a) { return double(a.filter.tight_coupling_enabled); }, 0},
        {quenby, "Veh. Velocity Measurements Enabled", true, [](A a) { return double(a.filter.vehicle_velocity_enabled); }, 1},
        {quenby, "Ext. Heading Measurements Enabled", true, [](A a) { return double(a.filter.external_heading_enabled); }, 1},
        {quenby, "Odometer Measurements Enabled", true, [](A a) { return double(a.filter.odometer_enabled); }, 1},
        {quenby, "Antenna Offset Error Tracking Enabled", true,
         [](A a) { return double(a.filter.aiding_frames[5].error_tracking + a.filter.aiding_frames[6].error_tracking); }, 2},
        {quenby, "Wheeled Vehicle Alignment Tracking", true, [](A a) { return double(a.filter.aiding_frames[8].error_tracking); }, 1},
        {quenby, "Odometer Alignment Tracking", true, [](A a) { return double(a.filter.aiding_frames[9].error_tracking); }, 1},
        {quenby, "Declination Source", 2, [](A a) { return double(a.filter.declination_source); }, 2},
        {quenby, "Declination Source", 3, [](A a) { return double(a.filter.declination_source); }, 3},
        {quenby, "Declination Source", 0, [](A a) { return double(a.filter.declination_source); }, 1},
        {quenby, "Declination Source", 4, [](A a) { return double(a.filter.declination_source); }, 1},
        {quenby, "Declination Source", 255, [](A a) { return double(a.filter.declination_source); }, 1},
        {quenby, "Adaptive Filter Level", 3, [](A a) { return double(a.filter.adaptive_filter_level); }, 3},
        {quenby, "Adaptive Filter Lockup Threshold", 2500, [](A a) { return a.filter.adaptive_lockup_threshold; }, 2.5},
        {quenby, "Adaptive Filter Vibration Enabled", true, [](A a) { return double(a.filter.vibration_enabled); }, 1},
        {quenby, "Adaptive Filter Vibration Tau", 2.5, [](A a) { return a.filter.vibration_tau; }, 2.5},
        {quenby, "Adaptive Filter Vibration Position Coefficient", 0.5, [](A a) { return a.filter.vibration_position_coefficient; }, 0.5},
        {quenby, "Adaptive Filter Vibration Velocity Coefficient", 0.07, [](A a) { return a.filter.vibration_velocity_coefficient; }, 0.07},
        {quenby, "Initial Gyro Bias Uncertainty", 0.001, [](A a) { return a.filter.initial_gyro_bias_sigma; }, 0.001},
        {quenby, "Initial Accel Bias Uncertainty", 0.2, [](A a) { return a.filter.initial_accel_bias_sigma; }, 0.2},
        {quenby, "Velocity Random Walk", 0.3, [](A a) { return a.filter.velocity_random_walk; }, 0.3},
        {quenby, "Position Random Walk", 0.4, [](A a) { return a.filter.position_random_walk; }, 0.4},
        {quenby, "Angle Random Walk", 0.005, [](A a) { return a.filter.angle_random_walk; }, 0.005},
        {quenby, "Gyro Bias Random Walk", 1e-5, [](A a) { return a.filter.gyro_bias_random_walk; }, 1e-5},
        {quenby, "Accel Bias Random Walk", 1e-4, [](A a) { return a.filter.accel_bias_random_walk; }, 1e-4},
        {quenby, "GP Value 2", 7.5, [](A a) { return a.gp[2]; }, 7.5},
    };
}

// GoogleTest accepts only letters, digits and underscores in a test name, while keys hold spaces
// and dots, and dumped values signs and brackets. "Output Data Rate Hz" with −5 becomes
// Output_Data_Rate_Hz__5.
std::string key_case_name(const KeyCase& c) {
    std::string name = std::string(c.key) + "_" + c.value.dump();
    for (char& ch : name) {
        // The cast is needed because std::isalnum is undefined for a negative char.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

// Shown as the settings it applies.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << json{{c.group, {{c.key, c.value}}}}.dump();
}

class SettingsKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SettingsKey, ReachesItsFieldAndOnlyWhenPresent) {
    const KeyCase& c = GetParam();
    // The json library reads a braced list of pairs that start with a string as an object, so this
    // builds {group: {key: value}}.
    EXPECT_DOUBLE_EQ(c.field(apply({{c.group, {{c.key, c.value}}}})), c.expected);

    // Missing, null, {} and [] all keep the default.
    const double fallback = c.field(defaults());
    // Neither settings without the section nor null in place of the whole settings may change the
    // field.
    EXPECT_DOUBLE_EQ(c.field(apply(json::object())), fallback);
    EXPECT_DOUBLE_EQ(c.field(apply(json())), fallback);
    // The empty kinds count as absent whatever type the key wants: {} given for a number or a
    // switch is skipped, while a non-empty value of the wrong type throws. Section and key are in
    // place here, and only the value varies.
    for (const json& absent : {json(), json::object(), json::array()}) {
        EXPECT_DOUBLE_EQ(c.field(apply({{c.group, {{c.key, absent}}}})), fallback) << absent.dump();
    }
}

// The row's index is added because GoogleTest requires unique names and replacing characters could
// make two rows alike.
INSTANTIATE_TEST_SUITE_P(Keys, SettingsKey, ::testing::ValuesIn(key_cases()),
                         [](const auto& info) { return key_case_name(info.param) + "_" + std::to_string(info.index); });

// Velocity off would by itself leave tight coupling off, as the key table shows; when the tight
// coupling key is present it has the last word. The default json object keeps its keys sorted, so
// the order written here plays no part and the precedence comes from apply_simulation_settings.
TEST(SimulationSettings, TightCouplingKeyDecidesOverTheVelocityKey) {
    const Applied a = apply({{"Quenby Filter Configuration",
                              {{"GNSS Velocity Measurements Enabled", false}, {"Enable Tight Coupling", true}}}});
    EXPECT_EQ(a.filter.gnss_velocity_enabled, 0);
    EXPECT_EQ(a.filter.tight_coupling_enabled, 1);
}

// Three runs over one Applied, so each begins with what the one before left behind: a nonzero
// method with a heading sets it, a nonzero method alone leaves it, and method 0 clears it.
TEST(SimulationSettings, HeadingMethodSetsOrClearsTheInitialHeading) {
    Applied a = defaults();
    json given = {{"Quenby Filter Configuration", {{"Heading Alignment Method", 1}, {"Initial Heading", 30.5}}}};
    apply_simulation_settings(given, a.simulation, a.filter, a.gp);
    EXPECT_EQ(a.filter.initial_heading, 30.5F);
    EXPECT_EQ(a.filter.initial_heading_given, 1);

    json without_heading = {{"Quenby Filter Configuration", {{"Heading Alignment Method", 1}}}};
    apply_simulation_settings(without_heading, a.simulation, a.filter, a.gp);
    // A nonzero method without a heading is no request to reset, so the value of the first run
    // stands.
    EXPECT_EQ(a.filter.initial_heading, 30.5F);

    json cleared = {{"Quenby Filter Configuration", {{"Heading Alignment Method", 0}, {"Initial Heading", 10}}}};
    apply_simulation_settings(cleared, a.simulation, a.filter, a.gp);
    // Method 0 wins over the heading of 10 given beside it, and the given flag falls together with
    // the value.
    EXPECT_EQ(a.filter.initial_heading, 0.0F);
    EXPECT_EQ(a.filter.initial_heading_given, 0);
}

// An absent method and method 0 are treated alike. The heading of 45 lies in the accepted range,
// so the call returns normally; the refused rows further down use 400 and a string to show that
// the key is still checked.
TEST(SimulationSettings, InitialHeadingWithoutANonzeroMethodIsCheckedButNotApplied) {
    for (const json& method : {json(), json(0)}) {
        Applied a = defaults();
        json settings = {{"Quenby Filter Configuration", {{"Initial Heading", 45.0}}}};
        // Null in the loop means leaving the method key out altogether.
        if (!method.is_null()) settings["Quenby Filter Configuration"]["Heading Alignment Method"] = method;
        apply_simulation_settings(settings, a.simulation, a.filter, a.gp);
        EXPECT_EQ(a.filter.initial_heading, 0.0F) << method.dump();
        EXPECT_EQ(a.filter.initial_heading_given, 0) << method.dump();
    }
}

// An absent key writes nothing, so the 0.1 s of the first run is not put back to the 0.2 s from
// defaults(). A caller that wants a fresh start has to reset the structures before applying.
TEST(SimulationSettings, AdapterValuesOutliveARunWhoseSettingsLackThem) {
    Applied a = defaults();
    json first = {{"Simulation Configuration", {{"Output Data Rate Hz", 10}}}};
    apply_simulation_settings(first, a.simulation, a.filter, a.gp);
    json second = json::object();
    apply_simulation_settings(second, a.simulation, a.filter, a.gp);
    EXPECT_DOUBLE_EQ(a.simulation.output_period, 0.1);
}

// Settings are written as they are read and are not rolled back. The velocity key is applied, the
// angle key throws and the gyro key is not reached, although angle sorts first in the json object:
// the order is that of apply_simulation_settings.
TEST(SimulationSettings, WrongTypesThrowTheLibraryErrorAndKeepEarlierKeys) {
    Applied a = defaults();
    json settings = {{"Quenby Filter Configuration",
                      {{"Velocity Random Walk", 0.3}, {"Angle Random Walk", "small"}, {"Gyro Bias Random Walk", 1.0}}}};
    try {
        apply_simulation_settings(settings, a.simulation, a.filter, a.gp);
        // FAIL returns from the test, so the checks after the handler run only when the expected
        // error was thrown.
        FAIL() << "no error";
    } catch (const json::type_error& e) {
        // 302 is the library's own id for a value of the wrong type and has to survive any text
        // added to the message.
        EXPECT_EQ(e.id, 302);
        EXPECT_NE(std::string(e.what()).find("type must be number, but is string"), std::string::npos);
    }
    EXPECT_DOUBLE_EQ(a.filter.velocity_random_walk, 0.3);
    // Still the built-in default, not the 1.0 from the settings.
    EXPECT_DOUBLE_EQ(a.filter.gyro_bias_random_walk, 0.0000003);
}

// One settings value that must be refused, with the kind of error due and a piece of its message.
struct Refused {
    const char* name;
    json settings;
    // True for wrong types and also for 8-bit keys outside 0..255; limits on other keys, and an
    // antenna with too few numbers, give std::invalid_argument.
    bool json_error;  // else std::invalid_argument
    // Searched for anywhere in the message, so a row may hold just the part that matters to it;
    // rows that include the section name also pin where the error is said to sit.
    const char* text;
};

class RefusedSettings : public ::testing::TestWithParam<Refused> {};

// Each handler checks that its kind of error was due and that the text matches. The two types are
// not related by inheritance, so neither handler can take the other's error, and an exception of a
// third kind fails the test by itself.
TEST_P(RefusedSettings, ThrowANamedError) {
    Applied a = defaults();
    json settings = GetParam().settings;
    try {
        apply_simulation_settings(settings, a.simulation, a.filter, a.gp);
        FAIL() << "no error";
    } catch (const json::exception& e) {
        EXPECT_TRUE(GetParam().json_error) << e.what();
        EXPECT_NE(std::string(e.what()).find(GetParam().text), std::string::npos) << e.what();
    } catch (const std::invalid_argument& e) {
        EXPECT_FALSE(GetParam().json_error) << e.what();
        EXPECT_NE(std::string(e.what()).find(GetParam().text), std::string::npos) << e.what();
    }
}

// The period rows sit where a narrowing cast would mislead: 2147483648 is one above the largest
// signed 32-bit value, and 4294967296 and three times that have 32 low bits of zero. 0.5 leaves no
// whole nanosecond, and 5 is positive but below the 10,000,000 ns of one 10-ms step. In the byte
// rows, the low byte of 258 would be 2, an accepted declination source. Bias numbers are checked
// one by one: {0.0, 1e308} fails on its second.
INSTANTIATE_TEST_SUITE_P(
    Values, RefusedSettings,
    ::testing::Values(
        Refused{"period_boolean", {{"Simulation Configuration", {{"Gnss Sampling Period ns", true}}}}, true,
                "type must be number, but is boolean"},
        Refused{"period_zero", {{"Simulation Configuration", {{"Gnss Sampling Period ns", 0}}}}, false,
                "\"Gnss Sampling Period ns\" must be greater than 0"},
        Refused{"period_negative", {{"Simulation Configuration", {{"Gnss Sampling Period ns", -200000000}}}}, false,
                "must be greater than 0"},
        Refused{"period_below_one_ns", {{"Simulation Configuration", {{"Gnss Sampling Period ns", 0.5}}}}, false,
                "must be greater than 0"},
        Refused{"period_two_to_the_31", {{"Simulation Configuration", {{"Gnss Sampling Period ns", 2147483648LL}}}}, false,
                "\"Gnss Sampling Period ns\" must be at most 2147483647"},
        Refused{"period_two_to_the_32", {{"Simulation Configuration", {{"Gnss Sampling Period ns", 4294967296LL}}}}, false,
                "must be at most 2147483647"},
        Refused{"period_multiple_of_two_to_the_32", {{"Simulation Configuration", {{"Gnss Sampling Period ns", 3 * 4294967296.0}}}}, false,
                "must be at most 2147483647"},
        Refused{"period_beyond_64_bits", {{"Simulation Configuration", {{"Gnss Sampling Period ns", 1e30}}}}, false,
                "\"Gnss Sampling Period ns\" must be at most 2147483647, got 1e+30"},
        Refused{"number_given_as_boolean", {{"Quenby Filter Configuration", {{"Angle Random Walk", true}}}}, true,
                "type must be number, but is boolean"},
        Refused{"boolean_given_as_number", {{"Quenby Filter Configuration", {{"Vert Gyro Enabled", 1}}}}, true,
                "type must be boolean, but is number"},
        Refused{"bias_not_an_array", {{"Sensor Configuration", {{"User Gyro Bias", 0.1}}}}, true,
                "type must be array, but is number"},
        Refused{"antenna_too_short", {{"Sensor Configuration", {{"GNSS Antenna 1", {0.5, 0.1}}}}}, false,
                "\"GNSS Antenna 1\" needs three numbers (x, y, z in metres), got 2"},
        // Values no device can have: refused with the section and the key, never left to put
        // non-numbers into the outputs or to be quietly unused.
        Refused{"period_below_one_step", {{"Simulation Configuration", {{"Gnss Sampling Period ns", 5}}}}, false,
                "\"Simulation Configuration\": \"Gnss Sampling Period ns\" must be at least 10000000"},
        Refused{"heading_huge", {{"Quenby Filter Configuration", {{"Heading Alignment Method", 1}, {"Initial Heading", 1e308}}}}, false,
                "\"Quenby Filter Configuration\": \"Initial Heading\" must be at least -360 and at most 360, got 1e+308"},
        Refused{"gyro_bias_huge", {{"Sensor Configuration", {{"User Gyro Bias", {0.0, 1e308}}}}}, false,
                "\"Sensor Configuration\": \"User Gyro Bias\" must be at least -100"},
        Refused{"accel_bias_huge", {{"Sensor Configuration", {{"User Accel Bias", {-5000.0}}}}}, false,
                "\"User Accel Bias\" must be at least -1000"},
        Refused{"antenna_far_away", {{"Sensor Configuration", {{"GNSS Antenna 2", {0.0, 0.0, 1e9}}}}}, false,
                "\"GNSS Antenna 2\" must be at least -1000"},
        Refused{"noise_negative", {{"Quenby Filter Configuration", {{"Angle Random Walk", -0.001}}}}, false,
                "\"Quenby Filter Configuration\": \"Angle Random Walk\" must be greater than 0"},
        Refused{"noise_zero", {{"Quenby Filter Configuration", {{"Initial Gyro Bias Uncertainty", 0}}}}, false,
                "\"Initial Gyro Bias Uncertainty\" must be greater than 0"},
        Refused{"noise_huge", {{"Quenby Filter Configuration", {{"Position Random Walk", 1e200}}}}, false,
                "\"Position Random Walk\" must be greater than 0 and at most 1000, got 1e+200"},
        Refused{"vibration_tau_zero", {{"Quenby Filter Configuration", {{"Adaptive Filter Vibration Tau", 0}}}}, false,
                "\"Adaptive Filter Vibration Tau\" must be greater than 0"},
        Refused{"lockup_negative", {{"Quenby Filter Configuration", {{"Adaptive Filter Lockup Threshold", -1}}}}, false,
                "\"Adaptive Filter Lockup Threshold\" must be at least 0"},
        // A type error names where it sits, keeping the library's error id.
        Refused{"type_error_names_section_and_key", {{"Quenby Filter Configuration", {{"Velocity Random Walk", "fast"}}}}, true,
                "\"Quenby Filter Configuration\": \"Velocity Random Walk\": type must be number, but is string"},
        // A section or settings value of another kind is named itself, not by the first key read.
        Refused{"section_not_an_object", {{"Simulation Configuration", "fast"}}, true,
                "] \"Simulation Configuration\": type must be object, but is string \"fast\""},
        Refused{"filter_section_not_an_object", {{"Quenby Filter Configuration", 7}}, true,
                "] \"Quenby Filter Configuration\": type must be object, but is number 7"},
        Refused{"settings_not_an_object", json::array({1, 2}), true,
                "] \"simulation_settings\": type must be object, but is array"},
        // 8-bit keys keep no low byte of a number beyond 0..255: 1e308 would read as method 0 and
        // 256 as level 0.
        Refused{"method_huge", {{"Quenby Filter Configuration", {{"Heading Alignment Method", 1e308}}}}, true,
                "\"Quenby Filter Configuration\": \"Heading Alignment Method\": must be within 0..255, but is 1e+308"},
        Refused{"selector_beyond_a_byte", {{"Quenby Filter Configuration", {{"Heading Alignment Selector", 258.7}}}}, true,
                "\"Heading Alignment Selector\": must be within 0..255, but is 258.7"},
        Refused{"level_negative", {{"Quenby Filter Configuration", {{"Adaptive Filter Level", -1}}}}, true,
                "\"Adaptive Filter Level\": must be within 0..255, but is -1"},
        Refused{"declination_source_beyond_a_byte", {{"Quenby Filter Configuration", {{"Declination Source", 258}}}}, true,
                "\"Declination Source\": must be within 0..255, but is 258"},
        Refused{"outage_start_huge", {{"Simulation Configuration", {{"GNSS Outage Start Time", 1e308}}}}, false,
                "\"Simulation Configuration\": \"GNSS Outage Start Time\" must be at least"},
        // A key read only under a condition is refused whenever it is present.
        Refused{"initial_heading_a_string_without_method", {{"Quenby Filter Configuration", {{"Initial Heading", "90"}}}}, true,
                "\"Quenby Filter Configuration\": \"Initial Heading\": type must be number, but is string \"90\""},
        Refused{"initial_heading_huge_under_method_zero",
                {{"Quenby Filter Configuration", {{"Heading Alignment Method", 0}, {"Initial Heading", 400}}}}, false,
                "\"Quenby Filter Configuration\": \"Initial Heading\" must be at least -360 and at most 360, got 400"},
        Refused{"aiding_frame_a_string", {{"Quenby Filter Configuration", {{"Aiding Frame 1", "x"}}}}, true,
                "\"Quenby Filter Configuration\": \"Aiding Frame 1\": type must be object, but is string \"x\""},
        Refused{"aiding_frame_id_a_string_in_an_incomplete_frame",
                {{"Quenby Filter Configuration", {{"Aiding Frame 2", {{"ID", "two"}, {"Translation", {0, 0, 0}}}}}}}, true,
                "\"Quenby Filter Configuration\": \"Aiding Frame 2\": \"ID\": type must be number, but is string \"two\""},
        Refused{"aiding_frame_rotation_not_an_array", {{"Quenby Filter Configuration", {{"Aiding Frame 1", {{"Rotation", 1}}}}}}, true,
                "\"Aiding Frame 1\": \"Rotation\": type must be array, but is number 1"}),
    case_name::ByName());

}  // namespace
}  // namespace brantel_gnss_ins
