/*
 * Checks the conversions between geodetic and Earth-centred coordinates, the rotation into
 * north-east-down axes, and the gravity, pressure and degree-input helpers. Known points and
 * published values serve as references, while round trips and finite differences test the formulas
 * without a second copy of the closed forms. Bad input is fed in as well, and must give a cleared
 * valid flag or a fixed fallback value.
 */
#include "sim/navigation/geodesy.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sim/navigation/attitude.h"

namespace Navigation {
namespace {

constexpr double deg = M_PI / 180.0;

// WGS-84 geocentric coordinates of known points, taken from an independent geodesy library
// (GeographicLib's Geocentric::WGS84, full-precision ellipsoid).
struct KnownPoint {
    double latitude_deg, longitude_deg, height_m;
    double x, y, z;
};
// The same rows serve both directions of the conversion. They include the equator, both poles,
// points below the ellipsoid and one at orbit height.
constexpr KnownPoint known_points[] = {
    {0, 0, 0, 6378137.000000, 0.000000, 0.000000},
    {0, 90, 0, 0.000000, 6378137.000000, 0.000000},
    {90, 0, 0, 0.000000, 0.000000, 6356752.314245},  // the published semi-minor axis b
    {-90, 0, 0, 0.000000, 0.000000, -6356752.314245},
    {27.99, 86.93, 8820, 302271.432714, 5635928.367499, 2979666.134903},  // Mount Everest
    {-33.8568, 151.2153, 30, -4646990.471975, 2553088.916267, -3533283.841064},
    {51.4778, -0.0015, 45, 3980609.237098, -104.212106, 4966859.728504},
    {-77.85, 166.67, -20, -1310445.330753, 310500.728855, -6213413.677914},
    {89.9999, 45, 1000, 7.899191, 7.899191, 6357752.314235},
    {40, -105, 20200000, -5271317.112754, -19672823.287607, 17062295.287868},  // GNSS orbit height
    {12.5, -179.9, -420, -6227506.789572, -10869.060803, 1371364.202379},
};

// Sets the valid flag whatever the numbers are, so a NaN or infinite argument reaches the tested
// function as if it were good. Angles are in radians, and sigma keeps its default.
Llh llh(double latitude_rad, double longitude_rad, double height_m) {
    Llh p;
    p.latitude = latitude_rad;
    p.longitude = longitude_rad;
    p.height = height_m;
    p.valid = true;
    return p;
}

VectorEstimate<double, 3> ecef(double x, double y, double z) {
    return {Vector3{x, y, z}, Vector3(0), true};
}

TEST(Geodesy, GeodeticToEcefMatchesKnownPoints) {
    for (const KnownPoint& k : known_points) {
        SCOPED_TRACE(testing::Message() << k.latitude_deg << ", " << k.longitude_deg);
        const VectorEstimate<double, 3> e =
            llh_to_ecef(llh(k.latitude_deg * deg, k.longitude_deg * deg, k.height_m));
        EXPECT_TRUE(e.valid);
        // The tolerance of 1e-5 m leaves room for the table's rounding to six decimals.
        EXPECT_NEAR(e.value[0], k.x, 1e-5);
        EXPECT_NEAR(e.value[1], k.y, 1e-5);
        EXPECT_NEAR(e.value[2], k.z, 1e-5);
    }
}

TEST(Geodesy, EcefToGeodeticMatchesKnownPoints) {
    for (const KnownPoint& k : known_points) {
        SCOPED_TRACE(testing::Message() << k.latitude_deg << ", " << k.longitude_deg);
        // The sigma must come back as it went in, without the rotation that the opposite direction
        // applies; the negative entry shows that signs are kept.
        const Llh p = ecef_to_llh({Vector3{k.x, k.y, k.z}, Vector3{1.0, -2.0, 3.0}, true});
        EXPECT_TRUE(p.valid);
        // 1e-10 rad is 0.6 mm on the ground; the poles have no defined longitude.
        EXPECT_NEAR(p.latitude, k.latitude_deg * deg, 1e-10);
        if (std::abs(k.latitude_deg) != 90) {
            EXPECT_NEAR(p.longitude, k.longitude_deg * deg, 1e-10);
        }
        EXPECT_NEAR(p.height, k.height_m, 1e-3);
        EXPECT_EQ(p.sigma, (Vector3{1.0, -2.0, 3.0}));
    }
}

TEST(Geodesy, RoundTripsStayBelowAMillimetre) {
    // Steps of 8.5 degrees end at 89.0, so the loop never reaches a pole.
    for (double lat = -89.5; lat <= 89.5; lat += 8.5) {
        for (double lon = -180; lon <= 180; lon += 37.5) {
            for (const double h : {-1000.0, 0.0, 100.0, 35000.0, 2.02e7}) {
                SCOPED_TRACE(testing::Message() << lat << ", " << lon << ", " << h);
                const Llh start = llh(lat * deg, lon * deg, h);
                const VectorEstimate<double, 3> e = llh_to_ecef(start);
                const Llh back = ecef_to_llh(e);
                ASSERT_TRUE(back.valid);
                EXPECT_NEAR(back.height, h, 1e-3);
                // Horizontal error in metres along north and east.
                EXPECT_LT(std::abs(back.latitude - start.latitude) * 6.4e6, 1e-3);
                // The remainder folds the difference into half a turn either way, so -180 coming
                // back as +180 counts as no error. The cosine allows for meridians converging
                // towards the poles.
                EXPECT_LT(std::abs(std::remainder(back.longitude - start.longitude, 2 * M_PI)) *
                              std::cos(start.latitude) * 6.4e6,
                          1e-3);
                // Comparing positions also covers points far above the ground, where the same
                // angle spans more metres.
                const VectorEstimate<double, 3> again = llh_to_ecef(back);
                EXPECT_LT(norm(again.value - e.value), 1e-3);
            }
        }
    }
    const Llh p = ecef_to_llh(llh_to_ecef(llh(0.7, 0.3, 100.0)));
    EXPECT_NEAR(p.latitude, 0.7, 1e-12);
    EXPECT_NEAR(p.longitude, 0.3, 1e-12);
    EXPECT_NEAR(p.height, 100.0, 1e-6);
}

TEST(Geodesy, DegenerateOrUnusableEcefInputIsInvalid) {
    // The centre has no direction, so the result is invalid, with zero angles and a height of
    // minus the equatorial radius.
    const Llh centre = ecef_to_llh(ecef(0, 0, 0));
    EXPECT_FALSE(centre.valid);
    EXPECT_EQ(centre.latitude, 0.0);
    EXPECT_EQ(centre.longitude, 0.0);
    EXPECT_EQ(centre.height, -6378137.0);

    // This point is about 2.3 km from the centre, so the rejection covers a region and not just
    // the exact origin.
    const Llh near_centre = ecef_to_llh(ecef(1000, -2000, 500));
    EXPECT_FALSE(near_centre.valid);

    // The first entry has good coordinates and fails only by its flag; the other two claim to be
    // valid with non-finite numbers. The angles and height must still be finite, so that NaN does
    // not spread from a result whose flag was not checked.
    const VectorEstimate<double, 3> unusable[] = {
        {Vector3{6378137.0, 0.0, 0.0}, Vector3(0), false},
        ecef(NAN, 0, 6.4e6),
        ecef(INFINITY, 0, 0),
    };
    for (const auto& input : unusable) {
        const Llh p = ecef_to_llh(input);
        EXPECT_FALSE(p.valid);
        EXPECT_TRUE(std::isfinite(p.latitude) && std::isfinite(p.longitude) &&
                    std::isfinite(p.height));
    }
    EXPECT_FALSE(llh_to_ecef(llh(NAN, 0, 0)).valid);
}

TEST(Geodesy, NedAxesFollowTheEllipsoid) {
    // North, east and down are the directions in which ECEF moves when latitude, longitude
    // and height change: a finite-difference check independent of the closed-form matrix.
    for (const Llh& p :
         {llh(0.7, 0.3, 100), llh(-1.2, 2.8, 0), llh(0.0, 0.0, 0), llh(1.5, -2.0, 5e3)}) {
        const AttitudeEstimate r = llh_to_ned_rotation(p);
        ASSERT_TRUE(r.valid);
        // A step of 1e-6 rad moves the point about 6 m along the meridian: large against rounding,
        // yet short enough to be nearly straight.
        const double step = 1e-6;
        const Vector3 origin = llh_to_ecef(p).value;
        const Vector3 north =
            llh_to_ecef(llh(p.latitude + step, p.longitude, p.height)).value - origin;
        const Vector3 east =
            llh_to_ecef(llh(p.latitude, p.longitude + step, p.height)).value - origin;
        const Vector3 up = llh_to_ecef(llh(p.latitude, p.longitude, p.height + 1.0)).value - origin;
        const Vector3 n = quaternion_rotate(r.value, north / norm(north));
        const Vector3 e = quaternion_rotate(r.value, east / norm(east));
        const Vector3 d = quaternion_rotate(r.value, up * -1.0);
        // For a unit vector, a component within 1e-9 of 1 means an angle of at most about 4.5e-5
        // rad, so one component per axis is enough.
        EXPECT_NEAR(n[0], 1.0, 1e-9);
        EXPECT_NEAR(e[1], 1.0, 1e-9);
        EXPECT_NEAR(d[2], 1.0, 1e-9);
        const AttitudeEstimate from_ecef = ecef_to_ned_rotation(llh_to_ecef(p));
        EXPECT_TRUE(from_ecef.valid);
        EXPECT_NEAR(from_ecef.value.x, r.value.x, 1e-12);
        EXPECT_NEAR(from_ecef.value.w, r.value.w, 1e-12);
    }
    Llh invalid = llh(0.7, 0.3, 100);
    invalid.valid = false;
    const AttitudeEstimate r = llh_to_ned_rotation(invalid);
    EXPECT_FALSE(r.valid);
    // An invalid position gives the identity rotation, whose w is 1.
    EXPECT_EQ(r.value.w, 1.0);
    EXPECT_FALSE(llh_to_ned_rotation(llh(0.1, INFINITY, 0)).valid);
}

TEST(Geodesy, SigmaIsRotatedFromNedIntoEcef) {
    // On the equator at longitude 0: north = +z, east = +y, down = −x.
    Llh p = llh(0, 0, 0);
    p.sigma = Vector3{1.0, 2.0, 3.0};
    // Sigma is rotated as a signed vector: north 1 goes to z, east 2 to y, and down 3 to x as -3.
    const Vector3 s = llh_to_ecef(p).sigma;
    EXPECT_NEAR(s[0], -3.0, 1e-15);
    EXPECT_NEAR(s[1], 2.0, 1e-15);
    EXPECT_NEAR(s[2], 1.0, 1e-15);
    p.valid = false;
    EXPECT_EQ(llh_to_ecef(p).sigma, p.sigma);  // no rotation known: copied
    EXPECT_FALSE(llh_to_ecef(p).valid);
}

TEST(NormalGravity, MatchesThePublishedWgs84Values) {
    struct Case {
        double latitude_deg, gravity;
    };
    // Equator and pole are the defining WGS-84 values; the others come from the same oracle.
    const Case cases[] = {{0, 9.7803253359},  {90, 9.8321849378}, {-90, 9.8321849378},
                          {30, 9.7932472692}, {45, 9.8061977694}, {60, 9.8191769531}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latitude_deg);
        // The device's rounded constants (e² to six digits) cost a few 1e-10 m/s².
        EXPECT_NEAR(normal_gravity(llh(c.latitude_deg * deg, 1.0, 0.0)), c.gravity, 1e-9);
    }
    // The free-air gradient near the surface is about −0.3086 mGal per metre.
    const double lost = normal_gravity(llh(0, 0, 0)) - normal_gravity(llh(0, 0, 1000));
    // Over 1000 m, a gradient of 3.086e-6 m/s² per metre adds up to 3.086e-3.
    EXPECT_NEAR(lost, 3.086e-3, 2e-6);
    Llh unknown = llh(0.5, 0, 0);
    unknown.valid = false;
    // Without a usable latitude the result falls back to standard gravity.
    EXPECT_EQ(normal_gravity(unknown), 9.80665);
    EXPECT_EQ(normal_gravity(llh(NAN, 0, 0)), 9.80665);
}

TEST(BarometricPressure, ExponentialAtmosphereAndItsDerivatives) {
    EXPECT_DOUBLE_EQ(barometric_pressure(0, 0, 0), 1013.25);
    // One scale height up the pressure falls by e.
    EXPECT_DOUBLE_EQ(barometric_pressure(8431, 0, 0), 1013.25 / M_E);
    // The second argument adds to the sea-level pressure, the third to the scale height of 8431 m:
    // 1013.25 + 2 = 1015.25 and 8431 + 69 = 8500.
    EXPECT_DOUBLE_EQ(barometric_pressure(1000, 2.0, 69), 1015.25 * std::exp(-1000.0 / 8500.0));

    double dp_dh = 0, dp_db = 0;
    const double h = 350, b = -3.5, offset = 120;
    barometric_pressure(h, b, offset, &dp_dh, &dp_db);
    const double step = 1e-3;
    EXPECT_NEAR(
        dp_dh,
        (barometric_pressure(h + step, b, offset) - barometric_pressure(h - step, b, offset)) /
            (2 * step),
        1e-8);
    EXPECT_NEAR(
        dp_db,
        (barometric_pressure(h, b + step, offset) - barometric_pressure(h, b - step, offset)) /
            (2 * step),
        1e-8);

    // These offsets make the scale height zero, negative or NaN. The result is then 0 and the
    // derivative outputs are not written, so 42 and 43 must survive.
    for (const double bad_offset : {-8431.0, -9000.0, double(NAN)}) {
        double untouched_h = 42, untouched_b = 43;
        EXPECT_EQ(barometric_pressure(100, 0, bad_offset, &untouched_h, &untouched_b), 0.0);
        EXPECT_EQ(untouched_h, 42);
        EXPECT_EQ(untouched_b, 43);
    }
}

TEST(LlhFromDegrees, ConvertsAndChecksTheRanges) {
    struct Case {
        double latitude, longitude;
        bool flag, valid;
    };
    // The limits are inclusive: 90 and -360 pass, 90.000001 and 360.0001 fail. A true flag does
    // not override the range check, and a false one makes good angles invalid.
    const Case cases[] = {
        {90.0, 0, true, true},   {90.000001, 0, true, false}, {-90.0, 0, true, true},
        {-90.5, 0, true, false}, {0, -360, true, true},       {0, 360.0001, true, false},
        {45, 10, false, false},  {NAN, 10, true, false},      {10, NAN, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.latitude << ", " << c.longitude << ", " << c.flag);
        EXPECT_EQ(llh_from_degrees(c.latitude, c.longitude, 0, 1, 2, 3, c.flag).valid, c.valid);
    }
    // A latitude of 180 is out of range, yet it is still converted to pi rather than clamped or
    // zeroed.
    const Llh p = llh_from_degrees(180, -45, 12.5, 1, 2, 3, true);
    EXPECT_DOUBLE_EQ(p.latitude, M_PI);
    EXPECT_DOUBLE_EQ(p.longitude, -M_PI / 4);
    EXPECT_EQ(p.height, 12.5);
    EXPECT_EQ(p.sigma, (Vector3{1.0, 2.0, 3.0}));
}

}  // namespace
}  // namespace Navigation
