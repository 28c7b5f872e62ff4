#pragma once

// A short recorded drive holding every kind of field the reader decodes: the sensor set at
// 100 Hz, two GNSS receivers at 5 Hz with raw observations and ephemerides, the filter set at
// 10 Hz, the system set at 1 Hz, aiding echoes, command and reply packets, with garbage between
// packets, a packet with a bad checksum and a tail cut off inside a packet. While it is built the
// fixture counts what a reader must find, independently of the reader.

#include <cstdint>
#include <vector>

#include "support/recording_builder.h"
#include "zebdata/data_statistics.h"

struct DriveFixture {
    zeb::test_support::RecordingBuilder recording;
    DataStatistics expected;  // every counter but file_size
    uint16_t week = 2200;
    double start_tow = 345600.0;
    // What each series must hold after loading.
    size_t sensor_steps = 0;        // gps_timestamp, scaled_accel, delta_theta, ...
    size_t sensor_time_fields = 0;  // sensor_gps_timestamp, comp_euler_angles, temperature_abs
    size_t gnss_epochs = 0;         // per receiver: gnss_gps_timestamp, pos, vel, raw, ...
    size_t filter_steps = 0;
    size_t system_steps = 0;
    size_t aiding_echoes = 0;
    size_t command_packets = 0;
    size_t reply_packets = 0;
    size_t ephemeris_gps_records = 0;  // receiver 0, one sample
    size_t raw_records_per_epoch = 3;

    double time_of(double tow) const { return week * 604800.0 + tow; }
};

// `seconds` of driving; garbage, damage and the cut tail are always in.
DriveFixture make_drive_fixture(int seconds = 2);
