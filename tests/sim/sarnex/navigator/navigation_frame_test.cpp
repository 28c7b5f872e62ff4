/*
 * Checks normal gravity, the geodetic conversion, the local frame record, the alignment aid and
 * the reference position against GeographicLib positions, closed-form values and direct calls to
 * the geomagnetic model. Within a test, the memory and frame record are often reused from one call
 * to the next, so later expectations also show what a call overwrites and what it keeps.
 * Reordering those calls changes what is being tested.
 */
#include "sim/sarnex/navigator/navigation_frame.h"

#include <gtest/gtest.h>

#include <GeographicLib/Geocentric.hpp>
#include <cmath>
#include <numbers>

namespace sarnex {
namespace {

// Multiply to turn degrees into radians, divide to go back: the expectations mix both, since the
// frame record gives declination in degrees.
constexpr double deg = std::numbers::pi / 180.0;

// Takes degrees and metres, and returns metres.
std::array<double, 3> ecef(double lat, double lon, double h) {
    std::array<double, 3> p{};
    GeographicLib::Geocentric::WGS84().Forward(lat, lon, h, p[0], p[1], p[2]);
    return p;
}

TEST(NavigationFrame, NormalGravityHandValues) {
    // The latitude term vanishes at the equator, so the constant must come back to within
    // rounding; the pole goes through the whole formula and gets a small tolerance.
    EXPECT_DOUBLE_EQ(normal_gravity(0.0, 0.0), 9.7803253359);
    EXPECT_NEAR(normal_gravity(90.0 * deg, 0.0), 9.832184937859008, 1e-12);
    EXPECT_LT(normal_gravity(45.0 * deg, 1000.0), normal_gravity(45.0 * deg, 0.0));
}

TEST(NavigationFrame, BowringAgreesWithGeographicLib) {
    // The points cover both hemispheres, east and west longitudes, a near-pole latitude and a
    // height below the ellipsoid.
    for (const auto& [lat, lon, h] :
         {std::tuple{47.3, 8.5, 450.0}, std::tuple{-33.9, 151.2, 20.0},
          std::tuple{89.9, -120.0, 3000.0}, std::tuple{0.0, 0.0, -50.0}}) {
        // A fresh seed for each point keeps one conversion from depending on the one before.
        double seed = 0.0;
        const GeodeticPosition g = bowring_geodetic(ecef(lat, lon, h), seed);
        // 1e-9 degrees of latitude is about 0.1 mm on the ground, the same scale as the height
        // tolerance.
        EXPECT_NEAR(g.lat_rad / deg, lat, 1e-9);
        EXPECT_NEAR(g.lon_rad / deg, lon, 1e-9);
        EXPECT_NEAR(g.height_m, h, 1e-4);
    }
}

// The only valid record sits in slot 4 and the rest stay zero, so code that simply read slot 0
// would find no position.
HistoryRing ring_at(const std::array<double, 3>& position, std::uint8_t mode) {
    HistoryRing ring{};
    ring[4].time = 100.0;
    ring[4].position = position;
    ring[4].mode = mode;
    ring[4].valid = 1;
    return ring;
}

TEST(NavigationFrame, GravityMatrixEarthRateAndDeclinationOfTheNewestRecord) {
    NavigationFrameMemory memory{};
    reset_navigation_frame_memory(memory);
    LocalFrameRecord frame{};
    const FilterConfiguration config = default_filter_configuration();
    compute_navigation_frame(ring_at(ecef(45.0, 10.0, 0.0), 3), config, memory, frame);
    const double g = normal_gravity(45.0 * deg, 0.0);
    // Gravity along the down row: at 45°N 10°E, down = -(cos45 cos10, cos45 sin10, sin45).
    EXPECT_NEAR(frame.gravity_ecef_mps2[2], -g * std::sin(45 * deg), 1e-6);
    // The matrix is column-major: row 2, column 2 is element 2 + 3 * 2 = 8.
    EXPECT_NEAR(frame.ecef_to_ned[2 + 3 * 2], -std::sin(45 * deg), 1e-12);  // down row, z
    EXPECT_EQ(frame.earth_rate_ecef_radps, (std::array<double, 3>{0, 0, 7.292115e-05}));
    EXPECT_EQ(frame.valid, 1);
    // The declination of WMM2015 at the frozen date 2018.0.
    GeomagneticCache cache{};
    reset_geomagnetic_cache(cache);
    // A separate cache makes this an independent evaluation, not a read of what the call above
    // stored.
    const GeomagneticField field =
        geomagnetic_field(cache, wmm2015_coefficients(), 45.0, 10.0, 0.0, 2018.0);
    EXPECT_NEAR(frame.declination_deg, std::atan2(field.east_nT, field.north_nT) / deg, 1e-9);
    EXPECT_EQ(memory.geomagnetic.keys[1], 2018.0);

    // Below mode 3 no Earth rate; a manual declination replaces the model's.
    FilterConfiguration manual = config;
    manual.manual_declination_enabled = 1;
    // Given in radians, reported in degrees: 0.1 rad comes out as about 5.73.
    manual.manual_declination = 0.1;
    compute_navigation_frame(ring_at(ecef(45.0, 10.0, 0.0), 2), manual, memory, frame);
    EXPECT_EQ(frame.earth_rate_ecef_radps, (std::array<double, 3>{}));
    EXPECT_NEAR(frame.declination_deg, 0.1 / deg, 1e-12);

    // Mode 255 gives standard gravity along ECEF z and no declination, although the ring still
    // holds a usable position. The frame enters with the manual declination, so the zero shows it
    // was overwritten.
    compute_navigation_frame(ring_at(ecef(45.0, 10.0, 0.0), 255), config, memory, frame);
    EXPECT_EQ(frame.gravity_ecef_mps2, (std::array<double, 3>{0, 0, 9.80665}));
    EXPECT_EQ(frame.declination_deg, 0.0);
}

TEST(NavigationFrame, HeightBelowTheEllipsoidEntersTheModelAsZero) {
    NavigationFrameMemory memory{};
    reset_navigation_frame_memory(memory);
    LocalFrameRecord frame{};
    compute_navigation_frame(ring_at(ecef(30.0, 20.0, -80.0), 3), default_filter_configuration(),
                             memory, frame);
    EXPECT_EQ(memory.geomagnetic.keys[3], 0.0);
    // Only the model's height is clamped; gravity keeps the true -80 m. Using 0 m instead would
    // shift this squared magnitude by about 5e-3, far beyond the tolerance.
    EXPECT_NEAR(frame.gravity_ecef_mps2[2] * frame.gravity_ecef_mps2[2] +
                    frame.gravity_ecef_mps2[0] * frame.gravity_ecef_mps2[0] +
                    frame.gravity_ecef_mps2[1] * frame.gravity_ecef_mps2[1],
                std::pow(normal_gravity(30.0 * deg, -80.0), 2), 1e-6);
}

TEST(NavigationFrame, AlignmentAidFromTheFirstFixAndTheVelocityDirection) {
    AlignmentAidSources sources{};
    const std::array<double, 3> p = ecef(0.0, 0.0, 0.0);
    // The first entry stays zeroed, so the aid has to come from the second. At this place north is
    // ECEF +z.
    sources.fixes[1] = {1, 1, p, {0.0, 0.0, 4.0}};  // 4 m/s north at 0°N 0°E
    HistoryRecord latest{};
    latest.valid = 1;
    FilterStatus status{};
    status.filter_mode = 1;
    const FilterConfiguration config = default_filter_configuration();
    LocalFrameRecord frame{};
    AlignmentAidRecord aid{};
    compute_alignment_aid(sources, latest, status, config, frame, aid);
    EXPECT_EQ(aid.position_valid, 1);
    EXPECT_EQ(aid.position_ecef_m, p);
    // The velocity is normalised: 4 m/s north becomes a unit vector, paired with body x as the
    // direction of travel.
    EXPECT_NEAR(aid.direction_ned[0], 1.0, 1e-12);
    EXPECT_EQ(aid.direction_body, (std::array<double, 3>{1, 0, 0}));
    EXPECT_EQ(aid.direction_valid, 0);  // exactly 4 m/s fills the direction but does not flag it
    sources.fixes[1].velocity_ecef_mps = {0.0, 0.0, 4.5};
    compute_alignment_aid(sources, latest, status, config, frame, aid);
    EXPECT_EQ(aid.direction_valid, 1);
    status.filter_mode = 0;  // no direction before the filter runs
    compute_alignment_aid(sources, latest, status, config, frame, aid);
    EXPECT_EQ(aid.direction_valid, 0);
    EXPECT_EQ(aid.position_valid, 1);
}

TEST(NavigationFrame, ReferencePositionByFrame) {
    NavigationFrameMemory memory{};
    reset_navigation_frame_memory(memory);
    LocalFrameRecord frame{};
    FilterConfiguration config = default_filter_configuration();
    std::array<ReferencePointSource, 2> receivers{};
    // The first receiver has a count of zero, so the point must come from the second.
    receivers[1] = {{1, 2, 3}, 1};
    update_reference_position(receivers, config, memory, frame);
    EXPECT_EQ(frame.reference_position_ecef_m, (std::array<double, 3>{1, 2, 3}));
    receivers[1].count = 0;  // no count in either set: the previous point stays
    update_reference_position(receivers, config, memory, frame);
    EXPECT_EQ(frame.reference_position_ecef_m, (std::array<double, 3>{1, 2, 3}));
    config.relative_position_frame = 2;
    // Latitude and longitude in degrees, then height in metres. The receiver counts are still
    // zero, so the configuration alone supplies this point.
    config.relative_position_coordinates = {47.0, 8.0, 500.0};
    update_reference_position(receivers, config, memory, frame);
    const std::array<double, 3> expected = ecef(47.0, 8.0, 500.0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(frame.reference_position_ecef_m[i], expected[i], 1e-6);
    // A frame value such as 7 clears the point, unlike a missing count, which keeps the previous
    // one.
    config.relative_position_frame = 7;
    update_reference_position(receivers, config, memory, frame);
    EXPECT_EQ(frame.reference_position_ecef_m, (std::array<double, 3>{}));
}

}  // namespace
}  // namespace sarnex
