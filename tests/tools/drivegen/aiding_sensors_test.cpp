// Given the 60-s drive without noise, when its magnetometer, barometer and odometer records are
// turned back with the truth, then they show one Earth field, the height of the truth and the
// distance travelled.

#include "tools/drivegen/aiding_sensors.h"

#include <gtest/gtest.h>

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
    for (const bool dipole : {true, false}) {
        Scenario s = testing::without_noise_or_errors(testing::load_example("drive_60s.json"));
        s.magnetometer.dipole = dipole;
        s.magnetometer.field_ned_gauss = {0.2, -0.01, 0.43};
        const testing::CollectedDrive drive = testing::generate(s);
        const Vec3 first_field =
            drive.truth[1].state.body_to_ned * drive.sensors[0].magnetometer_gauss;
        double distance = 0.0;
        for (std::size_t k = 0; k < drive.sensors.size(); ++k) {
            const SensorRecord& r = drive.sensors[k];
            const TrajectoryState& truth = drive.truth[k + 1].state;
            // Turned into NED with the truth attitude, the field stays put while the vehicle turns.
            const Vec3 field = truth.body_to_ned * r.magnetometer_gauss;
            ASSERT_LT(norm(field - first_field), dipole ? 1e-5 : 1e-12) << k;
            ASSERT_NEAR(r.pressure_hpa, 1013.25 * std::exp(-truth.position.height_m / 8431.0),
                        1e-9);
            ASSERT_TRUE(r.odometer_enabled);
            ASSERT_DOUBLE_EQ(r.odometer_uncertainty_m_s, 0.05);
            distance += r.odometer_speed_m_s * 0.01;
        }
        if (!dipole) {
            EXPECT_NEAR(first_field.x, 0.2, 1e-12);
            EXPECT_NEAR(first_field.z, 0.43, 1e-12);
        }
        // The drive's path length from the motion profile: 12 m/s reached in 8 s, held for 33 s,
        // braked to rest in 9 s; each smooth speed change covers the mean of its end speeds.
        EXPECT_NEAR(distance, 12.0 * 4.0 + 12.0 * 33.0 + 12.0 * 4.5, 1e-6);
    }
}

}  // namespace
}  // namespace drivegen
