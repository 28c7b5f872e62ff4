// The simulated device behind the host's device object: commands complete through the object's
// callbacks, streamed fields reach registered handlers, and a device that never answers or drops
// off the link ends the wait.

#include "harlow/simulated_device/device_connection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "harlow/simulated_device/device_link.h"
#include "support/recording_builder.h"
#include "zeb/fields.h"

namespace harlow {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// `status` is the finished command's own status, or ZEB_COMMAND_LOCAL_FAILURE when a callback
// returned false; in that case `response` stays empty.
struct Outcome {
    int status = 0;
    Bytes response;
};

// The plug-in's way of running one command, reduced to what this test needs.
Outcome run(zeb::Device& host, uint8_t set, uint8_t field, const Bytes& payload,
            uint8_t response_descriptor = 0) {
    uint8_t buffer[253] = {};
    // `command` and `buffer` live on this stack frame while the host holds a pointer to them, so
    // no path may return with the slot still set. The 253 has to match the size of `buffer`.
    pending_command command{0, buffer, 0, set, field, response_descriptor, 253, -1};
    {
        // The slot is filled and the status set to queued before anything is sent, so a reply that
        // arrives at once finds its command. With a host thread that reply may be handled on
        // another thread, hence the lock.
        auto lock = host.lock_link();
        EXPECT_EQ(host.pending_slot, nullptr);
        host.pending_slot = &command;
        ++host.queued_command_count;
        command.status = ZEB_COMMAND_QUEUED;
    }
    const Bytes bytes = test::command_bytes(set, field, payload);
    Outcome outcome;
    if (!host.send_callback(&host, bytes.data(), bytes.size())) {
        outcome.status = ZEB_COMMAND_LOCAL_FAILURE;
    } else {
        // The status is looked at before each update, so a command already completed during the
        // send returns without waiting. The loop has no deadline of its own: it counts on
        // `update_callback` returning false once the wait is over.
        while (true) {
            {
                auto lock = host.lock_link();
                if (command_status_finished(command.status)) {
                    outcome.status = command.status;
                    outcome.response.assign(buffer, buffer + command.response_length);
                    break;
                }
            }
            if (!host.update_callback(&host, 0, true)) {
                outcome.status = ZEB_COMMAND_LOCAL_FAILURE;
                break;
            }
        }
    }
    auto lock = host.lock_link();
    // Clears the slot only if it still points at this command, and does so on success and failure
    // alike; afterwards the pointer would dangle.
    if (host.pending_slot == &command) host.pending_slot = nullptr;
    return outcome;
}

// The parameter becomes the first connection option: false leaves dispatching to the waiting
// thread, true uses a host thread. Each TEST_P below runs in both variants.
class Connection : public testing::TestWithParam<bool> {
  protected:
    ConnectionOptions options() const { return {GetParam(), 50ms}; }
};

TEST_P(Connection, CommandsCompleteWithTheirReplies) {
    zeb::Device host;
    SimulatedDevice device;
    DeviceConnection connection(host, device, options());
    EXPECT_TRUE(host.isSupported(0x0C, 0x0F));
    EXPECT_TRUE(host.isSupported(0x0D, 0x54));

    const Outcome rate = run(host, 0x0C, 0x0E, {0x80}, 0x8E);
    EXPECT_EQ(rate.status, 0);
    // The reply repeats the set asked about, 0x80, then gives its rate in two bytes, high byte
    // first: 0x00 0x64 is 100.
    EXPECT_EQ(rate.response, (Bytes{0x80, 0x00, 0x64}));

    // One nack with code 3: the first run below gets status 3, the second finds the fault spent
    // and gets 0. Only that accepted command makes the device idle.
    device.add_fault({ScriptedFault::Kind::nack, 0x01, 0x02, 0, 0, 1, 0x03});
    EXPECT_EQ(run(host, 0x01, 0x02, {}).status, 3);
    EXPECT_EQ(run(host, 0x01, 0x02, {}).status, 0);
    EXPECT_TRUE(device.idle());
}

TEST_P(Connection, ANeverAnsweredCommandEndsTheWait) {
    zeb::Device host;
    SimulatedDevice device;
    DeviceConnection connection(host, device, options());
    // A count of -1 keeps the fault active for good, so this command cannot succeed on a later
    // try.
    device.add_fault({ScriptedFault::Kind::no_reply, 0x01, 0x06, 0, 0, -1, 0});
    EXPECT_EQ(run(host, 0x01, 0x06, {}).status, ZEB_COMMAND_LOCAL_FAILURE);
    EXPECT_EQ(connection.commands_timed_out(), 1u);
    // The next command, in the same frame, gets its own time.
    EXPECT_EQ(run(host, 0x01, 0x01, {}).status, 0);
}

TEST_P(Connection, ADisconnectEndsTheWaitAndRefusesSending) {
    zeb::Device host;
    SimulatedDevice device;
    DeviceConnection connection(host, device, options());
    device.add_fault({ScriptedFault::Kind::disconnect, 0x0C, 0x0F, 0, 0, 1, 0});
    // The command that triggers the fault is already sent when the link drops, so its wait has to
    // end without a reply. The next one starts on a dead link; `run` reports the same status
    // whether sending or updating fails.
    EXPECT_EQ(run(host, 0x0C, 0x0F, {0x02, 0x80}, 0x8F).status, ZEB_COMMAND_LOCAL_FAILURE);
    EXPECT_EQ(run(host, 0x01, 0x01, {}).status, ZEB_COMMAND_LOCAL_FAILURE);
    // The same connection object serves again after a reconnect, and the fault, set for one hit,
    // does not drop the link a second time.
    device.reconnect();
    EXPECT_EQ(run(host, 0x01, 0x01, {}).status, 0);
}

struct Counting {
    // Both members are atomic because the handler may run on the host thread while the test thread
    // polls them.
    std::atomic<int> fields{0};
    std::atomic<uint64_t> last_reference{0};
    static void on_field(void* user, const zeb_field_view* field, uint64_t reference) {
        auto* self = static_cast<Counting*>(user);
        // A payload of 12 bytes is three 4-byte floats; a field of another length is not counted
        // and would leave the total short of 200.
        if (field->payload_length == 12) self->fields++;
        self->last_reference = reference;
    }
};

TEST_P(Connection, StreamedFieldsReachARegisteredHandler) {
    using zeb::test_support::shared_gps_timestamp;
    zeb::test_support::RecordingBuilder recording;
    for (int k = 0; k < 200; ++k) {
        // Steps of 0.01 s make this a 100 Hz drive, from 1000.00 s to 1001.99 s.
        recording.packet(0x80, shared_gps_timestamp(2300, 1000.0 + 0.01 * k),
                         zeb::data_sensor::DeltaVelocity{}, zeb::data_sensor::DeltaTheta{});
    }
    // ctest runs both instances at once: each writes its own recording.
    const std::string path =
        testing::TempDir() + "connection_drive_" + std::to_string(::getpid()) + ".bin";
    ASSERT_TRUE(recording.write_file(path));

    DeviceModel model;
    // Each entry is a field descriptor and its decimation. The recorded delta theta is not listed,
    // so only the timestamp and delta velocity are streamed, in every packet.
    model.streams[0].format = {{0xD3, 1}, {0x08, 1}};
    zeb::Device host;
    SimulatedDevice device(model);
    std::string error;
    ASSERT_TRUE(device.load_drive(path, error)) << error;
    DeviceConnection connection(host, device, options());
    Counting counting;
    zeb_dispatch_handler handler{nullptr, &Counting::on_field, &counting, 3, 0x80, 0x08, 1, {}};
    {
        // The handler is registered before streaming starts; a later registration could miss
        // packets, and the test expects exactly 200.
        auto lock = host.lock_link();
        host.dispatch_handlers = &handler;
    }
    device.start_streaming();
    ASSERT_TRUE(device.wait_drive_finished(10s));
    // Without a host thread, the waiting side drives the dispatch.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The drive being finished says only that the device has put out its last packet; fields may
    // still await dispatch. The deadline turns a lost field into a failed count instead of a hang.
    while (counting.fields.load() < 200 && std::chrono::steady_clock::now() < deadline) {
        if (!GetParam()) host.update_callback(&host, 0, true);
        std::this_thread::sleep_for(1ms);
    }
    {
        // `handler` and `counting` are destroyed before `connection`, which was declared earlier,
        // so the host must let go of them while they still exist.
        auto lock = host.lock_link();
        host.dispatch_handlers = nullptr;
    }
    EXPECT_EQ(counting.fields.load(), 200);
    EXPECT_NE(counting.last_reference.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(SimulatedDevice, Connection, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "HostThread" : "WaitingThreadDispatches";
                         });

}  // namespace
}  // namespace harlow
