/*
 * Builds a synthetic recording packet by packet and, beside each write, raises the counters a
 * reader should reach, so the prediction does not rest on reading code. make_drive_fixture walks
 * one index through 100 Hz steps and calls the add_ helpers on the steps where they fall due. The
 * helpers share the DriveFixture, appending to its recording and adding to its expected statistics
 * and series lengths. Packet order matters, because several packets carry no time and the tests
 * expect them at the time of the step they follow. A change to what a helper writes needs the same
 * change to its counts.
 */
#include "drive_fixture.h"

#include "zeb/fields.h"

using zeb::test_support::RawField;
using zeb::test_support::with_descriptor;

namespace {

// One loop step is 1/100 s. The two constants below count steps, so another rate here would also
// shift the 5 Hz and 10 Hz they give, and would move the fixed step numbers in make_drive_fixture
// to other times.
constexpr int kSensorRateHz = 100;
constexpr int kSensorStepsPerGnssEpoch = 20;   // 5 Hz
constexpr int kSensorStepsPerFilterStep = 10;  // 10 Hz

zeb::data_shared::GpsTimestamp shared(uint16_t week, double tow) {
    return zeb::test_support::shared_gps_timestamp(week, tow);
}

// Writes the one valid sensor packet of step i. The values grow with i, so a test can tell which
// step a sample came from: step 99 has an x acceleration of about 0.99.
void add_sensor_packet(DriveFixture& f, int i, double tow) {
    zeb::data_sensor::ScaledAccel accel;
    accel.scaled_accel = {0.01f * i, 0.0f, -1.0f};
    zeb::data_sensor::ScaledGyro gyro;
    gyro.scaled_gyro = {0.0f, 0.001f * i, 0.0f};
    zeb::data_sensor::DeltaTheta dtheta;
    dtheta.delta_theta = {1e-5f * i, 0.0f, 0.0f};
    zeb::data_sensor::DeltaVelocity dvel;
    dvel.delta_velocity = {0.0f, 0.0f, -0.01f};
    zeb::data_sensor::ScaledPressure pressure;
    pressure.scaled_pressure = 1013.0f - 0.01f * i;
    zeb::data_sensor::OdometerData odo;
    odo.speed = 10.0f + 0.1f * i;
    odo.valid_flags = 1;
    zeb::data_sensor::ScaledMag mag;
    mag.scaled_mag = {0.2f, 0.0f, 0.4f};

    // Steps 0, 10, 20 and so on add a second time field, Euler angles and a temperature. These
    // series are therefore shorter than the rest, 20 samples against 200 in a two-second drive,
    // and have their own length counter, sensor_time_fields.
    if (i % 10 == 0) {
        zeb::data_sensor::GpsTimestamp own;
        own.tow = tow;
        own.week_number = f.week;
        own.valid_flags = 0x1F;
        zeb::data_sensor::CompEulerAngles euler;
        euler.yaw = 0.1f * i;
        zeb::data_sensor::TemperatureAbs temperature;
        temperature.mean_temp = 25.0f;
        f.recording.packet(0x80, shared(f.week, tow), own, accel, gyro, mag, dtheta, dvel, pressure,
                           odo, euler, temperature);
        ++f.expected.sensor_gps_time_fields;
        ++f.sensor_time_fields;
    } else {
        f.recording.packet(0x80, shared(f.week, tow), accel, gyro, mag, dtheta, dvel, pressure,
                           odo);
    }
    // Both branches write one shared timestamp in one packet, so these counts stand outside the
    // condition.
    ++f.expected.sensor_shared_time_fields;
    ++f.expected.sensor_valid_packets;
    ++f.expected.valid_packets;
    ++f.sensor_steps;
}

// Adds one for each entry in the list, so a kind that occurs twice in the packets must be listed
// twice. The second index r is the receiver.
void count_gnss(DriveFixture& f, int r, std::initializer_list<int> kinds) {
    for (int kind : kinds) ++f.expected.gnss_field_counts[kind][r];
}

// Writes three packets for each of two receivers at the same time: two that open with a shared
// timestamp and one with raw observations that does not. Ten epochs thus give 30 valid packets per
// receiver, but the tests expect one sample per epoch in each series.
void add_gnss_epoch(DriveFixture& f, int epoch, double tow) {
    for (int r = 0; r < 2; ++r) {
        // Receiver 0 writes under set 0x91 and receiver 1 under 0x92; the tests find them at the
        // same indices in the store.
        const uint8_t set = r == 0 ? 0x91 : 0x92;
        zeb::data_gnss::PosLlh llh;
        llh.latitude = 47.0 + 1e-6 * epoch;
        llh.longitude = 8.0 + r;
        llh.valid_flags = 0x1F;
        zeb::data_gnss::VelNed vel;
        vel.v = {10.0f, 0.0f, 0.0f};
        zeb::data_gnss::PosEcef ecef;
        ecef.x = {4.3e6 + epoch, 0.6e6, 4.6e6};
        zeb::data_gnss::VelEcef vecef;
        zeb::data_gnss::Dop dop;
        dop.pdop = 1.5f;
        zeb::data_gnss::UtcTime utc;
        utc.year = 2022;
        zeb::data_gnss::ClockInfo clock;
        clock.bias = 1e-6 * epoch;
        zeb::data_gnss::FixInfo fix;
        // 8 for receiver 0 and 9 for receiver 1. The tests read this back, so samples filed under
        // the wrong receiver would show.
        fix.num_sv = static_cast<uint8_t>(8 + r);
        zeb::data_gnss::HwStatus hw;
        zeb::data_gnss::ClockInfo2 clock2;
        zeb::data_gnss::GpsLeapSeconds leap;
        leap.leap_seconds = 18;
        zeb::data_gnss::SbasInfo sbas;
        sbas.sbas_id = 120;

        // A full step does not fit one packet; the device sends the rest behind its time again.
        f.recording.packet(set, shared(f.week, tow), llh, vel, ecef, vecef, dop, utc, clock, fix,
                           hw);
        f.recording.packet(set, shared(f.week, tow), clock2, leap, sbas, RawField{0x7E, {1, 2, 3}});
        // Follows the fields of the two packets above in order. The shared timestamp is listed
        // twice because both packets carry one, and the raw field 0x7E is expected under the kind
        // for other fields.
        count_gnss(
            f, r,
            {kGnssCountSharedTimestamp, kGnssCountPosLlh, kGnssCountVelNed, kGnssCountPosEcef,
             kGnssCountVelEcef, kGnssCountDop, kGnssCountUtcTime, kGnssCountClockInfo,
             kGnssCountFixInfo, kGnssCountHwStatus, kGnssCountSharedTimestamp, kGnssCountClockInfo2,
             kGnssCountLeapSeconds, kGnssCountSbasInfo, kGnssCountOther});

        // The records are numbered from 1 and each states the total, so three records read 1 of 3,
        // 2 of 3 and 3 of 3. They carry their own week and time of week, as this packet has no
        // shared timestamp.
        std::vector<zeb::data_gnss::Raw> raw(f.raw_records_per_epoch);
        for (size_t k = 0; k < raw.size(); ++k) {
            raw[k].index = static_cast<uint8_t>(k + 1);
            raw[k].count = static_cast<uint8_t>(raw.size());
            raw[k].time_of_week = tow;
            raw[k].week_number = f.week;
            raw[k].satellite_id = static_cast<uint8_t>(3 + k);
            raw[k].pseudorange = 2.1e7 + 100.0 * epoch + k;
        }
        zeb::data_gnss::SatelliteStatus status;
        status.time_of_week = tow;
        status.week_number = 0;  // filled from the receiver's week on reading
        status.satellite_id = 3;
        status.elevation = 45.0f;
        // Names three records outright, and the list below counts three. Another
        // raw_records_per_epoch needs both lines changed with it; fewer than three would index
        // past the end of the vector.
        f.recording.packet(set, raw[0], raw[1], raw[2], status);
        count_gnss(f, r, {kGnssCountRaw, kGnssCountRaw, kGnssCountRaw, kGnssCountSatelliteStatus});
        f.expected.gnss_valid_packets[r] += 3;
        f.expected.valid_packets += 3;
    }
    ++f.gnss_epochs;
}

// Ephemerides, ionosphere and base-station records, once, behind the first GNSS epoch.
void add_gnss_once(DriveFixture& f) {
    // Two packets, numbered 1 and 2 of 2, which the tests expect to be joined into one sample
    // holding two records.
    for (uint8_t index = 1; index <= 2; ++index) {
        zeb::data_gnss::GpsEphemeris gps;
        gps.index = index;
        gps.count = 2;
        gps.satellite_id = static_cast<uint8_t>(10 + index);
        gps.eccentricity = 0.01 * index;
        f.recording.packet(0x91, gps);
        ++f.ephemeris_gps_records;
    }
    zeb::data_gnss::GalileoEphemeris galileo;
    galileo.index = 1;
    galileo.satellite_id = 7;
    f.recording.packet(0x91, galileo);
    zeb::data_gnss::GloEphemeris glo1, glo2;
    glo1.index = 1;
    glo2.index = 2;
    glo2.freq_number = -7;
    // Both records travel in one packet and should also end up in one sample, with frequency
    // number -7 in the last record.
    f.recording.packet(0x91, glo1, glo2);
    zeb::data_gnss::GpsIonoCorr gps_iono;
    gps_iono.week_number = f.week;
    gps_iono.time_of_week = f.start_tow;
    gps_iono.alpha = {1e-8, 2e-8, 3e-8, 4e-8};
    zeb::data_gnss::GalileoIonoCorr gal_iono;
    gal_iono.week_number = f.week;
    gal_iono.time_of_week = f.start_tow;
    f.recording.packet(0x91, gps_iono, gal_iono);
    zeb::data_gnss::BaseStationInfo base;
    base.week_number = f.week;
    base.time_of_week = f.start_tow;
    base.station_id = 42;
    zeb::data_gnss::RtkCorrectionsStatus rtk;
    rtk.week_number = f.week;
    rtk.time_of_week = f.start_tow;
    zeb::data_gnss::SbasCorrection sbas;
    sbas.week_number = f.week;
    sbas.time_of_week = f.start_tow;
    f.recording.packet(0x92, base, rtk, sbas);
    count_gnss(f, 1, {kGnssCountSbasCorrection});
    // Five packets for receiver 0: two GPS, one Galileo, one GLONASS and one ionosphere. Receiver
    // 1 gets one, which makes the six added to the total. Of these fields, just the SBAS
    // correction raises a per-kind field counter.
    f.expected.gnss_valid_packets[0] += 5;
    f.expected.gnss_valid_packets[1] += 1;
    f.expected.valid_packets += 6;
}

// Splits one filter step over two packets with the same shared time, so the step adds two shared
// timestamps and two packets but one filter timestamp, and each series should grow by one sample.
void add_filter_step(DriveFixture& f, int step, double tow) {
    zeb::data_filter::Timestamp own;
    own.tow = tow;
    own.week_number = f.week;
    zeb::data_filter::PositionLlh llh;
    llh.latitude = 47.0 + 1e-7 * step;
    zeb::data_filter::VelocityNed vel;
    vel.north = 10.0f;
    zeb::data_filter::AttitudeQuaternion q;
    q.q = {{1.0f, 0.0f, 0.0f, 0.0f}};
    zeb::data_filter::Status status;
    status.filter_state = 4;
    zeb::data_filter::EcefPos ecef;
    ecef.position_ecef = {4.3e6, 0.6e6, 4.6e6 + step};
    zeb::data_filter::EcefVel vecef;
    zeb::data_filter::GnssDualAntennaStatus dual;
    dual.heading = 0.5f;
    // The untyped field 0x25 stands behind the magnetometer offset series, which the tests expect
    // to hold one sample per filter step.
    f.recording.packet(0x82, shared(f.week, tow), own, llh, vel, q, status, ecef, vecef, dual,
                       RawField{0x25, std::vector<uint8_t>(12, 0)});

    // Repeated fields in one packet belong to one sample: the two clock corrections, like the two
    // summaries s1 and s2, must not become two samples.
    zeb::data_filter::ClockCorrection c1, c2;
    c1.receiver_id = 1;
    c2.receiver_id = 2;
    c2.bias = 1e-7f * step;
    zeb::data_filter::ClockCorrectionUncertainty u1;
    u1.receiver_id = 1;
    zeb::data_filter::MultiAntennaOffsetCorrection offset;
    offset.receiver_id = 1;
    zeb::data_filter::GnssPosAidStatus aid;
    aid.receiver_id = 1;
    aid.reserved = {1, 2, 3, 4, 5, 6, 7, 8};
    zeb::data_filter::AidingMeasurementSummary s1, s2;
    s1.type = 1;
    s2.type = 2;
    f.recording.packet(0x82, shared(f.week, tow), c1, c2, u1, offset, aid, s1, s2);
    f.expected.filter_shared_time_fields += 2;
    f.expected.filter_timestamp_fields += 1;
    f.expected.filter_valid_packets += 2;
    f.expected.valid_packets += 2;
    ++f.filter_steps;
}

void add_system_step(DriveFixture& f, double tow) {
    zeb::data_system::BuiltInTest bit;
    bit.result[0] = 0x01;
    zeb::data_system::TimeSyncStatus sync;
    sync.time_sync = 1;
    f.recording.packet(0xA0, shared(f.week, tow), bit, sync);
    // This counter is shared with the position echo in add_aiding_and_commands. Two seconds give
    // two of each, so it ends at 4.
    ++f.expected.position_echo_and_system_time_fields;
    ++f.expected.system_valid_packets;
    ++f.expected.valid_packets;
    ++f.system_steps;
}

void add_aiding_and_commands(DriveFixture& f, int second) {
    zeb::commands_aiding::PosLlh pos;
    pos.latitude = 47.0;
    pos.valid_flags = 7;
    zeb::commands_aiding::VelNed vel;
    vel.velocity = {1.0f, 0.0f, 0.0f};
    zeb::commands_aiding::HeadingTrue heading;
    heading.heading = 0.25f * second;
    // The same velocity is written twice, the second time under descriptor 0x81, which feeds the
    // body-frame series. The closing reply field ends in 0x00 and so counts in reply_code_0.
    f.recording.packet(0x13, pos, vel, with_descriptor(vel, 0x81), heading,
                       RawField{0xF1, {0xA2, 0x00}});
    ++f.expected.position_echo_and_system_time_fields;
    ++f.expected.reply_code_0;
    ++f.expected.aiding_valid_packets;
    ++f.expected.valid_packets;
    ++f.aiding_echoes;

    // Two commands and a reply between the same two sensor packets.
    f.recording.packet(0x01, RawField{0x01, {}});
    f.recording.packet(0x0C, RawField{0x0A, {0x01, 0x02}});
    // This reply ends in 0x03, so it is stored as a reply packet but leaves reply_code_0 alone.
    f.recording.packet(0x0C, RawField{0xF1, {0x0A, 0x03}});
    f.expected.command_packets_stored += 2;
    f.expected.reply_packets_stored += 1;
    f.expected.other_valid_packets += 3;
    f.expected.valid_packets += 3;
    f.command_packets += 2;
    f.reply_packets += 1;
}

}  // namespace

