// Round trips through the simulated device's command handling: command bytes in, reply fields
// out, as the calibration's command wrappers will see them.

#include "harlow/simulated_device/command_handler.h"

#include <gtest/gtest.h>

#include "harlow/simulated_device/device_link.h"
#include "support/case_name.h"

namespace harlow {
namespace {

using case_name::PrintTo;
using test::exchange;
using test::ReceivedField;
using Bytes = std::vector<uint8_t>;

// One request and the reply it must produce: set, field and payload are sent, while code,
// data_descriptor and data describe what comes back.
struct CommandCase {
    const char* name;
    uint8_t set;
    uint8_t field;
    Bytes payload;
    uint8_t code;             // of the 0xF1 field
    uint8_t data_descriptor;  // 0: no data field expected
    Bytes data;
};

// Each stream has a base rate, an enabled flag and a list of descriptors with decimations. The
// four lists differ, so a reply taken from the wrong stream fails the table. Index 2, which
// answers as set 0x92, is the one that starts disabled.
DeviceModel test_model() {
    DeviceModel model;
    model.streams[0] = {500, true, {{0xD3, 5}, {0x08, 5}, {0x07, 5}}};
    model.streams[1] = {4, true, {{0xD3, 2}}};
    model.streams[2] = {4, false, {{0xD3, 2}, {0x04, 2}}};
    model.streams[3] = {500, true, {{0xD3, 1}}};
    return model;
}

class CommandTable : public testing::TestWithParam<CommandCase> {};

// Every case gets a fresh device, so a write in one row can't change what another row reads.
TEST_P(CommandTable, AnswersAsTheDeviceDoes) {
    const CommandCase& c = GetParam();
    SimulatedDevice device(test_model());
    const std::vector<ReceivedField> fields = exchange(device, c.set, c.field, c.payload);
    // Stops the test before fields[0] is indexed if the device sent nothing.
    ASSERT_GE(fields.size(), 1u);
    EXPECT_EQ(fields[0].descriptor_set, c.set);
    EXPECT_EQ(fields[0].descriptor, REPLY_FIELD_DESCRIPTOR);
    // The first field acknowledges the command by echoing its field descriptor ahead of the code;
    // GetBaseRateUnknownSet, for example, expects 0x0E, 0x03.
    EXPECT_EQ(fields[0].payload, (Bytes{c.field, c.code}));
    // Plain acknowledgements and refusals must not bring a data field along.
    if (c.data_descriptor == 0) {
        EXPECT_EQ(fields.size(), 1u);
    } else {
        ASSERT_EQ(fields.size(), 2u);
        EXPECT_EQ(fields[1].descriptor, c.data_descriptor);
        EXPECT_EQ(fields[1].payload, c.data);
    }
}

// In the format and datastream commands the first payload byte selects the function: 0x01 writes
// and 0x02 reads. Code 0 means accepted, 1 an unknown command and 3 an argument the device
// refuses. Numbers of two bytes go high byte first, so a base rate of 500 is 0x01, 0xF4.
// ReadImuFormat returns a count of 3 and then three bytes per entry, 10 bytes in total. Commands
// 0x08, 0x09 and 0x0A imply their stream, while 0x0F names it in an extra byte.
INSTANTIATE_TEST_SUITE_P(
    SimulatedDevice, CommandTable,
    testing::Values(
        CommandCase{"Ping", 0x01, 0x01, {}, 0, 0, {}},
        CommandCase{"SetIdle", 0x01, 0x02, {}, 0, 0, {}},
        CommandCase{"Resume", 0x01, 0x06, {}, 0, 0, {}},
        CommandCase{"ImuGetBaseRate", 0x0C, 0x06, {}, 0, 0x83, {0x01, 0xF4}},
        CommandCase{"GnssGetBaseRate", 0x0C, 0x07, {}, 0, 0x84, {0x00, 0x04}},
        CommandCase{"FilterGetBaseRate", 0x0C, 0x0B, {}, 0, 0x8A, {0x01, 0xF4}},
        CommandCase{"GetBaseRateSensor", 0x0C, 0x0E, {0x80}, 0, 0x8E, {0x80, 0x01, 0xF4}},
        CommandCase{"GetBaseRateReceiver2", 0x0C, 0x0E, {0x92}, 0, 0x8E, {0x92, 0x00, 0x04}},
        CommandCase{"GetBaseRateUnknownSet", 0x0C, 0x0E, {0x93}, 3, 0, {}},
        CommandCase{"ReadImuFormat",
                    0x0C,
                    0x08,
                    {0x02},
                    0,
                    0x80,
                    {0x03, 0xD3, 0x00, 0x05, 0x08, 0x00, 0x05, 0x07, 0x00, 0x05}},
        CommandCase{"ReadGnssFormat", 0x0C, 0x09, {0x02}, 0, 0x81, {0x01, 0xD3, 0x00, 0x02}},
        CommandCase{"ReadFilterFormat", 0x0C, 0x0A, {0x02}, 0, 0x82, {0x01, 0xD3, 0x00, 0x01}},
        CommandCase{"ReadFormatReceiver2",
                    0x0C,
                    0x0F,
                    {0x02, 0x92},
                    0,
                    0x8F,
                    {0x92, 0x02, 0xD3, 0x00, 0x02, 0x04, 0x00, 0x02}},
        CommandCase{"WriteFormat", 0x0C, 0x0F, {0x01, 0x80, 0x01, 0xD3, 0x00, 0x01}, 0, 0, {}},
        CommandCase{
            "WriteFormatCountMismatch", 0x0C, 0x0F, {0x01, 0x80, 0x02, 0xD3, 0x00, 0x01}, 3, 0, {}},
        CommandCase{
            "WriteFormatDescriptorZero", 0x0C, 0x08, {0x01, 0x01, 0x00, 0x00, 0x01}, 3, 0, {}},
        CommandCase{"FormatUnknownFunction", 0x0C, 0x08, {0x03}, 3, 0, {}},
        CommandCase{"ReadDatastreamControl", 0x0C, 0x11, {0x02, 0x92}, 0, 0x85, {0x92, 0x00}},
        CommandCase{"WriteDatastreamControl", 0x0C, 0x11, {0x01, 0x92, 0x01}, 0, 0, {}},
        CommandCase{"DatastreamControlBadFlag", 0x0C, 0x11, {0x01, 0x92, 0x02}, 3, 0, {}},
        CommandCase{"PollDataAcknowledged", 0x0C, 0x0D, {0x82, 0x00, 0x01, 0xD3}, 0, 0, {}},
        CommandCase{"UnknownCommand", 0x0C, 0x30, {}, 1, 0, {}},
        CommandCase{"AntennaOffset", 0x0D, 0x13, {}, 0, 0, {}}),
    case_name::ByName());

// Writes through 0x08 and reads through 0x0F, which shows that both commands work on the same
// stored format.
TEST(SimulatedDeviceCommands, WrittenFormatAndFlagReadBackThroughBothCommandSets) {
    SimulatedDevice device(test_model());
    // The payload is write, two entries, then 0xD3 with decimation 1 and 0x07 with decimation 2.
    // The generic reply has the same entries, with the set byte 0x80 in front of the count.
    exchange(device, 0x0C, 0x08, {0x01, 0x02, 0xD3, 0x00, 0x01, 0x07, 0x00, 0x02});
    exchange(device, 0x0C, 0x11, {0x01, 0x80, 0x00});

    const auto generic = exchange(device, 0x0C, 0x0F, {0x02, 0x80});
    ASSERT_EQ(generic.size(), 2u);
    EXPECT_EQ(generic[1].payload, (Bytes{0x80, 0x02, 0xD3, 0x00, 0x01, 0x07, 0x00, 0x02}));
    const auto flag = exchange(device, 0x0C, 0x11, {0x02, 0x80});
    ASSERT_EQ(flag.size(), 2u);
    EXPECT_EQ(flag[1].payload, (Bytes{0x80, 0x00}));

    // Checks the stored state directly as well, so a matching error in writing and reading can't
    // hide.
    const StreamConfiguration sensor = device.configurations()[0];
    EXPECT_FALSE(sensor.enabled);
    EXPECT_EQ(sensor.format, (std::vector<FormatEntry>{{0xD3, 1}, {0x07, 2}}));
}

// Command 0x09 has no byte to pick a receiver, so one write must replace the lists at index 1 and
// index 2, which differ beforehand.
TEST(SimulatedDeviceCommands, LegacyReceiverFormatSetsBothReceivers) {
    SimulatedDevice device(test_model());
    exchange(device, 0x0C, 0x09, {0x01, 0x01, 0x0B, 0x00, 0x03});
    const StreamConfigurations configurations = device.configurations();
    EXPECT_EQ(configurations[1].format, (std::vector<FormatEntry>{{0x0B, 3}}));
    EXPECT_EQ(configurations[2].format, (std::vector<FormatEntry>{{0x0B, 3}}));
}

TEST(SimulatedDeviceCommands, IdleAndResumeSwitchTheDevice) {
    SimulatedDevice device(test_model());
    exchange(device, 0x01, 0x02, {});
    EXPECT_TRUE(device.idle());
    exchange(device, 0x01, 0x06, {});
    EXPECT_FALSE(device.idle());
}

TEST(SimulatedDeviceCommands, SavedFormatsComeBackByteForByteAfterACalibrationRewrite) {
    // Given a device whose formats a calibration saved, then overwrote with its own,
    SimulatedDevice device(test_model());
    // Held by value, so the writes below don't alter the saved state.
    const StreamConfigurations saved = device.configurations();
    // Shortens the sensor list from three entries to one; the next exchange turns on the stream
    // for 0x92, which started off. Both a list and a flag then need restoring.
    exchange(device, 0x0C, 0x0F, {0x01, 0x80, 0x01, 0xD3, 0x00, 0x01});
    exchange(device, 0x0C, 0x11, {0x01, 0x92, 0x01});
    // Without this check the final comparison would also pass if the rewrite had done nothing.
    ASSERT_NE(device.configurations(), saved);
    // when the saved lists and flags are written back,
    for (size_t i = 0; i < STREAM_SETS.size(); ++i) {
        // Relies on STREAM_SETS and the configurations sharing one index order. The count is a
        // single byte, so a list longer than 255 entries would not survive the cast.
        Bytes payload = {0x01, STREAM_SETS[i], static_cast<uint8_t>(saved[i].format.size())};
        for (const FormatEntry& e : saved[i].format) {
            // Splits the decimation with the high byte first, as the device expects: 5 becomes
            // 0x00, 0x05.
            payload.insert(payload.end(), {e.descriptor, static_cast<uint8_t>(e.decimation >> 8),
                                           static_cast<uint8_t>(e.decimation & 0xFF)});
        }
        exchange(device, 0x0C, 0x0F, payload);
        exchange(device, 0x0C, 0x11,
                 {0x01, STREAM_SETS[i], static_cast<uint8_t>(saved[i].enabled ? 1 : 0)});
    }
    // then the device is exactly as it was.
    EXPECT_EQ(device.configurations(), saved);
}

// Switching off generic commands removes 0x0E and 0x0F but keeps 0x08 and 0x11. With one receiver,
// 0x54 of set 0x0D and the data set 0x92 disappear, while 0x13 and 0x91 stay.
TEST(SimulatedDeviceModels, CommandSetsAndReceiversDecideWhatIsListed) {
    DeviceModel legacy_one_receiver;
    legacy_one_receiver.generic_commands = false;
    legacy_one_receiver.receivers = 1;
    const auto listed = legacy_one_receiver.supported_descriptors();
    auto has = [&](uint8_t set, uint8_t field) {
        return std::find(listed.begin(), listed.end(), std::make_pair(set, field)) != listed.end();
    };
    EXPECT_TRUE(has(0x0C, 0x08));
    EXPECT_TRUE(has(0x0C, 0x11));
    EXPECT_TRUE(has(0x0D, 0x13));
    EXPECT_FALSE(has(0x0D, 0x54));
    EXPECT_FALSE(has(0x0C, 0x0E));
    EXPECT_FALSE(has(0x0C, 0x0F));
    EXPECT_TRUE(has(0x91, 0xD3));
    EXPECT_FALSE(has(0x92, 0xD3));
    // Pairs compare by set first and then by field.
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));

