/*
 * Runs the device command wrappers against a scripted device and checks both ends of a call: the
 * bytes that went out, and the status and value that came back. A table row holds a callable, a
 * prepared reply and the expected result; the loop builds a new ScriptedDevice, registers the
 * reply for the command's set and field, makes the call and compares. Rates, flags and format
 * lists are turned into text so that one Outcome type fits them all. Separate tables cover replies
 * of the wrong length and replies that name another set, and the last tests probe the largest
 * lists a command or a reply carries.
 */
#include "antcal/commands/device_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "antcal/link/scripted_device.h"

namespace {

using AntCal::DescriptorRate;
using link_test::ScriptedDevice;
using link_test::ScriptedReply;
using Bytes = std::vector<uint8_t>;

// What one wrapper call put on the wire and made of the reply.
struct Outcome {
    // Zero is success. Positive values are the device's refusal codes passed on, negative ones
    // come from the wrapper itself (-6 and -7 in these tests).
    int status = 0;
    std::string decoded;  // the value the wrapper returned besides its status
};

// Writes the count and then descriptor/decimation pairs in decimal, so one entry {0xD3, 5} gives
// "1: 211/5". It trusts `count` and cannot see the array's size, so a caller's count must not
// exceed its list.
std::string format_text(uint8_t count, const DescriptorRate* list) {
    std::string s = std::to_string(count) + ":";
    for (int i = 0; i < count; ++i)
        s += " " + std::to_string(list[i].descriptor) + "/" + std::to_string(list[i].decimation);
    return s;
}

// On the wire an entry takes three bytes, the descriptor and then the decimation with its high
// byte first: {0xD3, 5} goes out as D3 00 05.
const DescriptorRate sensor_format[] = {{0xD3, 5}, {0x08, 5}, {0x07, 5}};

// The command table of both command sets: the bytes each wrapper sends, the reply the device
// gives and what the wrapper makes of it.
TEST(DeviceCommands, EveryWrapperSendsItsBytesAndDecodesItsReply) {
    // `set` and `field` serve twice: they address the scripted reply and are compared with the
    // command that was sent. `payload` is what follows them on the wire.
    struct Row {
        const char* name;
        // std::function lets lambdas of different types, with different captures, share one
        // column.
        std::function<Outcome(zeb::Interface*)> call;
        uint8_t set, field;
        Bytes payload;
        ScriptedReply reply;
        Outcome expected;
    };
    // These adapters bring wrappers of different signatures to the one form the table needs. The
    // wrapper is captured by value because the returned lambda is stored in a row and is called
    // after the adapter has returned.
    auto rate = [](auto wrapper) {
        return [wrapper](zeb::Interface* d) {
            // No row expects a rate of 0, so a wrapper that reports success without storing the
            // rate fails on the decoded text.
            uint16_t r = 0;
            const int status = wrapper(d, r);
            return Outcome{status, std::to_string(r)};
        };
    };
    // A list of 255 entries holds whatever a uint8_t count can name, so no row of this table meets
    // the caller's limit. The wrong-length table does that with a list of 4.
    auto read_format = [](auto wrapper) {
        return [wrapper](zeb::Interface* d) {
            uint8_t count = 0;
            DescriptorRate list[255];
            // The limits are spelled out because default arguments are lost when a function is
            // passed as a pointer; the direct calls further down leave them out.
            const int status = wrapper(d, count, list, 255, command_wait_limits{});
            return Outcome{status, format_text(count, list)};
        };
    };
    // For commands that return nothing but a status: `decoded` stays empty, and the rows expect it
    // empty.
    auto status_only = [](auto wrapper) {
        return [wrapper](zeb::Interface* d) { return Outcome{wrapper(d), ""}; };
    };
    // Numbers in replies have their high byte first: 03 E8 is 1000, and a decimation of 01 00 is
    // 256. Replies to commands that name a set repeat that set in front, as in 80 03 E8 for
    // getBaseRate, while the imu, gnss and filter variants start with the value or the count. An
    // empty reply `{}` is status 0 without data, which is enough for writes and polls. In format
    // and stream-flag payloads the first byte is 2 for a read and 1 for a write.
    const Row rows[] = {
        {"setIdle",
         status_only([](zeb::Interface* d) { return AntCal::setIdle(d); }),
         0x01,
         0x02,
         {},
         {},
         {0, ""}},
        {"resume",
         status_only([](zeb::Interface* d) { return AntCal::resume(d); }),
         0x01,
         0x06,
         {},
         {},
         {0, ""}},
        {"imuGetBaseRate",
         rate([](zeb::Interface* d, uint16_t& r) { return AntCal::imuGetBaseRate(d, r); }),
         0x0C,
         0x06,
         {},
         {0, 0x83, {0x03, 0xE8}, true},
         {0, "1000"}},
        {"gnssGetBaseRate",
         rate([](zeb::Interface* d, uint16_t& r) { return AntCal::gnssGetBaseRate(d, r); }),
         0x0C,
         0x07,
         {},
         {0, 0x84, {0x00, 0x04}, true},
         {0, "4"}},
        {"filterGetBaseRate",
         rate([](zeb::Interface* d, uint16_t& r) { return AntCal::filterGetBaseRate(d, r); }),
         0x0C,
         0x0B,
         {},
         {0, 0x8A, {0x01, 0xF4}, true},
         {0, "500"}},
        {"getBaseRate",
         rate([](zeb::Interface* d, uint16_t& r) { return AntCal::getBaseRate(d, 0x80, r); }),
         0x0C,
         0x0E,
         {0x80},
         {0, 0x8E, {0x80, 0x03, 0xE8}, true},
         {0, "1000"}},
        {"readImuMessageFormat",
         read_format(AntCal::readImuMessageFormat),
         0x0C,
         0x08,
         {0x02},
         {0, 0x80, {0x02, 0xD3, 0x00, 0x05, 0x08, 0x00, 0x05}, true},
         {0, "2: 211/5 8/5"}},
        {"readGnssMessageFormat",
         read_format(AntCal::readGnssMessageFormat),
         0x0C,
         0x09,
         {0x02},
         {0, 0x81, {0x01, 0xD3, 0x00, 0x01}, true},
         {0, "1: 211/1"}},
        {"readFilterMessageFormat",
         read_format(AntCal::readFilterMessageFormat),
         0x0C,
         0x0A,
         {0x02},
         {0, 0x82, {0x01, 0x01, 0x01, 0x00}, true},
         {0, "1: 1/256"}},
        {"readMessageFormat",
         read_format([](zeb::Interface* d, uint8_t& c, DescriptorRate* l, size_t cap,
                        const command_wait_limits& limits) {
             // Fixing the set here leaves the parameters that read_format passes. The set then has
             // to appear as the second payload byte, behind the 2 for reading.
             return AntCal::readMessageFormat(d, 0x92, c, l, cap, limits);
         }),
         0x0C,
         0x0F,
         {0x02, 0x92},
         {0, 0x8F, {0x92, 0x01, 0x04, 0x00, 0x02}, true},
         {0, "1: 4/2"}},
        {"writeImuMessageFormat",
         status_only(
             [](zeb::Interface* d) { return AntCal::writeImuMessageFormat(d, 3, sensor_format); }),
         0x0C,
         0x08,
         {0x01, 0x03, 0xD3, 0x00, 0x05, 0x08, 0x00, 0x05, 0x07, 0x00, 0x05},
         {},
         {0, ""}},
        {"writeGnssMessageFormat",
         status_only([](zeb::Interface* d) {
             // The two bytes of 0x0102 differ, so a swapped byte order would show as 02 01 in the
             // payload. The small decimations of the other rows leave the high byte zero.
             const DescriptorRate gnss[] = {{0x04, 0x0102}};
             return AntCal::writeGnssMessageFormat(d, 1, gnss);
         }),
         0x0C,
         0x09,
         {0x01, 0x01, 0x04, 0x01, 0x02},
         {},
         {0, ""}},
        {"writeFilterMessageFormat",
         status_only([](zeb::Interface* d) {
             const DescriptorRate filter[] = {{0xD3, 1}};
             return AntCal::writeFilterMessageFormat(d, 1, filter);
         }),
         0x0C,
         0x0A,
         {0x01, 0x01, 0xD3, 0x00, 0x01},
         {},
         {0, ""}},
        {"writeMessageFormat",
         status_only([](zeb::Interface* d) {
             // The set goes between the write byte and the count, so this payload is one byte
             // longer than that of writeImuMessageFormat for the same list.
             return AntCal::writeMessageFormat(d, 0x80, 3, sensor_format);
         }),
         0x0C,
         0x0F,
         {0x01, 0x80, 0x03, 0xD3, 0x00, 0x05, 0x08, 0x00, 0x05, 0x07, 0x00, 0x05},
         {},
         {0, ""}},
        {"readDatastreamControl",
         [](zeb::Interface* d) {
             // 9 is neither flag value, so a decoded "1" proves that the wrapper stored the
             // reply's byte.
             uint8_t enabled = 9;
             const int status = AntCal::readDatastreamControl(d, 0x92, enabled);
             return Outcome{status, std::to_string(enabled)};
         },
         0x0C,
         0x11,
         {0x02, 0x92},
         {0, 0x85, {0x92, 0x01}, true},
         {0, "1"}},
        {"writeDatastreamControl",
         status_only([](zeb::Interface* d) { return AntCal::writeDatastreamControl(d, 0x91, 0); }),
         0x0C,
         0x11,
         {0x01, 0x91, 0x00},
         {},
         {0, ""}},
        {"pollImuMessage",
         status_only([](zeb::Interface* d) {
             // A poll entry keeps its two decimation bytes even when they are zero: {0xD3, 0} goes
             // out as D3 00 00.
             const DescriptorRate e[] = {{0xD3, 0}, {0x08, 0}};
             return AntCal::pollImuMessage(d, 0, 2, e);
         }),
         0x0C,
         0x01,
         {0x00, 0x02, 0xD3, 0x00, 0x00, 0x08, 0x00, 0x00},
         {},
         {0, ""}},
        {"pollGnssMessage",
         status_only([](zeb::Interface* d) {
             const DescriptorRate e[] = {{0x03, 0}};
             // The argument after the device is 1 here and 0 in the neighbouring polls; it becomes
             // the first payload byte, ahead of the count.
             return AntCal::pollGnssMessage(d, 1, 1, e);
         }),
         0x0C,
         0x02,
         {0x01, 0x01, 0x03, 0x00, 0x00},
         {},
         {0, ""}},
        {"pollFilterMessage",
         status_only([](zeb::Interface* d) {
             const DescriptorRate e[] = {{0x01, 0}};
             return AntCal::pollFilterMessage(d, 0, 1, e);
         }),
         0x0C,
         0x03,
         {0x00, 0x01, 0x01, 0x00, 0x00},
         {},
         {0, ""}},
        {"pollData",
         status_only([](zeb::Interface* d) {
             // pollData takes bare descriptors without decimations, one byte each: set, flag and
             // count plus 11 descriptors make 14 bytes.
             const uint8_t e[] = {0xD3, 0x40, 0x36, 0x41, 0x37, 0x01, 0x08, 0x02, 0x09, 0x05, 0x0A};
             return AntCal::pollData(d, 0x82, 0, 11, e);
         }),
         0x0C,
         0x0D,
         {0x82, 0x00, 0x0B, 0xD3, 0x40, 0x36, 0x41, 0x37, 0x01, 0x08, 0x02, 0x09, 0x05, 0x0A},
         {},
         {0, ""}},
        {"a refusal code passes through",
         status_only([](zeb::Interface* d) { return AntCal::setIdle(d); }),
         0x01,
         0x02,
         {},
         {3, 0, {}, true},
         {3, ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new device per row keeps one row's reply and recorded commands from reaching the next.
        // The reply has to be registered before the call, since the call consumes it.
        ScriptedDevice fake;
        fake.reply(row.set, row.field, row.reply);
        const Outcome outcome = row.call(&fake.device);
        // This must be an ASSERT: with nothing sent, the lines below would index an empty vector.
        // It also ends the whole test, so later rows do not run after such a failure.
        ASSERT_EQ(fake.sent.size(), 1u);
        EXPECT_EQ(fake.sent[0].descriptor_set, row.set);
        EXPECT_EQ(fake.sent[0].field_descriptor, row.field);
        EXPECT_EQ(fake.sent[0].payload, row.payload);
        EXPECT_EQ(outcome.status, row.expected.status);
        EXPECT_EQ(outcome.decoded, row.expected.decoded);
    }
}

// Replies that do not have the expected length: the value that came is kept, the status is -6.
TEST(DeviceCommands, RepliesOfTheWrongLengthGiveMinusSix) {
    // There is no payload column: these rows only look at what is made of the reply.
    struct Row {
        const char* name;
        std::function<Outcome(zeb::Interface*)> call;
        uint8_t set, field;
        ScriptedReply reply;
        Outcome expected;
    };
    auto get_base_rate = [](zeb::Interface* d) {
        // 7 marks an untouched value. A reply one byte short leaves "7", while one that is a byte
        // too long (01 F4 00) still yields 500 from its first two bytes, along with the -6.
        uint16_t r = 7;
        const int status = AntCal::getBaseRate(d, 0x80, r);
        return Outcome{status, std::to_string(r)};
    };
    auto imu_rate = [](zeb::Interface* d) {
        uint16_t r = 7;
        const int status = AntCal::imuGetBaseRate(d, r);
        return Outcome{status, std::to_string(r)};
    };
    // The count starts at 9 to show that the wrapper resets it: without usable data the rows
    // expect "0:". Left at 9, it would also send format_text past the end of the four-entry list.
    auto imu_format = [](zeb::Interface* d) {
        uint8_t count = 9;
        // Zeroed so that an entry that never arrived prints as 0/0. A reply with count 2 but bytes
        // for one entry gives "2: 211/5 0/0".
        DescriptorRate list[4] = {};
        const int status = AntCal::readImuMessageFormat(d, count, list, 4);
        return Outcome{status, format_text(count, list)};
    };
    auto stream_flag = [](zeb::Interface* d) {
        uint8_t enabled = 7;
        const int status = AntCal::readDatastreamControl(d, 0x80, enabled);
        return Outcome{status, std::to_string(enabled)};
    };
    // For formats the count byte decides first. A count of 5 exceeds the list of 4, so nothing is
    // stored and the count is 0. A count that fits is kept even if the bytes behind it are too few
    // or too many, and only the status tells.
    const Row rows[] = {
        {"getBaseRate short", get_base_rate, 0x0C, 0x0E, {0, 0x8E, {0x80, 0x03}, true}, {-6, "7"}},
        {"imuGetBaseRate long",
         imu_rate,
         0x0C,
         0x06,
         {0, 0x83, {0x01, 0xF4, 0x00}, true},
         {-6, "500"}},
        {"imuGetBaseRate without data", imu_rate, 0x0C, 0x06, {}, {-6, "7"}},
        {"format cut short",
         imu_format,
         0x0C,
         0x08,
         {0, 0x80, {0x02, 0xD3, 0x00, 0x05}, true},
         {-6, "2: 211/5 0/0"}},
        {"format longer than its count",
         imu_format,
         0x0C,
         0x08,
         {0, 0x80, {0x01, 0xD3, 0x00, 0x05, 0x00}, true},
         {-6, "1: 211/5"}},
        {"format beyond the caller's list",
         imu_format,
         0x0C,
         0x08,
         {0, 0x80, {0x05, 0xD3, 0x00, 0x05}, true},
         {-6, "0:"}},
        {"format without data", imu_format, 0x0C, 0x08, {}, {-6, "0:"}},
        {"stream flag long",
         stream_flag,
         0x0C,
         0x11,
         {0, 0x85, {0x80, 0x01, 0x00}, true},
         {-6, "1"}},
        {"stream flag short", stream_flag, 0x0C, 0x11, {0, 0x85, {0x80}, true}, {-6, "7"}},
        {"a refusal leaves the value",
         get_base_rate,
         0x0C,
         0x0E,
         {2, 0x8E, {0x80, 0x03, 0xE8}},
         {2, "7"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedDevice fake;
        fake.reply(row.set, row.field, row.reply);
        const Outcome outcome = row.call(&fake.device);
        EXPECT_EQ(outcome.status, row.expected.status);
        EXPECT_EQ(outcome.decoded, row.expected.decoded);
    }
}

// The host hands a late reply to the read of another set to the next read of the same command:
// a reply that names another set than the one asked about gives -7 and leaves every value.
TEST(DeviceCommands, AReplyForAnotherSetIsNotTakenAndGivesMinusSeven) {
    // Set and status have no column because they are the same for each row: 0x0C and
    // REPLY_FOR_ANOTHER_SET.
    struct Row {
        const char* name;
        std::function<Outcome(zeb::Interface*)> call;
        uint8_t field;
        ScriptedReply reply;
        const char* left;  // the caller's value, untouched
    };
    // Asks about 0x91 while the scripted reply names 0x80 with 00 64; taking it would turn the 7
    // into 100.
    auto base_rate = [](zeb::Interface* d) {
        uint16_t r = 7;
        const int status = AntCal::getBaseRate(d, 0x91, r);
        return Outcome{status, std::to_string(r)};
    };
    // Unlike the wrong-length case, the count must not be reset either. The caller starts with one
    // real entry, "1: 4/50"; a reset would show "0:" and a taken reply "2: 211/1 8/1".
    auto format = [](zeb::Interface* d) {
        uint8_t count = 1;
        DescriptorRate list[4] = {{0x04, 50}};
        const int status = AntCal::readMessageFormat(d, 0x91, count, list, 4);
        return Outcome{status, format_text(count, list)};
    };
    auto stream_flag = [](zeb::Interface* d) {
        uint8_t enabled = 7;
        const int status = AntCal::readDatastreamControl(d, 0x91, enabled);
        return Outcome{status, std::to_string(enabled)};
    };
    const Row rows[] = {
        {"base rate of the sensor set", base_rate, 0x0E, {0, 0x8E, {0x80, 0x00, 0x64}, true}, "7"},
        {"format of the sensor set",
         format,
         0x0F,
         {0, 0x8F, {0x80, 0x02, 0xD3, 0x00, 0x01, 0x08, 0x00, 0x01}, true},
         "1: 4/50"},
        {"stream flag of the filter set", stream_flag, 0x11, {0, 0x85, {0x82, 0x00}, true}, "7"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedDevice fake;
        fake.reply(0x0C, row.field, row.reply);
        const Outcome outcome = row.call(&fake.device);
        EXPECT_EQ(outcome.status, AntCal::REPLY_FOR_ANOTHER_SET);
        EXPECT_EQ(outcome.decoded, row.left);
    }
}

// The payload limit lies between 253 bytes, which go out, and 254, which are refused. With a set
// in front, 83 entries take 3 + 249 = 252 bytes.
TEST(DeviceCommands, FormatsUpTo83EntriesGoOutWholeAndLongerOnesAreNotSent) {
    DescriptorRate list[84];
    // Descriptor and decimation both change with the index, so the last payload byte identifies
    // the last entry: i = 82 gives decimation 82.
    for (int i = 0; i < 84; ++i) list[i] = {static_cast<uint8_t>(i + 1), static_cast<uint16_t>(i)};

    ScriptedDevice fake;
    ASSERT_EQ(AntCal::writeMessageFormat(&fake.device, 0x80, 83, list), 0);
    ASSERT_EQ(AntCal::writeImuMessageFormat(&fake.device, 83, list), 0);
    ASSERT_EQ(fake.sent.size(), 2u);
    EXPECT_EQ(fake.sent[0].payload.size(), 3u + 83 * 3);
    EXPECT_EQ(fake.sent[0].payload[2], 83);
    EXPECT_EQ(fake.sent[0].payload.back(), 82);  // the last entry's decimation, low byte
    EXPECT_EQ(fake.sent[1].payload.size(), 2u + 83 * 3);
    EXPECT_EQ(fake.sent[1].payload[1], 83);

    // 84 entries took 254 or 255 bytes: the command went out without its list, or with a
    // wrapped length. Now it is refused before anything is sent.
    EXPECT_EQ(AntCal::writeMessageFormat(&fake.device, 0x80, 84, list), -6);
    // Without a set in front, 84 entries take 2 + 252 = 254 bytes, just one too many. The poll has
    // the same length, with its flag in place of the write byte.
    EXPECT_EQ(AntCal::writeImuMessageFormat(&fake.device, 84, list), -6);
    EXPECT_EQ(AntCal::pollImuMessage(&fake.device, 0, 84, list), -6);
    uint8_t many[251] = {};
    EXPECT_EQ(AntCal::pollData(&fake.device, 0x80, 0, 251, many), -6);
    // Still the two commands from above: none of the four refused calls left a trace on the wire.
    EXPECT_EQ(fake.sent.size(), 2u);
    EXPECT_EQ(AntCal::pollData(&fake.device, 0x80, 0, 250, many), 0);
    EXPECT_EQ(fake.sent.back().payload.size(), 253u);
}

TEST(DeviceCommands, TheLargestFormatAReplyCarriesIsKeptWhole) {
    // Behind the 4-byte acknowledgement a reply's data field holds 249 bytes: 82 entries.
    ScriptedDevice fake;
    // The count byte and 82 entries of three bytes make 247 bytes; an 83rd entry would need 250
    // and no longer fit.
    Bytes reply = {82};
    for (int i = 0; i < 82; ++i) reply.insert(reply.end(), {static_cast<uint8_t>(i), 0x00, 0x01});
    fake.reply(0x0C, 0x08, {0, 0x80, reply, true});
    uint8_t count = 0;
    DescriptorRate list[255];
    EXPECT_EQ(AntCal::readImuMessageFormat(&fake.device, count, list, 255), 0);
    EXPECT_EQ(count, 82);
    EXPECT_EQ(list[81], (DescriptorRate{81, 1}));
}

}  // namespace
