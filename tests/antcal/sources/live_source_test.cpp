#include "antcal/sources/live_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "antcal_fixtures.h"
#include "sources/scripted_device.h"

namespace AntCal {
namespace {

using Live = AntLeverCal_Internal_Live;
using antcal_test::FormatEntry;
using antcal_test::ScriptedDevice;

struct DecimationCase {
    const char* name;
    uint16_t base_rate[4];
    bool full_rate;
    uint16_t expected[4];
};

TEST(LiveDecimation, TargetsOneHundredAndTwoHertzAndNeverSendsZero) {
    const DecimationCase cases[] = {
        {"multiples of the targets", {500, 4, 4, 500}, false, {5, 2, 2, 5}},
        {"receiver 2's rate is not used", {1000, 10, 4, 200}, false, {10, 5, 5, 2}},
        {"remainder dropped", {250, 5, 5, 150}, false, {2, 2, 2, 1}},
        {"GNSS base rate 1 Hz", {500, 1, 1, 500}, false, {5, 1, 1, 5}},
        {"base rates below the targets", {50, 1, 1, 20}, false, {1, 1, 1, 1}},
        {"base rates never read", {0, 0, 0, 0}, false, {1, 1, 1, 1}},
        {"full rate", {500, 4, 4, 500}, true, {1, 1, 1, 1}},
    };
    for (const DecimationCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t decimation[4] = {};
        Live::calibration_decimations(c.base_rate, c.full_rate, decimation);
        for (int set = 0; set < 4; ++set) EXPECT_EQ(decimation[set], c.expected[set]);
    }
}

TEST(LiveFormats, EverySetStreamsItsFieldsTimestampFirst) {
    const uint16_t decimation[4] = {5, 2, 2, 5};
    Live::DescriptorRateSet formats;
    Live::calibration_formats(decimation, formats);
    const uint8_t counts[4] = {3, 6, 6, 11};
    for (int set = 0; set < 4; ++set) {
        EXPECT_EQ(formats.stream_enabled[set], 1);
        EXPECT_EQ(formats.descriptor_count[set], counts[set]);
        EXPECT_EQ(formats.descriptors[set][0].descriptor, 0xD3);
        for (int k = 0; k < counts[set]; ++k)
            EXPECT_EQ(formats.descriptors[set][k].decimation, decimation[set]);
    }
    EXPECT_EQ(formats.descriptors[3][10].descriptor, 0x0A);
    EXPECT_EQ(formats.descriptors[1][5].descriptor, 0x0B);
}

// The calibration's list of one set on the device, at one decimation.
std::vector<FormatEntry> calibration_list(std::initializer_list<uint8_t> fields, uint16_t d) {
    std::vector<FormatEntry> list;
    for (uint8_t f : fields) list.push_back({f, d});
    return list;
}

struct LiveSourceTest : ::testing::Test {
    antcal_test::ScopedWorkingDirectory directory;
    antcal_test::DebugCapture debug;
    AntLeverCalSettings settings = antcal_test::default_settings();
    ScriptedDevice sim;

