/*
 * Turns a recording and its truth into CSV text, one row for each filter status sample that lies
 * in the stretch and has a truth row. The status series sets the output times; the other series
 * are looked up at the same time, and one without a sample there leaves empty cells, so that later
 * columns stay in place. For each output write_error_table fills a new Row, to which the add
 * functions append in turn, so the order of the calls is the order of the columns. Valid flags are
 * written as cells and never decide whether a value is.
 */
#include "tools/drivecompare/error_table.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tools/drivecompare/sample_at.h"
#include "zebdata/zeb_data.h"

namespace drivecompare {
namespace {

constexpr double kDegPerRad = 180.0 / std::numbers::pi;

// 33 columns: five for times and status, eight each for position, velocity and attitude (flags and
// three errors, flags and three sigmas), four for the track. A column added or moved here needs
// the same change in the calls that fill a Row.
constexpr const char* kHeader =
    "time_s,gps_time_s,filter_state,dynamics_mode,status_flags,"
    "position_valid_flags,north_error_m,east_error_m,down_error_m,"
    "position_sigma_valid_flags,north_sigma_m,east_sigma_m,down_sigma_m,"
    "velocity_valid_flags,velocity_north_error_m_s,velocity_east_error_m_s,"
    "velocity_down_error_m_s,"
    "velocity_sigma_valid_flags,velocity_north_sigma_m_s,velocity_east_sigma_m_s,"
    "velocity_down_sigma_m_s,"
    "attitude_valid_flags,roll_error_deg,pitch_error_deg,yaw_error_deg,"
    "attitude_sigma_valid_flags,roll_sigma_deg,pitch_sigma_deg,yaw_sigma_deg,"
    "latitude_deg,longitude_deg,truth_latitude_deg,truth_longitude_deg";

// The cells of one row, joined with commas; a number in the fewest digits that read back as it.
class Row {
  public:
    // Flags and states pass through here as doubles too. The shortest form may be an exponent:
    // 100000 is written as 1e+05. It takes at most 24 characters, so the buffer holds any double.
    void number(double value) {
        char text[64];
        const auto written = std::to_chars(text, text + sizeof text, value);
        cells_.emplace_back(text, written.ptr);
    }
    void empty(std::size_t count = 1) { cells_.insert(cells_.end(), count, std::string()); }
    // A series' valid flags and three values, or empty cells where it holds no sample.
    template <typename Sample>
    void group(const Sample* sample, const std::array<double, 3>& values) {
        // Four cells, one for the flags and three for the values, as many as a sample fills.
        if (sample == nullptr) return empty(4);
        number(sample->valid_flags);
        for (const double v : values) number(v);
    }
    void write(std::ostream& csv) const {
        for (std::size_t k = 0; k < cells_.size(); ++k) csv << (k == 0 ? "" : ",") << cells_[k];
        csv << '\n';
    }

  private:
    std::vector<std::string> cells_;
};

void add_position(Row& row, const ZEB_Data& out, double t, const drivegen::TruthRow& truth,
                  double sigma_scale) {
    namespace df = zeb::data_filter;
    const df::PositionLlh* llh = sample_at(out.filter_position_llh, t);
    // The error function takes a reference, so a missing sample must be caught before the call;
    // the zeros passed instead are dropped by group and never reach the CSV.
    row.group(llh, llh != nullptr ? position_error_ned_m(*llh, truth) : std::array<double, 3>{});
    const df::PositionLlhUncertainty* sd = sample_at(out.filter_position_llh_uncertainty, t);
    row.group(sd, sd != nullptr
                      ? std::array<double, 3>{sd->north * sigma_scale, sd->east * sigma_scale,
                                              sd->down * sigma_scale}
                      : std::array<double, 3>{});
}

void add_velocity(Row& row, const ZEB_Data& out, double t, const drivegen::TruthRow& truth) {
    namespace df = zeb::data_filter;
    const df::VelocityNed* v = sample_at(out.filter_velocity_ned, t);
    const auto& tv = truth.velocity_ned_m_s;
    row.group(v, v != nullptr
                     ? std::array<double, 3>{v->north - tv.x, v->east - tv.y, v->down - tv.z}
                     : std::array<double, 3>{});
    const df::VelocityNedUncertainty* sd = sample_at(out.filter_velocity_ned_uncertainty, t);
    row.group(sd, sd != nullptr ? std::array<double, 3>{sd->north, sd->east, sd->down}
                                : std::array<double, 3>{});
}

void add_attitude(Row& row, const ZEB_Data& out, double t, const drivegen::TruthRow& truth) {
    namespace df = zeb::data_filter;
    const df::EulerAngles* a = sample_at(out.filter_euler_angles, t);
    row.group(a, a != nullptr ? attitude_error_deg(*a, truth) : std::array<double, 3>{});
    const df::EulerAnglesUncertainty* sd = sample_at(out.filter_euler_angles_uncertainty, t);
    // The recorded sigmas are in radians, the errors in degrees: 0.01 rad is written as about
    // 0.573.
    row.group(sd, sd != nullptr
                      ? std::array<double, 3>{sd->roll * kDegPerRad, sd->pitch * kDegPerRad,
                                              sd->yaw * kDegPerRad}
                      : std::array<double, 3>{});
}

void add_track(Row& row, const ZEB_Data& out, double t, const drivegen::TruthRow& truth) {
    const zeb::data_filter::PositionLlh* llh = sample_at(out.filter_position_llh, t);
    if (llh != nullptr) {
        row.number(llh->latitude);
        row.number(llh->longitude);
    } else {
        // Only the output's own two cells stay empty; the truth's track is written for every row.
        row.empty(2);
    }
    row.number(truth.latitude_deg);
    row.number(truth.longitude_deg);
}

}  // namespace

// Needs a truth with rows and a multiple above 0; main checks both before it calls. With no output
// in the stretch the CSV holds the header alone and 0 is returned.
std::size_t write_error_table(const ZEB_Data& out, const drivegen::TruthFile& truth,
                              const Stretch& stretch, const ComparisonOptions& options,
                              std::ostream& csv) {
    csv << kHeader << '\n';
    const double start_s = drive_start_gps_s(truth);
    // With a multiple of 3, a recorded sigma of 0.6 m is written as 0.2 m.
    const double sigma_scale = 1.0 / options.position_sigma_multiple;
    std::size_t rows = 0;
    for (const auto& [t, status] : out.filter_status.samples) {
        // Both ends belong to the stretch: from 10 to 20 keeps outputs at exactly 10 s and 20 s.
        if (t - start_s < stretch.from_s || t - start_s > stretch.to_s) continue;
        const drivegen::TruthRow* truth_row = truth_row_at(truth, t);
        if (truth_row == nullptr) continue;
        Row row;
        // To the millisecond: the output times are whole milliseconds of GPS time.
        row.number(std::round((t - start_s) * 1000.0) / 1000.0);
        row.number(t);
        row.number(status.filter_state);
        row.number(status.dynamics_mode);
        row.number(status.status_flags);
        add_position(row, out, t, *truth_row, sigma_scale);
        add_velocity(row, out, t, *truth_row);
        add_attitude(row, out, t, *truth_row);
        add_track(row, out, t, *truth_row);
        row.write(csv);
        ++rows;
    }
    return rows;
}

}  // namespace drivecompare
