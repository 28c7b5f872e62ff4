// The device's host thread parses and dispatches while the calibration's threads register and
// unlink handlers and run commands that time out. Run under ThreadSanitizer (scripts/test) and
// AddressSanitizer: a handler running after its record was unlinked, or a late reply written
// into a command whose caller has returned, shows up there.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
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
    struct Due {
        link_test::SentCommand command;
        std::vector<uint8_t> reply_data;  // names the field and the command it answers
        std::chrono::steady_clock::time_point at;
    };
    std::deque<Due> inbox;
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
            host->inbox.push_back({c,
                                   {c.field_descriptor, bytes[7], bytes[8]},
                                   std::chrono::steady_clock::now() + delay});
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
            std::vector<Due> due;
            {
                std::lock_guard lock(inbox_mutex);
                while (!inbox.empty() && inbox.front().at <= std::chrono::steady_clock::now()) {
                    due.push_back(inbox.front());
                    inbox.pop_front();
                }
            }
            for (const auto& d : due) {
                const auto reply =
                    link_test::reply_packet(d.command.descriptor_set, d.command.field_descriptor,
                                            {0, 0x8E, d.reply_data, true});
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
    // at once, some late and some never,
    struct Outcomes {
        std::atomic<int> acknowledged{0}, failed{0}, busy{0}, other{0};
    };
    Outcomes by_answer[3];
    std::atomic<int> taken_from_another_field{0}, taken_before_sent{0}, taken_stale{0};
    auto commands = [&](uint8_t field) {
        for (int i = 0; i < 60; ++i) {
            const auto answer = static_cast<Answer>(i % 3);
            uint8_t response[8] = {};
            uint8_t length = sizeof(response);
            const uint8_t payload[] = {0x80, static_cast<uint8_t>(answer), static_cast<uint8_t>(i)};
            command_wait_limits limits;
            limits.timeout =
                answer == Answer::at_once ? answered_wait_limit : unanswered_wait_limit;
            const int status =
                run_command_with_response(&host.device, 0x0C, field, payload, sizeof(payload), 0x8E,
                                          response, &length, limits);
            Outcomes& o = by_answer[static_cast<int>(answer)];
            if (status == 0)
                ++o.acknowledged;
            else if (status == -6)
                ++o.failed;
            else if (status == -5)
                ++o.busy;
            else
                ++o.other;
            if (status != 0) continue;
            // A reply names the command's field and nothing more (the protocol has no sequence
            // number): a command may take the late reply to the one before it on its own field,
            // never a reply to the other thread's.
            if (length != 3 || response[0] != field) ++taken_from_another_field;
            // A reply comes after its command was sent: one that answers a later command than
            // the caller's would be a reply taken before it existed.
            if (response[2] > i) ++taken_before_sent;
            if (response[1] != static_cast<uint8_t>(answer) || response[2] != i) ++taken_stale;
        }
    };
    std::thread first(commands, 0x0E);
    std::thread second(commands, 0x0F);
    first.join();
    second.join();
    done = true;
    registrar.join();

    // then every command ended with a final status and a command that found the slot busy was
    // never sent;
    const Outcomes& at_once = by_answer[static_cast<int>(Answer::at_once)];
    const Outcomes& late = by_answer[static_cast<int>(Answer::late)];
    const Outcomes& never = by_answer[static_cast<int>(Answer::never)];
    int sent = 0, ended = 0;
    for (const Outcomes& o : by_answer) {
        EXPECT_EQ(o.other.load(), 0);
        sent += o.acknowledged + o.failed;
        ended += o.acknowledged + o.failed + o.busy;
    }
    EXPECT_EQ(ended, 120);
    EXPECT_EQ(host.commands_sent.load(), static_cast<uint64_t>(sent));
    // every command answered at once was acknowledged (or found the slot busy),
    EXPECT_GT(at_once.acknowledged.load(), 0);
    EXPECT_EQ(at_once.failed.load(), 0);
    // no command took a reply to another field's command,
    EXPECT_EQ(taken_from_another_field.load(), 0);
    // the late-reply path ran: replies came after their callers had given up, and some were
    // taken by the next command on the same field, never by one sent before them,
    EXPECT_GT(late.failed.load(), 0);
    EXPECT_EQ(taken_before_sent.load(), 0);
    std::printf(
        "late commands: %d acknowledged, %d given up; never answered: %d given up, %d "
        "acknowledged; %d commands took the reply to an earlier one\n",
        late.acknowledged.load(), late.failed.load(), never.failed.load(),
        never.acknowledged.load(), taken_stale.load());
    // handlers ran while registered, and the late replies found the slot empty.
    EXPECT_GT(handlers_called.load(), 0);
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(host.device.pending_slot, nullptr);
}

}  // namespace
