// Given outputs made from a truth with known offsets, some flagged invalid, the error table holds
// those offsets at every output, flagged or not, with the flags beside them and the position
// sigmas brought to one sigma: a plot sees what the filter did while its outputs were withheld.
#include "tools/drivecompare/error_table.h"

#include <gtest/gtest.h>

#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "zebdata/zeb_data.h"

namespace error_table_test {

namespace df = zeb::data_filter;
constexpr double kDeg = std::numbers::pi / 180.0;
// About 111,319.49 m, the arc of one degree on a circle of the equatorial radius. Both the
// latitude offset and the latitude expected in the table use it, so the two change together.
constexpr double kMetresPerDegree = 6378137.0 * kDeg;

// Longitude grows by 1e-6° a row, about 0.08 m at 45° north, so an output compared with a
// neighbouring row would break the 1e-6 m bound on the east error.
drivegen::TruthFile eastward_truth(int rows) {
    drivegen::TruthFile truth;
    for (int k = 0; k < rows; ++k) {
        drivegen::TruthRow row;
        row.gps_week = 2300;
        row.time_of_week_s = 1000.0 + 0.01 * k;
        row.latitude_deg = 45.0;
        row.longitude_deg = 10.0 + 1e-6 * k;
        row.height_m = 100.0;
        row.velocity_ned_m_s = {0.0, 1.0, 0.0};
        row.yaw_deg = 90.0;
        truth.rows.push_back(row);
    }
    return truth;
}

// An output every 0.1 s: 3 m north and 1 m up of the truth, 0.5 m/s too fast east, yaw 1° off,
// its three-sigma position uncertainty 0.9 m; the first three outputs flagged invalid.
ZEB_Data offset_output(const drivegen::TruthFile& truth) {
    ZEB_Data out;
    for (std::size_t k = 0; k < truth.rows.size(); k += 10) {
        const drivegen::TruthRow& row = truth.rows[k];
        // Full GPS seconds, week included: row 0 gives 2300 * 604800 + 1000 = 1391041000. The
        // table's time_s counts from the drive's start instead.
        const double t = row.gps_week * 604800.0 + row.time_of_week_s;
        // k counts truth rows, not outputs: k = 0, 10 and 20 are the invalid ones, which are table
        // rows 0 to 2.
        const auto valid = static_cast<std::uint16_t>(k < 30 ? 0 : 1);
        out.filter_status.add_entry(t, df::Status{4, 1, 0x20});
        out.filter_position_llh.add_entry(t, {row.latitude_deg + 3.0 / kMetresPerDegree,
                                              row.longitude_deg, row.height_m + 1.0, valid});
        // Read as three sigma, 0.9 and 1.8 come out as 0.3 and 0.6 in the table.
        out.filter_position_llh_uncertainty.add_entry(t, {0.9f, 0.9f, 1.8f, valid});
        out.filter_velocity_ned.add_entry(t, {0.0f, 1.5f, 0.0f, valid});
        out.filter_euler_angles.add_entry(t, {0.0f, 0.0f, static_cast<float>(91.0 * kDeg), valid});
    }
    return out;
}

std::vector<std::string> cells_of(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
    // getline yields nothing after a final comma, so the last empty cell is added by hand: "a,,"
    // gives three cells. Without it a row ending in an empty column would be shorter than the
    // header.
    if (!line.empty() && line.back() == ',') cells.emplace_back();
    return cells;
}

struct Table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;

    // An unknown column fails the test but lets it run on with an empty string; a row out of range
    // throws.
    std::string cell(std::size_t row, const std::string& column) const {
        for (std::size_t k = 0; k < header.size(); ++k)
            if (header[k] == column) return rows.at(row).at(k);
        ADD_FAILURE() << "no column " << column;
        return {};
    }
    double number(std::size_t row, const std::string& column) const {
        // stod throws on an empty cell, so columns that may be empty are read with cell().
        return std::stod(cell(row, column));
    }
};

// Also checks that each row is as wide as the header and that the returned count equals the data
// rows written.
Table written_table(const drivecompare::Stretch& stretch) {
    const drivegen::TruthFile truth = eastward_truth(100);
    std::ostringstream csv;
    const std::size_t rows =
        drivecompare::write_error_table(offset_output(truth), truth, stretch, {3.0}, csv);
    std::istringstream in(csv.str());
    Table table;
    std::string line;
    std::getline(in, line);
    table.header = cells_of(line);
    while (std::getline(in, line)) {
        table.rows.push_back(cells_of(line));
        EXPECT_EQ(table.rows.back().size(), table.header.size()) << line;
    }
    EXPECT_EQ(table.rows.size(), rows);
    return table;
}

TEST(ErrorTable, HoldsEveryOutputsErrorsWhateverItsFlags) {
    const Table table = written_table({});
    ASSERT_EQ(table.rows.size(), 10u);
    for (std::size_t k = 0; k < table.rows.size(); ++k) {
        const std::string flag = k < 3 ? "0" : "1";
        EXPECT_NEAR(table.number(k, "time_s"), 0.1 * static_cast<double>(k), 1e-9);
        EXPECT_EQ(table.cell(k, "filter_state"), "4");
        EXPECT_EQ(table.cell(k, "status_flags"), "32");
        EXPECT_EQ(table.cell(k, "position_valid_flags"), flag);
        EXPECT_EQ(table.cell(k, "attitude_valid_flags"), flag);
        EXPECT_NEAR(table.number(k, "north_error_m"), 3.0, 1e-6);
        EXPECT_NEAR(table.number(k, "east_error_m"), 0.0, 1e-6);
        EXPECT_NEAR(table.number(k, "down_error_m"), -1.0, 1e-6);
        EXPECT_NEAR(table.number(k, "north_sigma_m"), 0.3, 1e-6);
        EXPECT_NEAR(table.number(k, "down_sigma_m"), 0.6, 1e-6);
        EXPECT_NEAR(table.number(k, "velocity_east_error_m_s"), 0.5, 1e-6);
        // Wider than the other bounds because yaw is stored as float radians: near 1.588 rad the
        // rounding alone can reach about 3e-6°.
        EXPECT_NEAR(table.number(k, "yaw_error_deg"), 1.0, 1e-4);
        EXPECT_NEAR(table.number(k, "truth_latitude_deg"), 45.0, 1e-12);
        EXPECT_NEAR(table.number(k, "latitude_deg"), 45.0 + 3.0 / kMetresPerDegree, 1e-12);
    }
    // Series the recording does not hold leave their cells empty, flags included.
    EXPECT_EQ(table.cell(0, "velocity_sigma_valid_flags"), "");
    EXPECT_EQ(table.cell(0, "roll_sigma_deg"), "");
}

TEST(ErrorTable, OnlyTheStretchAskedFor) {
    // Both limits fall between outputs, leaving those at 0.3, 0.4 and 0.5 s. Their times still
    // count from the drive's start, not the stretch's.
    const Table table = written_table({0.25, 0.55});
    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_NEAR(table.number(0, "time_s"), 0.3, 1e-9);
    EXPECT_NEAR(table.number(2, "time_s"), 0.5, 1e-9);
}

}  // namespace error_table_test
