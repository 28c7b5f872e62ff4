// Throughput of the packet layer for a typical sensor packet (time stamp and six IMU fields, the
// 100-Hz packet of a recording): building it with add_field, and checking, walking and reading
// it back.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "zeb/add_field.h"
#include "zeb/field_view.h"
#include "zeb/fields.h"

namespace {

// Builds the time stamp and six IMU fields into the buffer behind `packet`, for both benchmarks.
// Four of the fields keep their default values: the work measured is the packing, not the content.
void build_sensor_packet(zeb_packet_view& packet, double tow_s) {
    zeb::data_shared::GpsTimestamp stamp;
    stamp.tow = tow_s;
    stamp.week_number = 2174;
    stamp.valid_flags = 3;
    zeb::data_sensor::DeltaTheta theta;
    theta.delta_theta = {1e-4f, 2e-4f, 3e-4f};
    zeb::data_sensor::DeltaVelocity velocity;
    velocity.delta_velocity = {0.0f, 0.0f, -0.01f};
    // Starts the packet over, so the same buffer can be filled again in each iteration instead of
    // growing by seven fields each time.
    packet_reset(packet, zeb::data_sensor::DESCRIPTOR_SET);
    zeb::add_field(packet, stamp);
    zeb::add_field(packet, theta);
    zeb::add_field(packet, velocity);
    zeb::add_field(packet, zeb::data_sensor::ScaledAccel{});
    zeb::add_field(packet, zeb::data_sensor::ScaledGyro{});
    zeb::add_field(packet, zeb::data_sensor::ScaledMag{});
    zeb::add_field(packet, zeb::data_sensor::ScaledPressure{});
    // Has to come last, after all fields are in; the reading benchmark checks the finished packet
    // with packet_is_valid.
    packet_finalize(packet);
}

void BM_BuildSensorPacket(benchmark::State& state) {
    std::array<uint8_t, 261> buffer{};
    zeb_packet_view packet = make_packet_view(buffer.data(), buffer.size(), 0);
    double tow_s = 0.0;
    for (auto _ : state) {
        // The time of week moves on by 0.01 s, one step at 100 Hz, so each packet differs from the
        // one before.
        build_sensor_packet(packet, tow_s += 0.01);
        benchmark::DoNotOptimize(buffer.data());
    }
    // The length is that of the last packet built, which holds for all of them because each has
    // the same seven fields.
    state.SetBytesProcessed(state.iterations() * packet_total_length(packet));
}
BENCHMARK(BM_BuildSensorPacket);

void BM_CheckWalkAndReadSensorPacket(benchmark::State& state) {
    std::array<uint8_t, 261> buffer{};
    zeb_packet_view packet = make_packet_view(buffer.data(), buffer.size(), 0);
    // Built once, ahead of the loop, so that only checking and reading are timed.
    build_sensor_packet(packet, 1.0);
    for (auto _ : state) {
        // A fresh view in each iteration, made from the raw bytes alone, so nothing found out in
        // an earlier pass is reused.
        zeb_packet_view view;
        packet_from_buffer(view, buffer.data(), buffer.size());
        if (!packet_is_valid(view)) state.SkipWithError("packet not valid");
        float sum = 0.0f;
        // field_next moves f on in place, and the walk ends when f is no longer a valid field.
        for (zeb_field_view f = field_first(view); field_is_valid(f); field_next(f)) {
            velkor::Serializer s{field_payload(f), field_payload_length(f), 0};
            zeb::data_sensor::ScaledAccel v;  // every IMU field has this layout
            v.extract(s);
            sum += v.scaled_accel.z;
        }
        // Uses the sum, so the compiler can't drop the reads that produced it.
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * packet_total_length(packet));
}
BENCHMARK(BM_CheckWalkAndReadSensorPacket);

}  // namespace
