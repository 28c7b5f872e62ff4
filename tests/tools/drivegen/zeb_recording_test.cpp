// Given a generated drive written as a ZEB recording, when the file is walked packet by packet
// with the protocol library, then every packet is whole and valid, the counts are those of the
// drive, and every field carries the generated value in the protocol's units.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/tools/drivegen/collected_drive.h"
#include "tools/drivegen/zeb_recording_writer.h"
#include "zeb/data_gnss.h"
#include "zeb/data_sensor.h"
#include "zeb/data_shared.h"
#include "zeb/field_view.h"
#include "zeb/packet.h"

namespace drivegen {
namespace {

// A file that cannot be opened yields an empty vector, which the callers then notice as missing
// packets.
std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Decodes one field into T and checks that the decoder used up the payload exactly, so a field
// that is longer or shorter than its struct is caught. The check is an EXPECT because the fatal
// ASSERT macros need a function returning void.
template <class T>
T extract(const zeb_field_view& field) {
    T value;
    // The serializer takes a pointer to mutable bytes, while the field view hands out const ones,
    // hence the cast.
    velkor::Serializer s{const_cast<std::uint8_t*>(field_payload(field)),
                         field_payload_length(field), 0};
    value.extract(s);
    EXPECT_EQ(s.offset, field_payload_length(field)) << "field size";
    return value;
}

// Narrows each double to float, as the packets hold single precision. The comparisons that use it
// are exact, so units must be converted in double first and rounded once, in the same order as in
// the writer.
zeb::Vector3f as_float(const Vec3& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// The records and the file bytes of one and the same run, so that they can be compared value by
// value.
struct Recorded {
    testing::CollectedDrive drive;
    std::vector<std::uint8_t> bytes;
};

Recorded record(const Scenario& s, const std::string& name) {
    Recorded r;
    const std::string path = testing::temp_path(name);
    ZebRecordingWriter writer(path);
    EXPECT_TRUE(writer.ok()) << writer.error();
    // Both sinks hang on a single generation run: the collector keeps the records that the writer
    // encodes.
    EXPECT_TRUE(generate_drive(s, {&r.drive, &writer}));
    // Closing comes before reading, otherwise the tail of the recording could still be missing
    // from the bytes.
    EXPECT_TRUE(writer.close()) << writer.error();
    r.bytes = read_bytes(path);
    std::remove(path.c_str());
    return r;
}

// Fields are recognised by descriptor, so their order in the packet does not matter. An unknown
// descriptor fails the test, and the count at the end catches one that was left out.
void check_sensor_packet(const zeb_packet_view& packet, const SensorRecord& expected) {
    namespace sensor = zeb::data_sensor;
    int fields = 0;
    for (zeb_field_view f = field_first(packet); field_is_valid(f); field_next(f), ++fields) {
        switch (field_descriptor(f)) {
            case zeb::data_shared::GpsTimestamp::FIELD_DESCRIPTOR: {
                const auto t = extract<zeb::data_shared::GpsTimestamp>(f);
                EXPECT_EQ(t.week_number, expected.time.week);
                EXPECT_DOUBLE_EQ(t.tow, expected.time.time_of_week_s());
                EXPECT_EQ(t.valid_flags, 0x3);
                break;
            }
            // This timestamp belongs to the sensor set and differs from the shared one above in
            // descriptor and flags, 0x1F against 0x3, though both carry the same week and time.
            case sensor::GpsTimestamp::FIELD_DESCRIPTOR: {
                const auto t = extract<sensor::GpsTimestamp>(f);
                EXPECT_EQ(t.week_number, expected.time.week);
                EXPECT_DOUBLE_EQ(t.tow, expected.time.time_of_week_s());
                EXPECT_EQ(t.valid_flags, 0x1F);
                break;
            }
            case sensor::DeltaTheta::FIELD_DESCRIPTOR:
                EXPECT_EQ(extract<sensor::DeltaTheta>(f).delta_theta,
                          as_float(expected.imu.increment.delta_theta_rad));
                break;
            // The protocol counts velocity increments in standard gravity times seconds, so m/s
            // are divided by 9.80665: an increment of 0.0980665 m/s is sent as 0.01.
            case sensor::DeltaVelocity::FIELD_DESCRIPTOR:
                EXPECT_EQ(extract<sensor::DeltaVelocity>(f).delta_velocity,
                          as_float(expected.imu.increment.delta_velocity_m_s / 9.80665));
                break;
            // Specific force is sent in units of standard gravity, so 9.80665 m/s² becomes 1.0.
            case sensor::ScaledAccel::FIELD_DESCRIPTOR:
                EXPECT_EQ(extract<sensor::ScaledAccel>(f).scaled_accel,
                          as_float(expected.imu.specific_force_m_s2 / 9.80665));
                break;
            case sensor::ScaledGyro::FIELD_DESCRIPTOR:
                EXPECT_EQ(extract<sensor::ScaledGyro>(f).scaled_gyro,
                          as_float(expected.imu.angular_rate_rad_s));
                break;
            case sensor::ScaledMag::FIELD_DESCRIPTOR:
                EXPECT_EQ(extract<sensor::ScaledMag>(f).scaled_mag,
                          as_float(expected.magnetometer_gauss));
                break;
            case sensor::ScaledPressure::FIELD_DESCRIPTOR:
                EXPECT_EQ(extract<sensor::ScaledPressure>(f).scaled_pressure,
                          static_cast<float>(expected.pressure_hpa));
                break;
            case sensor::OdometerData::FIELD_DESCRIPTOR: {
                const auto o = extract<sensor::OdometerData>(f);
                EXPECT_EQ(o.speed, static_cast<float>(expected.odometer_speed_m_s));
                EXPECT_EQ(o.uncertainty, static_cast<float>(expected.odometer_uncertainty_m_s));
                EXPECT_EQ(o.valid_flags, 0x1);
                break;
            }
            default:
                ADD_FAILURE() << "unexpected sensor field " << int(field_descriptor(f));
        }
    }
    // Two timestamps, two increments, three scaled vectors, pressure and odometer make nine. This
    // holds only while the odometer is enabled.
    EXPECT_EQ(fields, 9);
}

// A solution without a fix still has all nine fields. Position and velocity then have their valid
// flags at zero and their values are not compared, while time, satellite count and clock are
// checked either way.
void check_gnss_packet(const zeb_packet_view& packet, const GnssSolution& g) {
    namespace gnss = zeb::data_gnss;
    int fields = 0;
    for (zeb_field_view f = field_first(packet); field_is_valid(f); field_next(f), ++fields) {
        switch (field_descriptor(f)) {
            case zeb::data_shared::GpsTimestamp::FIELD_DESCRIPTOR: {
                const auto t = extract<zeb::data_shared::GpsTimestamp>(f);
                // The solution keeps whole milliseconds and the packet holds seconds, so 302400200
                // ms is expected as 302400.2 s. The comparison allows for the rounding of the
                // product.
                EXPECT_DOUBLE_EQ(t.tow, static_cast<double>(g.time_of_week_ms) * 1e-3);
                EXPECT_EQ(t.valid_flags, 0x3);
                break;
            }
            case gnss::PosLlh::FIELD_DESCRIPTOR: {
                const auto p = extract<gnss::PosLlh>(f);
                EXPECT_EQ(p.valid_flags, g.fix ? 0x1F : 0);
                if (g.fix) {
                    EXPECT_DOUBLE_EQ(p.latitude, g.position.latitude_rad / deg_to_rad);
                    EXPECT_DOUBLE_EQ(p.ellipsoid_height, g.position.height_m);
                }
                break;
            }
            case gnss::PosEcef::FIELD_DESCRIPTOR: {
                const auto p = extract<gnss::PosEcef>(f);
                EXPECT_EQ(p.valid_flags, g.fix ? 0x3 : 0);
                if (g.fix) {
                    // Unlike the velocities, the ECEF position is compared without narrowing: a
                    // float would resolve only about half a metre at the Earth's radius.
                    EXPECT_EQ(p.x.x, g.position_ecef_m.x);
                }
                break;
            }
            case gnss::VelNed::FIELD_DESCRIPTOR: {
                const auto v = extract<gnss::VelNed>(f);
                EXPECT_EQ(v.valid_flags, g.fix ? 0x3F : 0);
                if (g.fix) {
                    EXPECT_EQ(v.v, as_float(g.velocity_ned_m_s));
                }
                break;
            }
            case gnss::VelEcef::FIELD_DESCRIPTOR: {
                const auto v = extract<gnss::VelEcef>(f);
                EXPECT_EQ(v.valid_flags, g.fix ? 0x3 : 0);
                if (g.fix) {
                    EXPECT_EQ(v.v, as_float(g.velocity_ecef_m_s));
                }
                break;
            }
            case gnss::FixInfo::FIELD_DESCRIPTOR: {
                const auto fix = extract<gnss::FixInfo>(f);
                // Zero is the code for a solution with a fix and 3 the code for none, so a zero
                // here must not be read as "no fix".
                EXPECT_EQ(fix.fix_type, g.fix ? 0 : 3);
                EXPECT_EQ(fix.num_sv, g.satellites);
                break;
            }
            // Without a fix the receiver's clock only coasts: nothing vouches for it.
            case gnss::ClockInfo::FIELD_DESCRIPTOR: {
                const auto c = extract<gnss::ClockInfo>(f);
                EXPECT_EQ(c.bias, g.clock_bias_s);
                EXPECT_EQ(c.valid_flags, g.fix ? 0x7 : 0);
                EXPECT_EQ(c.accuracy_estimate, g.fix ? 1e-8 : 1e-6);
                break;
            }
            case gnss::ClockInfo2::FIELD_DESCRIPTOR: {
                const auto c = extract<gnss::ClockInfo2>(f);
                EXPECT_EQ(c.drift, g.clock_drift_s_s);
                EXPECT_EQ(c.valid_flags, g.fix ? 0xF : 0);
                // Only a lower bound is checked here, so the estimate may be larger than the fixed
                // figure in ClockInfo but never smaller.
                EXPECT_GE(c.bias_accuracy_estimate, g.fix ? 1e-8 : 1e-6);
                break;
            }
            case gnss::GpsTime::FIELD_DESCRIPTOR:
                EXPECT_EQ(extract<gnss::GpsTime>(f).week_number, g.gps_week);
                break;
            default:
                ADD_FAILURE() << "unexpected GNSS field " << int(field_descriptor(f));
        }
    }
    EXPECT_EQ(fields, 9);
}

// Walks the file from packet to packet and pairs each one with the next unused record of its kind.
// Sensor and GNSS packets are interleaved, so each kind has its own counter, and the order within
// a kind must be that of the drive.
TEST(ZebRecording, EveryPacketIsValidAndCarriesTheGeneratedValues) {
    Scenario s = testing::load_example("drive_60s.json");
    // The outage starts at 30 s and lasts 5 s, so the same recording holds packets with and
    // without a fix.
    s.gnss.outages = {GnssOutage{30.0, 5.0}};
    Recorded r = record(s, "drive.bin");
    std::size_t offset = 0, sensor = 0, gnss = 0, no_fix = 0;
    std::size_t receiver_packets[2] = {0, 0};
    while (offset < r.bytes.size()) {
        // Six bytes are the smallest packet, a four-byte header and a two-byte checksum. Checking
        // this first keeps the two sync byte reads inside the buffer.
        ASSERT_GE(r.bytes.size() - offset, 6u);
        ASSERT_EQ(r.bytes[offset], 0x75);
        ASSERT_EQ(r.bytes[offset + 1], 0x65);
        zeb_packet_view packet;
        // The view is given everything that is left, not just one packet; where the packet ends
        // follows from the length in its header.
        packet_from_buffer(packet, r.bytes.data() + offset, r.bytes.size() - offset);
        // This has to be fatal, because the step to the next packet relies on the length of this
        // one.
        ASSERT_TRUE(packet_is_valid(packet)) << "at byte " << offset;
        const std::uint8_t set = packet_descriptor_set(packet);
        // Set 0x80 holds the sensor data. The sets 0x91 and 0x92 belong to receivers 1 and 2,
        // which is why the receiver number is added to 0x90 below.
        if (set == 0x80) {
            ASSERT_LT(sensor, r.drive.sensors.size());
            check_sensor_packet(packet, r.drive.sensors[sensor++]);
        } else {
            ASSERT_TRUE(set == 0x91 || set == 0x92) << int(set);
            ASSERT_LT(gnss, r.drive.gnss.size());
            const GnssSolution& g = r.drive.gnss[gnss++];
            EXPECT_EQ(set, 0x90 + g.receiver);
            // The assertion on the set above limits this index to 0 or 1.
            ++receiver_packets[set - 0x91];
            no_fix += !g.fix;
            check_gnss_packet(packet, g);
        }
        offset += packet_total_length(packet);
    }
    // 60 s at 100 Hz give 6000 sensor packets, and at 5 Hz each receiver gives 300. The totals
    // also catch a recording that is cut off cleanly between two packets, which the walk alone
    // would accept.
    EXPECT_EQ(sensor, 6000u);
    EXPECT_EQ(receiver_packets[0], 300u);
    EXPECT_EQ(receiver_packets[1], 300u);
    EXPECT_EQ(no_fix, 2u * 25u);  // 5 s at 5 Hz, both receivers
}

// Each call generates the drive afresh, so noise has to repeat exactly from the scenario alone.
// The file names differ, so they must not leave a trace in the bytes.
TEST(ZebRecording, SameScenarioSameBytes) {
    const Scenario s = testing::load_example("drive_60s.json");
    EXPECT_EQ(record(s, "a.bin").bytes, record(s, "b.bin").bytes);
}

TEST(ZebRecording, DisabledOdometerLeavesItsFieldOut) {
    Scenario s = testing::load_example("drive_60s.json");
    s.odometer.enabled = false;
    const Recorded r = record(s, "no_odometer.bin");
    zeb_packet_view packet;
    // The view needs a mutable pointer although the recording is const here; the test only reads
    // through it.
    packet_from_buffer(packet, const_cast<std::uint8_t*>(r.bytes.data()), r.bytes.size());
    ASSERT_TRUE(packet_is_valid(packet));
    for (zeb_field_view f = field_first(packet); field_is_valid(f); field_next(f))
        EXPECT_NE(field_descriptor(f), zeb::data_sensor::OdometerData::FIELD_DESCRIPTOR);
}

// A writer that could not create its file reports this from the constructor on, with the path in
// the message, and refuses records with false instead of dropping them silently.
TEST(ZebRecording, UnwritablePathIsReported) {
    ZebRecordingWriter writer("/nonexistent-folder/drive.bin");
    EXPECT_FALSE(writer.ok());
    EXPECT_NE(writer.error().find("/nonexistent-folder/drive.bin: cannot create the recording"),
              std::string::npos);
    SensorRecord r;
    EXPECT_FALSE(writer.on_sensor(r));
}

}  // namespace
}  // namespace drivegen
