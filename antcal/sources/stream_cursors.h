#pragma once
// Cursors over the series of a loaded store, in time order: each follows the GPS-timestamp series
// of one data set and reads the set's other series at the same index, within the one stretch of
// the recording whose timestamps are valid and consistent (valid flags 3, nonzero time of week
// and week, GPS time never stepping back, across a week rollover too).

#include <cstdint>

#include "zebdata/zeb_data.h"

#define ANTCAL_EXPORT __attribute__((visibility("default")))

namespace AntCal {

using GpsTimestampSeries = Timeseries<zeb::data_shared::GpsTimestamp>;

struct ekf_stream_common_t {
    uint64_t first = 0;                    // index of the first valid timestamp
    uint64_t current = 0;                  // index under the cursor
    uint64_t sync_start = 0;               // where sync searches from; revert stops here
    uint64_t end = 0;                      // one past the valid stretch
    GpsTimestampSeries* series = nullptr;  // null when the cursor did not initialise
};

struct ekf_stream_sensor_t {
    ekf_stream_common_t common;
    Timeseries<zeb::data_sensor::DeltaVelocity>* delta_velocity = nullptr;
    Timeseries<zeb::data_sensor::DeltaTheta>* delta_theta = nullptr;
};

struct ekf_stream_gnss_t {
    ekf_stream_common_t common;
    Timeseries<zeb::data_gnss::PosEcef>* pos_ecef = nullptr;
    Timeseries<zeb::data_gnss::VelEcef>* vel_ecef = nullptr;
    Timeseries<zeb::data_gnss::PosLlh>* pos_llh = nullptr;
    Timeseries<zeb::data_gnss::VelNed>* vel_ned = nullptr;
    Timeseries<zeb::data_gnss::FixInfo>* fix_info = nullptr;  // null when empty
    int receiver = 0;                                         // store index: 0 is receiver 1
};

struct ekf_stream_filter_t {
    ekf_stream_common_t common;
    Timeseries<zeb::data_filter::EcefPos>* ecef_pos = nullptr;  // optional ones null when empty
    Timeseries<zeb::data_filter::EcefPosUncertainty>* ecef_pos_uncertainty = nullptr;
    Timeseries<zeb::data_filter::EcefVel>* ecef_vel = nullptr;
    Timeseries<zeb::data_filter::EcefVelUncertainty>* ecef_vel_uncertainty = nullptr;
    Timeseries<zeb::data_filter::PositionLlh>* position_llh = nullptr;
    Timeseries<zeb::data_filter::PositionLlhUncertainty>* position_llh_uncertainty = nullptr;
    Timeseries<zeb::data_filter::VelocityNed>* velocity_ned = nullptr;
    Timeseries<zeb::data_filter::VelocityNedUncertainty>* velocity_ned_uncertainty = nullptr;
    Timeseries<zeb::data_filter::EulerAngles>* euler_angles = nullptr;
    Timeseries<zeb::data_filter::EulerAnglesUncertainty>* euler_angles_uncertainty = nullptr;
};

struct ekf_stream_data_common_t {
    double index = 0.0;
    double time = 0.0;  // the series' time key, GPS seconds
    zeb::data_shared::GpsTimestamp timestamp;
};

struct ekf_stream_data_sensor_t {
    ekf_stream_data_common_t common;
    double delta_velocity[3] = {};
    double delta_theta[3] = {};
};

struct ekf_stream_data_gnss_t {
    ekf_stream_data_common_t common;
    double pos_ecef[3] = {};
    double pos_ecef_accuracy = 0.0;
    double vel_ecef[3] = {};
    double vel_ecef_accuracy = 0.0;
    double latitude = 0.0, longitude = 0.0, ellipsoid_height = 0.0, msl_height = 0.0;
    double horizontal_accuracy = 0.0, vertical_accuracy = 0.0;
    double vel_ned[3] = {};
    double speed = 0.0, ground_speed = 0.0, speed_accuracy = 0.0, heading = 0.0,
           heading_accuracy = 0.0;
};

struct ekf_stream_data_filter_t {
    ekf_stream_data_common_t common;
    double ecef_pos[3] = {};
    double ecef_pos_uncertainty[3] = {};
    double ecef_vel[3] = {};
    double ecef_vel_uncertainty[3] = {};
    double position_llh[3] = {};
    double position_llh_uncertainty[3] = {};
    double velocity_ned[3] = {};
    double velocity_ned_uncertainty[3] = {};
    double euler_angles[3] = {};
    double euler_angles_uncertainty[3] = {};
};

ANTCAL_EXPORT bool ekf_stream_common_timestamp_valid(const zeb::data_shared::GpsTimestamp& t);
ANTCAL_EXPORT bool ekf_stream_common_init(ekf_stream_common_t& cursor, GpsTimestampSeries* series,
                                          double& time);
ANTCAL_EXPORT bool ekf_stream_common_ready(const ekf_stream_common_t& cursor);
ANTCAL_EXPORT bool ekf_stream_common_get_time_next(const ekf_stream_common_t& cursor, double& time);
// Does not test `end`: a current index past the series throws std::out_of_range.
ANTCAL_EXPORT bool ekf_stream_common_get_data(const ekf_stream_common_t& cursor,
                                              ekf_stream_data_common_t& data, double t);
ANTCAL_EXPORT bool ekf_stream_common_advance(ekf_stream_common_t& cursor);
ANTCAL_EXPORT bool ekf_stream_common_revert(ekf_stream_common_t& cursor);
ANTCAL_EXPORT bool ekf_stream_common_sync(ekf_stream_common_t& cursor, double t, double& time);
ANTCAL_EXPORT void ekf_stream_common_parse_gps_timestamp(
    ekf_stream_data_common_t& data, const zeb::data_shared::GpsTimestamp& timestamp, double time,
    uint64_t index);

ANTCAL_EXPORT bool ekf_stream_sensor_init(ekf_stream_sensor_t& cursor, ZEB_Data& store,
                                          double& time);
ANTCAL_EXPORT bool ekf_stream_sensor_ready(const ekf_stream_sensor_t& cursor);
ANTCAL_EXPORT bool ekf_stream_sensor_get_data(ekf_stream_sensor_t& cursor,
                                              ekf_stream_data_sensor_t& data, double t);
ANTCAL_EXPORT bool ekf_stream_gnss_init(ekf_stream_gnss_t& cursor, ZEB_Data& store, double& time,
                                        int receiver);
ANTCAL_EXPORT bool ekf_stream_gnss_ready(const ekf_stream_gnss_t& cursor);
ANTCAL_EXPORT bool ekf_stream_gnss_get_data(ekf_stream_gnss_t& cursor, ekf_stream_data_gnss_t& data,
                                            double t);
ANTCAL_EXPORT bool ekf_stream_filter_init(ekf_stream_filter_t& cursor, ZEB_Data& store,
                                          double& time);
ANTCAL_EXPORT bool ekf_stream_filter_ready(const ekf_stream_filter_t& cursor);
ANTCAL_EXPORT bool ekf_stream_filter_get_data(ekf_stream_filter_t& cursor,
                                              ekf_stream_data_filter_t& data, double t);

// `get_data` at t, then the sample's time stamp and values, unchanged, into the same series of
// `target` at the sample's time (the GNSS one without fix information).
ANTCAL_EXPORT bool ekf_stream_sensor_write(ekf_stream_sensor_t& cursor, ZEB_Data& target, double t);
ANTCAL_EXPORT bool ekf_stream_gnss_write(ekf_stream_gnss_t& cursor, ZEB_Data& target, double t);
ANTCAL_EXPORT bool ekf_stream_filter_write(ekf_stream_filter_t& cursor, ZEB_Data& target, double t);
// A data record's values into `target` at the record's time: the time stamp with valid flags 3,
// the values narrowed to the fields' widths with valid flags 1. The GNSS one writes receiver
// `receiver` (store index, 0 to 4); false for another index.
ANTCAL_EXPORT bool ekf_stream_sensor_write_custom(ZEB_Data& target,
                                                  const ekf_stream_data_sensor_t& data);
ANTCAL_EXPORT bool ekf_stream_gnss_write_custom(ZEB_Data& target,
                                                const ekf_stream_data_gnss_t& data, int receiver);
ANTCAL_EXPORT bool ekf_stream_filter_write_custom(ZEB_Data& target,
                                                  const ekf_stream_data_filter_t& data);

// The typed advance, revert, time and sync: the common operations on the embedded cursor.
inline bool ekf_stream_sensor_advance(ekf_stream_sensor_t& c) {
    return ekf_stream_common_advance(c.common);
}
inline bool ekf_stream_sensor_revert(ekf_stream_sensor_t& c) {
    return ekf_stream_common_revert(c.common);
}
inline bool ekf_stream_sensor_get_time_next(const ekf_stream_sensor_t& c, double& time) {
    return ekf_stream_common_get_time_next(c.common, time);
}
inline bool ekf_stream_sensor_sync(ekf_stream_sensor_t& c, double t, double& time) {
    return ekf_stream_common_sync(c.common, t, time);
}
inline bool ekf_stream_gnss_advance(ekf_stream_gnss_t& c) {
    return ekf_stream_common_advance(c.common);
}
inline bool ekf_stream_gnss_revert(ekf_stream_gnss_t& c) {
    return ekf_stream_common_revert(c.common);
}
inline bool ekf_stream_gnss_get_time_next(const ekf_stream_gnss_t& c, double& time) {
    return ekf_stream_common_get_time_next(c.common, time);
}
inline bool ekf_stream_gnss_sync(ekf_stream_gnss_t& c, double t, double& time) {
    return ekf_stream_common_sync(c.common, t, time);
}
inline bool ekf_stream_filter_advance(ekf_stream_filter_t& c) {
    return ekf_stream_common_advance(c.common);
}
inline bool ekf_stream_filter_revert(ekf_stream_filter_t& c) {
    return ekf_stream_common_revert(c.common);
}
inline bool ekf_stream_filter_get_time_next(const ekf_stream_filter_t& c, double& time) {
    return ekf_stream_common_get_time_next(c.common, time);
}
inline bool ekf_stream_filter_sync(ekf_stream_filter_t& c, double t, double& time) {
    return ekf_stream_common_sync(c.common, t, time);
}

// The last sample of `series` strictly before `time` (a sample at the same time is not taken),
// searched from and leaving the series' insert hint; null when there is none.
template <class T>
const T* sample_before(Timeseries<T>* series, double time) {
    if (series == nullptr || series->samples.empty()) return nullptr;
    auto& samples = series->samples;
    size_t i = series->insert_hint < samples.size() ? series->insert_hint : samples.size() - 1;
    while (i > 0 && samples[i].first >= time) --i;
    while (i + 1 < samples.size() && samples[i + 1].first < time) ++i;
    series->insert_hint = i;
    return samples[i].first < time ? &samples[i].second : nullptr;
}

}  // namespace AntCal
