// The simulated device streaming a drive through the host's device object to registered
// handlers, as fast as the host thread takes it: the headroom of the live end-to-end run over
// the real rates (100 sensor + 100 filter + 2 × 5 GNSS packets per second).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "harlow/simulated_device/device_connection.h"
#include "support/recording_builder.h"
#include "zeb/fields.h"

namespace {

using namespace std::chrono_literals;

// Each of the 100 steps per second gives one 0x80 and one 0x82 packet, and every 20th step adds
// one 0x91 and one 0x92. For 60 s that makes 2 × 6000 + 2 × 300 = 12600 packets.
std::vector<harlow::DrivePacket> drive_of(int seconds) {
    using zeb::test_support::shared_gps_timestamp;
    zeb::test_support::RecordingBuilder recording;
    for (int k = 0; k < seconds * 100; ++k) {
        // Computed from k, not summed up, so rounding errors don't accumulate; all packets of a
        // step share this stamp.
        const auto stamp = shared_gps_timestamp(2300, 1000.0 + 0.01 * k);
        recording.packet(0x80, stamp, zeb::data_sensor::DeltaVelocity{},
                         zeb::data_sensor::DeltaTheta{});
        recording.packet(
            0x82, stamp, zeb::data_filter::EcefPos{}, zeb::data_filter::EcefPosUncertainty{},
            zeb::data_filter::EcefVel{}, zeb::data_filter::EcefVelUncertainty{},
            zeb::data_filter::PositionLlh{}, zeb::data_filter::PositionLlhUncertainty{},
            zeb::data_filter::VelocityNed{}, zeb::data_filter::VelocityNedUncertainty{},
            zeb::data_filter::EulerAngles{}, zeb::data_filter::EulerAnglesUncertainty{});
        if (k % 20 == 0) {
            recording.packet(0x91, stamp, zeb::data_gnss::PosLlh{}, zeb::data_gnss::VelNed{});
            recording.packet(0x92, stamp, zeb::data_gnss::PosLlh{}, zeb::data_gnss::VelNed{});
        }
    }
    // The drive goes through a file because load_drive_packets reads its packets from one; once
    // they are in memory the file is removed.
    const std::string path = "/tmp/simulated_device_bench_drive.bin";
    recording.write_file(path);
    std::vector<harlow::DrivePacket> packets;
    std::string error;
    harlow::load_drive_packets(path, packets, error);
    std::remove(path.c_str());
    return packets;
}

// `user` is the counter whose address each handler carries. No other data is published through it,
// so a relaxed increment is enough.
void on_field(void* user, const zeb_field_view*, uint64_t) {
    static_cast<std::atomic<int64_t>*>(user)->fetch_add(1, std::memory_order_relaxed);
}

void BM_StreamDriveToHandlers(benchmark::State& state) {
    const std::vector<harlow::DrivePacket> drive = drive_of(60);
    harlow::DeviceModel model;
    // The formats mirror the packets of drive_of: a time stamp and two fields for stream 0 and for
    // the two GNSS streams, a time stamp and ten fields for stream 3.
    model.streams[0].format = {{0xD3, 1}, {0x08, 1}, {0x07, 1}};
    model.streams[1].format = {{0xD3, 1}, {0x03, 1}, {0x05, 1}};
    model.streams[2] = model.streams[1];
    model.streams[3] = {100,
                        true,
                        {{0xD3, 1},
                         {0x40, 1},
                         {0x36, 1},
                         {0x41, 1},
                         {0x37, 1},
                         {0x01, 1},
                         {0x08, 1},
                         {0x02, 1},
                         {0x09, 1},
                         {0x05, 1},
                         {0x0A, 1}}};
    int64_t packets = 0;
    std::atomic<int64_t> fields{0};
    for (auto _ : state) {
        // Host, device and connection are new in every iteration, so packets_taken() starts
        // afresh, and their setup and teardown count towards the measured time. The connection is
        // declared last because it uses the other two, and so it is destroyed first.
        zeb::Device host;
        harlow::SimulatedDevice device(model);
        device.set_drive(drive);
        harlow::DeviceConnection connection(host, device);
        // One handler per descriptor set of the drive, each for a single field of it, so not every
        // field leads to a call.
        zeb_dispatch_handler handlers[4] = {{nullptr, &on_field, &fields, 3, 0x80, 0x08, 1, {}},
                                            {nullptr, &on_field, &fields, 3, 0x82, 0x0A, 1, {}},
                                            {nullptr, &on_field, &fields, 3, 0x91, 0x03, 1, {}},
                                            {nullptr, &on_field, &fields, 3, 0x92, 0x03, 1, {}}};
        {
            // The list is linked and hung into the host under the link lock, before streaming
            // starts, so no packet passes without handlers. The last `next` stays null and ends
            // the list.
            auto lock = host.lock_link();
            for (int i = 0; i < 3; ++i) handlers[i].next = &handlers[i + 1];
            host.dispatch_handlers = &handlers[0];
        }
        device.start_streaming();
        // A finished drive means the device has sent everything, not that the host has taken it,
        // hence the further wait until packets_taken() reaches the drive's size.
        device.wait_drive_finished(60s);
        while (host.packets_taken() < drive.size()) std::this_thread::sleep_for(100us);
        {
            auto lock = host.lock_link();
            // The handlers array was declared after the connection and goes out of scope before
            // it, so the host must let go of the list while the array still exists.
            host.dispatch_handlers = nullptr;
        }
        packets += static_cast<int64_t>(drive.size());
    }
    state.counters["packets_per_s"] =
        benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
    // 60 is the length given to drive_of above and has to change with it. A result of 1 would be
    // real time; 50 would be fifty times faster.
    state.counters["drive_s_per_s"] = benchmark::Counter(
        60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// This thread spends much of the run waiting, so its CPU time would say little about throughput;
// wall-clock time is used instead.
BENCHMARK(BM_StreamDriveToHandlers)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
