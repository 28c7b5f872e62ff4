// Every settings example in one table: the JSON given, then what the adapter and the filter's
// configured settings hold afterwards, or the error it raises.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "support/case_name.h"
#include "tests/sim/brantel_dev/adapter/test_simulation.h"

namespace brantel_dev {
namespace {

using case_name::PrintTo;

using json = nlohmann::json;
using testing::TestSimulation;

// Feeds JSON settings to a freshly initialized simulation and checks the values it then holds or
// the error it raises. The first table drives a test that takes one of three paths for each row: a
// JSON error id, an invalid argument, or a check of the stored values. The second table compares
// how the error text begins. The tests after the tables cover the ends of the ranges, the example
// file, and what survives from one run to the next. Run window and outage values sit on the
// simulation itself, the others in the filter's configured settings, and the two groups behave
// differently when a second run follows.
struct SettingsCase {
    const char* name;
    const char* settings;
    // May be null in rows that expect an error, as the test returns before calling it. A row that
    // expects success needs one, since calling an empty std::function throws.
    std::function<void(const TestSimulation&)> check;
    // Zero means that no JSON error is expected. In the rows below, 302 goes with a value of the
    // wrong type and 305 with a section, or the whole settings value, that is not an object.
    int json_error = 0;             // the JSON library's error id, when it fails there
    // Looked at only when the JSON error id is zero, so a row should set one of the two.
    bool invalid_argument = false;  // refused by the adapter itself
};

// Returns a reference into the simulation, so it must not outlive it.
const FilterSettings& configured(const TestSimulation& s) { return s.filter().configured; }

// Members left out at the end of a row take their defaults, so a row that gives just a name, a
// text and a check expects success.
const SettingsCase settings_cases[] = {
    {"empty_object_gives_defaults", R"({})",
     [](const TestSimulation& s) {
         // These defaults are the baseline for the other rows: a value that differs from them
         // shows that a key was applied.
         EXPECT_EQ(s.start_time, 0);
         EXPECT_EQ(s.stop_time, 0);
         EXPECT_FALSE(s.gnss_outage_enabled);
         EXPECT_EQ(configured(s).adaptive_filter_level, 2);
         // Held in seconds, while the settings key is in milliseconds: writing this default in a
         // file would take 15000.
         EXPECT_EQ(configured(s).adaptive_lockup_threshold, 15);
         EXPECT_EQ(configured(s).gnss_position_enabled, 1);
         EXPECT_EQ(configured(s).heading_alignment_selector, 2);
     }},
    {"run_window_and_outage",
     R"({"Simulation Configuration": {"Start Time": 100.5, "Stop Time": 200,
         "GNSS Outage Enabled": true, "GNSS Outage Start Time": 150, "GNSS Outage Stop Time": 160}})",
     [](const TestSimulation& s) {
         // Whole and fractional JSON numbers are both taken for a time.
         EXPECT_EQ(s.start_time, 100.5);
         EXPECT_EQ(s.stop_time, 200);
         EXPECT_TRUE(s.gnss_outage_enabled);
         EXPECT_EQ(s.gnss_outage_start, 150);
         EXPECT_EQ(s.gnss_outage_stop, 160);
     }},
    {"start_time_as_string", R"({"Simulation Configuration": {"Start Time": "100"}})", nullptr,
     302},
    {"null_and_empty_values_are_absent",
     R"({"Simulation Configuration": {"Start Time": null, "Stop Time": {}},
         "Quenby Filter Configuration": {"Adaptive Filter Level": []}})",
     [](const TestSimulation& s) {
         // A null, an empty object and an empty array count as a missing key, whatever type the
         // key expects. The defaults stay and no type error is raised, unlike the string in the
         // row before.
         EXPECT_EQ(s.stop_time, 0);
         EXPECT_EQ(configured(s).adaptive_filter_level, 2);
     }},
    {"lockup_threshold_in_milliseconds",
     R"({"Quenby Filter Configuration": {"Adaptive Filter Lockup Threshold": 250}})",
     [](const TestSimulation& s) { EXPECT_EQ(configured(s).adaptive_lockup_threshold, 0.25); }},
    {"lockup_threshold_zero_refused",
     R"({"Quenby Filter Configuration": {"Adaptive Filter Lockup Threshold": 0}})", nullptr, 0,
     true},
    {"lockup_threshold_negative_refused",
     R"({"Quenby Filter Configuration": {"Adaptive Filter Lockup Threshold": -15}})", nullptr, 0,
     true},
    {"angular_zupt_enable_takes_a_number",
     R"({"Quenby Filter Configuration": {"Angular ZUPT Enable": 2, "Angular ZUPT Threshold": 0.03}})",
     [](const TestSimulation& s) {
         // The number is reduced to a switch: 2 is stored as 1.
         EXPECT_EQ(configured(s).angular_zupt_enabled, 1);
         EXPECT_EQ(configured(s).angular_zupt_threshold, 0.03);
     }},
    {"vert_gyro_as_number", R"({"Quenby Filter Configuration": {"Vert Gyro Enabled": 1}})", nullptr,
     302},
    {"number_key_as_boolean",
     R"({"Quenby Filter Configuration": {"Angular ZUPT Threshold": true}})", nullptr, 302},
    {"booleans",
     R"({"Quenby Filter Configuration": {"Vert Gyro Enabled": true,
         "Magnetometer Measurements Enabled": true, "GNSS Velocity Measurements Enabled": false,
         "GNSS Position Measurements Enabled": false, "Veh. Velocity Measurements Enabled": true,
         "Ext. Heading Measurements Enabled": true, "Antenna Offset Error Tracking Enabled": true,
         "Adaptive Filter Vibration Enabled": false, "Adaptive Filter Level": 3.9}})",
     [](const TestSimulation& s) {
         const FilterSettings& c = configured(s);
         EXPECT_EQ(c.vert_gyro_enabled, 1);
         EXPECT_EQ(c.magnetometer_enabled, 1);
         EXPECT_EQ(c.gnss_velocity_enabled, 0);
         // The default is 1, so this 0 shows that false was applied and not taken for a missing
         // key.
         EXPECT_EQ(c.gnss_position_enabled, 0);
         EXPECT_EQ(c.vehicle_velocity_enabled, 1);
         EXPECT_EQ(c.ext_heading_enabled, 1);
         EXPECT_EQ(c.antenna_offset_tracking_enabled, 1);
         EXPECT_EQ(c.vibration_adaptation_enabled, 0);
         // The fraction is cut off, not rounded: 3.9 becomes 3.
         EXPECT_EQ(c.adaptive_filter_level, 3);
     }},
    {"method_zero_clears_the_initial_heading",
     R"({"Quenby Filter Configuration": {"Heading Alignment Method": 0, "Initial Heading": 90}})",
     [](const TestSimulation& s) {
         // Method 0 wins over a heading given beside it: the 90 is dropped and 0 is stored.
         EXPECT_EQ(configured(s).heading_alignment_method, 0);
         EXPECT_EQ(configured(s).initial_heading_deg, 0.0f);
     }},
    {"method_nonzero_takes_the_initial_heading",
     R"({"Quenby Filter Configuration": {"Heading Alignment Method": 3, "Initial Heading": 90}})",
     [](const TestSimulation& s) {
         // A method other than 0 is stored as 1, here from 3, and the heading is then taken as
         // given.
         EXPECT_EQ(configured(s).heading_alignment_method, 1);
         EXPECT_EQ(configured(s).initial_heading_deg, 90.0f);
     }},
    {"initial_heading_without_method_is_not_applied",
     R"({"Quenby Filter Configuration": {"Initial Heading": 45}})",
     [](const TestSimulation& s) {
         // A heading without a method is ignored without an error, so a settings file needs both
         // keys to set one.
         EXPECT_EQ(configured(s).heading_alignment_method, 0);
         EXPECT_EQ(configured(s).initial_heading_deg, 0.0f);
     }},
    {"method_without_initial_heading_changes_nothing",
     R"({"Quenby Filter Configuration": {"Heading Alignment Method": 1,
         "Heading Alignment Selector": 12}})",
     [](const TestSimulation& s) {
         // The method acts only together with the heading: alone, even a 1 leaves the stored
         // method at 0.
         EXPECT_EQ(configured(s).heading_alignment_method, 0);
         // The selector does not depend on that pair and is applied by itself.
         EXPECT_EQ(configured(s).heading_alignment_selector, 12);
     }},
    {"antenna_lever_arms_go_to_frames_2_and_3",
     R"({"Sensor Configuration": {"GNSS Antenna 1": [1.0, 0.0, -0.5, 9],
                                  "GNSS Antenna 2": [-1, 2, 3]}})",
     [](const TestSimulation& s) {
         // Antenna 1 lands in slot 1 and antenna 2 in slot 2, whose ids are 2 and 3, as an id is
         // the slot index plus one. The fourth number given for antenna 1 is ignored.
         const FilterSettings& c = configured(s);
         EXPECT_EQ(c.aiding_frames[1].translation[0], 1.0f);
         EXPECT_EQ(c.aiding_frames[1].translation[2], -0.5f);
         EXPECT_EQ(c.aiding_frames[1].id, 2);
         EXPECT_EQ(c.aiding_frames[2].translation[0], -1.0f);
         EXPECT_EQ(c.aiding_frames[2].translation[2], 3.0f);
         // No antenna key writes to the first slot.
         EXPECT_EQ(c.aiding_frames[0].translation[0], 0.0f);
     }},
    {"antenna_not_an_array", R"({"Sensor Configuration": {"GNSS Antenna 1": 1.0}})", nullptr, 302},
    {"antenna_with_two_elements_refused",
     R"({"Sensor Configuration": {"GNSS Antenna 1": [1.0, 2.0]}})", nullptr, 0, true},
    {"antenna_element_not_a_number",
     R"({"Sensor Configuration": {"GNSS Antenna 2": [1.0, "2", 3]}})", nullptr, 302},
    {"aiding_frame_replaces_the_antenna_value",
     R"({"Sensor Configuration": {"GNSS Antenna 1": [5, 5, 5]},
         "Quenby Filter Configuration": {"Aiding Frame 2": {"ID": 2, "Rotation Format": 1,
             "Translation": [0.1, 0.2, 0.3], "Rotation": [0.01, 0.02, 0.03]}}})",
     [](const TestSimulation& s) {
         // Antenna 1 and aiding frame 2 share this slot. The frame's translation has to win, so
         // none of the antenna's 5s may remain.
         const AidingFrame& f = configured(s).aiding_frames[1];
         EXPECT_EQ(f.translation[0], 0.1f);
         EXPECT_EQ(f.translation[2], 0.3f);
         EXPECT_EQ(f.rotation[2], 0.03f);
         // Format 1 gives three rotation values, so the fourth stays 0.
         EXPECT_EQ(f.rotation[3], 0.0f);
         EXPECT_EQ(f.rotation_format, 1);
     }},
    {"aiding_frame_slot_follows_its_id",
     R"({"Quenby Filter Configuration": {
         "Aiding Frame 1": {"ID": 3, "Rotation Format": 2, "Translation": [1, 2, 3],
                            "Rotation": [1, 0, 0, 0, 7]},
         "Aiding Frame 3": {"ID": 3.7, "Rotation Format": 5, "Translation": [4, 5, 6],
                            "Rotation": [0.5, 0.5, 0.5]}}})",
     [](const TestSimulation& s) {
         // The later key with the same id wins; its format keeps no rotation values.
         const AidingFrame& f = configured(s).aiding_frames[2];
         // The id picks the slot, not the number in the key. 3.7 is cut to 3, so both frames aim
         // at index 2.
         EXPECT_EQ(f.id, 3);
         EXPECT_EQ(f.translation[0], 4.0f);
         EXPECT_EQ(f.rotation_format, 5);
         // The first frame had a 1 here. The later frame has to clear it as well as drop its own
         // 0.5, or a rotation of one format would be left under another.
         EXPECT_EQ(f.rotation[0], 0.0f);
         // The key "Aiding Frame 1" leaves slot 0 alone because its id is 3.
         EXPECT_EQ(configured(s).aiding_frames[0].translation[0], 0.0f);
     }},
    {"aiding_frames_left_out_are_counted",
     R"({"Quenby Filter Configuration": {
         "Aiding Frame 1": {"ID": 1, "Rotation Format": 1, "Translation": [1, 2],
                            "Rotation": [0, 0, 0]},
         "Aiding Frame 2": {"ID": 4, "Rotation Format": 1, "Translation": [1, 2, 3],
                            "Rotation": [0, 0, 0]},
         "Aiding Frame 3": {"ID": 3, "Rotation Format": 1, "Translation": [1, 2, 3]},
         "Aiding Frame 4": {"ID": 4, "Rotation Format": 1, "Translation": [1, 2, 3],
                            "Rotation": [0, 0, 0]}}})",
     [](const TestSimulation& s) {
         // Each of the three frames lacks one thing: the first has two translation numbers, the
         // second an id outside 1 to 3, the third no rotation. A frame is left out as a whole, so
         // every slot keeps its zero translation and its own id.
         for (int i = 0; i < 4; ++i) {
             EXPECT_EQ(configured(s).aiding_frames[i].translation[0], 0.0f) << i;
             EXPECT_EQ(configured(s).aiding_frames[i].id, i + 1) << i;
         }
         // Frame key 4 is never read, so it is not counted.
         EXPECT_EQ(s.aiding_frames_left_out_count(), 3U);
     }},
    {"aiding_frame_translation_not_an_array",
     R"({"Quenby Filter Configuration": {"Aiding Frame 1": {"ID": 1, "Rotation Format": 1,
         "Translation": 3, "Rotation": [0, 0, 0]}}})",
     nullptr, 302},
    {"settings_value_a_string", R"("settings")", nullptr, 305},
    {"section_a_number", R"({"Quenby Filter Configuration": 7})", nullptr, 305},
};

