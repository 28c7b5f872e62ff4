/*
 * Tests the recording builder by reading its bytes back. The local scan function finds packets by
 * their sync bytes, keeps those with a good checksum and counts the rest, and read_field turns a
 * field's payload back into its struct for comparison. The remaining tests cover fields that don't
 * fit, a replaced descriptor and writing to a file.
 */
#include "support/recording_builder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "zeb/field_view.h"
#include "zeb/fields.h"

namespace {

using zeb::test_support::RawField;
using zeb::test_support::RecordingBuilder;

// What scan found. `cut_off` is at most 1, since the scan stops at the first packet that runs past
// the end.
struct Scan {
    std::vector<std::vector<uint8_t>> valid_packets;  // whole packets that passed the checksum
    int bad_checksums = 0;
    int cut_off = 0;
};

// A plain sync search over the bytes, independent of the store's reader.
Scan scan(std::vector<uint8_t> bytes) {
    Scan result;
    size_t i = 0;
    while (i + 1 < bytes.size()) {
        if (bytes[i] != 0x75 || bytes[i + 1] != 0x65) {
            ++i;
            continue;
        }
        // The first test must come first: it makes sure the length byte at i + 3 exists before the
        // second one reads it. The 6 is four header bytes and two checksum bytes.
        if (i + 4 > bytes.size() || i + 6 + bytes[i + 3] > bytes.size()) {
            ++result.cut_off;
            break;
        }
        const size_t total = 6u + bytes[i + 3];
        zeb_packet_view view;
        packet_from_buffer(view, bytes.data() + i, total);
        if (packet_is_valid(view)) {
            result.valid_packets.emplace_back(bytes.begin() + i, bytes.begin() + i + total);
            // A valid packet is skipped whole, so a sync pair inside its payload isn't taken for a
            // new packet. After a bad checksum the scan moves one byte only, since the length byte
            // may be wrong and a good packet may start inside the supposed one.
            i += total;
        } else {
            ++result.bad_checksums;
            ++i;
        }
    }
    return result;
}

// `T` must be the type the field really holds, because the descriptor isn't compared here.
template <class T>
T read_field(const zeb_field_view& field) {
    T value;
    velkor::Serializer s{field_payload(field), field_payload_length(field), 0};
    value.extract(s);
    return value;
}

TEST(RecordingBuilder, PacketsComeBackFieldByField) {
    zeb::data_sensor::ScaledAccel accel;
    accel.scaled_accel = {0.0f, 0.0f, -1.0f};
    zeb::data_gnss::PosLlh llh;
    llh.latitude = 47.5;
    llh.valid_flags = zeb::data_gnss::PosLlh::ValidFlags::all;

    RecordingBuilder rec;
    rec.packet(zeb::data_sensor::DESCRIPTOR_SET, zeb::test_support::shared_gps_timestamp(2174, 1.5),
               accel)
        .packet(0x91, llh, RawField{0xF1, {0x01, 0x00}});
    ASSERT_EQ(rec.packet_count(), 2u);
    // The second packet starts where the first ends: 6 bytes of header and checksum plus two
    // fields of 14 bytes, at offset 34.
    EXPECT_EQ(rec.packet_offsets()[1], 6u + 14 + 14);

    const Scan s = scan(rec.bytes());
    ASSERT_EQ(s.valid_packets.size(), 2u);
    EXPECT_EQ(s.bad_checksums, 0);

    // The view and the field refer to this buffer, so it has to stay alive while they are read.
    std::vector<uint8_t> first = s.valid_packets[0];
    zeb_packet_view view;
    packet_from_buffer(view, first.data(), first.size());
    zeb_field_view f = field_first(view);
    EXPECT_EQ(f.descriptor_set, 0x80);
    EXPECT_EQ(read_field<zeb::data_shared::GpsTimestamp>(f),
              zeb::test_support::shared_gps_timestamp(2174, 1.5));
    ASSERT_TRUE(field_next(f));
    EXPECT_EQ(read_field<zeb::data_sensor::ScaledAccel>(f), accel);
    EXPECT_FALSE(field_next(f));

    std::vector<uint8_t> second = s.valid_packets[1];
    packet_from_buffer(view, second.data(), second.size());
    f = field_first(view);
    EXPECT_EQ(f.descriptor_set, 0x91);
    EXPECT_EQ(read_field<zeb::data_gnss::PosLlh>(f), llh);
    ASSERT_TRUE(field_next(f));
    EXPECT_EQ(field_descriptor(f), 0xF1);
    EXPECT_EQ(std::vector<uint8_t>(field_payload(f), field_payload(f) + 2),
              (std::vector<uint8_t>{0x01, 0x00}));
}

TEST(RecordingBuilder, GarbageBadChecksumAndCutTailAreWhatTheyClaim) {
    const zeb::data_sensor::ScaledGyro gyro;
    RecordingBuilder rec;
    rec.packet(0x80, gyro)
        .garbage(37)
        .packet(0x80, gyro)
        .garbage({0x75, 0x00, 0x65})
        .packet(0x80, gyro)
        .corrupt_last_checksum()
        .packet(0x80, gyro)
        .packet(0x80, gyro)
        .truncate_tail(3);
    // All five count, whatever was done to them. Of these the scan finds the first, second and
    // fourth valid, the third with a bad checksum and the fifth three bytes short. The stray 0x75
    // 0x00 0x65 is no sync pair, since its two sync bytes aren't neighbours.
    EXPECT_EQ(rec.packet_count(), 5u);

    const Scan s = scan(rec.bytes());
    EXPECT_EQ(s.valid_packets.size(), 3u);
    EXPECT_EQ(s.bad_checksums, 1);
    EXPECT_EQ(s.cut_off, 1);
}

TEST(RecordingBuilder, FieldsThatDoNotFitAreAMistakeOfTheFixture) {
    zeb::data_gnss::GpsEphemeris ephemeris;
    RecordingBuilder rec;
    // A throw leaves the recording unchanged, so the same builder serves for the next case.
    EXPECT_THROW(rec.packet(0x91, ephemeris, ephemeris), std::length_error);
    // With its length and descriptor bytes the field takes 256 bytes, one more than a one-byte
    // length can express.
    EXPECT_THROW(rec.packet(0x91, RawField{0x01, std::vector<uint8_t>(254)}), std::length_error);
    EXPECT_THROW(RecordingBuilder().corrupt_last_checksum(), std::logic_error);
}

TEST(RecordingBuilder, OwnDescriptorCanBeReplaced) {
    const zeb::data_shared::GpsTimestamp stamp = zeb::test_support::shared_gps_timestamp(1, 2);
    RecordingBuilder rec;
    rec.packet(0x80, zeb::test_support::with_descriptor(stamp, 0x12));
    // Four header bytes and the field's length byte come first, so the first field's descriptor is
    // at index 5.
    EXPECT_EQ(rec.bytes()[5], 0x12);
}

TEST(RecordingBuilder, WritesTheBytesToAFile) {
    RecordingBuilder rec;
    rec.packet(0x80, zeb::data_sensor::ScaledPressure{}).garbage(5);
    // The process id keeps test processes running at the same time from sharing a file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("recording_builder_test_" + std::to_string(::getpid()) + ".bin");
    ASSERT_TRUE(rec.write_file(path));
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> back{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(back, rec.bytes());
    std::filesystem::remove(path);
    // Opening a file doesn't create its parent folder, so this write must fail.
    EXPECT_FALSE(rec.write_file(std::filesystem::temp_directory_path() / "no-such-dir" / "x.bin"));
}

}  // namespace