    SimulatedDevice device(legacy_one_receiver);
    // The two refusals differ: 0x0F is absent from this model and gets code 1, whereas 0x11 exists
    // but is asked about a receiver the model lacks, so it gets code 3.
    EXPECT_EQ(exchange(device, 0x0C, 0x0F, {0x02, 0x80})[0].payload, (Bytes{0x0F, 0x01}));
    EXPECT_EQ(exchange(device, 0x0C, 0x11, {0x02, 0x92})[0].payload, (Bytes{0x11, 0x03}));

    DeviceModel no_gnss;
    // With no receivers, not one command of set 0x0D may be listed.
    no_gnss.receivers = 0;
    const auto none = no_gnss.supported_descriptors();
    EXPECT_EQ(std::count_if(none.begin(), none.end(), [](auto p) { return p.first == 0x0D; }), 0);
}

TEST(SimulatedDeviceModels, AMissingCommandIsNeitherListedNorCarriedOut) {
    DeviceModel model = test_model();
    // Takes away the command that idles the device, so the test can see from idle() whether it was
    // carried out anyway.
    model.missing_commands = {{0x01, 0x02}};
    SimulatedDevice device(model);
    const auto listed = device.supported_descriptors();
    EXPECT_EQ(
        std::count(listed.begin(), listed.end(), std::make_pair<uint8_t, uint8_t>(0x01, 0x02)), 0);
    EXPECT_EQ(exchange(device, 0x01, 0x02, {})[0].payload, (Bytes{0x02, 0x01}));
    EXPECT_FALSE(device.idle());
}

