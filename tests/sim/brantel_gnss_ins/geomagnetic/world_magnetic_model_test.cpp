#include "sim/brantel_gnss_ins/geomagnetic/world_magnetic_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "sim/brantel_gnss_ins/geomagnetic/published_geomagnetic_values.h"
#include "sim/brantel_gnss_ins/geomagnetic/reference_geomagnetic_field.h"

// The original 2015 release, compiled in for these tests only.
const GeomagneticCoefficients& wmm2015_coefficients();

namespace world_magnetic_model_test {

using Navigation::Llh;
using Navigation::Timestamp;
using Vector = ReferenceGeomagneticField::Vector;

constexpr std::int64_t ns_per_s = 1'000'000'000;
constexpr double model_year_s = 52.0 * 604800.0;  // the device's unit of elapsed time
constexpr double julian_year_s = 365.25 * 86400.0;
// Published reference radius versus the device's (the WGS-84 semi-major axis).
constexpr double radius_ratio = 6378137.0 / published_reference_radius_m;

double radians(double deg) { return deg * std::numbers::pi / 180.0; }
double degrees(double rad) { return rad * 180.0 / std::numbers::pi; }

// GPS time of a UTC calendar instant; GPS time runs ahead of UTC by the leap seconds since 1980.
std::int64_t gps_ns_of_utc(std::chrono::year_month_day date, double seconds_into_day,
                           int leap_seconds) {
    using namespace std::chrono;
    const auto days = (sys_days{date} - sys_days{1980y / January / 6}).count();
    return (static_cast<std::int64_t>(days) * 86400 + leap_seconds) * ns_per_s +
           static_cast<std::int64_t>(std::llround(seconds_into_day * 1e9));
}

// GPS time of a decimal year as the published tables count it (fraction of that calendar year).
// No leap second has been added since 2017, so 18 s holds throughout 2025..2029.
std::int64_t gps_ns_of_decimal_year(double decimal_year, int leap_seconds) {
    using namespace std::chrono;
    const int whole = static_cast<int>(std::floor(decimal_year));
    const year y{whole};
    const auto days_in_year =
        (sys_days{(y + years{1}) / January / 1} - sys_days{y / January / 1}).count();
    const double seconds = (decimal_year - whole) * static_cast<double>(days_in_year) * 86400.0;
    const std::int64_t start = gps_ns_of_utc(y / January / 1, 0.0, leap_seconds);
    return start + static_cast<std::int64_t>(std::llround(seconds * 1e9));
}

Timestamp valid_time(std::int64_t ns) {
    Timestamp t;
    t.ns = ns;
    t.valid = true;
    return t;
}

// The time at which the device's model has advanced by exactly `years` of its 52-week unit.
Timestamp after_model_years(const Timestamp& epoch, double years) {
    return valid_time(epoch.ns + std::llround(years * model_year_s * 1e9));
}

Llh geodetic(double latitude_deg, double longitude_deg, double height_m) {
    Llh p;
    p.latitude = radians(latitude_deg);
    p.longitude = radians(longitude_deg);
    p.height = height_m;
    p.valid = true;
    return p;
}

Vector evaluate(WorldMagneticModel& model, const Timestamp& t, double latitude_deg,
                double longitude_deg, double height_m) {
    model.magnetic_field(t, geodetic(latitude_deg, longitude_deg, height_m));
    return {model.field.value[0], model.field.value[1], model.field.value[2]};
}

double declination_deg(const Vector& ned) { return degrees(std::atan2(ned[1], ned[0])); }
double horizontal(const Vector& ned) { return std::hypot(ned[0], ned[1]); }
double inclination_deg(const Vector& ned) { return degrees(std::atan2(ned[2], horizontal(ned))); }
double angle_difference_deg(double a, double b) { return std::remainder(a - b, 360.0); }

std::string where(const PublishedGeomagneticValue& v) {
    return std::to_string(v.decimal_year) + " " + std::to_string(v.height_km) + " km " +
           std::to_string(v.latitude_deg) + " " + std::to_string(v.longitude_deg);
}

struct PublishedRelease {
    const char* name;
    const GeomagneticCoefficients& table;
    Timestamp epoch;
    // Rows of the release in the shared test-value file, selected by date, and how many the
    // release publishes: the count guards the selection against silently shrinking.
    double first_year;
    double end_year;
    std::size_t expected_rows;
    double tolerance_nT;  // half the last printed digit, plus the oracle's 1e-3 nT
    double tolerance_deg;
};

// The file holds the published values of three releases. Its 2015 rows dated 2015.0 and 2017.5
// are the original 2015 release's; the single row dated 2015.21096 does not reproduce from that
// release's table (1.8 nT off) and the rows dated 2020..2024.5 belong to the 2020 release, whose
// table is not part of this project; the rows dated 2025..2029.5 are the 2025 release's.
std::vector<PublishedRelease> published_releases() {
    return {
        {"WMM2015", wmm2015_coefficients(),
         valid_time(gps_ns_of_utc(std::chrono::year{2015} / 1 / 1, 0.0, 16)), 2015.0, 2015.1, 6,
         0.051, 0.0051},
        {"WMM2015", wmm2015_coefficients(),
         valid_time(gps_ns_of_utc(std::chrono::year{2015} / 1 / 1, 0.0, 16)), 2017.5, 2017.6, 6,
         0.051, 0.0051},
        {"WMM2025", wmm2025_coefficients(), valid_time(WorldMagneticModel::wmm2025_epoch_gps_ns),
         2025.0, 2030.0, 100, 0.002, 0.0051},
    };
}

std::vector<PublishedGeomagneticValue> published_rows(const PublishedRelease& release) {
    return values_dated(read_published_geomagnetic_values(BRANTEL_WMM_TEST_VALUES),
                        release.first_year, release.end_year);
}

TEST(WorldMagneticModelEpoch, IsTheStartOf2025InGpsTime) {
    using namespace std::chrono;
    const WorldMagneticModel model;
    // 18 leap seconds separate GPS time from UTC since 2017.
    EXPECT_EQ(model.model_epoch.ns, gps_ns_of_utc(2025y / January / 1, 0.0, 18));
    EXPECT_EQ(model.model_epoch.ns, 1'419'724'818LL * ns_per_s);
    EXPECT_EQ(model.validity_start.ns, 1'388'275'218LL * ns_per_s);
    EXPECT_EQ(model.validity_end.ns, 1'608'422'418LL * ns_per_s);
    EXPECT_TRUE(model.model_epoch.valid && model.validity_start.valid && model.validity_end.valid);
    EXPECT_STREQ(model.coefficients->model_name, "WMM2025");
    EXPECT_DOUBLE_EQ(model.coefficients->epoch_year, 2025.0);

    EXPECT_FALSE(model.time.valid);
    EXPECT_FALSE(model.position.valid);
    EXPECT_FALSE(model.field.valid);
    EXPECT_EQ(model.field.value, Navigation::Vector3(0));
}

// Before the oracle derives any reference value it must reproduce both releases' published
// values under the published conventions (reference radius 6371200 m, decimal years).
TEST(ReferenceGeomagneticField, ReproducesThePublishedTestValues) {
    std::size_t checked = 0;
    for (const auto& release : published_releases()) {
        const ReferenceGeomagneticField oracle{release.table, published_reference_radius_m};
        const auto rows = published_rows(release);
        EXPECT_EQ(rows.size(), release.expected_rows) << release.name;
        for (const auto& v : rows) {
            const Vector ned = oracle.ned_nT(v.decimal_year - release.table.epoch_year,
                                             v.latitude_deg, v.longitude_deg, v.height_km * 1000);
            EXPECT_NEAR(ned[0], v.north_nT, release.tolerance_nT) << where(v);
            EXPECT_NEAR(ned[1], v.east_nT, release.tolerance_nT) << where(v);
            EXPECT_NEAR(ned[2], v.down_nT, release.tolerance_nT) << where(v);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 112u);
}

// The filter's synthesis, given the published radius and a time whose 52-week count equals the
// published elapsed years, must give the published values to their printed precision.
TEST(WorldMagneticModel, ReproducesPublishedValuesUnderThePublishedConventions) {
    std::size_t checked = 0;
    for (const auto& release : published_releases()) {
        WorldMagneticModel model(release.table, release.epoch, published_reference_radius_m);
        for (const auto& v : published_rows(release)) {
            const Timestamp t =
                after_model_years(release.epoch, v.decimal_year - release.table.epoch_year);
            const Vector ned =
                evaluate(model, t, v.latitude_deg, v.longitude_deg, v.height_km * 1000);
            ASSERT_TRUE(model.field.valid) << where(v);
            EXPECT_NEAR(ned[0], v.north_nT, release.tolerance_nT) << where(v);
            EXPECT_NEAR(ned[1], v.east_nT, release.tolerance_nT) << where(v);
            EXPECT_NEAR(ned[2], v.down_nT, release.tolerance_nT) << where(v);
            EXPECT_NEAR(angle_difference_deg(declination_deg(ned), v.declination_deg), 0.0,
                        release.tolerance_deg)
                << where(v);
            EXPECT_NEAR(inclination_deg(ned), v.inclination_deg, release.tolerance_deg) << where(v);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 112u);
}

// The device's radius makes its field at a point exactly the published field at that point
// pulled radially in by the factor 6371200/6378137 (about 6.9 km at the surface): every degree-n
// term carries (a/r)^(n+2). Its 52-week unit makes the elapsed time 1.0034 times the calendar
// value. Both are pinned here against the oracle (published radius, validated above), at the
// calendar instants of the published 2025 values.
TEST(WorldMagneticModel, BuiltInModelIsThePublishedFieldNearerTheCentreIn52WeekYears) {
    const ReferenceGeomagneticField oracle{wmm2025_coefficients(), published_reference_radius_m};
    WorldMagneticModel model;
    const auto rows = published_rows(published_releases()[2]);
    ASSERT_EQ(rows.size(), 100u);
    double largest_time_unit_effect_nT = 0;
    for (const auto& v : rows) {
        const Timestamp t = valid_time(gps_ns_of_decimal_year(v.decimal_year, 18));
        const double elapsed_s = static_cast<double>(t.ns - model.model_epoch.ns) * 1e-9;
        const double model_years = elapsed_s / model_year_s;

        const Vector ned = evaluate(model, t, v.latitude_deg, v.longitude_deg, v.height_km * 1000);
        Vector inner = ReferenceGeomagneticField::geodetic_to_ecef(v.latitude_deg, v.longitude_deg,
                                                                   v.height_km * 1000);
        for (double& c : inner) c /= radius_ratio;
        const Vector expected = ReferenceGeomagneticField::ecef_to_ned(
            v.latitude_deg, v.longitude_deg, oracle.ecef_nT(model_years, inner));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(ned[i], expected[i], 1e-3) << where(v) << " axis " << i;

        const Vector rate =
            oracle.ned_rate_nT_per_year(v.latitude_deg, v.longitude_deg, v.height_km * 1000);
        const double year_difference = model_years - elapsed_s / julian_year_s;
        for (double r : rate) {
            largest_time_unit_effect_nT =
                std::max(largest_time_unit_effect_nT, std::fabs(r * year_difference));
        }
    }
    // By the end of the table the 52-week count runs 0.016 years ahead of the calendar: a few nT
    // at most, far below what a magnetometer update resolves.
    EXPECT_GT(largest_time_unit_effect_nT, 0.1);
    EXPECT_LT(largest_time_unit_effect_nT, 5.0);
}

// Compared with the published 2025 values themselves, the device's field is stronger by the
// radius effect: (6378137/6371200)^3 − 1 = 0.33 % for the dominant dipole, up to 1.5 % for the
// degree-12 terms; over the published points the total field grows by 0.15 % to 0.45 %. Where
// the horizontal field is at least 5000 nT the declination stays within 0.1°; near the magnetic
// poles (a weak horizontal field) the same shift turns it by up to 0.4°, where a compass heading
// is not usable anyway.
TEST(WorldMagneticModel, DiffersFromThePublishedValuesByTheRadiusAllowanceOnly) {
    WorldMagneticModel model;
    const auto rows = published_rows(published_releases()[2]);
    ASSERT_EQ(rows.size(), 100u);
    std::size_t strong_horizontal = 0;
    for (const auto& v : rows) {
        const Timestamp t = valid_time(gps_ns_of_decimal_year(v.decimal_year, 18));
        const Vector ned = evaluate(model, t, v.latitude_deg, v.longitude_deg, v.height_km * 1000);
        const double total = std::sqrt(ned[0] * ned[0] + ned[1] * ned[1] + ned[2] * ned[2]);
        EXPECT_GT(total / v.total_nT, 1.0015) << where(v);
        EXPECT_LT(total / v.total_nT, 1.0045) << where(v);
        const double declination_error =
            angle_difference_deg(declination_deg(ned), v.declination_deg);
        if (v.horizontal_nT >= 5000) {
            EXPECT_LT(std::fabs(declination_error), 0.1) << where(v);
            ++strong_horizontal;
        } else {
            EXPECT_LT(std::fabs(declination_error), 0.5) << where(v);
        }
    }
    EXPECT_GT(strong_horizontal, 80u);
}

// Declination at the 2025 epoch where a chart gives a usable value: the published 2025.0 values
// (horizontal field ≥ 5000 nT) and a few cities whose chart values are derived by the oracle under
// the published conventions.
TEST(WorldMagneticModel, DeclinationAtThe2025EpochMatchesThePublishedChartsWithinATenthOfADegree) {
    WorldMagneticModel model;
    const Timestamp epoch = model.model_epoch;
    std::size_t places = 0;
    for (const auto& v : published_rows(published_releases()[2])) {
        if (v.decimal_year != 2025.0 || v.horizontal_nT < 5000) continue;
        const Vector ned =
            evaluate(model, epoch, v.latitude_deg, v.longitude_deg, v.height_km * 1000);
        EXPECT_NEAR(angle_difference_deg(declination_deg(ned), v.declination_deg), 0.0, 0.1)
            << where(v);
        ++places;
    }
    EXPECT_EQ(places, 7u);

    struct City {
        const char* name;
        double latitude_deg;
        double longitude_deg;
        double height_m;
    };
    const City cities[] = {
        {"Boulder", 40.015, -105.27, 1655},     {"London", 51.5074, -0.1278, 11},
        {"Tokyo", 35.6762, 139.6503, 40},       {"Sydney", -33.8688, 151.2093, 58},
        {"Cape Town", -33.9249, 18.4241, 25},   {"Reykjavik", 64.1466, -21.9426, 20},
        {"Sao Paulo", -23.5505, -46.6333, 760}, {"Anchorage", 61.2181, -149.9003, 30},
    };
    const ReferenceGeomagneticField chart{wmm2025_coefficients(), published_reference_radius_m};
    for (const City& city : cities) {
        const Vector expected =
            chart.ned_nT(0.0, city.latitude_deg, city.longitude_deg, city.height_m);
        const Vector ned =
            evaluate(model, epoch, city.latitude_deg, city.longitude_deg, city.height_m);
        EXPECT_NEAR(angle_difference_deg(declination_deg(ned), declination_deg(expected)), 0.0, 0.1)
            << city.name;
    }
}

// An axial dipole g₁⁰ alone has the analytic field X = −g₁⁰·(a/r)³·cos φ', Z = −2·g₁⁰·(a/r)³·sin φ'
// (geocentric frame). On the equator at zero height r equals the WGS-84 radius, geocentric and
// geodetic frames coincide, and so X = −g₁⁰(t) exactly when the reference radius is a.
TEST(WorldMagneticModel, AxialDipoleOnTheEquatorIsMinusG10AtTheDeviceTime) {
    GeomagneticCoefficients dipole{"dipole", 2025.0, {}};
    dipole.terms[geomagnetic_term_index(1, 0)] = {-30000.0, 0.0, 52.0, 0.0};
    const Timestamp epoch = valid_time(WorldMagneticModel::wmm2025_epoch_gps_ns);
    WorldMagneticModel model(dipole, epoch, WorldMagneticModel::wgs84_semi_major_axis_m);

    struct Case {
        const char* what;
        std::int64_t after_epoch_s;
        double expected_north_nT;
    };
    const Case cases[] = {
        {"at the epoch", 0, 30000.0},
        {"52 weeks on: one model year", 52 * 604800, 30000.0 - 52.0},
        {"a calendar year on: 365.25/364 model years", 31557600,
         30000.0 - 52.0 * 31557600.0 / 31449600.0},
        {"half a model year back", -26 * 604800, 30000.0 + 26.0},
    };
    for (const Case& c : cases) {
        for (double longitude : {0.0, 77.0, -160.0}) {
            const Vector ned = evaluate(model, valid_time(epoch.ns + c.after_epoch_s * ns_per_s),
                                        0.0, longitude, 0.0);
            EXPECT_NEAR(ned[0], c.expected_north_nT, 1e-9) << c.what;
            EXPECT_NEAR(ned[1], 0.0, 1e-9) << c.what;
            EXPECT_NEAR(ned[2], 0.0, 1e-9) << c.what;
        }
    }
}

// The filter computes the geocentric latitude itself; at 45° geodetic on WGS-84 it is
// atan((1 − e²)·tan 45°) = 44.8076°, and P̃₁⁰ is its sine.
TEST(WorldMagneticModel, UsesTheGeocentricLatitudeOfTheEllipsoid) {
    WorldMagneticModel model;
    evaluate(model, model.model_epoch, 45.0, 10.0, 0.0);
    const double geocentric_deg =
        degrees(std::asin(model.legendre[WorldMagneticModel::legendre_index(1, 0)]));
    EXPECT_NEAR(geocentric_deg, degrees(std::atan(0.9933056200098587)), 1e-9);
    EXPECT_NEAR(geocentric_deg, 44.8076, 1e-4);
}

TEST(WorldMagneticModel, LegendreValuesAreTheSchmidtFunctionsOfTheModel) {
    // Textbook Schmidt semi-normalised functions of sin φ' = x, cos φ' = t.
    struct Expected {
        int n;
        int m;
        double (*value)(double x, double t);
    };
    const Expected expected[] = {
        {1, 0, [](double x, double) { return x; }},
        {1, 1, [](double, double t) { return t; }},
        {2, 0, [](double x, double) { return (3 * x * x - 1) / 2; }},
        {2, 1, [](double x, double t) { return std::sqrt(3.0) * x * t; }},
        {2, 2, [](double, double t) { return std::sqrt(3.0) / 2 * t * t; }},
        {3, 0, [](double x, double) { return (5 * x * x * x - 3 * x) / 2; }},
        {3, 3, [](double, double t) { return std::sqrt(10.0) / 4 * t * t * t; }},
        {13, 13,
         [](double, double t) {
             // √(2/(26)!)·(25)!!·t¹³
             double odd = 1;
             for (int k = 1; k <= 25; k += 2) odd *= k;
             double factorial = 1;
             for (int k = 2; k <= 26; ++k) factorial *= k;
             return std::sqrt(2.0 / factorial) * odd * std::pow(t, 13);
         }},
    };
    WorldMagneticModel model;
    for (double latitude_deg : {-70.0, -5.0, 0.0, 33.0, 88.0}) {
        const double x = std::sin(radians(latitude_deg));
        const double t = std::cos(radians(latitude_deg));
        model.legendre_functions(x, t);
        for (const Expected& e : expected) {
            const double truth = e.value(x, t);
            EXPECT_NEAR(model.legendre[WorldMagneticModel::legendre_index(e.n, e.m)], truth,
                        1e-13 * std::max(1.0, std::fabs(truth)))
                << "n=" << e.n << " m=" << e.m << " latitude " << latitude_deg;
        }
    }
    // Exactly at a pole every non-zonal function vanishes; the zonal ones are 1.
    model.legendre_functions(1.0, 0.0);
    for (int n = 1; n <= 13; ++n) {
        EXPECT_DOUBLE_EQ(model.legendre[WorldMagneticModel::legendre_index(n, 0)], 1.0);
        for (int m = 1; m <= n; ++m)
            EXPECT_EQ(model.legendre[WorldMagneticModel::legendre_index(n, m)], 0.0);
    }
}

// Towards the poles the field must stay the model's up to the polar cap (cos φ' < 0.01, about
// 89.43°). A Legendre recursion in m that divides by cos φ' went wrong here by 1 nT at 85° and by
// thousands of nT at 87°; these latitudes guard against it.
TEST(WorldMagneticModel, StaysAccurateUpToThePolarCap) {
    const ReferenceGeomagneticField oracle{wmm2025_coefficients(),
                                           WorldMagneticModel::wgs84_semi_major_axis_m};
    WorldMagneticModel model;
    const Timestamp t = after_model_years(model.model_epoch, 3.25);
    for (double latitude : {84.0, 85.0, 86.5, 88.0, 89.0, 89.4, -84.0, -86.5, -88.0, -89.4}) {
        for (double longitude : {-150.0, 0.0, 40.0, 123.0}) {
            const Vector ned = evaluate(model, t, latitude, longitude, 2000.0);
            ASSERT_TRUE(model.field.valid) << latitude;
            const Vector expected = oracle.ned_nT(3.25, latitude, longitude, 2000.0);
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(ned[i], expected[i], 1e-3)
                    << latitude << " " << longitude << " axis " << i;
            }
        }
    }
}

// A grid over the globe, heights and the validity window, against the oracle with the device's
// radius and 52-week years.
TEST(WorldMagneticModel, MatchesTheOracleOverTheGlobeAndTheValidityWindow) {
    const ReferenceGeomagneticField oracle{wmm2025_coefficients(),
                                           WorldMagneticModel::wgs84_semi_major_axis_m};
    WorldMagneticModel model;
    for (double years : {-1.0, 0.0, 2.4, 6.0}) {
        const Timestamp t = after_model_years(model.model_epoch, years);
        for (double latitude = -80.0; latitude <= 80.0; latitude += 32.0) {
            for (double longitude = -180.0; longitude < 180.0; longitude += 45.0) {
                for (double height : {-400.0, 0.0, 11000.0, 400000.0}) {
                    const Vector ned = evaluate(model, t, latitude, longitude, height);
                    const Vector expected = oracle.ned_nT(years, latitude, longitude, height);
                    for (int i = 0; i < 3; ++i) {
                        ASSERT_NEAR(ned[i], expected[i], 1e-3)
                            << years << " " << latitude << " " << longitude << " " << height;
                    }
                }
            }
        }
    }
}

TEST(WorldMagneticModel, FallsBackToTheEpochAndClampsIntoTheValidityWindow) {
    WorldMagneticModel model;
    const std::int64_t week_ns = 604800 * ns_per_s;
    const Timestamp inside = valid_time(model.model_epoch.ns + 100 * week_ns + 12345);
    Timestamp invalid = inside;
    invalid.valid = false;

    struct Case {
        const char* what;
        Timestamp given;
        Timestamp effective;
    };
    const Case cases[] = {
        {"inside the window", inside, inside},
        {"invalid time", invalid, model.model_epoch},
        {"two years after the end", valid_time(model.validity_end.ns + 104 * week_ns),
         model.validity_end},
        {"one second after the end", valid_time(model.validity_end.ns + ns_per_s),
         model.validity_end},
        {"exactly the end", model.validity_end, model.validity_end},
        {"a year before the start", valid_time(model.validity_start.ns - 52 * week_ns),
         model.validity_start},
        {"far in the past", valid_time(std::numeric_limits<std::int64_t>::min()),
         model.validity_start},
        {"far in the future", valid_time(std::numeric_limits<std::int64_t>::max()),
         model.validity_end},
    };
    for (const Case& c : cases) {
        WorldMagneticModel reference;
        const Vector expected = evaluate(reference, c.effective, 47.0, 8.0, 500.0);
        const Vector ned = evaluate(model, c.given, 47.0, 8.0, 500.0);
        EXPECT_EQ(model.time.ns, c.effective.ns) << c.what;
        EXPECT_TRUE(model.time.valid) << c.what;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(ned[i], expected[i]) << c.what;
    }
}

TEST(WorldMagneticModel, UnusablePositionKeepsTheLastResult) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        Llh position;
    };
    Llh not_valid = geodetic(10.0, 20.0, 30.0);
    not_valid.valid = false;
    Llh nan_latitude = geodetic(10.0, 20.0, 30.0);
    nan_latitude.latitude = nan;
    Llh nan_longitude = geodetic(10.0, 20.0, 30.0);
    nan_longitude.longitude = nan;
    Llh infinite_height = geodetic(10.0, 20.0, 30.0);
    infinite_height.height = inf;
    Llh beyond_pole = geodetic(10.0, 20.0, 30.0);
    beyond_pole.latitude = 1.6;
    const Case cases[] = {{"not valid", not_valid},
                          {"NaN latitude", nan_latitude},
                          {"NaN longitude", nan_longitude},
                          {"infinite height", infinite_height},
                          {"latitude beyond the pole", beyond_pole}};
    for (const Case& c : cases) {
        WorldMagneticModel model;
        const Timestamp first = after_model_years(model.model_epoch, 1.0);
        evaluate(model, first, -12.0, 130.0, 100.0);
        const WorldMagneticModel before = model;
        model.magnetic_field(after_model_years(model.model_epoch, 2.0), c.position);
        EXPECT_EQ(model.time.ns, before.time.ns) << c.what;
        EXPECT_EQ(model.position.latitude, before.position.latitude) << c.what;
        EXPECT_EQ(model.position.height, before.position.height) << c.what;
        EXPECT_EQ(model.field.value, before.field.value) << c.what;
        EXPECT_TRUE(model.field.valid) << c.what;
        EXPECT_EQ(model.legendre, before.legendre) << c.what;
    }
}

// Inside the polar cap the horizontal terms are left out: the field is marked not valid, its
// north component is (nearly) zero and its down component is still the model's.
TEST(WorldMagneticModel, PolarCapGivesAFieldMarkedNotValid) {
    const ReferenceGeomagneticField oracle{wmm2025_coefficients(),
                                           WorldMagneticModel::wgs84_semi_major_axis_m};
    WorldMagneticModel model;
    for (double latitude : {89.5, 89.9, 90.0, -89.5, -90.0}) {
        const Vector ned = evaluate(model, model.model_epoch, latitude, 30.0, 0.0);
        EXPECT_FALSE(model.field.valid) << latitude;
        EXPECT_TRUE(model.position.valid) << latitude;
        // Only the small geodetic-geocentric rotation leaks the down component into north.
        EXPECT_LT(std::fabs(ned[0]), 5.0) << latitude;
        if (std::fabs(latitude) < 90.0) {
            // The left-out north term X' reaches the down component through sin ψ, ψ being the
            // geocentric minus geodetic latitude (below 1e-4 rad inside the cap).
            const Vector expected = oracle.ned_nT(0.0, latitude, 30.0, 0.0);
            EXPECT_NEAR(ned[2], expected[2], 1e-4 * horizontal(expected) + 1e-3) << latitude;
        }
    }
    evaluate(model, model.model_epoch, 89.3, 30.0, 0.0);
    EXPECT_TRUE(model.field.valid);
}

TEST(WorldMagneticModel, CentreOfTheEarthGivesNoValidField) {
    WorldMagneticModel model;
    const Vector ned =
        evaluate(model, model.model_epoch, 0.0, 0.0, -WorldMagneticModel::wgs84_semi_major_axis_m);
    EXPECT_FALSE(model.field.valid);
    (void)ned;
}

}  // namespace world_magnetic_model_test
