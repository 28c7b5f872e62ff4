// The simulated device as a whole: its fault script and its stream thread.

#include "harlow/simulated_device/simulated_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "harlow/simulated_device/device_link.h"
#include "support/recording_builder.h"
#include "zeb/fields.h"

namespace harlow {
namespace {

using namespace std::chrono_literals;
using test::exchange;
using test::parse_fields;
using test::ReceivedField;
using Bytes = std::vector<uint8_t>;

TEST(SimulatedDeviceFaults, NackThenAck) {
    SimulatedDevice device;
    // The last two values are the number of hits and the code: two commands are answered with 4,
    // the third with 0. A reply's payload is the command's field descriptor followed by that code.
    device.add_fault({ScriptedFault::Kind::nack, 0x01, 0x02, 0, 0, 2, 0x04});
    EXPECT_EQ(exchange(device, 0x01, 0x02, {})[0].payload, (Bytes{0x02, 0x04}));
    // A refused command has no effect, so the device is not idle until the third attempt is
    // accepted.
    EXPECT_FALSE(device.idle());
    EXPECT_EQ(exchange(device, 0x01, 0x02, {})[0].payload, (Bytes{0x02, 0x04}));
    EXPECT_EQ(exchange(device, 0x01, 0x02, {})[0].payload, (Bytes{0x02, 0x00}));
    EXPECT_TRUE(device.idle());
}

TEST(SimulatedDeviceFaults, FaultOnlyOnWritesAfterSkippedOnes) {
    SimulatedDevice device;
    // The fourth value, 0x01, limits the fault to commands whose payload starts with that byte.
    // The two ones after it skip one match and then hit one.
    ScriptedFault fault{ScriptedFault::Kind::nack, 0x0C, 0x0F, 0x01, 1, 1, 0x03};
    device.add_fault(fault);
    // A write of a format for set 0x80 with one entry: field 0xD3 at decimation 1, the decimation
    // in two bytes.
    const Bytes write = {0x01, 0x80, 0x01, 0xD3, 0x00, 0x01};
    EXPECT_EQ(exchange(device, 0x0C, 0x0F, {0x02, 0x80})[0].payload[1], 0);  // a read: not hit
    EXPECT_EQ(exchange(device, 0x0C, 0x0F, write)[0].payload[1], 0);         // skipped
    EXPECT_EQ(exchange(device, 0x0C, 0x0F, write)[0].payload[1], 3);         // hit
    EXPECT_EQ(exchange(device, 0x0C, 0x0F, write)[0].payload[1], 0);         // spent
}

TEST(SimulatedDeviceFaults, WrongLengthReplyCarriesOneByteMore) {
    SimulatedDevice device;
    device.add_fault({ScriptedFault::Kind::wrong_length, 0x0C, 0x0E, 0, 0, 1, 0});
    const auto fields = exchange(device, 0x0C, 0x0E, {0x80});
    // Two fields come back, first the acknowledgement and then the data. The fault lengthens only
    // the data: 80 00 64 gains a trailing zero.
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].payload, (Bytes{0x0E, 0x00}));
    EXPECT_EQ(fields[1].payload, (Bytes{0x80, 0x00, 0x64, 0x00}));
}

TEST(SimulatedDeviceFaults, ALateReplyComesAheadOfTheNextCommandsReply) {
    SimulatedDevice device;
    device.add_fault({ScriptedFault::Kind::late_reply, 0x0C, 0x0E, 0, 0, 1, 0});
    // The read of set 0x80's base rate is carried out but goes unanswered for now;
    EXPECT_TRUE(exchange(device, 0x0C, 0x0E, {0x80}).empty());
    // the next command brings its reply first, then its own.
    const auto fields = exchange(device, 0x0C, 0x0E, {0x92});
    // Two replies of two fields each: indexes 0 and 1 belong to the held-back command for set
    // 0x80, 2 and 3 to the one for 0x92.
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[1].payload, (Bytes{0x80, 0x00, 0x64}));
    EXPECT_EQ(fields[3].payload, (Bytes{0x92, 0x00, 0x04}));
    EXPECT_TRUE(exchange(device, 0x01, 0x01, {}).size() == 1u);  // spent
}

