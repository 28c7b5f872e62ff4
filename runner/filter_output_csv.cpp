#include "runner/filter_output_csv.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "runner/differential_output.h"
#include "zebdata/zeb_data.h"

namespace runner {
namespace {

constexpr double kDegPerRad = 180.0 / std::numbers::pi;

using Value = std::optional<double>;

struct Column {
    std::string header;
    int decimals;
    std::function<Value(const ZEB_Data&, double)> value;
};

// The sample at exactly time t when it is flagged valid.
template <typename Sample>
const Sample* valid_sample_at(const Timeseries<Sample>& series, double t) {
    const auto& samples = series.samples;
    const auto it = std::lower_bound(samples.begin(), samples.end(), t,
                                     [](const auto& s, double key) { return s.first < key; });
    if (it == samples.end() || it->first != t || it->second.valid_flags == 0) return nullptr;
    return &it->second;
}

// One column per axis of a series: `field(sample, axis)` gives the value of an axis.
template <typename Sample, typename Field>
void add_axes(std::vector<Column>& columns, const std::vector<std::string>& headers, int decimals,
              Timeseries<Sample> ZEB_Data::*series, Field field) {
    for (std::size_t axis = 0; axis < headers.size(); ++axis) {
        columns.push_back({headers[axis], decimals,
                           [series, field, axis](const ZEB_Data& recording, double t) -> Value {
                               const Sample* s = valid_sample_at(recording.*series, t);
                               if (s == nullptr) return std::nullopt;
                               return field(*s, axis);
                           }});
    }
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

void add_attitude(std::vector<Column>& columns, const std::string& what) {
    add_axes(columns, {"roll" + what + "_deg", "pitch" + what + "_deg", "yaw" + what + "_deg"}, 5,
             &ZEB_Data::filter_euler_angles, angle_deg<zeb::data_filter::EulerAngles>);
}

std::vector<Column> solution_columns() {
    std::vector<Column> columns;
    add_axes(columns, {"latitude_deg", "longitude_deg"}, 9, &ZEB_Data::filter_position_llh,
             [](const zeb::data_filter::PositionLlh& s, std::size_t axis) {
                 return axis == 0 ? s.latitude : s.longitude;
             });
    add_axes(
        columns, {"height_m"}, 4, &ZEB_Data::filter_position_llh,
        [](const zeb::data_filter::PositionLlh& s, std::size_t) { return s.ellipsoid_height; });
    add_axes(columns, {"north_sigma_m", "east_sigma_m", "down_sigma_m"}, 4,
             &ZEB_Data::filter_position_llh_uncertainty,
             north_east_down<zeb::data_filter::PositionLlhUncertainty>);
    add_axes(columns, {"velocity_north_m_s", "velocity_east_m_s", "velocity_down_m_s"}, 4,
             &ZEB_Data::filter_velocity_ned, north_east_down<zeb::data_filter::VelocityNed>);
    add_axes(columns,
             {"velocity_north_sigma_m_s", "velocity_east_sigma_m_s", "velocity_down_sigma_m_s"}, 4,
             &ZEB_Data::filter_velocity_ned_uncertainty,
             north_east_down<zeb::data_filter::VelocityNedUncertainty>);
    add_attitude(columns, "");
    add_axes(columns, {"roll_sigma_deg", "pitch_sigma_deg", "yaw_sigma_deg"}, 5,
             &ZEB_Data::filter_euler_angles_uncertainty,
             angle_deg<zeb::data_filter::EulerAnglesUncertainty>);
    return columns;
}

std::vector<Column> difference_columns() {
    std::vector<Column> columns;
    add_axes(
        columns,
        {"ecef_position_difference_x_m", "ecef_position_difference_y_m",
         "ecef_position_difference_z_m"},
        4, &ZEB_Data::filter_ecef_pos,
        [](const zeb::data_filter::EcefPos& s, std::size_t axis) { return s.position_ecef[axis]; });
    add_axes(columns,
             {"ecef_velocity_difference_x_m_s", "ecef_velocity_difference_y_m_s",
              "ecef_velocity_difference_z_m_s"},
             4, &ZEB_Data::filter_ecef_vel,
             [](const zeb::data_filter::EcefVel& s, std::size_t axis) -> double {
                 return s.velocity_ecef[axis];
             });
    add_axes(columns,
             {"velocity_north_difference_m_s", "velocity_east_difference_m_s",
              "velocity_down_difference_m_s"},
             4, &ZEB_Data::filter_velocity_ned, north_east_down<zeb::data_filter::VelocityNed>);
    add_attitude(columns, "_difference");
    return columns;
}

void write_cell(std::ostream& out, const Value& value, int decimals) {
    out << ',';
    if (!value) return;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, *value);
    out << text;
}

}  // namespace

std::size_t write_filter_output_csv(const ZEB_Data& recording, std::ostream& out) {
    const std::vector<Column> columns =
        holds_output_differences(recording) ? difference_columns() : solution_columns();
    out << "gps_time_s,filter_state,dynamics_mode,status_flags";
    for (const Column& column : columns) out << ',' << column.header;
    out << '\n';
    for (const auto& [t, status] : recording.filter_status.samples) {
        char key[64];
        std::snprintf(key, sizeof key, "%.3f,%u,%u,%u", t, unsigned{status.filter_state},
                      unsigned{status.dynamics_mode}, unsigned{status.status_flags});
        out << key;
        for (const Column& column : columns)
            write_cell(out, column.value(recording, t), column.decimals);
        out << '\n';
    }
    return recording.filter_status.samples.size();
}

}  // namespace runner