    std::unique_ptr<Live> attach() {
        settings.live = 1;
        settings.source = &sim.device;
        return std::make_unique<Live>(&settings);
    }
};

TEST_F(LiveSourceTest, ConfiguresTheDeviceAndPutsItBackExactly) {
    // Given a device with generic commands and two receivers,
    const auto saved_formats = sim.formats;
    const auto saved_flags = sim.stream_enabled;
    {
        // when the live source attaches,
        auto live = attach();
        // then it is ready, streams the calibration's fields at 100 and 2 Hz, and listens to
        // all 26 of them;
        EXPECT_TRUE(live->ready());
        EXPECT_TRUE(live->stream_active());
        EXPECT_FALSE(live->stream_paused());
        EXPECT_EQ(sim.formats[0x80], calibration_list({0xD3, 0x08, 0x07}, 5));
        EXPECT_EQ(sim.formats[0x91], calibration_list({0xD3, 0x04, 0x06, 0x03, 0x05, 0x0B}, 2));
        EXPECT_EQ(sim.formats[0x92], sim.formats[0x91]);
        EXPECT_EQ(sim.formats[0x82].size(), 11u);
        EXPECT_EQ(sim.stream_enabled[0x92], 1);
        EXPECT_FALSE(sim.idle);
        EXPECT_EQ(sim.handlers_linked(), 26);
    }
    // and once it is gone, the device has its own formats and flags back and no handler of it.
    EXPECT_EQ(sim.formats, saved_formats);
    EXPECT_EQ(sim.stream_enabled, saved_flags);
    EXPECT_FALSE(sim.idle);
    EXPECT_EQ(sim.handlers_linked(), 0);
    EXPECT_TRUE(std::filesystem::exists(".live.bin"));
}

TEST_F(LiveSourceTest, ALegacyDeviceWithOneReceiverIsConfiguredForIt) {
    for (uint8_t field : {0x0E, 0x0F}) sim.device.setSupported(0x0C, field, false);
    sim.device.setSupported(0x0D, 0x54, false);
    const auto saved_formats = sim.formats;
    {
        auto live = attach();
        EXPECT_TRUE(live->ready());
        EXPECT_EQ(sim.handlers_linked(), 20);
        EXPECT_EQ(sim.formats[0x91].size(), 6u);
        EXPECT_EQ(sim.formats[0x92], saved_formats.at(0x92));  // never asked
        for (const auto& command : sim.commands) EXPECT_NE(command.second, 0x0F);
    }
    EXPECT_EQ(sim.formats, saved_formats);
}

TEST_F(LiveSourceTest, ADeviceWithoutReceiversIsNeverReady) {
    sim.device.setSupported(0x0D, 0x54, false);
    sim.device.setSupported(0x0D, 0x13, false);
    const auto saved_formats = sim.formats;
    {
        auto live = attach();
        EXPECT_FALSE(live->ready());
    }
    EXPECT_EQ(sim.formats, saved_formats);
}

TEST_F(LiveSourceTest, ASecondDeviceOrASecondRemovalChangesNothing) {
    auto live = attach();
    ScriptedDevice other;
    live->addDevice(&other.device);
    EXPECT_EQ(live->device, &sim.device);
    EXPECT_TRUE(other.commands.empty());
    live->removeDevice();
    const size_t commands = sim.commands.size();
    live->removeDevice();
    EXPECT_EQ(sim.commands.size(), commands);
    EXPECT_FALSE(live->stream_active());
    EXPECT_TRUE(live->stream_paused());
}

TEST_F(LiveSourceTest, ADisconnectedDevicePausesTheStream) {
    auto live = attach();
    live->deviceDisconnected(sim.device);
    EXPECT_TRUE(live->stream_paused());
    live->deviceConnected(sim.device);
    EXPECT_FALSE(live->stream_paused());
}

TEST_F(LiveSourceTest, WithoutADeviceNothingIsSentAndAnEmptyRecordingIsWritten) {
    settings.live = 0;
    { Live live(&settings); EXPECT_FALSE(live.ready()); }
    EXPECT_TRUE(sim.commands.empty());
    EXPECT_TRUE(std::filesystem::exists(".live.bin"));
}

// A device fault: what is scripted, and whether the run can still be ready.
struct FaultCase {
    const char* name;
    std::function<void(ScriptedDevice&)> script;
    bool ready;
    // Whether the device ends exactly as it was (a device gone midway may not).
    bool restored;
};

TEST_F(LiveSourceTest, EveryDeviceFaultEndsInAClearStateWithTheDeviceAsItWas) {
    std::vector<uint8_t> long_format;
    const FaultCase cases[] = {
        {"refused once, then acknowledged",
         [](ScriptedDevice& d) { d.refusals[{0x01, 0x02}] = {1, 3}; }, true, true},
        {"format writes always refused",
         [](ScriptedDevice& d) { d.refusals[{0x0C, 0x0F}] = {1000, 3}; }, false, true},
        {"base-rate replies one byte too long",
         [](ScriptedDevice& d) { d.long_replies[{0x0C, 0x0E}] = true; }, false, true},
        {"no SetIdle", [](ScriptedDevice& d) { d.device.setSupported(0x01, 0x02, false); }, false,
         true},
        {"no Resume", [](ScriptedDevice& d) { d.device.setSupported(0x01, 0x06, false); }, false,
         true},
        {"gone before the first reply", [](ScriptedDevice& d) { d.disconnect_after = 0; }, false,
         true},
        {"gone while writing formats", [](ScriptedDevice& d) { d.disconnect_after = 15; }, false,
         false},
        {"saved sensor format of 84 entries",
         [](ScriptedDevice& d) {
             d.formats[0x80].assign(84, FormatEntry{0x04, 1});
         },
         false, true},
        {"saved filter format of 83 entries",
         [](ScriptedDevice& d) {
             d.formats[0x82].assign(83, FormatEntry{0x01, 1});
         },
         true, true},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDevice device;
        c.script(device);
        const auto saved_formats = device.formats;
        const auto saved_flags = device.stream_enabled;
        settings.live = 1;
        settings.source = &device.device;
        bool ready = false;
        {
            Live live(&settings);
            ready = live.ready();
            if (!ready) EXPECT_FALSE(live.configuration_failure.empty());
        }
        EXPECT_EQ(ready, c.ready);
        // Bounded: a few attempts per step, never an endless repetition.
        EXPECT_LT(device.commands.size(), 200u);
        EXPECT_EQ(device.handlers_linked(), 0);
        if (c.restored) {
            EXPECT_EQ(device.formats, saved_formats);
            EXPECT_EQ(device.stream_enabled, saved_flags);
        }
    }
}

TEST_F(LiveSourceTest, AStopRequestEndsTheConfigurationAtOnce) {
    settings.stop = 1;
    const auto saved_formats = sim.formats;
    {
        auto live = attach();
        EXPECT_FALSE(live->ready());
        EXPECT_EQ(live->configuration_failure, "stopped");
    }
    EXPECT_TRUE(sim.commands.empty());
    EXPECT_EQ(sim.formats, saved_formats);
}

TEST_F(LiveSourceTest, TheRestoreIsDoneEvenWhenTheRunWasStopped) {
    const auto saved_formats = sim.formats;
    {
        auto live = attach();
        ASSERT_TRUE(live->ready());
        settings.stop = 1;
    }
    EXPECT_EQ(sim.formats, saved_formats);
}

}  // namespace
}  // namespace AntCal