// Adds nothing to the base class; it gives the first table's tests their suite name.
class Settings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(Settings, AppliesOrRefuses) {
    const SettingsCase& c = GetParam();
    // Each row gets its own simulation, so nothing set by one row can reach another.
    TestSimulation s;
    s.initialize();
    // Parsed outside the expected-error branches, so a slip in a row's JSON text fails the test
    // and is not taken for the refusal the row expects.
    const json settings = json::parse(c.settings);
    if (c.json_error != 0) {
        // A plain try block instead of EXPECT_THROW, because the id of the caught error has to be
        // compared as well.
        try {
            s.apply_settings(settings);
            // Reached only when the settings were accepted. Without it, such a row would pass
            // unnoticed.
            ADD_FAILURE() << "no error raised";
        } catch (const json::exception& e) {
            EXPECT_EQ(e.id, c.json_error) << e.what();
        }
        // Returns before the check below, which is null in these rows.
        return;
    }
    if (c.invalid_argument) {
        EXPECT_THROW(s.apply_settings(settings), std::invalid_argument);
        return;
    }
    s.apply_settings(settings);
    c.check(s);
}

// Every row becomes a test of its own, so one failing row does not hide the others.
INSTANTIATE_TEST_SUITE_P(Examples, Settings, ::testing::ValuesIn(settings_cases),
                         case_name::ByName());

