#pragma once
// The truth file of a drive: a CSV table of time, position, velocity and attitude at every IMU
// step, opened by comment lines ("# key,values") that give the scenario's name and seed and the
// IMU errors laid over the recording, so that a test needs nothing but this file to judge a
// filter's output.

#include <cstdio>
#include <string>
#include <vector>

#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"

namespace drivegen {

inline constexpr const char* truth_header =
    "gps_week,time_of_week_s,latitude_deg,longitude_deg,height_m,velocity_north_m_s,"
    "velocity_east_m_s,velocity_down_m_s,roll_deg,pitch_deg,yaw_deg";

struct TruthRow {
    int gps_week = 0;
    double time_of_week_s = 0.0;
    double latitude_deg = 0.0;
    double longitude_deg = 0.0;  // in (-180, 180]
    double height_m = 0.0;
    Vec3 velocity_ned_m_s;
    double roll_deg = 0.0;
    double pitch_deg = 0.0;
    double yaw_deg = 0.0;  // in (-180, 180]
};

class TruthWriter : public DriveSink {
  public:
    // Writes to `path`; errors name `shown_name` instead when given.
    TruthWriter(const std::string& path, const Scenario& scenario,
                const std::string& shown_name = "");
    ~TruthWriter() override;
    TruthWriter(const TruthWriter&) = delete;
    TruthWriter& operator=(const TruthWriter&) = delete;

    bool on_truth(const TruthRecord& record) override;
    // Flushes and closes; false (with `error`) when anything could not be written.
    bool close();
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

  private:
    std::string path_;
    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    std::string error_;
};

struct TruthFile {
    std::string scenario_name;
    ImuErrors imu;
    std::vector<TruthRow> rows;
};

struct TruthLoad {
    bool ok = false;
    TruthFile truth;
    std::string error;
};

TruthLoad read_truth_file(const std::string& path);

}  // namespace drivegen
