#include "runner/filter_output_csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "runner/differential_output.h"
#include "runner/output_time_key.h"
#include "runner/possible_values.h"
#include "zebdata/zeb_data.h"

namespace runner {
namespace {

constexpr double kDegPerRad = 180.0 / std::numbers::pi;

// What a column holds at an output: nothing or a value; `impossible` marks a sample flagged
// valid that cannot hold what it holds (left empty unless every value is written).
struct Cell {
    enum class Kind { empty, value };
    Kind kind = Kind::empty;
    double value = 0.0;
    bool impossible = false;
};

// The precision the recording holds a column's values in.
enum class Precision { single, dual };

struct Column {
    std::string header;
    Precision precision;
    // The first column of a sample's axes, where an impossible sample is counted once.
    bool counts_sample;
    std::function<Cell(const ZEB_Data&, double)> cell;
};

// The sample at exactly time t, whatever its valid flags.
template <typename Sample>
const Sample* sample_at(const Timeseries<Sample>& series, double t) {
    const auto& samples = series.samples;
    const auto it = std::lower_bound(samples.begin(), samples.end(), t,
                                     [](const auto& s, double key) { return s.first < key; });
    return it == samples.end() || it->first != t ? nullptr : &it->second;
}

// The sample at exactly time t that a column writes: with `every_value` whatever its valid
// flags, otherwise only when it is flagged valid.
template <typename Sample>
const Sample* written_sample_at(const Timeseries<Sample>& series, double t, bool every_value) {
    const Sample* s = sample_at(series, t);
    return s != nullptr && (every_value || s->valid_flags != 0) ? s : nullptr;
}

// One column per axis of a series: `field(sample, axis)` gives the value of an axis, and
// `possible(sample)` whether the sample holds values it can hold (the bounds drivecompare and the
// summary apply). With `every_value` a sample flagged valid that cannot hold its values is still
// written, as recorded.
template <typename Sample, typename Field, typename Possible>
void add_axes(std::vector<Column>& columns, const std::vector<std::string>& headers,
              Precision precision, Timeseries<Sample> ZEB_Data::*series, Field field,
              Possible possible, bool every_value) {
    for (std::size_t axis = 0; axis < headers.size(); ++axis) {
        columns.push_back({headers[axis], precision, axis == 0,
                           [series, field, possible, axis, every_value](const ZEB_Data& recording,
                                                                        double t) -> Cell {
                               const Sample* s =
                                   written_sample_at(recording.*series, t, every_value);
                               if (s == nullptr) return {};
                               const bool impossible = s->valid_flags != 0 && !possible(*s);
                               if (impossible && !every_value)
                                   return {Cell::Kind::empty, 0.0, true};
                               return {Cell::Kind::value, field(*s, axis), impossible};
                           }});
    }
}

// The valid flags of a series' sample at each output, beside its values when every value is
// written: what the build claimed of them.
template <typename Sample>
void add_flags(std::vector<Column>& columns, const std::string& header,
               Timeseries<Sample> ZEB_Data::*series, bool every_value) {
    if (!every_value) return;
    columns.push_back(
        {header, Precision::dual, false, [series](const ZEB_Data& recording, double t) -> Cell {
             const Sample* s = sample_at(recording.*series, t);
             if (s == nullptr) return {};
             return {Cell::Kind::value, static_cast<double>(s->valid_flags)};
         }});
}

// Roll, pitch and yaw (or their sigmas) of a sample in radians, as degrees.
template <typename Sample>
double angle_deg(const Sample& s, std::size_t axis) {
    const float rad[3] = {s.roll, s.pitch, s.yaw};
    return rad[axis] * kDegPerRad;
}

template <typename Sample>
double north_east_down(const Sample& s, std::size_t axis) {
    const float value[3] = {s.north, s.east, s.down};
    return value[axis];
}

template <typename Possible>
void add_attitude(std::vector<Column>& columns, const std::string& what, Possible possible,
                  bool every_value) {
    add_axes(columns, {"roll" + what + "_deg", "pitch" + what + "_deg", "yaw" + what + "_deg"},
             Precision::single, &ZEB_Data::filter_euler_angles,
             angle_deg<zeb::data_filter::EulerAngles>, possible, every_value);
    add_flags(columns, "attitude" + what + "_valid_flags", &ZEB_Data::filter_euler_angles,
              every_value);
}

std::vector<Column> solution_columns(bool every) {
    namespace df = zeb::data_filter;
    std::vector<Column> columns;
    const auto position = [](const df::PositionLlh& p) { return possible_position(p); };
    add_axes(
        columns, {"latitude_deg", "longitude_deg"}, Precision::dual, &ZEB_Data::filter_position_llh,
        [](const df::PositionLlh& s, std::size_t axis) {
            return axis == 0 ? s.latitude : s.longitude;
        },
        position, every);
    add_axes(
        columns, {"height_m"}, Precision::dual, &ZEB_Data::filter_position_llh,
        [](const df::PositionLlh& s, std::size_t) { return s.ellipsoid_height; }, position, every);
    add_flags(columns, "position_valid_flags", &ZEB_Data::filter_position_llh, every);
    add_axes(
        columns, {"north_sigma_m", "east_sigma_m", "down_sigma_m"}, Precision::single,
        &ZEB_Data::filter_position_llh_uncertainty, north_east_down<df::PositionLlhUncertainty>,
        [](const df::PositionLlhUncertainty& s) { return possible_sigma(s); }, every);
    add_flags(columns, "position_sigma_valid_flags", &ZEB_Data::filter_position_llh_uncertainty,
              every);
    add_axes(
        columns, {"velocity_north_m_s", "velocity_east_m_s", "velocity_down_m_s"},
        Precision::single, &ZEB_Data::filter_velocity_ned, north_east_down<df::VelocityNed>,
        [](const df::VelocityNed& v) { return possible_velocity(v); }, every);
    add_flags(columns, "velocity_valid_flags", &ZEB_Data::filter_velocity_ned, every);
    add_axes(
        columns, {"velocity_north_sigma_m_s", "velocity_east_sigma_m_s", "velocity_down_sigma_m_s"},
        Precision::single, &ZEB_Data::filter_velocity_ned_uncertainty,
        north_east_down<df::VelocityNedUncertainty>,
        [](const df::VelocityNedUncertainty& s) { return possible_sigma(s); }, every);
    add_flags(columns, "velocity_sigma_valid_flags", &ZEB_Data::filter_velocity_ned_uncertainty,
              every);
    add_attitude(
        columns, "", [](const df::EulerAngles& a) { return possible_attitude(a); }, every);
    add_axes(
        columns, {"roll_sigma_deg", "pitch_sigma_deg", "yaw_sigma_deg"}, Precision::single,
        &ZEB_Data::filter_euler_angles_uncertainty, angle_deg<df::EulerAnglesUncertainty>,
        [](const df::EulerAnglesUncertainty& s) { return possible_sigma(s); }, every);
    add_flags(columns, "attitude_sigma_valid_flags", &ZEB_Data::filter_euler_angles_uncertainty,
              every);
    return columns;
}

std::vector<Column> difference_columns(bool every) {
    namespace df = zeb::data_filter;
    const auto finite = [](const auto& sample) { return possible_difference(sample); };
    std::vector<Column> columns;
    add_axes(
        columns,
        {"ecef_position_difference_x_m", "ecef_position_difference_y_m",
         "ecef_position_difference_z_m"},
        Precision::dual, &ZEB_Data::filter_ecef_pos,
        [](const df::EcefPos& s, std::size_t axis) { return s.position_ecef[axis]; }, finite,
        every);
    add_flags(columns, "ecef_position_difference_valid_flags", &ZEB_Data::filter_ecef_pos, every);
    add_axes(
        columns,
        {"ecef_velocity_difference_x_m_s", "ecef_velocity_difference_y_m_s",
         "ecef_velocity_difference_z_m_s"},
        Precision::single, &ZEB_Data::filter_ecef_vel,
        [](const df::EcefVel& s, std::size_t axis) -> double { return s.velocity_ecef[axis]; },
        finite, every);
    add_flags(columns, "ecef_velocity_difference_valid_flags", &ZEB_Data::filter_ecef_vel, every);
    add_axes(columns,
             {"velocity_north_difference_m_s", "velocity_east_difference_m_s",
              "velocity_down_difference_m_s"},
             Precision::single, &ZEB_Data::filter_velocity_ned, north_east_down<df::VelocityNed>,
             finite, every);
    add_flags(columns, "velocity_difference_valid_flags", &ZEB_Data::filter_velocity_ned, every);
    add_attitude(columns, "_difference", finite, every);
    return columns;
}

// The fewest digits that read back as the value; a value recorded as a float (angles turned
// into degrees too) as that float, so that 0.1f reads "0.1", unless it lies beyond a float.
void write_number(std::ostream& out, double value, Precision precision) {
    char text[64];
    const bool single =
        precision == Precision::single && std::fabs(value) <= std::numeric_limits<float>::max();
    const std::to_chars_result written =
        single ? std::to_chars(text, text + sizeof text, static_cast<float>(value))
               : std::to_chars(text, text + sizeof text, value);
    out.write(text, written.ptr - text);
}

}  // namespace

CsvWritten write_filter_output_csv(const ZEB_Data& recording, std::ostream& out, CsvValues values) {
    const bool every = values == CsvValues::every_value;
    const std::vector<Column> columns =
        holds_output_differences(recording) ? difference_columns(every) : solution_columns(every);
    out << "gps_time_s,filter_state,dynamics_mode,status_flags";
    for (const Column& column : columns) out << ',' << column.header;
    out << '\n';
    CsvWritten written;
    for (const auto& [t, status] : recording.filter_status.samples) {
        if (time_key_is_gps_time(recording, t)) write_number(out, t, Precision::dual);
        out << ',' << unsigned{status.filter_state} << ',' << unsigned{status.dynamics_mode} << ','
            << unsigned{status.status_flags};
        for (const Column& column : columns) {
            out << ',';
            const Cell cell = column.cell(recording, t);
            if (cell.kind == Cell::Kind::value) write_number(out, cell.value, column.precision);
            if (cell.impossible && column.counts_sample) ++written.impossible_samples;
        }
        out << '\n';
    }
    written.rows = recording.filter_status.samples.size();
    return written;
}

}  // namespace runner
