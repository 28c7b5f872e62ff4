/*
 * Checks the live source without hardware: a Live attaches to a simulated device through a host
 * object, writes its own stream formats and puts the old ones back at its end. Two plain tests
 * cover the decimation arithmetic and the format lists. The others build a Bench from the
 * fixture's model and compare the device's configurations, linked handlers and sent commands with
 * what they should be. Many keep the Live in an inner scope, because its destruction is part of
 * what is tested. The bench has to be declared before the Live, which uses its host until then.
 */
#include "antcal/sources/live_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "antcal_fixtures.h"
#include "harlow/simulated_device/device_connection.h"
#include "harlow/simulated_device/simulated_device.h"

namespace AntCal {
namespace {

using Live = AntLeverCal_Internal_Live;
using harlow::FormatEntry;
using harlow::ScriptedFault;

// Both arrays run over the sets in the order sensor, receiver 1, receiver 2, filter.
struct DecimationCase {
    const char* name;
    uint16_t base_rate[4];
    bool full_rate;
    uint16_t expected[4];
};

// Decimation is the base rate over the target (100 Hz for sets 0 and 3, 2 Hz for the receivers),
// rounded down but at least 1: 250 / 100 gives 2, and 50 / 100 gives 0, which becomes 1. Receiver
// 2 takes receiver 1's rate, so {1000, 10, 4, 200} gives it 10 / 2 = 5, where its own 4 Hz would
// give 2.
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
        // Starts at zero, which no case expects, so an entry left unwritten fails the comparison.
        uint16_t decimation[4] = {};
        Live::calibration_decimations(c.base_rate, c.full_rate, decimation);
        for (int set = 0; set < 4; ++set) EXPECT_EQ(decimation[set], c.expected[set]);
    }
}

