#include "sim/sarnex/navigator/geomagnetic_declination.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace sarnex {
namespace {

struct PublishedValue {
    double year, height_km, lat_deg, lon_deg, north_nT, east_nT, down_nT, declination_deg;
};

// The original 2015 release's rows of the published test values, dated 2015.0 and 2017.5. The file
// also holds later releases' rows, and one row dated 2015.21096 that does not reproduce from the
// original table (about 1.8 nT off), so it is not one of them.
std::vector<PublishedValue> published_2015_values() {
    std::ifstream file(SARNEX_WMM_TEST_VALUES);
    std::vector<PublishedValue> values;
    std::string line;
    std::getline(file, line);
    while (std::getline(file, line)) {
        std::vector<double> fields;
        std::stringstream row(line);
        std::string cell;
        while (std::getline(row, cell, ',')) fields.push_back(std::stod(cell));
        if (fields.size() < 11 || (fields[0] != 2015.0 && fields[0] != 2017.5)) continue;
        values.push_back({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5],
                          fields[6], fields[10]});
    }
    return values;
}

TEST(Wmm2015, ReproducesThePublishedTestValuesOfThe2015Release) {
    const std::vector<PublishedValue> values = published_2015_values();
    ASSERT_EQ(values.size(), 12u);
    for (const PublishedValue& v : values) {
        GeomagneticCache cache{};
        reset_geomagnetic_cache(cache);
        const GeomagneticField field = geomagnetic_field(cache, wmm2015_coefficients(), v.lat_deg,
                                                         v.lon_deg, v.height_km, v.year);
        SCOPED_TRACE(testing::Message()
                     << v.year << " " << v.height_km << " km " << v.lat_deg << " " << v.lon_deg);
        // The table prints 0.1 nT and 0.01 degrees.
        EXPECT_NEAR(field.north_nT, v.north_nT, 0.051);
        EXPECT_NEAR(field.east_nT, v.east_nT, 0.051);
        EXPECT_NEAR(field.down_nT, v.down_nT, 0.051);
        EXPECT_NEAR(std::atan2(field.east_nT, field.north_nT) * 180.0 / std::numbers::pi,
                    v.declination_deg, 0.006);
    }
}

TEST(Wmm2015, TableIsTheOriginal2015Release) {
    const GeomagneticCoefficients& model = wmm2015_coefficients();
    EXPECT_STREQ(model.model_name, "WMM2015");
    EXPECT_EQ(model.epoch_year, 2015.0);
    EXPECT_EQ(model.terms[geomagnetic_term_index(1, 0)].g_nT, -29438.5);
    EXPECT_EQ(model.terms[geomagnetic_term_index(1, 1)].h_nT, 4796.2);
}

// The filter's date is frozen: the coefficients are g + 3·ġ whatever the recording's time.
TEST(Wmm2015, FilterDateIsFrozenAt2018) {
    EXPECT_EQ(sarnex_geomagnetic_year, 2018.0);
    GeomagneticCache cache{};
    reset_geomagnetic_cache(cache);
    geomagnetic_field(cache, wmm2015_coefficients(), 45.0, 10.0, 0.0, sarnex_geomagnetic_year);
    const GeomagneticTerm& t = wmm2015_coefficients().terms[geomagnetic_term_index(1, 0)];
    EXPECT_DOUBLE_EQ(cache.g[1], t.g_nT + 3.0 * t.g_rate_nT_per_year);
}

TEST(Wmm2015, PoleUsesThePolarRecursionForTheEastComponent) {
    GeomagneticCache cache{};
    reset_geomagnetic_cache(cache);
    const GeomagneticField pole =
        geomagnetic_field(cache, wmm2015_coefficients(), 90.0, 30.0, 0.0, 2017.5);
    // Next to the pole the ordinary sum agrees with the pole's value in the limit.
    GeomagneticCache near_cache{};
    reset_geomagnetic_cache(near_cache);
    const GeomagneticField near_pole =
        geomagnetic_field(near_cache, wmm2015_coefficients(), 90.0 - 1e-9, 30.0, 0.0, 2017.5);
    EXPECT_TRUE(std::isfinite(pole.east_nT));
    EXPECT_NEAR(pole.east_nT, near_pole.east_nT, 1.0);
    EXPECT_NEAR(pole.north_nT, near_pole.north_nT, 1.0);
}

TEST(Wmm2015, CachesAreRecomputedOnlyForTheInputsThatChanged) {
    GeomagneticCache cache{};
    reset_geomagnetic_cache(cache);
    geomagnetic_field(cache, wmm2015_coefficients(), 45.0, 10.0, 0.2, 2018.0);
    const double legendre = cache.legendre[5];
    cache.legendre[5] = 12345.0;  // a marker survives only if the latitude terms are reused
    cache.cos_m_lon[3] = 12345.0;
    geomagnetic_field(cache, wmm2015_coefficients(), 45.0, 10.0, 0.2, 2018.0);
    EXPECT_EQ(cache.legendre[5], 12345.0);
    EXPECT_EQ(cache.cos_m_lon[3], 12345.0);
    geomagnetic_field(cache, wmm2015_coefficients(), 45.0, 11.0, 0.2, 2018.0);
    EXPECT_EQ(cache.legendre[5], 12345.0);
    EXPECT_NE(cache.cos_m_lon[3], 12345.0);
    geomagnetic_field(cache, wmm2015_coefficients(), 45.0, 11.0, 0.3, 2018.0);
    EXPECT_NE(cache.legendre[5], 12345.0);
    EXPECT_NEAR(cache.legendre[5], legendre, 1e-3);
}

}  // namespace
}  // namespace sarnex
