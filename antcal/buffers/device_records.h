#pragma once
// Raw records of the calibration: one per sensor, GNSS or device-filter epoch, as a data source
// fills them field by field in its staging store and as the engine mirrors them once complete.
// Each embeds the protocol's field structs whole, in the protocol's field order. Zero bytes are a
// valid empty record: the rings that hold them are zeroed blocks.

#include <cstdint>

#include "zeb/data_filter.h"
#include "zeb/data_gnss.h"
#include "zeb/data_sensor.h"
#include "zeb/data_shared.h"

namespace AntCal {

struct AntCalDeviceSensor {
    // One bit per expected field; the record is complete when its flags equal `complete`.
    enum WaitFlag : uint16_t {
        timestamp_received = 0x01,
        delta_velocity_received = 0x10,
        delta_theta_received = 0x20,
        complete = 0x31,
    };

    zeb::data_shared::GpsTimestamp timestamp;
    zeb::data_sensor::DeltaVelocity delta_velocity;  // g·s
    zeb::data_sensor::DeltaTheta delta_theta;        // rad
    double gps_time = 0.0;                           // s, week × 604800 + time of week
    double host_receive_time = 0.0;                  // s, GPS time at which the host got it
    double reference_time = 0.0;                     // key grouping one epoch's fields
    uint64_t ring_index = 0;                         // slot of the engine's mirror copy
    uint16_t wait_flags = 0;
    uint8_t delta_velocity_valid = 0;
    uint8_t delta_theta_valid = 0;
};

struct AntCalDeviceGNSS {
    enum WaitFlag : uint16_t {
        timestamp_received = 0x001,
        pos_ecef_received = 0x010,
        vel_ecef_received = 0x020,
        pos_llh_received = 0x040,
        vel_ned_received = 0x080,
        fix_info_received = 0x100,
        complete = 0x1F1,
    };

    zeb::data_shared::GpsTimestamp timestamp;
    zeb::data_gnss::PosEcef pos_ecef;
    zeb::data_gnss::VelEcef vel_ecef;
    zeb::data_gnss::PosLlh pos_llh;
    zeb::data_gnss::VelNed vel_ned;
    zeb::data_gnss::FixInfo fix_info;
    double gps_time = 0.0;
    double host_receive_time = 0.0;
    double reference_time = 0.0;
    uint64_t ring_index = 0;
    uint16_t wait_flags = 0;
};

struct AntCalDeviceFilter {
    enum WaitFlag : uint16_t {
        timestamp_received = 0x0001,
        ecef_pos_received = 0x0010,
        ecef_pos_uncertainty_received = 0x0020,
        ecef_vel_received = 0x0040,
        ecef_vel_uncertainty_received = 0x0080,
        position_llh_received = 0x0100,
        position_llh_uncertainty_received = 0x0200,
        velocity_ned_received = 0x0400,
        velocity_ned_uncertainty_received = 0x0800,
        euler_angles_received = 0x1000,
        euler_angles_uncertainty_received = 0x2000,
        complete = 0x3FF1,
    };

    zeb::data_shared::GpsTimestamp timestamp;
    zeb::data_filter::EcefPos ecef_pos;
    zeb::data_filter::EcefPosUncertainty ecef_pos_uncertainty;
    zeb::data_filter::EcefVel ecef_vel;
    zeb::data_filter::EcefVelUncertainty ecef_vel_uncertainty;
    zeb::data_filter::PositionLlh position_llh;
    zeb::data_filter::PositionLlhUncertainty position_llh_uncertainty;
    zeb::data_filter::VelocityNed velocity_ned;
    zeb::data_filter::VelocityNedUncertainty velocity_ned_uncertainty;
    zeb::data_filter::EulerAngles euler_angles;
    zeb::data_filter::EulerAnglesUncertainty euler_angles_uncertainty;
    double gps_time = 0.0;
    double host_receive_time = 0.0;
    double reference_time = 0.0;
    uint64_t ring_index = 0;
    uint16_t wait_flags = 0;
};

// Week × 604800 + time of week, the GPS time in seconds that every sample is keyed by.
inline double calc_gps_time(const zeb::data_shared::GpsTimestamp& timestamp) {
    return static_cast<double>(timestamp.week_number) * 604800.0 + timestamp.tow;
}

}  // namespace AntCal