TEST(LiveFormats, EverySetStreamsItsFieldsTimestampFirst) {
    const uint16_t decimation[4] = {5, 2, 2, 5};
    Live::DescriptorRateSet formats;
    Live::calibration_formats(decimation, formats);
    // Together 3 + 6 + 6 + 11 = 26, the number of handlers an attached source links for two
    // receivers.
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

// A bare file name ending in ".live.bin".
std::string live_name(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    // The suffix has 9 characters, so a longer size means that something stands before it.
    // Comparing a path with its own live_name therefore fails for a path with a folder or another
    // suffix; an empty path would pass, but not the check that the file exists.
    return name.size() > 9 && name.ends_with(".live.bin") ? name : "";
}

// A simulated device behind the host's device object, its packets dispatched by a host thread.
struct Bench {
    // The connection joins host and device, so it is declared after both and destroyed before
    // them.
    zeb::Device host;
    harlow::SimulatedDevice device;
    harlow::DeviceConnection connection;

    explicit Bench(const harlow::DeviceModel& model) : device(model), connection(host, device) {}

    int handlers_linked() {
        // Keeps the handler list still during the walk, as the host's thread may be dispatching at
        // the same time.
        auto lock = host.lock_link();
        int n = 0;
        for (zeb_dispatch_handler* h = host.dispatch_handlers; h != nullptr; h = h->next) ++n;
        return n;
    }
};

// A test's locals end before these members do, so a Live that is still finishing its recording
// finds the scoped directory in place.
struct LiveSourceTest : ::testing::Test {
    antcal_test::ScopedWorkingDirectory directory;
    antcal_test::DebugCapture debug;
    AntLeverCalSettings settings = antcal_test::default_settings();
    harlow::DeviceModel model;

    LiveSourceTest() {
        // 500 Hz against the 100 Hz target gives the decimation of 5 expected in the format
        // checks.
        model.streams[0].base_rate_hz = 500;
        model.streams[3].base_rate_hz = 500;
    }

    // The Live is given pointers to the fixture's settings and the bench's host, so the bench must
    // outlive the returned object. With settings.live at 1 the constructor attaches the device
    // itself.
    std::unique_ptr<Live> attach(Bench& bench) {
        settings.live = 1;
        settings.source = &bench.host;
        return std::make_unique<Live>(&settings);
    }
};

TEST_F(LiveSourceTest, ConfiguresTheDeviceAndPutsItBackExactly) {
    // Given a device with generic commands and two receivers,
    Bench bench(model);
    const harlow::StreamConfigurations saved = bench.device.configurations();
    std::string recording;
    {
        // when the live source attaches,
        auto live = attach(bench);
        // Copied now, because the store ends with the Live while the file is looked for
        // afterwards.
        recording = live->store.live_path();
        // then it is ready, streams the calibration's fields at 100 and 2 Hz, and listens to
        // all 26 of them;
        EXPECT_TRUE(live->ready()) << debug.text();
        EXPECT_TRUE(live->stream_active());
        EXPECT_FALSE(live->stream_paused());
        const harlow::StreamConfigurations now = bench.device.configurations();
        EXPECT_EQ(now[0].format, calibration_list({0xD3, 0x08, 0x07}, 5));
        EXPECT_EQ(now[1].format, calibration_list({0xD3, 0x04, 0x06, 0x03, 0x05, 0x0B}, 2));
        EXPECT_EQ(now[2].format, now[1].format);
        EXPECT_EQ(now[3].format.size(), 11u);
        EXPECT_TRUE(now[3].enabled);
        EXPECT_FALSE(bench.device.idle());
        EXPECT_EQ(bench.handlers_linked(), 26);
    }
    // and once it is gone, the device has its own formats and flags back and no handler of it.
    EXPECT_EQ(bench.device.configurations(), saved);
    EXPECT_FALSE(bench.device.idle());
    EXPECT_EQ(bench.handlers_linked(), 0);
    // Without run files the recording lands in the working directory.
    EXPECT_EQ(recording, live_name(recording));
    EXPECT_TRUE(std::filesystem::exists(recording));
}

// The handler count is 26 with two receivers and 20 without receiver 2's six fields. It is
// compared only for cases that end ready.
struct ModelCase {
    const char* name;
    bool generic;
    int receivers;
    int handlers;
    bool ready;
};

TEST_F(LiveSourceTest, TheSetsConfiguredFollowTheDevicesReceiversAndCommands) {
    const ModelCase cases[] = {
        {"legacy commands, two receivers", false, 2, 26, true},
        {"legacy commands, receiver 1 only", false, 1, 20, true},
        {"generic commands, receiver 1 only", true, 1, 20, true},
        {"no receivers", true, 0, 14, false},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.name);
        model.generic_commands = c.generic;
        model.receivers = c.receivers;
        Bench bench(model);
        const harlow::StreamConfigurations saved = bench.device.configurations();
        {
            auto live = attach(bench);
            EXPECT_EQ(live->ready(), c.ready) << debug.text();
            if (c.ready) {
                EXPECT_EQ(bench.handlers_linked(), c.handlers);
            }
            // Checked while the Live is still attached: the comparison after the scope could not
            // tell a set that was never written from one that was written and put back.
            if (c.receivers == 1) {
                EXPECT_EQ(bench.device.configurations()[2], saved[2]);
            }
        }
        EXPECT_EQ(bench.device.configurations(), saved);
        EXPECT_EQ(bench.handlers_linked(), 0);
    }
}

TEST_F(LiveSourceTest, AFieldShorterThanItsStructReachesItsRecordZeroFilledAndIsCounted) {
    // Given a configured live source,
    Bench bench(model);
    auto live = attach(bench);
    ASSERT_TRUE(live->ready());
    // when the device sends a whole receiver-1 packet whose fix information is 4 bytes of 6,
    uint8_t buffer[ZEB_PACKET_MAX_LENGTH];
    zeb_packet_view packet;
    packet_create(packet, buffer, sizeof buffer, 0x91);
    zeb::data_shared::GpsTimestamp timestamp;
    timestamp.tow = 5.0;
    timestamp.week_number = 2300;
    uint8_t* payload = nullptr;
    ASSERT_GE(packet_alloc_field(packet, 0xD3, 12, &payload), 0);
    velkor::Serializer writer{payload, 12, 0};
    timestamp.insert(writer);
    // Gives each field the size and descriptor its type declares, so that only the last field can
    // raise the short count. The allocation moves payload to the new field, so the writer has to
    // be made after it.
    const auto add_whole = [&](const auto& field) {
        using T = std::decay_t<decltype(field)>;
        const auto size = static_cast<uint8_t>(field_wire_size<T>());
        ASSERT_GE(packet_alloc_field(packet, T::FIELD_DESCRIPTOR, size, &payload), 0);
        velkor::Serializer w{payload, size, 0};
        field.insert(w);
    };
    add_whole(zeb::data_gnss::PosEcef{});
    add_whole(zeb::data_gnss::VelEcef{});
    add_whole(zeb::data_gnss::PosLlh{});
    add_whole(zeb::data_gnss::VelNed{});
    // Byte 1 is num_sv, checked below as 9. The two missing bytes are the valid flags, which must
    // read 0 in the record.
    ASSERT_GE(packet_alloc_field(packet, 0x0B, 4, &payload), 0);
    payload[0] = 0;
    payload[1] = 9;
    payload[2] = payload[3] = 0;
    packet_finalize(packet);
    bench.host.receive_packet(packet);
    // then the record completes with the fix information as far as it went (no valid flags), and
    // the short field is counted.
    std::lock_guard<std::mutex> lock(live->store.mutex);
    EXPECT_EQ(live->store.short_fields, 1u);
    ASSERT_EQ(live->store.rings.gnss1_claimed, 1u);
    const AntCalDeviceGNSS& record = live->store.rings.gnss1[0];
    // The short field has to count as arrived, or the record would go on waiting and never be
    // complete.
    EXPECT_EQ(record.wait_flags, AntCalDeviceGNSS::complete);
    EXPECT_EQ(record.fix_info.num_sv, 9);
    EXPECT_EQ(record.fix_info.valid_flags, 0);
    EXPECT_EQ(live->store.data->gnss_fix_info[0].size(), 1u);
    EXPECT_EQ(live->store.data->gnss_gps_timestamp[0].size(), 1u);
}