// The count byte and the entries disagree once a list is too long for one reply. Legacy data is
// 247 bytes, and (247 - 1) / 3 gives 82 entries against a stated 84, so code that saves formats
// can detect the cut by comparing the two.
TEST(SimulatedDeviceModels, An84EntrySavedFormatCannotBeReadOrWrittenWhole) {
    // Given a device whose sensor format has 84 entries,
    DeviceModel model = test_model();
    model.streams[0].format = long_format(84);
    SimulatedDevice device(model);
    // a reply, sharing its packet with the 0xF1 field, carries the true count and the 82
    // entries that fit (legacy: 1 + 3 * 82 bytes; generic: one byte more),
    const auto legacy = exchange(device, 0x0C, 0x08, {0x02});
    ASSERT_EQ(legacy.size(), 2u);
    EXPECT_EQ(legacy[1].payload[0], 84);
    EXPECT_EQ(legacy[1].payload.size(), 1u + 3u * 82u);
    const auto generic = exchange(device, 0x0C, 0x0F, {0x02, 0x80});
    ASSERT_EQ(generic.size(), 2u);
    // The count is at index 1 here because the set byte comes first.
    EXPECT_EQ(generic[1].payload[1], 84);
    EXPECT_EQ(generic[1].payload.size(), 2u + 3u * 82u);
    // and a write whose count does not match the entries it carries is refused.
    Bytes cut = {0x01, 0x80, 84};
    for (int k = 0; k < 82; ++k) cut.insert(cut.end(), {0x01, 0x00, 0x01});
    EXPECT_EQ(exchange(device, 0x0C, 0x0F, cut)[0].payload, (Bytes{0x0F, 0x03}));
    // The refused write must leave the stored list whole, not partly replaced.
    EXPECT_EQ(device.configurations()[0].format.size(), 84u);
}

}  // namespace
}  // namespace harlow
