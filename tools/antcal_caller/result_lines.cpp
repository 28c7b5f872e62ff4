#include "tools/antcal_caller/result_lines.h"

#include <cstdarg>
#include <cstdio>

namespace antcal_caller {
namespace {

constexpr double kMilliG_m_s2 = 9.80665e-3;
constexpr double kDegPerHour_rad_s = 3.14159265358979323846 / 180.0 / 3600.0;

__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...) {
    char text[256];
    va_list values;
    va_start(values, pattern);
    std::vsnprintf(text, sizeof text, pattern, values);
    va_end(values);
    return text;
}

std::string vector_line(const char* name, const double (&v)[3], const double (&sigma)[3],
                        double unit, const char* unit_name) {
    return format("  %-11s %10.4f %10.4f %10.4f %-5s sigma %8.4f %8.4f %8.4f", name, v[0] / unit,
                  v[1] / unit, v[2] / unit, unit_name, sigma[0] / unit, sigma[1] / unit,
                  sigma[2] / unit);
}

void add_estimates(const AntCal::record::Snapshot& s, std::vector<std::string>& lines) {
    lines.emplace_back("estimates (vehicle frame):");
    for (int k = 0; k < 2; ++k) {
        const char* name = k == 0 ? "lever arm 1" : "lever arm 2";
        if (s.arm_valid[k] != 0)
            lines.push_back(vector_line(name, s.arm[k], s.arm_sigma[k], 1.0, "m"));
        else
            lines.push_back(format("  %-11s not estimated", name));
    }
    lines.push_back(
        vector_line("accel bias", s.accel_bias, s.accel_bias_sigma, kMilliG_m_s2, "mg"));
    lines.push_back(
        vector_line("gyro bias", s.gyro_bias, s.gyro_bias_sigma, kDegPerHour_rad_s, "deg/h"));
}

}  // namespace

std::string fix_type_text(std::uint8_t fix_type) {
    switch (fix_type) {
        case 0:
            return "3D fix";
        case 3:
            return "no fix, or the receiver is not in use";
        case 4:
            return "invalid: the newest solution carried no valid flags";
        case 5:
            return "RTK float";
        case 6:
            return "RTK fixed";
        default:
            return "unknown";
    }
}

std::string imu_gap_text(const AntCal::record::Snapshot& s) {
    return format("%.2f s after %.2f s", s.imu_gap_length, s.imu_gap_at);
}

std::vector<std::string> quality_lines(const AntCal::record::Snapshot& s) {
    std::vector<std::string> lines;
    lines.push_back(format("final state %d: %s", s.state, s.status_text));
    // The record's elapsed time is the recording's own: from its first IMU sample to the
    // newest one the calibration took, not the time the run took.
    // The interval statistics cover the last second only: a hole that ended the run is named
    // beside them, or they would read as if the IMU data had come evenly throughout.
    std::string drive_line =
        format("drive time %.2f s (recording time used); IMU interval %.5f s (std %.5f)",
               s.elapsed_time, s.imu_interval_mean, s.imu_interval_std);
    if (s.imu_gap_length > 0.0)
        drive_line += "; IMU data missing for " + imu_gap_text(s);
    lines.push_back(drive_line);
    for (int k = 0; k < 2; ++k) {
        lines.push_back(format("GNSS %d: fix type %d (%s), interval %.3f s (std %.4f)", k + 1,
                               s.gnss_fix_type[k], fix_type_text(s.gnss_fix_type[k]).c_str(),
                               s.gnss_interval_mean[k], s.gnss_interval_std[k]));
    }
    return lines;
}

std::vector<std::string> estimate_lines(const AntCal::record::Snapshot& s,
                                        const std::string& run_folder) {
    std::vector<std::string> lines;
    // A failed run's record holds no result (a diverged filter's numbers may not even be
    // finite): nothing is printed as if it were one.
    if (s.state != 0)
        lines.emplace_back("no estimates: the run did not complete");
    else
        add_estimates(s, lines);
    if (!run_folder.empty()) lines.push_back("run files in " + run_folder);
    return lines;
}

}  // namespace antcal_caller
