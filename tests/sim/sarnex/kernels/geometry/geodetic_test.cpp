/*
 * Compares the conversions between Earth-centred coordinates and latitude, longitude and height
 * with GeographicLib's WGS-84 ellipsoid, to about a millimetre. The GeodeticGrid tests sweep the
 * globe at seven heights, one test for each direction, while the others pin exact points and the
 * spread of NaN. ecef_to_geodetic returns radians, whereas GeographicLib and geodetic_deg_to_ecef
 * work in degrees, so the reference angles are converted before comparison.
 */
#include "sim/sarnex/kernels/geometry/geodetic.h"

#include <gtest/gtest.h>

#include <GeographicLib/Geocentric.hpp>
#include <array>
#include <cmath>

#include "sim/sarnex/kernels/oracle_support.h"

namespace sarnex {
namespace {

using test::kInf;
using test::kNaN;

constexpr double kDegPerRad = 180.0 / M_PI;
constexpr double kEarthRadiusM = 6378137.0;
// A millimetre of arc on the Earth's surface.
constexpr double kMillimetreRad = 1e-3 / kEarthRadiusM;

struct Llh {
    double lat_rad;
    double lon_rad;
    double height_m;
};

Llh to_geodetic(const std::array<double, 3>& ecef) {
    Llh out{};
    ecef_to_geodetic(ecef, out.lat_rad, out.lon_rad, out.height_m);
    return out;
}

// Longitudes differ by whole turns at most.
double longitude_gap_rad(double a, double b) { return std::remainder(a - b, 2 * M_PI); }

// Heights run from 6 km below the ellipsoid to 100,000 km above it. The reference ellipsoid is a
// static object of GeographicLib, so holding it by reference is enough.
class GeodeticGrid : public testing::Test {
  protected:
    const GeographicLib::Geocentric& wgs84_ = GeographicLib::Geocentric::WGS84();
    const std::array<double, 7> heights_m_{-6000.0, 0.0, 1500.0, 4e5, 2.02e7, 3.6e7, 1e8};
};

TEST_F(GeodeticGrid, EcefToGeodeticMatchesGeographicLibBelowAMillimetre) {
    for (double lat_deg = -90.0; lat_deg <= 90.0; lat_deg += 7.5) {
        // The sweep stops before 180 because that is the same meridian as −180. Steps of 7.5 and
        // 22.5 are exact in binary, so the latitude loop lands on ±90 exactly.
        for (double lon_deg = -180.0; lon_deg < 180.0; lon_deg += 22.5) {
            for (double h : heights_m_) {
                std::array<double, 3> ecef{};
                wgs84_.Forward(lat_deg, lon_deg, h, ecef[0], ecef[1], ecef[2]);
                double ref_lat = 0, ref_lon = 0, ref_h = 0;
                // The reference comes from the same rounded coordinates the kernel receives, not
                // from the loop angles, so rounding in Forward does not count as a kernel error.
                wgs84_.Reverse(ecef[0], ecef[1], ecef[2], ref_lat, ref_lon, ref_h);
                const Llh got = to_geodetic(ecef);
                SCOPED_TRACE(testing::Message() << lat_deg << ", " << lon_deg << ", " << h);
                EXPECT_NEAR(got.height_m, ref_h, 1e-3);
                EXPECT_NEAR(got.lat_rad, ref_lat / kDegPerRad, kMillimetreRad);
                if (std::fabs(lat_deg) < 90.0) {
                    // Multiplying by the approximate radius of the parallel turns the longitude
                    // gap into metres. At the poles longitude is undefined, so they are left out.
                    const double arc = std::cos(got.lat_rad) * (kEarthRadiusM + h);
                    EXPECT_LT(std::fabs(longitude_gap_rad(got.lon_rad, ref_lon / kDegPerRad)) * arc,
                              1e-3);
                }
            }
        }
    }
}

TEST_F(GeodeticGrid, GeodeticToEcefMatchesGeographicLibBelowAMillimetre) {
    for (double lat_deg = -90.0; lat_deg <= 90.0; lat_deg += 7.5) {
        // Here both −180 and 180 are included, as they are different inputs even though they name
        // one meridian.
        for (double lon_deg = -180.0; lon_deg <= 180.0; lon_deg += 22.5) {
            for (double h : heights_m_) {
                double x = 0, y = 0, z = 0;
                wgs84_.Forward(lat_deg, lon_deg, h, x, y, z);
                std::array<double, 3> got{};
                geodetic_deg_to_ecef(lat_deg, lon_deg, h, got);
                SCOPED_TRACE(testing::Message() << lat_deg << ", " << lon_deg << ", " << h);
                EXPECT_NEAR(got[0], x, 1e-3);
                EXPECT_NEAR(got[1], y, 1e-3);
                EXPECT_NEAR(got[2], z, 1e-3);
            }
        }
    }
}

TEST(Geodetic, HandPoints) {
    const Llh equator = to_geodetic({kEarthRadiusM, 0.0, 0.0});
    EXPECT_EQ(equator.lat_rad, 0.0);
    EXPECT_EQ(equator.lon_rad, 0.0);
    EXPECT_NEAR(equator.height_m, 0.0, 1e-6);

    const Llh centre = to_geodetic({0.0, 0.0, 0.0});
    EXPECT_EQ(centre.lat_rad, 0.0);
    EXPECT_EQ(centre.lon_rad, 0.0);
    // At the centre no direction is defined; the expected answer is the equator at longitude 0,
    // one equatorial radius below the surface.
    EXPECT_EQ(centre.height_m, -kEarthRadiusM);

    const Llh negative_x = to_geodetic({-kEarthRadiusM - 100.0, 0.0, 0.0});
    // The negative x axis must come out as +π, not −π.
    EXPECT_EQ(negative_x.lon_rad, M_PI);
    EXPECT_NEAR(negative_x.height_m, 100.0, 1e-6);

    // On the polar axis x and y are both zero, so latitude must reach π/2 exactly without help
    // from a horizontal distance.
    const Llh north_pole = to_geodetic({0.0, 0.0, 6356752.314245179 + 10.0});
    EXPECT_EQ(north_pole.lat_rad, M_PI / 2);
    EXPECT_NEAR(north_pole.height_m, 10.0, 1e-6);

    std::array<double, 3> pole{};
    geodetic_deg_to_ecef(90.0, 0.0, 0.0, pole);
    EXPECT_EQ(pole[0], 0.0);  // cosd(90) is exactly 0
    EXPECT_EQ(pole[1], 0.0);
    EXPECT_NEAR(pole[2], 6356752.314245179, 1e-6);  // WGS-84 polar radius
}

TEST(Geodetic, NonFiniteInputFlowsThroughAsNaN) {
    for (int axis = 0; axis < 3; ++axis) {
        for (double bad : {kNaN, kInf, -kInf}) {
            std::array<double, 3> ecef{4e6, 3e6, 3e6};
            ecef[static_cast<std::size_t>(axis)] = bad;
            const Llh got = to_geodetic(ecef);
            SCOPED_TRACE(testing::Message() << "axis " << axis << " = " << bad);
            // Longitude is not examined: it depends on x and y alone, so a bad z need not show
            // there.
            EXPECT_TRUE(std::isnan(got.lat_rad) || std::isnan(got.height_m));
        }
    }
    for (double bad : {kNaN, kInf}) {
        std::array<double, 3> ecef{};
        geodetic_deg_to_ecef(bad, 10.0, 0.0, ecef);
        EXPECT_TRUE(std::isnan(ecef[0]) && std::isnan(ecef[1]) && std::isnan(ecef[2]));
        geodetic_deg_to_ecef(10.0, bad, 0.0, ecef);
        // A bad longitude cannot reach z, which follows from latitude and height, so only x and y
        // are required to be NaN.
        EXPECT_TRUE(std::isnan(ecef[0]) && std::isnan(ecef[1]));
    }
}

}  // namespace
}  // namespace sarnex