// Two seconds give 200 sensor, 66 GNSS, 40 filter, 2 system, 2 aiding and 6 other packets, 316
// valid ones in total.
DriveFixture make_drive_fixture(int seconds) {
    DriveFixture f;
    const int sensor_steps = seconds * kSensorRateHz;
    for (int i = 0; i < sensor_steps; ++i) {
        const double tow = f.start_tow + i * (1.0 / kSensorRateHz);
        if (i == 37) {
            // Damage the device link leaves: a packet with a bad checksum and stray bytes.
            f.recording.packet(0x80, shared(f.week, tow - 0.005)).corrupt_last_checksum();
            ++f.expected.sensor_bad_packets;
            // The damaged packet counts as 20 skipped bytes and adds to no valid-packet or
            // timestamp counter. With the 17 stray bytes after it and the 3 at step 120, a
            // two-second drive skips 40.
            f.expected.bytes_skipped += 20;
            f.recording.garbage(17);
            f.expected.bytes_skipped += 17;
        }
        // Comes first in the step, so the packets without a time that follow stand behind this
        // step's timestamp.
        add_sensor_packet(f, i, tow);
        if (i % kSensorStepsPerGnssEpoch == 0) {
            add_gnss_epoch(f, i / kSensorStepsPerGnssEpoch, tow);
            if (i == 0) add_gnss_once(f);
        }
        if (i % kSensorStepsPerFilterStep == 0)
            add_filter_step(f, i / kSensorStepsPerFilterStep, tow);
        // Steps 50 and 150, half a second into each second.
        if (i % kSensorRateHz == 50) {
            add_system_step(f, tow);
            add_aiding_and_commands(f, i / kSensorRateHz);
        }
        if (i == 120) {
            f.recording.garbage({0x75, 0x00, 0x75});  // sync bytes that start nothing
            f.expected.bytes_skipped += 3;
        }
    }
    // The recording stops inside a packet: that packet counts nowhere.
    f.recording.packet(0x80, shared(f.week, f.start_tow + seconds)).truncate_tail(5);
    return f;
}
