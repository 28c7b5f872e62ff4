// The shared range checks: rotations built by Eigen (an independent construction) pass at any
// angle, typed with two decimals too; what is no rotation is refused by key. And the location
// rule that leads every settings error with its section and key exactly once.
#include "sim/frame/settings_ranges.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <stdexcept>
#include <string>

#include "sim/frame/settings_section.h"

namespace sim_settings {
namespace {

using json = nlohmann::json;

std::array<double, 9> row_major(const Eigen::Matrix3d& m) {
    std::array<double, 9> out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[3 * r + c] = m(r, c);
    return out;
}

std::array<double, 9> rounded(std::array<double, 9> m, double step) {
    for (double& x : m) x = std::round(x / step) * step;
    return m;
}

TEST(SettingsRanges, RotationsPassAtAnyAngleAndTwoDecimals) {
    const Eigen::Vector3d axes[] = {Eigen::Vector3d::UnitZ(), Eigen::Vector3d(1, -2, 0.5),
                                    Eigen::Vector3d(-0.3, 0.1, 0.9)};
    for (const auto& axis : axes) {
        for (double angle_deg = -180.0; angle_deg <= 180.0; angle_deg += 15.0) {
            const Eigen::Matrix3d r =
                Eigen::AngleAxisd(angle_deg * M_PI / 180.0, axis.normalized()).toRotationMatrix();
            SCOPED_TRACE(angle_deg);
            EXPECT_NO_THROW(check_orthonormal(row_major(r), "R", Handedness::proper));
            EXPECT_NO_THROW(
                check_orthonormal(rounded(row_major(r), 0.01), "R", Handedness::proper));
            // A mirror of it: one axis turned round.
            const Eigen::Matrix3d mirror = r * Eigen::Vector3d(1, 1, -1).asDiagonal();
            EXPECT_NO_THROW(check_orthonormal(row_major(mirror), "R", Handedness::either));
            EXPECT_THROW(check_orthonormal(row_major(mirror), "R", Handedness::proper),
                         std::invalid_argument);
        }
    }
}

TEST(SettingsRanges, WhatIsNoRotationIsRefusedByKey) {
    const double nan = std::nan("");
    const std::array<double, 9> refused[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0},      // zeros
        {1.03, 0, 0, 0, 1, 0, 0, 0, 1},   // 6 % too long along x
        {1, 0.05, 0, 0, 1, 0, 0, 0, 1},   // sheared
        {1, 0, 0, 0, 1, 0, 0, 0, nan},    // not a number
        {1e308, 0, 0, 0, 1, 0, 0, 0, 1},  // overflows in the products
        {1, 2, 3, 4, 5, 6, 7, 8, 9},      // no rotation at all
    };
    for (const auto& m : refused) {
        try {
            check_orthonormal(m, "Sensor2Vehicle Sim", Handedness::either);
            ADD_FAILURE() << "accepted " << m[0] << " " << m[1] << " " << m[8];
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()).rfind("\"Sensor2Vehicle Sim\" must be a rotation", 0),
                      0U)
                << e.what();
        }
    }
}

TEST(SettingsRanges, ErrorsAreLocatedOnce) {
    struct Case {
        const char* text;
        const char* located;
    };
    const Case cases[] = {
        {"type must be number, but is string", R"("S": "K": type must be number, but is string)"},
        {R"("K" must be at least 0)", R"("S": "K" must be at least 0)"},
        {R"("S": "Other": must be within 0..255)", R"("S": "Other": must be within 0..255)"},
        {R"("Frame": "Translation" must be)", R"("S": "K": "Frame": "Translation" must be)"},
    };
    for (const Case& c : cases) EXPECT_EQ(located_text("S", "K", c.text), c.located);

    // The kind and the library's id stay.
    json settings = {{"S", {{"K", "text"}}}};
    Section section(settings, "S");
    try {
        apply(section, "K", [](const json& v) { read_number(v); });
        ADD_FAILURE() << "accepted";
    } catch (const json::type_error& e) {
        EXPECT_EQ(e.id, 302);
        EXPECT_NE(std::string(e.what()).find(R"("S": "K": type must be number)"),
                  std::string::npos);
    }
}

// An empty array stands for "not given", for a section as for the whole settings value; any
// other kind is refused with the section itself named, whatever key is read first.
TEST(SettingsSection, EmptyArraysAreNotGivenOtherKindsAreNamed) {
    for (json settings : {json::array(), json{{"S", json::array()}}, json{{"S", nullptr}}}) {
        Section section(settings, "S");
        bool applied = false;
        apply(section, "K", [&](const json&) { applied = true; });
        EXPECT_FALSE(applied) << settings.dump();
    }
    struct Case {
        json settings;
        const char* text;
    };
    const Case cases[] = {
        {json{{"S", "text"}}, R"("S": type must be object, but is string "text")"},
        {json{{"S", {1, 2}}}, R"("S": type must be object, but is array)"},
        {json(true), R"("simulation_settings": type must be object, but is boolean true)"},
    };
    for (const Case& c : cases) {
        json settings = c.settings;
        try {
            Section section(settings, "S");
            ADD_FAILURE() << "accepted " << c.settings.dump();
        } catch (const json::type_error& e) {
            EXPECT_EQ(e.id, 305);
            EXPECT_EQ(std::string(e.what()),
                      std::string("[json.exception.type_error.305] ") + c.text);
        }
    }
}

}  // namespace
}  // namespace sim_settings
