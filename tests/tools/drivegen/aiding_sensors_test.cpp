// Given the 60-s drive without noise, when its magnetometer, barometer and odometer records are
// turned back with the truth, then they show one Earth field, the height of the truth and the
// distance travelled.

#include "tools/drivegen/aiding_sensors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "tests/tools/drivegen/collected_drive.h"

namespace drivegen {
namespace {

TEST(AidingSensors, DipoleFieldHasEarthLikeStrengthAndDip) {
    struct Case {
        double latitude_deg, longitude_deg;
        double min_gauss, max_gauss;
        double min_dip_deg, max_dip_deg;  // positive down
    };
    // Bounds around the real field wide enough for what a dipole misses (a fifth near Sydney).
    for (const Case& c :
         {Case{48.1, 11.6, 0.42, 0.52, 58.0, 70.0}, Case{-33.9, 151.2, 0.40, 0.62, -72.0, -55.0},
          Case{0.0, -75.0, 0.28, 0.36, -5.0, 25.0}}) {
        const Geodetic p{c.latitude_deg * deg_to_rad, c.longitude_deg * deg_to_rad, 0.0};
        const Vec3 ned = transpose(ned_to_ecef(p)) * dipole_field_ecef_gauss(ecef_from_geodetic(p));
        const double dip = std::atan2(ned.z, std::hypot(ned.x, ned.y)) / deg_to_rad;
        EXPECT_GT(norm(ned), c.min_gauss) << c.latitude_deg;
        EXPECT_LT(norm(ned), c.max_gauss) << c.latitude_deg;
        EXPECT_GT(dip, c.min_dip_deg) << c.latitude_deg;
        EXPECT_LT(dip, c.max_dip_deg) << c.latitude_deg;
        EXPECT_GT(ned.x, 0.0) << "the field points north";
    }
}

TEST(AidingSensors, RecordsAgreeWithTheTruth) {
    using Model = MagnetometerSettings::Model;
    for (const Model model : {Model::world, Model::dipole, Model::fixed}) {
        const bool fixed = model == Model::fixed;
        Scenario s = testing::without_noise_or_errors(testing::load_example("drive_60s.json"));
        s.magnetometer.model = model;
        s.magnetometer.field_ned_gauss = {0.2, -0.01, 0.43};
        const testing::CollectedDrive drive = testing::generate(s);
        const Vec3 first_field =
            drive.truth[1].state.body_to_ned * drive.sensors[0].magnetometer_gauss;
        double distance = 0.0;
        for (std::size_t k = 0; k < drive.sensors.size(); ++k) {
            const SensorRecord& r = drive.sensors[k];
            const TrajectoryState& truth = drive.truth[k + 1].state;
            // Turned into NED with the truth attitude, the field stays put while the vehicle turns;
            // the Earth's main field changes by a few nT per km along the drive's 500 m.
            const Vec3 field = truth.body_to_ned * r.magnetometer_gauss;
            ASSERT_LT(norm(field - first_field), fixed ? 1e-12 : 3e-5) << k;
            ASSERT_NEAR(r.pressure_hpa, 1013.25 * std::exp(-truth.position.height_m / 8431.0),
                        1e-9);
            ASSERT_TRUE(r.odometer_enabled);
            ASSERT_DOUBLE_EQ(r.odometer_uncertainty_m_s, 0.05);
            distance += r.odometer_speed_m_s * 0.01;
        }
        if (fixed) {
            EXPECT_NEAR(first_field.x, 0.2, 1e-12);
            EXPECT_NEAR(first_field.z, 0.43, 1e-12);
        }
        // The drive's path length from the motion profile: 12 m/s reached in 8 s, held for 33 s,
        // braked to rest in 9 s; each smooth speed change covers the mean of its end speeds.
        EXPECT_NEAR(distance, 12.0 * 4.0 + 12.0 * 33.0 + 12.0 * 4.5, 1e-6);
    }
}

// Given an odometer that reads 3 % long and a barometer 2.5 hPa high, when the 60-s drive is
// generated without noise, then the odometer's distance is the path's 528 m times 1.03 and
// every pressure is the atmosphere's at the true height plus the bias.
TEST(AidingSensors, OdometerScaleErrorAndPressureBias) {
    Scenario s = testing::without_noise_or_errors(testing::load_example("drive_60s.json"));
    s.odometer.scale_error = 0.03;
    s.pressure_bias_hpa = 2.5;
    const testing::CollectedDrive drive = testing::generate(s);
    double distance = 0.0;
    for (std::size_t k = 0; k < drive.sensors.size(); ++k) {
        const SensorRecord& r = drive.sensors[k];
        const double height = drive.truth[k + 1].state.position.height_m;
        ASSERT_NEAR(r.pressure_hpa, 1013.25 * std::exp(-height / 8431.0) + 2.5, 1e-9) << k;
        distance += r.odometer_speed_m_s * 0.01;
    }
    EXPECT_NEAR(distance, 1.03 * (12.0 * 4.0 + 12.0 * 33.0 + 12.0 * 4.5), 1e-6);
}

// Seconds since the GPS epoch of a decimal year as the published tables count it (the fraction
// of that calendar year, UTC), with the 18 leap seconds that hold since 2017.
double gps_seconds_of_decimal_year(double decimal_year) {
    using namespace std::chrono;
    const int whole = static_cast<int>(std::floor(decimal_year));
    const year y{whole};
    const auto days_in_year = (sys_days{(y + years{1}) / January / 1} - sys_days{y / January / 1});
    const auto days_since_epoch = (sys_days{y / January / 1} - sys_days{1980y / January / 6});
    return static_cast<double>(days_since_epoch.count()) * 86400.0 + 18.0 +
           (decimal_year - whole) * static_cast<double>(days_in_year.count()) * 86400.0;
}

// Published test values of the 2025 release (decimal year, height km, latitude, longitude,
// north, east, down in nT); the heights are those a road drive can reach or near it.
struct PublishedValue {
    double year, height_km, latitude_deg, longitude_deg, north_nt, east_nt, down_nt;
};
constexpr PublishedValue published_wmm2025_values[] = {
    {2025.0, 3, -50, -103, 19526.532799, 10362.990980, -31437.562789},
    {2025.0, 18, 0, 21, 29274.811882, 659.800118, -14316.722540},
    {2027.5, 8, 62, 53, 12260.425578, 4315.497527, 54849.810218},
    {2027.5, 34, -29, -107, 23540.396213, 6592.363667, -18723.097084},
};

TEST(WorldMagneticField, GivesThePublishedValuesAtTheirPlaceAndDate) {
    WorldMagneticField field;
    for (const PublishedValue& v : published_wmm2025_values) {
        const Geodetic p{v.latitude_deg * deg_to_rad, v.longitude_deg * deg_to_rad,
                         v.height_km * 1000.0};
        const Vec3 ned = field.ned_gauss(p, gps_seconds_of_decimal_year(v.year)) * 1e5;  // nT
        EXPECT_NEAR(ned.x, v.north_nt, 0.05) << v.year << " " << v.latitude_deg;
        EXPECT_NEAR(ned.y, v.east_nt, 0.05) << v.year << " " << v.latitude_deg;
        EXPECT_NEAR(ned.z, v.down_nt, 0.05) << v.year << " " << v.latitude_deg;
    }
}

// Given a vehicle at rest, level and heading east at the place and date of a published value,
// when its magnetometer is read, then forward is the published east, right the published south
// and down the published down; a hard-iron field adds in body axes and a disturbance in NED
// axes only while it lasts.
TEST(AidingSensors, MagnetometerAtRestReadsThePublishedFieldPlusItsDisturbances) {
    const PublishedValue& v = published_wmm2025_values[0];
    const double gps_s = gps_seconds_of_decimal_year(v.year);
    Scenario s = testing::without_noise_or_errors(testing::load_example("drive_60s.json"));
    s.start.position = {v.latitude_deg * deg_to_rad, v.longitude_deg * deg_to_rad,
                        v.height_km * 1000.0};
    s.start.heading_rad = 90.0 * deg_to_rad;
    s.start.gps_week = static_cast<std::uint16_t>(std::floor(gps_s / 604800.0));
    s.start.time_of_week_ms = std::llround((gps_s - s.start.gps_week * 604800.0) * 100.0) * 10;
    s.segments = {Segment{Segment::Kind::stationary, 3.0}};
    s.magnetometer.model = MagnetometerSettings::Model::world;
    s.magnetometer.hard_iron_gauss = {0.01, 0.02, -0.03};
    s.magnetometer.disturbances = {MagneticDisturbance{1.0, 1.0, {0.0, 0.05, 0.0}}};
    const testing::CollectedDrive drive = testing::generate(s);
    ASSERT_EQ(drive.sensors.size(), 300u);
    for (std::size_t k : {0u, 98u, 100u, 150u, 199u, 200u, 299u}) {
        const double t = 0.01 * static_cast<double>(k + 1);
        const double east_disturbance = t >= 1.0 && t < 2.0 ? 0.05 : 0.0;
        const Vec3& m = drive.sensors[k].magnetometer_gauss;
        EXPECT_NEAR(m.x, v.east_nt * 1e-5 + east_disturbance + 0.01, 1e-6) << k;
        EXPECT_NEAR(m.y, -v.north_nt * 1e-5 + 0.02, 1e-6) << k;
        EXPECT_NEAR(m.z, v.down_nt * 1e-5 - 0.03, 1e-6) << k;
    }
}

}  // namespace
}  // namespace drivegen
