#pragma once
// The host's device object. A plug-in reaches the members below by their byte offsets (the
// static_asserts at the end), so the object stays standard-layout: all data in `Interface`,
// `Device` adds behaviour only.
//
// The host's duties: take the device's bytes (`receive`), parse ZEB packets, pass every data
// field to the enabled handlers registered for its set and field, all fields of one packet with
// one reference timestamp, and finish the pending command when its reply arrives.
//
// Threads. `receive` may run on a host thread while a plug-in's worker registers handlers and
// runs commands. The handler list, the pending-command slot and the command a slot points at
// are only touched under `host.link_mutex`:
// - dispatch holds it while handlers run, so once a handler is unlinked (under the lock) none of
//   its calls is still running;
// - a reply finishes a command only while the slot still points at it, so a command taken out
//   of the slot (timed out, its caller's frame gone) is never written again.
// The mutex is recursive: a handler may register or unlink handlers, and an owner that also
// guards its handlers' data with a lock of its own takes the link mutex first (`lock_link`), then
// its own lock, in the same order as dispatch does.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>

#include "harlow/device/descriptor_pair_set.h"
#include "harlow/device/link_records.h"
#include "zeb/packet.h"

namespace zeb {

struct Interface;

// Hands one finished packet to the device; false when it could not be sent.
using SendCallback = bool (*)(Interface* device, const uint8_t* bytes, size_t length);
// Called by a plug-in waiting for a command (with 0 and true): lets the host make progress.
// Returns false when the command can never finish (device gone).
using UpdateCallback = bool (*)(Interface* device, uint64_t timeout, bool wait);

struct ParserCounts {
    uint64_t packets = 0;            // well-formed packets taken
    uint64_t data_fields = 0;        // data fields offered to the handler list
    uint64_t handler_calls = 0;      // handler invocations
    uint64_t replies = 0;            // replies that finished the pending command
    uint64_t unmatched_replies = 0;  // replies with no command of theirs in the slot
    uint64_t checksum_errors = 0;    // candidate packets dropped for a wrong checksum
    uint64_t bytes_skipped = 0;      // bytes dropped while looking for a packet start
};

// Host-private state, kept ahead of the members that plug-ins read.
struct HostLinkState {
    mutable std::recursive_mutex link_mutex;
    mutable std::mutex news_mutex;
    std::condition_variable news;
    uint64_t news_count = 0;  // under news_mutex: packets taken so far
    uint64_t last_reference_timestamp = 0;
    std::atomic<bool> disconnected{false};
};

struct Interface {
    HostLinkState host;
    uint8_t host_reserved_0[320 - sizeof(HostLinkState)] = {};

    // Members at fixed offsets.
    pending_command* pending_slot = nullptr;  // 320
    uint64_t host_reserved_1 = 0;
    uint16_t queued_command_count = 0;  // 336
    uint8_t host_reserved_2[6] = {};
    zeb_dispatch_handler* dispatch_handlers = nullptr;  // 344
    SendCallback send_callback = nullptr;               // 352
    void* callback_context =
        nullptr;  // 360: the owner's, for its callbacks (the simulated device, say)
    UpdateCallback update_callback = nullptr;  // 368
    uint8_t host_reserved_3[576 - 376] = {};
    DescriptorPairSet supported_descriptors;  // 576 head, 584 count

    // Host-private parser state behind them.
    ParserCounts counts;
    size_t receive_length = 0;
    uint8_t receive_buffer[2 * ZEB_PACKET_MAX_LENGTH] = {};
};

class Device : public Interface {
  public:
    Device();
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // True when the device supports the command (set, field); with field 0, when it supports
    // any command of the set. Empty supported set: false.
    bool isSupported(uint8_t descriptor_set, uint8_t field_descriptor) const;
    void setSupported(uint8_t descriptor_set, uint8_t field_descriptor, bool supported = true);
    void clearSupported();

    // Takes bytes as they come from the device, any split; parses, dispatches and finishes the
    // pending command. Thread-safe against the link functions of a plug-in.
    void receive(const uint8_t* bytes, size_t length);
    // (Both hold the link mutex throughout, so one packet's handlers never interleave with
    // another's.)
    // One whole packet, as `receive` would see it.
    void receive_packet(const zeb_packet_view& packet);

    // Waits until a packet newer than `seen` has been taken or the time is up; returns the
    // number of packets taken so far. A ready-made body for an update callback.
    uint64_t wait_for_news(uint64_t seen, std::chrono::nanoseconds timeout);
    uint64_t packets_taken() const;

    // A device that went away: the update callback below then returns false.
    void set_disconnected(bool value);
    bool is_disconnected() const { return host.disconnected.load(); }

    ParserCounts parser_counts() const;
    std::unique_lock<std::recursive_mutex> lock_link() const {
        return std::unique_lock<std::recursive_mutex>(host.link_mutex);
    }

    // An update callback that waits up to 1 ms for a packet and fails once disconnected.
    static bool wait_update(Interface* device, uint64_t timeout, bool wait);

  private:
    void take_packet(const uint8_t* packet, size_t length);
    void dispatch_data_fields(const zeb_packet_view& packet);
    void finish_pending_command(const zeb_packet_view& packet);
    uint64_t next_reference_timestamp();
};

static_assert(std::is_standard_layout_v<Interface>);
static_assert(std::is_standard_layout_v<Device>);
static_assert(offsetof(Interface, pending_slot) == 320);
static_assert(offsetof(Interface, queued_command_count) == 336);
static_assert(offsetof(Interface, dispatch_handlers) == 344);
static_assert(offsetof(Interface, send_callback) == 352);
static_assert(offsetof(Interface, update_callback) == 368);
static_assert(offsetof(Interface, supported_descriptors) == 576);
static_assert(offsetof(Interface, supported_descriptors) + offsetof(DescriptorPairSet, count) ==
              584);

}  // namespace zeb
