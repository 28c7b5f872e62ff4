#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zebdata/zeb_data.h"

namespace runner {

// Every simulation build takes one IMU sample per step of 0.01 s of recorded GPS time and reads
// it as the increment (or rate) of those 10 ms: a recording at another rate would be integrated
// at a multiple of its motion (twice over at 50 Hz, half of it at 200 Hz) without a word.
inline constexpr double build_imu_period_s = 0.01;

// A stretch of the recording's IMU samples at one rate.
struct RecordedRate {
    double from_s = 0.0;  // time of its first sample (store GPS seconds)
    double to_s = 0.0;    // time of its last sample
    double period_s = 0.0;
    // Samples of the recording summed into one step of the builds: 1 at 100 Hz (nothing done).
    int samples_per_step = 1;
};

// The recorded IMU series as the run takes them, and what a user is told of it.
struct ImuRateCut {
    // One stretch for a recording at one rate; more where the rate changes inside it.
    std::vector<RecordedRate> stretches;
    std::int64_t recording_start_ns = 0;  // for the places a message names
    // The sensor series as recorded, put back into the output after the run.
    Timeseries<zeb::data_sensor::DeltaTheta> delta_theta;
    Timeseries<zeb::data_sensor::DeltaVelocity> delta_velocity;
    Timeseries<zeb::data_sensor::ScaledGyro> scaled_gyro;
    Timeseries<zeb::data_sensor::ScaledAccel> scaled_accel;
    Timeseries<zeb::data_shared::GpsTimestamp> gps_timestamp;
    Timeseries<zeb::data_sensor::GpsTimestamp> sensor_gps_timestamp;

    bool cut() const;
    // What the run did with a recording re-cut, or at more than one rate.
    std::string warning() const;
};

// A recording whose IMU runs at a whole multiple of the builds' 100 Hz is re-cut onto their
// period on its own grid: the increments of each 10 ms summed (exact, whatever the motion), the
// rates averaged, the sensor stamps kept where a step's samples end. A sample closes a step
// where its stamp lies nearest the 10-ms grid of GPS time (the last sample before a gap closes
// one too), so the re-cut samples fall where a 100-Hz device would have written its own.
// A recording whose rate changes inside it (imu_rate_stretches) is re-cut so stretch by stretch,
// each on its own rate. Any other rate cannot be re-cut exactly: the recording is refused
// (RunError naming the rate found, where it was found, and the rate taken) before the run.
ImuRateCut cut_imu_to_build_rate(ZEB_Data& in, const std::string& input_name);

// Puts the recorded sensor series back into a run's output where the build copied them.
void restore_recorded_imu(ZEB_Data& out, const ImuRateCut& cut);

}  // namespace runner
