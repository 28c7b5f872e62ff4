// External position and velocity aids: a block in local coordinates must give exactly the rows
// of the same aid given in ECEF, with one spherical sigma.
#include <gtest/gtest.h>

#include <cmath>

#include "aiding_scene.h"
#include "sim/sarnex/ekf/external_aid_models.h"
#include "sim/sarnex/kernels/geometry/geodetic.h"

namespace sarnex {
namespace external_aid_models_test {

// Both scenes of a comparison share these arms and the zero totals below, so a difference between
// their rows can only come from how the block's kind is converted.
const LeverArms kArms{{0.5, 0.2, -1.0}, {-0.5, 0.2, -1.0}, {1.0, -0.3, -0.8}};
const GnssTotals kTotals{};

// The sigma differs per axis and has norm 13, so a sigma passed through unchanged, 3 on the first
// axis, cannot be mistaken for the spread one, about 7.51.
ExternalPositionRecord position_block(std::uint8_t kind, const test::Vec3& position) {
    return {test::kSceneNow - 0.1, position, {3.0, 4.0, 12.0}, kind, 0};
}

// Here the norm is 0.3, which spreads to about 0.173 per axis. In these tests kind 0 is an empty
// block, 1 is ECEF and 2 is local coordinates.
ExternalVelocityRecord velocity_block(std::uint8_t kind, const test::Vec3& velocity) {
    return {test::kSceneNow - 0.1, velocity, {0.1, 0.2, 0.2}, kind, 0};
}

// The residuals get a tolerance because the two inputs take different arithmetic paths at
// Earth-radius magnitudes, while the Jacobian and the diagonal of r must match to floating-point
// precision. A failing ASSERT leaves only this helper, and the calling test goes on.
void expect_same_rows(const MeasurementStack& a, const MeasurementStack& b) {
    ASSERT_EQ(a.row_count, 3u);
    ASSERT_EQ(b.row_count, 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(a.z[i], b.z[i], 1e-6) << "row " << i;
        EXPECT_DOUBLE_EQ(a.r[i * kMaxMeasurementRows + i], b.r[i * kMaxMeasurementRows + i]);
        for (std::size_t j = 0; j < kStates; ++j) {
            EXPECT_DOUBLE_EQ(a.h[i * kStates + j], b.h[i * kStates + j]);
        }
    }
}

TEST(ExternalAid, LatitudeLongitudeBlockGivesTheRowsOfItsEcefPoint) {
    const double lat = 50.0001, lon = 10.0002, height = 350.0;
    std::array<double, 3> ecef{};
    geodetic_deg_to_ecef(lat, lon, height, ecef);

    test::AidingScene geodetic_scene;
    ExternalPositionRecord geodetic = position_block(2, {lat, lon, height});
    ModelContext c1 = geodetic_scene.context();
    external_position_update(c1, geodetic, kArms, kTotals, true);

    test::AidingScene ecef_scene;
    ExternalPositionRecord cartesian = position_block(1, ecef);
    ModelContext c2 = ecef_scene.context();
    external_position_update(c2, cartesian, kArms, kTotals, true);

    expect_same_rows(geodetic_scene.stack, ecef_scene.stack);
    // |(3, 4, 12)| = 13, spread evenly over the three axes
    EXPECT_DOUBLE_EQ(geodetic.sigma[0], 13.0 / std::sqrt(3.0));
    // The diagonal of r holds the sigma itself, not its square.
    EXPECT_DOUBLE_EQ(geodetic_scene.stack.r[0], 13.0 / std::sqrt(3.0));
    EXPECT_EQ(geodetic.status & (MEAS_CONSIDERED | MEAS_APPLIED), MEAS_CONSIDERED | MEAS_APPLIED);
}

TEST(ExternalAid, NedVelocityBlockGivesTheRowsOfItsEcefVelocity) {
    test::AidingScene ned_scene;
    const test::Vec3 ned{12.0, -3.0, 0.4};
    const std::array<double, 9>& m = ned_scene.level;  // column-major, rows N, E, D
    test::Vec3 ecef{};
    // The sum runs over the rows N, E, D of one column, which applies the transpose of the matrix
    // and so turns NED into ECEF: ecef[0] = m[0]·12 + m[1]·(−3) + m[2]·0.4.
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t i = 0; i < 3; ++i) ecef[k] += m[k * 3 + i] * ned[i];
    }
    ExternalVelocityRecord local = velocity_block(2, ned);
    ModelContext c1 = ned_scene.context();
    external_velocity_update(c1, local, ned_scene.level, kArms, kTotals, true);

    test::AidingScene ecef_scene;
    ExternalVelocityRecord cartesian = velocity_block(1, ecef);
    ModelContext c2 = ecef_scene.context();
    external_velocity_update(c2, cartesian, ecef_scene.level, kArms, kTotals, true);

    expect_same_rows(ned_scene.stack, ecef_scene.stack);
    EXPECT_DOUBLE_EQ(local.sigma[2], 0.3 / std::sqrt(3.0));
}

TEST(ExternalAid, WithoutPositionVelocityAidingTheBlockIsConvertedButNoRowGoesIn) {
    test::AidingScene scene;
    // Latitude, longitude and height 0 lie on the equator at the prime meridian, so the converted
    // x is the WGS84 semi-major axis. The status stays 0, without even the considered bit.
    ExternalPositionRecord block = position_block(2, {0.0, 0.0, 0.0});
    ModelContext context = scene.context();
    external_position_update(context, block, kArms, kTotals, false);
    EXPECT_EQ(scene.stack.row_count, 0u);
    EXPECT_DOUBLE_EQ(block.position[0], 6378137.0);
    EXPECT_EQ(block.status, 0);
}

TEST(ExternalAid, AnEmptyBlockIsLeftAlone) {
    test::AidingScene scene;
    // With kind 0 the sigma is not spread either: 0.1 stays 0.1 instead of becoming 0.173.
    ExternalVelocityRecord block = velocity_block(0, {1.0, 2.0, 3.0});
    ModelContext context = scene.context();
    external_velocity_update(context, block, scene.level, kArms, kTotals, true);
    EXPECT_EQ(scene.stack.row_count, 0u);
    EXPECT_DOUBLE_EQ(block.sigma[0], 0.1);
    EXPECT_EQ(block.status, 0);
}

}  // namespace external_aid_models_test
}  // namespace sarnex