TEST_F(LiveSourceTest, ASecondDeviceOrASecondRemovalChangesNothing) {
    Bench bench(model);
    auto live = attach(bench);
    // Declared after live and so destroyed before it, which works only because live never takes up
    // this host.
    Bench other(model);
    live->addDevice(&other.host);
    EXPECT_EQ(live->device, &bench.host);
    EXPECT_TRUE(other.device.command_log().empty());
    live->removeDevice();
    // Counted after the first removal, which puts the device back and may send commands; only the
    // second must add none.
    const size_t commands = bench.device.command_log().size();
    live->removeDevice();
    EXPECT_EQ(bench.device.command_log().size(), commands);
    EXPECT_FALSE(live->stream_active());
    EXPECT_TRUE(live->stream_paused());
}

TEST_F(LiveSourceTest, ADisconnectedDevicePausesTheStream) {
    Bench bench(model);
    auto live = attach(bench);
    // The event methods are called directly while the simulated link stays up, so the pause comes
    // from the event alone.
    live->deviceDisconnected(bench.host);
    EXPECT_TRUE(live->stream_paused());
    live->deviceConnected(bench.host);
    EXPECT_FALSE(live->stream_paused());
}

TEST_F(LiveSourceTest, ADeviceThatDropsOffTheLinkMidStreamPausesTheStream) {
    // Given a configured device that is streaming,
    Bench bench(model);
    auto live = attach(bench);
    ASSERT_TRUE(live->ready()) << debug.text();
    ASSERT_FALSE(live->stream_paused());
    // when it drops off the link without anybody raising the disconnect event,
    bench.device.disconnect();
    // Only the host's state changes here and deviceDisconnected is not called, so stream_paused
    // has to ask the host and not rely on the event.
    bench.host.set_disconnected(true);
    // then the stream counts as paused, so the calibration phase ends instead of waiting.
    EXPECT_TRUE(live->stream_paused());
}

TEST_F(LiveSourceTest, WithoutADeviceNothingIsSentAndAnEmptyRecordingIsWritten) {
    settings.live = 0;
    std::string recording;
    {
        Live live(&settings);
        EXPECT_FALSE(live.ready());
        EXPECT_FALSE(live.stream_active());
        recording = live.store.live_path();
    }
    EXPECT_TRUE(std::filesystem::exists(recording));
}

// The table uses times = -1 for faults that never end, and skip = 1 to let one format write
// through before the device goes.
ScriptedFault fault(ScriptedFault::Kind kind, uint8_t set, uint8_t field, int times,
                    uint8_t function = 0, int skip = 0) {
    ScriptedFault f;
    f.kind = kind;
    f.descriptor_set = set;
    f.field_descriptor = field;
    f.times = times;
    f.function = function;
    f.skip = skip;
    return f;
}

// A device fault: what is scripted, and how the run ends.
struct FaultCase {
    const char* name;
    std::function<void(harlow::DeviceModel&)> model;
    std::vector<ScriptedFault> faults;
    // Whether the configuration succeeds in spite of the fault.
    bool ready;
    // Whether the device ends exactly as it was (a device gone midway cannot be put back).
    bool restored;
};