// A refused value: the error's text after the JSON library's lead starts with the section and the
// key, so a user finds the line to mend among the settings file's dozens.
struct RefusedCase {
    const char* name;
    const char* settings;
    // The beginning of the expected message. A row may stop early and leave the rest of the text
    // unchecked.
    const char* text;
};

// Turns "[json.exception.type_error.302] type must be number" into "type must be number", so one
// table can hold errors from the JSON library and from the adapter. A text without that lead comes
// back unchanged, as does one where the closing bracket is not found.
std::string without_library_lead(const std::string& what) {
    // The first closing bracket followed by a space ends the lead; the 2 added below skips those
    // two characters.
    const auto lead = what.find("] ");
    return what.rfind("[json.exception.", 0) == 0 && lead != std::string::npos
               ? what.substr(lead + 2)
               : what;
}

// The expected texts share one form: the section, the key, for an aiding frame also the key inside
// it, and then the reason. Limits appear as the message prints them, so -3.96362e+10 is the
// rounded form of -39636172800, which the range test below accepts as an edge.
const RefusedCase refused_cases[] = {
    // Values of the wrong kind, the section given as no object.
    {"start_time_a_string", R"({"Simulation Configuration": {"Start Time": "100"}})",
     R"("Simulation Configuration": "Start Time": type must be number, but is string)"},
    {"boolean_given_a_string", R"({"Quenby Filter Configuration": {"Vert Gyro Enabled": "yes"}})",
     R"("Quenby Filter Configuration": "Vert Gyro Enabled": type must be boolean, but is string)"},
    {"small_number_given_a_string",
     R"({"Quenby Filter Configuration": {"Adaptive Filter Level": "high"}})",
     R"("Quenby Filter Configuration": "Adaptive Filter Level": type must be number)"},
    {"antenna_not_an_array", R"({"Sensor Configuration": {"GNSS Antenna 1": 1.0}})",
     R"("Sensor Configuration": "GNSS Antenna 1": type must be array, but is number)"},
    {"antenna_element_a_string", R"({"Sensor Configuration": {"GNSS Antenna 2": [1, "2", 3]}})",
     R"("Sensor Configuration": "GNSS Antenna 2": type must be number, but is string)"},
    {"antenna_too_short", R"({"Sensor Configuration": {"GNSS Antenna 2": [1, 2]}})",
     R"("Sensor Configuration": "GNSS Antenna 2" needs three numbers)"},
    {"initial_heading_a_string",
     R"({"Quenby Filter Configuration": {"Heading Alignment Method": 1, "Initial Heading": "N"}})",
     R"("Quenby Filter Configuration": "Initial Heading": type must be number, but is string)"},
    // A section of another kind is named itself, not by the first key read from it.
    {"section_a_number", R"({"Quenby Filter Configuration": 7})",
     R"("Quenby Filter Configuration": type must be object, but is number 7)"},
    {"section_a_string", R"({"Sensor Configuration": "none"})",
     R"("Sensor Configuration": type must be object, but is string "none")"},
    {"settings_a_string", R"("settings")",
     R"("simulation_settings": type must be object, but is string "settings")"},
    {"aiding_frame_a_string", R"({"Quenby Filter Configuration": {"Aiding Frame 2": "x"}})",
     R"("Quenby Filter Configuration": "Aiding Frame 2": type must be object, but is string "x")"},
    // Keys read only under a condition are refused whenever they are present.
    {"initial_heading_a_string_without_method",
     R"({"Quenby Filter Configuration": {"Initial Heading": "90"}})",
     R"("Quenby Filter Configuration": "Initial Heading": type must be number, but is string "90")"},
    {"initial_heading_huge_under_method_zero",
     R"({"Quenby Filter Configuration": {"Heading Alignment Method": 0, "Initial Heading": 400}})",
     R"("Quenby Filter Configuration": "Initial Heading" must be at least -360 and at most 360, got 400)"},
    {"aiding_frame_id_a_string_in_an_incomplete_frame",
     R"({"Quenby Filter Configuration": {"Aiding Frame 1": {"ID": "one", "Translation": [0, 0, 0]}}})",
     R"("Quenby Filter Configuration": "Aiding Frame 1": "ID": type must be number, but is string "one")"},
    {"aiding_frame_translation_huge_in_an_incomplete_frame",
     R"({"Quenby Filter Configuration": {"Aiding Frame 3": {"Translation": [0, 1e308, 0]}}})",
     R"("Quenby Filter Configuration": "Aiding Frame 3": "Translation" must be at least -1000)"},
    {"aiding_frame_rotation_format_beyond_a_byte",
     R"({"Quenby Filter Configuration": {"Aiding Frame 2": {"ID": 2, "Rotation Format": 257,
         "Translation": [0, 0, 0], "Rotation": [0, 0, 0]}}})",
     R"("Quenby Filter Configuration": "Aiding Frame 2": "Rotation Format": must be within 0..255, but is 257)"},
    {"aiding_frame_id_a_string",
     R"({"Quenby Filter Configuration": {"Aiding Frame 1": {"ID": "one", "Rotation Format": 1,
         "Translation": [0, 0, 0], "Rotation": [0, 0, 0]}}})",
     R"("Quenby Filter Configuration": "Aiding Frame 1": "ID": type must be number, but is string)"},
    {"aiding_frame_rotation_not_an_array",
     R"({"Quenby Filter Configuration": {"Aiding Frame 3": {"ID": 3, "Rotation Format": 1,
         "Translation": [0, 0, 0], "Rotation": 0}}})",
     R"("Quenby Filter Configuration": "Aiding Frame 3": "Rotation": type must be array)"},
    // Values beyond what the key can mean.
    {"start_time_huge", R"({"Simulation Configuration": {"Start Time": 1e300}})",
     R"("Simulation Configuration": "Start Time" must be at least -3.96362e+10 and at most)"},
    {"outage_stop_huge", R"({"Simulation Configuration": {"GNSS Outage Stop Time": -1e308}})",
     R"("Simulation Configuration": "GNSS Outage Stop Time" must be)"},
    {"antenna_huge", R"({"Sensor Configuration": {"GNSS Antenna 1": [1e308, 0, 0]}})",
     R"("Sensor Configuration": "GNSS Antenna 1" must be at least -1000 and at most 1000, got 1e+308)"},
    {"antenna_far", R"({"Sensor Configuration": {"GNSS Antenna 2": [0, 0, -5000]}})",
     R"("Sensor Configuration": "GNSS Antenna 2" must be)"},
    {"initial_heading_huge",
     R"({"Quenby Filter Configuration": {"Heading Alignment Method": 1, "Initial Heading": 1e308}})",
     R"("Quenby Filter Configuration": "Initial Heading" must be at least -360 and at most 360)"},
    {"angular_zupt_threshold_negative",
     R"({"Quenby Filter Configuration": {"Angular ZUPT Threshold": -0.1}})",
     R"("Quenby Filter Configuration": "Angular ZUPT Threshold" must be at least 0)"},
    {"angular_zupt_threshold_huge",
     R"({"Quenby Filter Configuration": {"Angular ZUPT Threshold": 1e308}})",
     R"("Quenby Filter Configuration": "Angular ZUPT Threshold" must be)"},
    {"lockup_threshold_zero",
     R"({"Quenby Filter Configuration": {"Adaptive Filter Lockup Threshold": 0}})",
     R"("Quenby Filter Configuration": "Adaptive Filter Lockup Threshold" must be greater than 0)"},
    {"lockup_threshold_huge",
     R"({"Quenby Filter Configuration": {"Adaptive Filter Lockup Threshold": 1e308}})",
     R"("Quenby Filter Configuration": "Adaptive Filter Lockup Threshold" must be)"},
    // A small number beyond a byte would keep only its low byte: 256 switches the update off.
    {"small_number_beyond_a_byte",
     R"({"Quenby Filter Configuration": {"Angular ZUPT Enable": 256}})",
     R"("Quenby Filter Configuration": "Angular ZUPT Enable": must be within 0..255)"},
    {"small_number_huge",
     R"({"Quenby Filter Configuration": {"Heading Alignment Selector": 1e308}})",
     R"("Quenby Filter Configuration": "Heading Alignment Selector": must be within 0..255)"},
    {"aiding_frame_translation_huge",
     R"({"Quenby Filter Configuration": {"Aiding Frame 1": {"ID": 1, "Rotation Format": 1,
         "Translation": [0, 0, 1e308], "Rotation": [0, 0, 0]}}})",
     R"("Quenby Filter Configuration": "Aiding Frame 1": "Translation" must be at least -1000)"},
    {"aiding_frame_euler_angle_huge",
     R"({"Quenby Filter Configuration": {"Aiding Frame 2": {"ID": 2, "Rotation Format": 1,
         "Translation": [0, 0, 0], "Rotation": [0, 1e308, 0]}}})",
     R"("Quenby Filter Configuration": "Aiding Frame 2": "Rotation" must be at least -6.28319 and at most 6.28319)"},
    {"aiding_frame_quaternion_of_zeros",
     R"({"Quenby Filter Configuration": {"Aiding Frame 3": {"ID": 3, "Rotation Format": 2,
         "Translation": [0, 0, 0], "Rotation": [0, 0, 0, 0]}}})",
     R"("Quenby Filter Configuration": "Aiding Frame 3": "Rotation" must be a unit quaternion)"},
};

