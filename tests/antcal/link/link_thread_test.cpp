// The device's host thread parses and dispatches while the calibration's threads register and
// unlink handlers and run commands that time out. Run under ThreadSanitizer (scripts/test) and
// AddressSanitizer: a handler running after its record was unlinked, or a late reply written
// into a command whose caller has returned, shows up there.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "antcal/link/dispatch_handlers.h"
#include "antcal/link/run_command.h"
#include "antcal/link/scripted_device.h"

namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> data_packet(uint8_t counter) {
    uint8_t buffer[ZEB_PACKET_MAX_LENGTH];
    zeb_packet_view packet;
    packet_create(packet, buffer, sizeof(buffer), 0x80);
    for (uint8_t field : {0xD3, 0x08, 0x07}) {
        uint8_t* payload = nullptr;
        packet_alloc_field(packet, field, 12, &payload);
        std::memset(payload, counter, 12);
    }
    packet_finalize(packet);
    return {buffer, buffer + packet_total_length(packet)};
}

// How the host treats a command; the caller puts it in the command's second payload byte, so that
// each command's outcome is the test's choice and not the scheduler's.
enum class Answer : uint8_t { at_once = 0, late = 1, never = 2 };

// Far beyond any scheduling delay: a command answered at once must be acknowledged however busy the
// machine is.
constexpr auto answered_wait_limit = 10s;
// The late reply comes after this wait limit has passed, counted from the send, so it always comes
// after the caller gave up.
constexpr auto unanswered_wait_limit = 3ms;
constexpr auto late_reply_delay = 6ms;

// The host: streams data packets and answers commands, some at once, some too late, some never.
struct ThreadedHost {
    zeb::Device device;
    std::mutex inbox_mutex;
    std::deque<std::pair<link_test::SentCommand, std::chrono::steady_clock::time_point>> inbox;
    std::atomic<uint64_t> commands_sent{0};
    std::atomic<bool> stop{false};
    std::thread thread;

    ThreadedHost() {
        device.callback_context = this;
        device.send_callback = [](zeb::Interface* d, const uint8_t* bytes, size_t length) {
            auto* host = static_cast<ThreadedHost*>(d->callback_context);
            link_test::SentCommand c;
            c.descriptor_set = bytes[2];
            c.field_descriptor = length > 5 ? bytes[5] : 0;
            host->commands_sent++;
            const auto answer = static_cast<Answer>(bytes[7]);
            if (answer == Answer::never) return true;
            const auto delay = answer == Answer::at_once ? 0ms : late_reply_delay;
            std::lock_guard lock(host->inbox_mutex);
            host->inbox.emplace_back(c, std::chrono::steady_clock::now() + delay);
            return true;
        };
        device.update_callback = &zeb::Device::wait_update;
        thread = std::thread([this] { run(); });
    }
    ~ThreadedHost() {
        stop = true;
        thread.join();
    }

    void run() {
        uint8_t counter = 0;
        while (!stop) {
            const auto packet = data_packet(counter++);
            // Split in two, as bytes come off a port.
            device.receive(packet.data(), 7);
            device.receive(packet.data() + 7, packet.size() - 7);
            std::vector<link_test::SentCommand> due;
            {
                std::lock_guard lock(inbox_mutex);
                while (!inbox.empty() && inbox.front().second <= std::chrono::steady_clock::now()) {
                    due.push_back(inbox.front().first);
                    inbox.pop_front();
                }
            }
            for (const auto& c : due) {
                const auto reply = link_test::reply_packet(c.descriptor_set, c.field_descriptor,
                                                           {0, 0x8E, {1, 2, 3}, true});
                device.receive(reply.data(), reply.size());
            }
            std::this_thread::sleep_for(100us);
        }
    }
};

struct FieldCounter {
    int calls = 0;  // written by the dispatching thread under the device's link lock
};

void count_field(void* user, const zeb_field_view*, uint64_t) {
    ++static_cast<FieldCounter*>(user)->calls;
}

TEST(LinkThreads, RegistrationDispatchAndTimedOutCommandsStaySafeAgainstEachOther) {
    ThreadedHost host;
    std::atomic<bool> done{false};
    std::atomic<int> handlers_called{0};

    // Given a thread that registers and unlinks handlers, freeing their data right after.
    std::thread registrar([&] {
        while (!done) {
            auto counter = std::make_unique<FieldCounter>();
            zeb_dispatch_handler records[3];
            const uint8_t fields[3] = {0xD3, 0x08, 0x07};
            for (int i = 0; i < 3; ++i)
                ASSERT_TRUE(register_field_callback(&host.device, &records[i], 0x80, fields[i],
                                                    count_field, counter.get()));
            std::this_thread::sleep_for(300us);
            for (auto& r : records) unregister_field_callback(&host.device, &r);
            // Unlinked: no call is running or will start, so the data may go.
            handlers_called += counter->calls;
            counter.reset();
        }
    });

    // When two threads run commands with a short wait limit against a device that answers some
    // at once, some late and some never.
    std::atomic<int> acknowledged{0}, failed{0}, busy{0}, other{0}, answered_but_failed{0};
    auto commands = [&](uint8_t field) {
        for (int i = 0; i < 60; ++i) {
            const auto answer = static_cast<Answer>(i % 3);
            uint8_t response[8];
            uint8_t length = sizeof(response);
            const uint8_t payload[] = {0x80, static_cast<uint8_t>(answer)};
            command_wait_limits limits;
            limits.timeout =
                answer == Answer::at_once ? answered_wait_limit : unanswered_wait_limit;
            const int status = run_command_with_response(&host.device, 0x0C, field, payload,
                                                         sizeof(payload), 0x8E, response, &length,
                                                         limits);
            if (status == 0)
                ++acknowledged;
            else if (status == -6)
                ++failed;
            else if (status == -5)
                ++busy;
            else
                ++other;
            if (answer == Answer::at_once && status == -6) ++answered_but_failed;
        }
    };
    std::thread first(commands, 0x0E);
    std::thread second(commands, 0x0F);
    first.join();
    second.join();
    done = true;
    registrar.join();

    // Then every command ended with a final status, a command that found the slot busy was never
    // sent, the slot is empty, and handlers ran while registered.
    EXPECT_EQ(other.load(), 0);
    EXPECT_EQ(acknowledged + failed + busy, 120);
    EXPECT_EQ(host.commands_sent.load(), static_cast<uint64_t>(acknowledged + failed));
    EXPECT_GT(acknowledged.load(), 0);
    EXPECT_GT(failed.load(), 0);
    EXPECT_EQ(answered_but_failed.load(), 0);
    EXPECT_GT(handlers_called.load(), 0);
    std::this_thread::sleep_for(10ms);  // let the late replies arrive at an empty slot
    EXPECT_EQ(host.device.pending_slot, nullptr);
}

}  // namespace