TEST_F(LiveSourceTest, EveryDeviceFaultEndsInAClearStateWithTheDeviceAsItWas) {
    using Kind = ScriptedFault::Kind;
    // Changes nothing but fills the slot: the loop calls every case's function, and calling an
    // empty std::function throws.
    auto same = [](harlow::DeviceModel&) {};
    // A single refusal or lost reply is made good by another attempt and ends ready; a fault that
    // repeats, a missing command or a lost device does not. A saved filter format of 80 entries is
    // replaced and put back, while a sensor format of 84 ends the configuration with the device
    // unchanged. Only the loss between two format writes leaves the device altered.
    const FaultCase cases[] = {
        {"refused once, then acknowledged", same, {fault(Kind::nack, 0x01, 0x02, 1)}, true, true},
        {"format writes always refused", same, {fault(Kind::nack, 0x0C, 0x0F, -1, 1)}, false, true},
        {"base-rate replies always one byte too long",
         same,
         {fault(Kind::wrong_length, 0x0C, 0x0E, -1)},
         false,
         true},
        {"a reply that never comes, once",
         same,
         {fault(Kind::no_reply, 0x0C, 0x0F, 1, 2)},
         true,
         true},
        {"no SetIdle",
         [](harlow::DeviceModel& m) {
             // Command set and command, the same SetIdle that the first case refuses once.
             m.missing_commands.push_back({0x01, 0x02});
         },
         {},
         false,
         true},
        {"no Resume",
         [](harlow::DeviceModel& m) {
             m.missing_commands.push_back({0x01, 0x06});
         },
         {},
         false,
         true},
        {"gone at the first command", same, {fault(Kind::disconnect, 0x01, 0x02, 1)}, false, true},
        {"gone while writing the formats",
         same,
         {fault(Kind::disconnect, 0x0C, 0x0F, 1, 1, 1)},
         false,
         false},
        {"saved sensor format of 84 entries",
         [](harlow::DeviceModel& m) { m.streams[0].format = harlow::long_format(84); },
         {},
         false,
         true},
        {"saved filter format of 80 entries",
         [](harlow::DeviceModel& m) { m.streams[3].format = harlow::long_format(80); },
         {},
         true,
         true},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy for each case, so that a long format or missing command does not carry over into
        // the next.
        harlow::DeviceModel m = model;
        c.model(m);
        Bench bench(m);
        // Scripted before the Live exists, so that a fault can strike its very first command.
        for (const ScriptedFault& f : c.faults) bench.device.add_fault(f);
        const harlow::StreamConfigurations saved = bench.device.configurations();
        bool ready = false;
        {
            Live live(&settings);
            live.addDevice(&bench.host);
            ready = live.ready();
            if (!ready) {
                EXPECT_FALSE(live.configuration_failure.empty());
            }
        }
        EXPECT_EQ(ready, c.ready) << debug.text();
        // Bounded: a few attempts per step, never an endless repetition.
        EXPECT_LT(bench.device.command_log().size(), 200u);
        // Asked of every case, restored or not: a handler still linked here would have outlived
        // the Live it belongs to.
        EXPECT_EQ(bench.handlers_linked(), 0);
        if (c.restored) {
            EXPECT_EQ(bench.device.configurations(), saved);
        }
    }
}

TEST_F(LiveSourceTest, AStopRequestEndsTheConfigurationAtOnce) {
    Bench bench(model);
    settings.stop = 1;
    const harlow::StreamConfigurations saved = bench.device.configurations();
    {
        auto live = attach(bench);
        EXPECT_FALSE(live->ready());
        EXPECT_EQ(live->configuration_failure, "stopped");
    }
    // Says more than the unchanged configurations: nothing was sent, so nothing had to be put
    // back.
    EXPECT_TRUE(bench.device.command_log().empty());
    EXPECT_EQ(bench.device.configurations(), saved);
}

TEST_F(LiveSourceTest, TheRestoreIsDoneEvenWhenTheRunWasStopped) {
    Bench bench(model);
    const harlow::StreamConfigurations saved = bench.device.configurations();
    {
        auto live = attach(bench);
        ASSERT_TRUE(live->ready());
        // Raised only after the configuration succeeded, so the stop is in force while the Live is
        // destroyed. A restore that gave up on it, as the configuration does, would leave the
        // calibration's formats on the device.
        settings.stop = 1;
    }
    EXPECT_EQ(bench.device.configurations(), saved);
}

}  // namespace
}  // namespace AntCal
