// sarnex_1103 on a generated drive whose receivers record a base station: with the relative
// position frame left at 0, the relative position output is measured from that base station.
#include <gtest/gtest.h>

#include <GeographicLib/Geocentric.hpp>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tests/sim/sarnex/plugin/sarnex_drive_run.h"

namespace sarnex_drive {
namespace {

using Vec = std::array<double, 3>;

struct Place {
    Vec ecef_m;
    std::vector<double> enu_to_ecef;  // column-major: the east, north and up axes in ECEF
};

Place place(double latitude_deg, double longitude_deg, double height_m) {
    Place p{{}, std::vector<double>(9)};
    GeographicLib::Geocentric::WGS84().Forward(latitude_deg, longitude_deg, height_m, p.ecef_m[0],
                                               p.ecef_m[1], p.ecef_m[2], p.enu_to_ecef);
    return p;
}

// North, east, down of `to` seen from `from`, in the local axes at `from`.
Vec ned_between(const Place& from, const Vec& to_ecef_m) {
    const Vec d{to_ecef_m[0] - from.ecef_m[0], to_ecef_m[1] - from.ecef_m[1],
                to_ecef_m[2] - from.ecef_m[2]};
    auto along = [&](int axis) {
        // GeographicLib's rotation is row-major: row r holds ECEF component r of each axis.
        return from.enu_to_ecef[0 * 3 + axis] * d[0] + from.enu_to_ecef[1 * 3 + axis] * d[1] +
               from.enu_to_ecef[2 * 3 + axis] * d[2];
    };
    return {along(1), along(0), -along(2)};
}

TEST(SarnexBaseStationDrive, RelativePositionIsMeasuredFromTheRecordedBaseStation) {
    // Given the 60-s drive with a base station 2 km north and 1.5 km east of its start,
    drivegen::Scenario scenario = example("drive_60s.json");
    constexpr double deg = 3.141592653589793 / 180.0;
    const double base_lat_deg = scenario.start.position.latitude_rad / deg + 0.018;
    const double base_lon_deg = scenario.start.position.longitude_rad / deg + 0.020;
    const double base_height_m = 480.0;
    scenario.gnss.base_station.enabled = true;
    scenario.gnss.base_station.position = {base_lat_deg * deg, base_lon_deg * deg, base_height_m};
    scenario.gnss.base_station.station_id = 17;
    nlohmann::json settings = lever_arm_settings(scenario);
    settings["Quenby Filter Configuration"]["GNSS Coupling Tight"] = 0;

    // when the loader runs sarnex_1103 with the relative position frame left at 0,
    const DriveRun run = run_through_simload("sarnex_1103", scenario, settings);
    ASSERT_TRUE(run.ok);

    // then once the filter navigates, the relative position output is the true position seen
    // from the base station, in the north-east-down axes at the vehicle.
    const Place base = place(base_lat_deg, base_lon_deg, base_height_m);
    std::size_t compared = 0;
    double worst_m = 0.0;
    Vec last_output{};
    for (const auto& [t, output] : run.out.filter_rel_pos_ned.samples) {
        // The truth has a row at every 10-ms step from its start.
        const long row_index = std::lround((t - run.start_s) / 0.01);
        if (t - run.start_s < 30.0 || row_index >= static_cast<long>(run.truth.rows.size()))
            continue;
        const drivegen::TruthRow& row = run.truth.rows[static_cast<std::size_t>(row_index)];
        ASSERT_NE(output.valid_flags, 0);
        const Place vehicle = place(row.latitude_deg, row.longitude_deg, row.height_m);
        const Vec expected = ned_between(vehicle, base.ecef_m);
        const auto& out = output.relative_position;
        last_output = {out.x, out.y, out.z};
        // The output points from the base to the vehicle.
        const double error =
            std::hypot(out.x + expected[0], out.y + expected[1], out.z + expected[2]);
        worst_m = std::max(worst_m, error);
        ++compared;
    }
    std::printf(
        "%zu outputs from 30 s; relative position at the end %.1f %.1f %.1f m, worst "
        "error %.2f m\n",
        compared, last_output[0], last_output[1], last_output[2], worst_m);
    EXPECT_GT(compared, 1000u);
    EXPECT_LT(worst_m, 2.0);
}

}  // namespace
}  // namespace sarnex_drive