TEST(SimulatedDeviceFaults, NoReplyForEverAndDisconnect) {
    SimulatedDevice device;
    device.add_fault({ScriptedFault::Kind::no_reply, 0x01, 0x06, 0, 0, -1, 0});
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(exchange(device, 0x01, 0x06, {}).empty());
    // Commands are logged even when they go unanswered; `replied` tells the two cases apart.
    EXPECT_EQ(device.command_log().size(), 3u);
    EXPECT_FALSE(device.command_log()[0].replied);

    // The endless no-reply fault is still in the script, but it matches field 0x06 only, so this
    // command meets just the disconnect.
    device.add_fault({ScriptedFault::Kind::disconnect, 0x01, 0x02, 0, 0, 1, 0});
    EXPECT_TRUE(exchange(device, 0x01, 0x02, {}).empty());
    EXPECT_FALSE(device.connected());
    const Bytes ping = test::command_bytes(0x01, 0x01, {});
    EXPECT_FALSE(device.receive(ping.data(), ping.size()));
    uint8_t byte = 0;
    EXPECT_EQ(device.read(&byte, 1, 1ms), 0u);
    device.reconnect();
    EXPECT_EQ(exchange(device, 0x01, 0x01, {})[0].payload, (Bytes{0x01, 0x00}));
}

TEST(SimulatedDeviceLink, PacketsSplitAcrossReceivesAndNoiseBetweenThem) {
    SimulatedDevice device;
    Bytes bytes = {0x00, 0x75, 0x13};
    const Bytes a = test::command_bytes(0x0C, 0x0E, {0x82});
    const Bytes b = test::command_bytes(0x01, 0x01, {});
    bytes.insert(bytes.end(), a.begin(), a.end());
    bytes.insert(bytes.end(), b.begin(), b.end());
    Bytes spoilt = b;
    spoilt.back() ^= 0xFF;  // a packet with a bad checksum is no command
    bytes.insert(bytes.end(), spoilt.begin(), spoilt.end());
    // Chunks of five bytes ignore packet borders, so the device has to keep an unfinished packet
    // from one call to the next.
    for (size_t i = 0; i < bytes.size(); i += 5) {
        device.receive(bytes.data() + i, std::min<size_t>(5, bytes.size() - i));
    }
    const auto fields = parse_fields(test::drain(device));
    // The rate query gives an acknowledgement and its data, the ping an acknowledgement only; the
    // spoilt packet adds neither a reply nor a log entry.
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[1].payload, (Bytes{0x82, 0x00, 0x64}));
    EXPECT_EQ(fields[2].payload, (Bytes{0x01, 0x00}));
    EXPECT_EQ(device.command_log().size(), 2u);
}

// A drive of `seconds` at 100 Hz sensor and filter, 4 Hz per receiver, written as a device's
// log and loaded back.
std::vector<DrivePacket> make_drive(int seconds) {
    using zeb::test_support::shared_gps_timestamp;
    zeb::test_support::RecordingBuilder recording;
    // Puts bytes that are no packet ahead of the first one, so loading must find where the packets
    // begin.
    recording.garbage(17);
    for (int k = 0; k < seconds * 100; ++k) {
        const double tow = 100000.0 + k * 0.01;
        zeb::data_sensor::DeltaVelocity dv;
        dv.delta_velocity = {0.01f * k, 0.0f, -0.098f};
        zeb::data_sensor::DeltaTheta dtheta;
        recording.packet(0x80, shared_gps_timestamp(2300, tow), dv, dtheta);
        zeb::data_filter::PositionLlh llh;
        zeb::data_filter::VelocityNed vel;
        recording.packet(0x82, shared_gps_timestamp(2300, tow), llh, vel);
        // Every 25th tick of a 100 Hz drive gives 4 Hz: in two seconds k = 0, 25, ... 175, which
        // is 8 packets per receiver. Such a tick holds four packets with the same time.
        if (k % 25 == 0) {
            zeb::data_gnss::PosLlh gnss_llh;
            zeb::data_gnss::VelNed gnss_vel;
            recording.packet(0x91, shared_gps_timestamp(2300, tow), gnss_llh, gnss_vel);
            recording.packet(0x92, shared_gps_timestamp(2300, tow), gnss_llh, gnss_vel);
        }
    }
    const auto path = std::filesystem::temp_directory_path() /
                      ("simulated_drive_" + std::to_string(::getpid()) + ".bin");
    // The checks here are EXPECT because ASSERT returns without a value, which a function
    // returning a vector cannot do. After a failure the caller gets whatever was loaded.
    EXPECT_TRUE(recording.write_file(path));
    std::vector<DrivePacket> packets;
    std::string error;
    EXPECT_TRUE(load_drive_packets(path.string(), packets, error)) << error;
    std::filesystem::remove(path);
    return packets;
}

