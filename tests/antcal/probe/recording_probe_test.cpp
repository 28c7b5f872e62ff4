/*
 * Checks how a recording is probed for its size, for an opening configuration header and for the
 * byte where its data start. Recordings are built in memory packet by packet, written to a
 * temporary file, probed and removed. The expected offset is the summed length of the packets up
 * to and including the second header. The check on a first packet is also called directly, on
 * bytes in memory.
 */
#include "antcal/probe/recording_probe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/recording_builder.h"
#include "zeb/data_sensor.h"

namespace {

using zeb::test_support::RawField;
using zeb::test_support::RecordingBuilder;
using zeb::test_support::shared_gps_timestamp;

// A packet of `total` bytes (8 to 261) holding one field.
void add_packet(RecordingBuilder& rec, uint8_t set, uint8_t field, size_t total,
                uint8_t first_byte = 0) {
    // Eight bytes of every packet are framing and field header, so a total of 30 leaves 22 of
    // payload and 261 leaves 253. A total below 8 would wrap the unsigned subtraction to a huge
    // size.
    std::vector<uint8_t> payload(total - 8, 0x11);
    if (!payload.empty()) payload[0] = first_byte;
    rec.packet(set, RawField{field, payload});
}

// The defaults make a packet the probe accepts as a header; a reserved byte of 1 makes it refuse
// the same packet.
void add_header(RecordingBuilder& rec, size_t total = 20, uint8_t reserved = 0) {
    add_packet(rec, 0x01, 0x7A, total, reserved);
}

void add_data(RecordingBuilder& rec) { rec.packet(0x80, shared_gps_timestamp(2300, 1000.0)); }

std::string temp_path(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string("antcal_probe_") + std::to_string(getpid()) + "_" + name))
        .string();
}

// The two expectations are independent: a file with an opening header but no closing one gives
// true with offset 0.
struct ProbeCase {
    const char* name;
    void (*build)(RecordingBuilder&);
    bool result;
    uint64_t data_offset;
};

const ProbeCase kCases[] = {
    {"starts with a data packet: sane, not a header", [](RecordingBuilder& r) { add_data(r); },
     false, 0},
    {"header 20, configuration 30 and 40, header 20",
     [](RecordingBuilder& r) {
         // 20 + 30 + 40 + 20 = 110: the closing header belongs to the configuration section, and
         // data start right after it.
         add_header(r);
         add_packet(r, 0x0C, 0x01, 30);
         add_packet(r, 0x0D, 0x02, 40);
         add_header(r);
         add_data(r);
     },
     true, 110},
    {"a header whose reserved byte is 1 is not a header",
     [](RecordingBuilder& r) {
         // The sound header that follows does not help, since the first packet decides the result.
         add_header(r, 20, 1);
         add_header(r);
     },
     false, 0},
    {"a reply first is not sane",
     [](RecordingBuilder& r) {
         add_packet(r, 0x01, 0xF1, 12);
         add_header(r);
     },
     false, 0},
    // Formerly packets over 255 bytes were taken as malformed and the reading went on inside them.
    {"configuration packets of 256 and 261 bytes are read whole",
     [](RecordingBuilder& r) {
         add_header(r);
         add_packet(r, 0x0C, 0x01, 256);
         add_packet(r, 0x0C, 0x02, 261);
         add_header(r);
         add_data(r);
     },
     true, 20 + 256 + 261 + 20},
    {"a first header of 261 bytes",
     [](RecordingBuilder& r) {
         add_header(r, 261);
         add_header(r);
         add_data(r);
     },
     true, 281},
    {"a damaged configuration packet still moves the data start on by its length",
     [](RecordingBuilder& r) {
         add_header(r);
         add_packet(r, 0x0C, 0x01, 30);
         // This damages the packet added last, so it has to stand between the 30-byte packet and
         // the closing header. The offset is still 20 + 30 + 20 = 70.
         r.corrupt_last_checksum();
         add_header(r);
         add_data(r);
     },
     true, 70},
    {"no closing header: the whole file is read as data",
     [](RecordingBuilder& r) {
         add_header(r);
         add_packet(r, 0x0C, 0x01, 30);
         add_data(r);
     },
     true, 0},
};

TEST(RecordingProbeTest, DataOffsetsOfRecordingsWithAndWithoutAConfigurationSection) {
    for (const ProbeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        RecordingBuilder rec;
        c.build(rec);
        const std::string path = temp_path("case.bin");
        ASSERT_TRUE(rec.write_file(path));
        // Neither expected value is ever 99, so an output the probe left unwritten shows up.
        uint64_t size = 99, offset = 99;
        EXPECT_EQ(probe_binary_file(path.c_str(), &size, &offset), c.result);
        EXPECT_EQ(size, rec.bytes().size());
        EXPECT_EQ(offset, c.data_offset);
        std::filesystem::remove(path);
    }
}

TEST(RecordingProbeTest, EmptyAndMissingFiles) {
    const std::string path = temp_path("empty.bin");
    ASSERT_TRUE(RecordingBuilder().write_file(path));
    uint64_t size = 99, offset = 99;
    EXPECT_FALSE(probe_binary_file(path.c_str(), &size, &offset));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(offset, 0u);
    std::filesystem::remove(path);
    // The file is gone now, so the same path serves as the missing one; resetting size proves that
    // this call writes the 0 itself.
    size = 99;
    EXPECT_FALSE(probe_binary_file(path.c_str(), &size, nullptr));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(probe_binary_file(path.c_str(), nullptr, nullptr));
}

// Formerly the size was kept as a 32-bit signed value.
TEST(RecordingProbeTest, FileSizesBeyondFourGigabytesAreReportedWhole) {
    RecordingBuilder rec;
    add_header(rec);
    add_header(rec);
    add_data(rec);
    const std::string path = temp_path("large.bin");
    ASSERT_TRUE(rec.write_file(path));
    // This is 5368709127 bytes; cut to 32 bits it would read 1073741831, so a narrowed size cannot
    // pass.
    const uint64_t large = (uint64_t{5} << 30) + 7;
    std::filesystem::resize_file(path, large);  // sparse: nothing is written
    uint64_t size = 0, offset = 0;
    EXPECT_TRUE(probe_binary_file(path.c_str(), &size, &offset));
    EXPECT_EQ(size, large);
    EXPECT_EQ(offset, 40u);
    std::filesystem::remove(path);
}

TEST(RecordingProbeTest, SanityOfFirstPackets) {
    RecordingBuilder command, data, reply, no_field;
    add_packet(command, 0x0C, 0x01, 10);
    add_data(data);
    add_packet(reply, 0x0C, 0x81, 10);
    no_field.packet(0x80);
    EXPECT_TRUE(first_packet_is_sane(command.bytes().data(), command.bytes().size()));
    EXPECT_TRUE(first_packet_is_sane(data.bytes().data(), data.bytes().size()));
    EXPECT_FALSE(first_packet_is_sane(reply.bytes().data(), reply.bytes().size()));
    EXPECT_FALSE(first_packet_is_sane(no_field.bytes().data(), no_field.bytes().size()));
    // The same packet passed above at full length; one byte short, it is refused.
    EXPECT_FALSE(first_packet_is_sane(data.bytes().data(), data.bytes().size() - 1));
    EXPECT_FALSE(first_packet_is_sane(nullptr, 10));
}

}  // namespace
