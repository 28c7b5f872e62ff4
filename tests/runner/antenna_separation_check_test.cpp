// Lever arms left at zero told by the receivers' separation: on epochs made here, two receivers
// whose antennas stand a known distance apart along the vehicle, driving north-east.
#include "runner/antenna_separation_check.h"
#include "runner/motion_time_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

namespace antenna_separation_check_test {

// Radians in one degree: multiplying turns degrees into radians.
constexpr double degrees = 0.017453292519943295;
constexpr double earth_radius_m = 6378137.0;

struct Case {
    const char* name;
    double apart_forward_m;  // antenna 1 ahead of antenna 2
    double speed_m_s;
    int epochs;
    nlohmann::json arms;
    bool warned;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Epochs every 0.5 s on a course of 45 deg; antenna 1's positions `apart_forward_m` ahead of
// antenna 2's, each with a few centimetres of alternating noise.
ZEB_Data drive(const Case& c) {
    ZEB_Data in;
    const double latitude = 47.0, course = 45.0 * degrees;
    // Degrees of latitude per metre on a sphere, where one degree is about 111.3 km.
    const double per_m_north = 1.0 / (earth_radius_m * degrees);
    // Meridians draw together by the cosine of the latitude: at 47 degrees, one degree of
    // longitude is only about 75.9 km.
    const double per_m_east = per_m_north / std::cos(latitude * degrees);
    for (int k = 0; k < c.epochs; ++k) {
        const double t = 1000.0 + 0.5 * k;
        // At 10 m/s the vehicle moves 5 m between epochs. The noise is fixed for the epoch, so
        // both antennas get the same shift and their separation keeps its set value.
        const double along = c.speed_m_s * 0.5 * k, noise = k % 2 == 0 ? 0.03 : -0.03;
        const auto at = [&](double ahead_m) {
            zeb::data_gnss::PosLlh p;
            // The noise is added to the north part and taken from the east part. On a 45 degree
            // course these cancel along the track, leaving a sideways shift of 3 cm.
            p.latitude = latitude + (along + ahead_m + noise) * std::cos(course) * per_m_north;
            p.longitude = 8.0 + (along + ahead_m - noise) * std::sin(course) * per_m_east;
            p.valid_flags = zeb::data_gnss::PosLlh::ValidFlags::all;
            return p;
        };
        // Both receivers get the same time stamp, so their positions can be compared epoch by
        // epoch without interpolation.
        in.gnss_pos_llh[0].add_entry(t, at(c.apart_forward_m));
        in.gnss_pos_llh[1].add_entry(t, at(0.0));
        zeb::data_gnss::VelNed v;
        // The velocity points along the course the positions follow, 7.07 m/s north and east at 10
        // m/s, so the separation can be split into forward and right parts.
        v.v = {static_cast<float>(c.speed_m_s * std::cos(course)),
               static_cast<float>(c.speed_m_s * std::sin(course)), 0.0F};
        v.valid_flags = zeb::data_gnss::VelNed::ValidFlags::all;
        in.gnss_vel_ned[0].add_entry(t, v);
    }
    return in;
}

class AntennaSeparation : public ::testing::TestWithParam<Case> {};

TEST_P(AntennaSeparation, TellsArmsLeftAtZeroOnlyWhereTheReceiversStandApart) {
    const Case& c = GetParam();
    const nlohmann::json settings = {{"Sensor Configuration", c.arms}};
    const runner::AntennaSeparation s = runner::antenna_separation(drive(c), 0.0, 1e9);
    EXPECT_EQ(runner::arms_left_at_zero_warning(s, settings).has_value(), c.warned);
    // The estimate is checked even where no warning is due: with 15 epochs it must still come to
    // 1.5 m. Below the least speed there is no course to resolve it along, so nothing is expected
    // of it.
    if (c.speed_m_s >= runner::least_speed_m_s && c.epochs > 2) {
        EXPECT_NEAR(s.forward_m, c.apart_forward_m, 0.02);
        EXPECT_NEAR(s.right_m, 0.0, 0.02);
    }
}

const nlohmann::json at_zero = {{"GNSS Antenna 1", {0.0, 0.0, 0.0}},
                                {"GNSS Antenna 2", {0.0, 0.0, 0.0}}};
// These arms differ by 1.5 m forward and nothing else, matching the separation driven in the case
// that uses them.
const nlohmann::json given = {{"GNSS Antenna 1", {1.5, 0.0, -1.4}},
                              {"GNSS Antenna 2", {0.0, 0.0, -1.4}}};

// Each case without a warning changes one value of the first: the arms, the separation, the number
// of epochs or the speed. Together they place the limits between 0.3 m and 1.5 m and between 15
// and 100 epochs. Arms absent from the settings count the same as arms at zero.
INSTANTIATE_TEST_SUITE_P(
    Epochs, AntennaSeparation,
    ::testing::Values(Case{"arms_at_zero_antennas_1_5_m_apart", 1.5, 10.0, 100, at_zero, true},
                      Case{"arms_not_given_antennas_apart", 1.5, 10.0, 100,
                           nlohmann::json::object(), true},
                      Case{"arms_given", 1.5, 10.0, 100, given, false},
                      Case{"one_antenna_for_both_receivers", 0.0, 10.0, 100, at_zero, false},
                      Case{"antennas_0_3_m_apart", 0.3, 10.0, 100, at_zero, false},
                      Case{"too_few_epochs", 1.5, 10.0, 15, at_zero, false},
                      Case{"too_slow_for_a_course", 1.5, 1.0, 100, at_zero, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(AntennaSeparationWarning, SaysHowFarApartAndWhatToSet) {
    // The name stays empty because this case is used directly and never printed. All 100 epochs
    // are driven at 10 m/s, so the text must count every one of them.
    const Case c{"", 1.5, 10.0, 100, at_zero, true};
    const std::string text =
        runner::arms_left_at_zero_warning(runner::antenna_separation(drive(c), 0.0, 1e9),
                                          {{"Sensor Configuration", at_zero}})
            .value_or("");
    EXPECT_NE(text.find("stand 1.50 m apart (antenna 1 1.50 m ahead of antenna 2"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("over 100 epochs at speed"), std::string::npos) << text;
    EXPECT_NE(text.find("flagged invalid for the whole run"), std::string::npos) << text;
}

}  // namespace antenna_separation_check_test