// Each stream has a base rate, an on/off flag and a list of field descriptors with decimations.
// Indexes 0 to 3 stand for sets 0x80, 0x91, 0x92 and 0x82, so the filter comes last although its
// set number is the second lowest.
DeviceModel streaming_model() {
    DeviceModel model;
    model.streams[0] = {100, true, {{0xD3, 1}, {0x08, 1}, {0x07, 2}}};
    model.streams[1] = {4, true, {{0xD3, 1}, {0x03, 1}, {0x05, 1}}};
    model.streams[2] = {4, false, {{0xD3, 1}}};
    // Both filter fields have decimation 10, so nine ticks in ten have nothing to send and 100 Hz
    // becomes 10 packets a second.
    model.streams[3] = {100, true, {{0x02, 10}, {0xD3, 10}}};
    return model;
}

TEST(SimulatedDeviceDrive, LoadsTheStreamedSetsOfARecording) {
    const std::vector<DrivePacket> drive = make_drive(2);
    ASSERT_EQ(drive.size(), 200u + 200u + 8u + 8u);
    EXPECT_EQ(packet_descriptor_set(drive[0].packet.view), 0x80);
    // The time is in seconds from the start of GPS time: 2300 weeks of 604800 s plus the time of
    // week.
    EXPECT_DOUBLE_EQ(drive[0].gps_time_s, 2300 * 604800.0 + 100000.0);
    std::vector<DrivePacket> none;
    std::string error;
    EXPECT_FALSE(load_drive_packets("/nonexistent/drive.bin", none, error));
    EXPECT_NE(error.find("/nonexistent/drive.bin"), std::string::npos);
}

TEST(SimulatedDeviceStreaming, StreamsEveryTickInItsFormatFromItsOwnThread) {
    // Given a device with a 3-s drive and a host that reads on its own thread,
    SimulatedDevice device(streaming_model());
    device.set_drive(make_drive(3));
    // Needs no lock: only the host thread touches it until `join`, and the test reads it
    // afterwards.
    std::vector<uint8_t> received;
    std::atomic<bool> done{false};
    std::thread host([&] {
        uint8_t chunk[300];
        while (!done.load()) {
            const size_t n = device.read(chunk, sizeof chunk, 5ms);
            received.insert(received.end(), chunk, chunk + n);
        }
        // `done` is set after the drive has finished, so what remains is already in the output and
        // a drain without waiting collects it.
        const Bytes rest = test::drain(device);
        received.insert(received.end(), rest.begin(), rest.end());
    });
    // when the device streams the whole drive through a small output buffer,
    device.start_streaming({0.0, 512});
    // This must stay an EXPECT: an ASSERT would return before `join`, and destroying a thread that
    // is still joinable ends the whole program.
    EXPECT_TRUE(device.wait_drive_finished(20s));
    done = true;
    host.join();
    // then every due packet arrived, with its fields in the format's order and decimation,
    const auto fields = parse_fields(received);
    size_t sensor = 0, sensor_theta = 0, filter = 0, gnss1 = 0, gnss2 = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const ReceivedField& f = fields[i];
        if (f.descriptor_set == 0x80 && f.descriptor == 0xD3) {
            ++sensor;
            // Stops before the next element is read if the timestamp happens to be the last field
            // received.
            ASSERT_LT(i + 1, fields.size());
            EXPECT_EQ(fields[i + 1].descriptor, 0x08);
        }
        if (f.descriptor_set == 0x80 && f.descriptor == 0x07) ++sensor_theta;
        if (f.descriptor_set == 0x82 && f.descriptor == 0x02) {
            ++filter;
            ASSERT_LT(i + 1, fields.size());
            EXPECT_EQ(fields[i + 1].descriptor, 0xD3);
        }
        if (f.descriptor_set == 0x91 && f.descriptor == 0xD3) ++gnss1;
        if (f.descriptor_set == 0x92) ++gnss2;
    }
    // Three seconds at 100 Hz give 300 sensor packets; 0x07 at decimation 2 is in 150 of them. The
    // filter sends 300 / 10 = 30, and the first receiver 3 x 4 = 12.
    EXPECT_EQ(sensor, 300u);
    EXPECT_EQ(sensor_theta, 150u);
    EXPECT_EQ(filter, 30u);
    EXPECT_EQ(gnss1, 12u);
    EXPECT_EQ(gnss2, 0u);  // its stream is off
    // Counts packets sent, not ticks of the drive, in stream index order: hence 30 for the filter
    // and 0 for the stream that is off.
    EXPECT_EQ(device.packets_streamed(), (std::array<uint64_t, 4>{300, 12, 0, 30}));
}

