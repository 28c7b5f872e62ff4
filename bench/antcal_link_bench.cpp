// The device link's hot paths: the host taking a full-rate sensor packet and dispatching its
// fields through a list of handlers, and one command's round trip through the slot.

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "antcal/link/dispatch_handlers.h"
#include "antcal/link/run_command.h"

namespace {

std::vector<uint8_t> sensor_packet() {
    uint8_t buffer[ZEB_PACKET_MAX_LENGTH];
    zeb_packet_view packet;
    packet_create(packet, buffer, sizeof(buffer), 0x80);
    const uint8_t fields[] = {0xD3, 0x08, 0x07};
    const size_t lengths[] = {12, 12, 12};
    for (int i = 0; i < 3; ++i) {
        uint8_t* payload = nullptr;
        packet_alloc_field(packet, fields[i], lengths[i], &payload);
        std::memset(payload, i, lengths[i]);
    }
    packet_finalize(packet);
    return {buffer, buffer + packet_total_length(packet)};
}

void count(void* user, const zeb_field_view*, uint64_t) { ++*static_cast<uint64_t*>(user); }

void BM_ReceiveSensorPacket(benchmark::State& state) {
    zeb::Device device;
    uint64_t calls = 0;
    // The live source's eighteen handlers over four sets; three match a sensor packet.
    std::vector<zeb_dispatch_handler> handlers(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < handlers.size(); ++i)
        register_field_callback(
            &device, &handlers[i], i < 3 ? 0x80 : 0x82,
            i < 3 ? std::array<uint8_t, 3>{0xD3, 0x08, 0x07}[i] : static_cast<uint8_t>(i), count,
            &calls);
    const std::vector<uint8_t> packet = sensor_packet();
    for (auto _ : state) device.receive(packet.data(), packet.size());
    benchmark::DoNotOptimize(calls);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packet.size()));
}
BENCHMARK(BM_ReceiveSensorPacket)->Arg(3)->Arg(18);

// A device that answers on the spot, from inside the send callback.
bool answer_at_once(zeb::Interface* device, const uint8_t* bytes, size_t) {
    uint8_t buffer[ZEB_PACKET_MAX_LENGTH];
    zeb_packet_view packet;
    packet_create(packet, buffer, sizeof(buffer), bytes[2]);
    uint8_t* payload = nullptr;
    packet_alloc_field(packet, 0xF1, 2, &payload);
    payload[0] = bytes[5];
    payload[1] = 0;
    packet_alloc_field(packet, 0x8E, 3, &payload);
    payload[0] = 0x80;
    payload[1] = 0x03;
    payload[2] = 0xE8;
    packet_finalize(packet);
    static_cast<zeb::Device*>(device)->receive_packet(packet);
    return true;
}

void BM_CommandRoundTrip(benchmark::State& state) {
    zeb::Device device;
    device.send_callback = answer_at_once;
    device.update_callback = zeb::Device::wait_update;
    const uint8_t payload[] = {0x80};
    for (auto _ : state) {
        uint8_t response[253];
        uint8_t length = sizeof(response);
        benchmark::DoNotOptimize(
            run_command_with_response(&device, 0x0C, 0x0E, payload, 1, 0x8E, response, &length));
    }
}
BENCHMARK(BM_CommandRoundTrip);

}  // namespace