// A separate suite, because its parameter is the other row type.
class RefusedSettings : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedSettings, NameTheSectionAndTheKey) {
    const RefusedCase& c = GetParam();
    TestSimulation s;
    s.initialize();
    try {
        // Parsing happens inside the try block here. A slip in a row's JSON still fails, as the
        // parser's message does not begin with the expected section and key.
        s.apply_settings(json::parse(c.settings));
        // Accepting a value that should be refused throws nothing, so the failure has to be
        // recorded here.
        ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
        // Searching backwards from position 0 can match only at the start, so 0 means that the
        // text begins as expected. On a mismatch the full message is printed, lead included.
        EXPECT_EQ(without_library_lead(e.what()).rfind(c.text, 0), 0U) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedSettings, ::testing::ValuesIn(refused_cases),
                         case_name::ByName());

// What real configurations hold stays accepted, the ends of every range included.
TEST(SettingsRanges, ValuesAtTheEdgesAreKept) {
    TestSimulation s;
    s.initialize();
    // One document holds all the edges, so a single limit drawn too tight throws and fails the
    // test. The frames use ids 1 and 3 and the antenna goes to slot 1, so no entry overwrites
    // another.
    s.apply_settings(json::parse(R"({
        "Simulation Configuration": {"Start Time": 1391040000, "Stop Time": 39636172800,
                                     "GNSS Outage Start Time": -39636172800},
        "Sensor Configuration": {"GNSS Antenna 1": [1000, -1000, 0.5]},
        "Quenby Filter Configuration": {"Heading Alignment Method": 1, "Initial Heading": -360,
            "Angular ZUPT Threshold": 0, "Angular ZUPT Enable": 255,
            "Adaptive Filter Lockup Threshold": 1e9,
            "Aiding Frame 1": {"ID": 1, "Rotation Format": 1, "Translation": [0.1, 0.2, 0.3],
                               "Rotation": [-6.28, 3.14, 6.28]},
            "Aiding Frame 3": {"ID": 3, "Rotation Format": 2, "Translation": [0, 0, -1],
                               "Rotation": [0.7071, 0, 0, 0.7071]}}})"));
    const FilterSettings& c = configured(s);
    // A whole number of this size is exact in a double, so the upper edge can be compared for
    // equality.
    EXPECT_EQ(s.stop_time, 39636172800.0);
    // Both ends of the antenna range are allowed: 1000 on the first axis, -1000 on this one.
    EXPECT_EQ(c.aiding_frames[1].translation[1], -1000.0f);
    EXPECT_EQ(c.initial_heading_deg, -360.0f);
    // 255 is the largest small number accepted, and it is stored as 1 like any other setting of
    // this switch above zero.
    EXPECT_EQ(c.angular_zupt_enabled, 1);
    // 1e9 ms are 1e6 s. The lower end differs from that of the angular threshold, which may be 0,
    // while a lockup threshold of 0 is refused.
    EXPECT_EQ(c.adaptive_lockup_threshold, 1e6);
    // 6.28 lies just inside the limit of 6.28319, so a full turn rounded to two decimals is
    // accepted.
    EXPECT_EQ(c.aiding_frames[0].rotation[2], 6.28f);
    // Two parts of 0.7071 give a squared length of 0.99998, so the unit check has to leave room
    // for rounded input. The value is kept as written, not rescaled.
    EXPECT_EQ(c.aiding_frames[2].rotation[3], 0.7071f);
}

// The settings the examples give stay valid.
TEST(SettingsRanges, TheExampleSettingsAreAccepted) {
    std::ifstream file(std::string(ZEB_EXAMPLES_DIR) + "/simload_brantel_dev_demo.json");
    // Stops here when the file cannot be opened, so a wrong path is not reported as a JSON error.
    ASSERT_TRUE(file.is_open());
    const json example = json::parse(file);
    TestSimulation s;
    s.initialize();
    // A missing "simulation_settings" key also throws inside this check, so it fails the test in
    // the same way.
    ASSERT_NO_THROW(s.apply_settings(example.at("simulation_settings")));
    // The method is stored as 1 only when an initial heading comes with it, so this also shows
    // that the example gives both.
    EXPECT_EQ(configured(s).heading_alignment_method, 1);
}

// Runs one simulation twice. A key missing from the second settings leaves the adapter's value
// from the first run, but puts the filter's value back to its default.
TEST(SettingsAcrossRuns, AdapterValuesStayAndFilterValuesReturnToDefaults) {
    TestSimulation s;
    s.initialize();
    // The input stays empty, as the test is about the settings alone; both runs still have to
    // report success.
    ZEB_Data in, out;
    json first = json::parse(R"({"Simulation Configuration": {"GNSS Outage Enabled": true,
        "GNSS Outage Start Time": 5, "GNSS Outage Stop Time": 6},
        "Quenby Filter Configuration": {"Adaptive Filter Level": 1}})");
    // The settings are handed over by address and take effect in run, so the object is kept alive
    // until the run is over.
    s.init_settings(&first);
    EXPECT_TRUE(s.run(in, out, {}));
    EXPECT_EQ(s.filter().configured.adaptive_filter_level, 1);
    // An empty object rather than null: it names no key, so whatever is set afterwards was carried
    // over or is a default.
    const json second = json::object();
    s.init_settings(&second);
    EXPECT_TRUE(s.run(in, out, {}));
    // The outage persists, so a caller who wants it gone in a later run has to switch it off in
    // that run's settings.
    EXPECT_TRUE(s.gnss_outage_enabled);
    EXPECT_EQ(s.gnss_outage_stop, 6);
    // Back to the default of 2 from the 1 of the first run.
    EXPECT_EQ(s.filter().configured.adaptive_filter_level, 2);
}

TEST(SettingsErrors, AStartTimeOfTheWrongKindStopsTheRunBeforeItSteps) {
    TestSimulation s;
    s.initialize();
    ZEB_Data in, out;
    const json settings = json::parse(R"({"Simulation Configuration": {"Start Time": "x"}})");
    // The bad value raises nothing yet: this call stands outside the check below, so an error from
    // here would fail the test.
    s.init_settings(&settings);
    EXPECT_THROW(s.run(in, out, {}), json::type_error);
    // The settings are applied before the first step, so a refused value leaves no run half done.
    EXPECT_EQ(s.step_index, 0);
}

}  // namespace
}  // namespace brantel_dev