TEST(SimulatedDeviceStreaming, AnIdleDeviceHoldsTheDriveAndResumes) {
    SimulatedDevice device(streaming_model());
    device.set_drive(make_drive(1));
    // Idles the device before streaming starts, so that no packet can slip out ahead of the hold.
    exchange(device, 0x01, 0x02, {});
    device.start_streaming();
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(test::drain(device).empty());
    EXPECT_FALSE(device.drive_finished());
    // Polled while idle: the device has not produced a packet yet, so it only acknowledges.
    EXPECT_EQ(exchange(device, 0x0C, 0x0D, {0x80, 0x00, 0x01, 0xD3}).size(), 1u);
    exchange(device, 0x01, 0x06, {});
    // Nothing reads during this wait, so the default output room has to take the whole one-second
    // drive.
    ASSERT_TRUE(device.wait_drive_finished(10s));
    // Empties the output first; otherwise the streamed packets would turn up among the fields of
    // the poll below.
    test::drain(device);
    EXPECT_EQ(device.packets_streamed()[0], 100u);
    // A poll now answers with the latest sensor packet's listed fields.
    const auto polled = exchange(device, 0x0C, 0x0D, {0x80, 0x01, 0x02, 0x08, 0xD3});
    ASSERT_EQ(polled.size(), 2u);
    EXPECT_EQ(polled[0].descriptor, 0x08);
    EXPECT_EQ(polled[1].descriptor, 0xD3);
    device.stop_streaming();
}

TEST(SimulatedDeviceStreaming, StopsPromptlyWhileTheHostReadsNothing) {
    SimulatedDevice device(streaming_model());
    device.set_drive(make_drive(2));
    // Two seconds of drive need far more than 300 bytes, so with no reader the thread soon blocks
    // on a full output.
    device.start_streaming({0.0, 300});
    std::this_thread::sleep_for(10ms);
    device.stop_streaming();  // the thread waits for room; stopping must not hang
    EXPECT_FALSE(device.drive_finished());
}

TEST(SimulatedDeviceStreaming, PacedStreamFollowsDriveTime) {
    SimulatedDevice device(streaming_model());
    device.set_drive(make_drive(1));
    const auto start = std::chrono::steady_clock::now();
    // The first value is the speed relative to drive time, the second the output room. At 1 MiB
    // the missing reader cannot hold the stream up, so pacing alone sets the duration.
    device.start_streaming({20.0, 1 << 20});  // 1 s of drive in about 50 ms
    EXPECT_TRUE(device.wait_drive_finished(10s));
    // The ticks span 0.99 s, or 49.5 ms at speed 20; the lower limit of 40 ms leaves some margin.
    // There is no tight upper limit, as a busy machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
}

}  // namespace
}  // namespace harlow
