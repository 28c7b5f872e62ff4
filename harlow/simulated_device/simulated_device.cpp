/*
 * Plays the device end of a byte link. Host bytes gather in input_ until whole packets can be cut
 * out; each command field is then matched against the fault script, carried out on state_ and
 * answered into output_, which read drains. A separate thread walks the drive and appends data
 * packets to that same output_. One mutex guards the shared state, methods ending in _locked
 * expect it to be held, and changed_ signals output, room, link changes, stop and drive progress.
 */
#include "harlow/simulated_device/simulated_device.h"

#include <algorithm>

#include "zeb/field_view.h"

namespace harlow {

SimulatedDevice::SimulatedDevice(DeviceModel model) : state_(std::move(model)) {}

// The stream thread uses this object, so it must be joined before the members go.
SimulatedDevice::~SimulatedDevice() { stop_streaming(); }

// --- the link ---

bool SimulatedDevice::receive(const uint8_t* bytes, size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!connected_) return false;
    input_.insert(input_.end(), bytes, bytes + length);
    size_t at = 0;
    while (connected_ && at + ZEB_HEADER_LENGTH <= input_.size()) {
        if (input_[at] != ZEB_SYNC_1 || input_[at + 1] != ZEB_SYNC_2) {
            ++at;
            continue;
        }
        const size_t total = input_[at + 3] + ZEB_HEADER_LENGTH + ZEB_CHECKSUM_LENGTH;
        // The index stays on the packet's first byte, so the erase below keeps the partial packet
        // for the next call.
        if (at + total > input_.size()) break;  // the rest of the packet is still to come
        zeb_packet_view view;
        packet_from_buffer(view, input_.data() + at, total);
        if (!packet_is_valid(view)) {
            // Only one byte is skipped, since the sync pair may have been ordinary data and a real
            // packet may start inside the supposed length.
            ++at;
            continue;
        }
        handle_packet_locked(view);
        at += total;
    }
    // The handler leaves input_ alone because its view points into it, so a disconnect fault is
    // tidied up here. The result is still true: the link was up when the bytes came.
    if (!connected_) {
        input_.clear();
        return true;
    }
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

size_t SimulatedDevice::read(uint8_t* out, size_t capacity, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, wait, [&] { return !output_.empty() || !connected_; });
    if (!connected_) return 0;
    const size_t n = std::min(capacity, output_.size());
    std::copy_n(output_.begin(), n, out);
    output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(n));
    // The stream thread may be waiting for room in output_.
    if (n > 0) changed_.notify_all();
    return n;
}

bool SimulatedDevice::connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_;
}

void SimulatedDevice::disconnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = false;
    input_.clear();
    output_.clear();
    changed_.notify_all();
}

void SimulatedDevice::reconnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = true;
    changed_.notify_all();
}

std::vector<std::pair<uint8_t, uint8_t>> SimulatedDevice::supported_descriptors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_.model.supported_descriptors();
}

// --- commands ---

const ScriptedFault* SimulatedDevice::match_fault_locked(uint8_t set, uint8_t field,
                                                         const uint8_t* payload, size_t length) {
    // The first entry in script order that hits wins, and later entries then do not count the
    // command. With skip 1 and times 2, the first match passes, the second and third are hit, and
    // from the fourth on the entry is spent and the search goes on to the next.
    for (ActiveFault& active : faults_) {
        const ScriptedFault& fault = active.fault;
        if (fault.descriptor_set != set || fault.field_descriptor != field) continue;
        if (fault.function != 0 && (length < 1 || payload[0] != fault.function)) continue;
        if (active.seen++ < fault.skip) continue;
        if (fault.times >= 0 && active.hit >= fault.times) continue;
        ++active.hit;
        return &active.fault;
    }
    return nullptr;
}

void SimulatedDevice::handle_packet_locked(const zeb_packet_view& packet) {
    const uint8_t set = packet_descriptor_set(packet);
    if (set >= 0x80) return;  // data packets from the host are not commands
    zeb::PacketBuffer reply;
    packet_reset(reply.view, set);
    bool any_reply = false;
    bool reply_late = false;
    std::vector<PollRequest> polls;
    // The reply held back comes now, just before this command's.
    output_.insert(output_.end(), late_reply_.begin(), late_reply_.end());
    late_reply_.clear();

    zeb_field_view field = field_first(packet);
    while (field_is_valid(field)) {
        CommandRecord record{
            set, field.field_descriptor,
            std::vector<uint8_t>(field.payload, field.payload + field.payload_length), false, 0};
        const ScriptedFault* fault =
            match_fault_locked(set, field.field_descriptor, field.payload, field.payload_length);
        if (fault != nullptr && fault->kind == ScriptedFault::Kind::disconnect) {
            // Replies already built for earlier fields of this packet are lost with the link, but
            // what those fields changed in state_ stays.
            log_.push_back(std::move(record));
            connected_ = false;
            output_.clear();
            changed_.notify_all();
            return;
        }
        FieldReply answer;
        answer.command_descriptor = field.field_descriptor;
        // A swallowed or refused command does not reach handle_command_field, so state_ stays as
        // it was.
        if (fault != nullptr && fault->kind == ScriptedFault::Kind::no_reply) {
            answer.send_reply = false;
        } else if (fault != nullptr && fault->kind == ScriptedFault::Kind::nack) {
            answer.code = fault->nack_code;
        } else {
            answer = handle_command_field(state_, set, field.field_descriptor, field.payload,
                                          field.payload_length);
            if (fault != nullptr && fault->kind == ScriptedFault::Kind::wrong_length &&
                answer.data_descriptor != 0) {
                answer.data.push_back(0);
            }
            if (fault != nullptr && fault->kind == ScriptedFault::Kind::late_reply)
                reply_late = true;
        }
        if (answer.send_reply) {
            uint8_t* payload = nullptr;
            if (packet_alloc_field(reply.view, REPLY_FIELD_DESCRIPTOR, 2, &payload) >= 0) {
                payload[0] = answer.command_descriptor;
                payload[1] = answer.code;
                any_reply = true;
                record.replied = true;
                record.reply_code = answer.code;
            }
            if (answer.data_descriptor != 0 &&
                packet_alloc_field(reply.view, answer.data_descriptor, answer.data.size(),
                                   &payload) >= 0) {
                std::copy(answer.data.begin(), answer.data.end(), payload);
            }
        }
        polls.insert(polls.end(), answer.polls.begin(), answer.polls.end());
        log_.push_back(std::move(record));
        if (!field_next(field)) break;
    }
    if (any_reply) {
        packet_finalize(reply.view);
        // All fields share one reply packet, so a single late_reply fault holds back the answers
        // to the others too; polled data below still go out at once.
        if (reply_late) {
            const uint8_t* bytes = packet_buffer(reply.view);
            late_reply_.assign(bytes, bytes + packet_total_length(reply.view));
        } else {
            send_locked(reply.view);
        }
    }
    for (const PollRequest& poll : polls) {
        const auto index = stream_set_index(poll.descriptor_set);
        // A poll gets its data from the newest drive packet of that set; until one has passed,
        // nothing is sent.
        if (!index || last_packet_[*index] < 0) continue;
        zeb::PacketBuffer data;
        if (build_polled_packet(drive_[static_cast<size_t>(last_packet_[*index])].packet.view,
                                poll.descriptors, data)) {
            send_locked(data.view);
        }
    }
}

void SimulatedDevice::send_locked(const zeb_packet_view& packet) {
    const uint8_t* bytes = packet_buffer(packet);
    // There is no capacity check here: the stream loop tests for room before it sends, while
    // replies are queued even when output_ is full.
    output_.insert(output_.end(), bytes, bytes + packet_total_length(packet));
    changed_.notify_all();
}

// --- streaming ---

void SimulatedDevice::set_drive(std::vector<DrivePacket> packets) {
    // This must come before the lock: stop_streaming takes mutex_ itself, and stream_loop keeps a
    // reference into drive_ while it waits with the mutex released.
    stop_streaming();
    std::lock_guard<std::mutex> lock(mutex_);
    drive_ = std::move(packets);
    drive_position_ = 0;
    last_packet_ = {-1, -1, -1, -1};
}

bool SimulatedDevice::load_drive(const std::string& path, std::string& error) {
    std::vector<DrivePacket> packets;
    if (!load_drive_packets(path, packets, error)) return false;
    set_drive(std::move(packets));
    return true;
}

void SimulatedDevice::start_streaming(StreamOptions options) {
    stop_streaming();
    std::lock_guard<std::mutex> lock(mutex_);
    drive_position_ = 0;
    ticks_ = {};
    streamed_ = {};
    last_packet_ = {-1, -1, -1, -1};
    stop_ = false;
    streaming_ = true;
    // The floor keeps a capacity of 0 from stalling the stream, whose wait needs output_.size() to
    // be below the limit.
    output_capacity_ = std::max<size_t>(options.output_capacity_bytes, ZEB_PACKET_MAX_LENGTH);
    thread_ = std::thread([this, options] { stream_loop(options); });
}

void SimulatedDevice::stop_streaming() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        changed_.notify_all();
    }
    // Joined with the mutex released, because the thread needs it to see stop_ and leave. A thread
    // that ran to the end of the drive is still joinable.
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    streaming_ = false;
}

void SimulatedDevice::stream_loop(StreamOptions options) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    double first_time_s = -1.0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_ && drive_position_ < drive_.size()) {
        // The drive stands still while the device is idle or off the link, so a run loses no
        // data to its own configuration.
        changed_.wait(lock, [&] {
            return stop_ || (connected_ && !state_.idle && output_.size() < output_capacity_);
        });
        if (stop_) break;
        const DrivePacket& packet = drive_[drive_position_];
        // Times count from the first timed packet: with that at 100 s and time_scale 2, a packet
        // at 101 s is due 0.5 s after start. A pause does not move start, so overdue packets then
        // go out without waiting until the drive has caught up.
        if (options.time_scale > 0.0 && packet.gps_time_s > 0.0) {
            if (first_time_s < 0.0) first_time_s = packet.gps_time_s;
            const auto due =
                start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                            (packet.gps_time_s - first_time_s) / options.time_scale));
            if (changed_.wait_until(lock, due, [&] { return stop_; })) break;
            // The mutex was free during the wait, so the host may have idled or dropped the
            // device; the same packet is then tried again, as drive_position_ has not moved.
            if (!connected_ || state_.idle) continue;
        }
        const uint8_t set = packet_descriptor_set(packet.packet.view);
        // Each drive packet must belong to one of the four streamed sets, as those from
        // load_drive_packets do.
        const size_t index = *stream_set_index(set);
        // The tick advances even when the stream is off, so decimation keeps step with the drive:
        // a field with decimation 4 is due at ticks 0, 4 and 8 whatever was sent between.
        const uint64_t tick = ticks_[index]++;
        last_packet_[index] = static_cast<int64_t>(drive_position_);
        const StreamConfiguration& stream = state_.streams[index];
        zeb::PacketBuffer out;
        if (state_.model.has_set(set) && stream.enabled &&
            build_stream_packet(packet.packet.view, stream.format, tick, out)) {
            send_locked(out.view);
            ++streamed_[index];
        }
        ++drive_position_;
        // Needed even when nothing was sent, for callers in wait_drive_finished.
        changed_.notify_all();
    }
}

bool SimulatedDevice::drive_finished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty drive counts as finished, and a finished one may still have unread bytes in
    // output_.
    return drive_position_ >= drive_.size();
}

bool SimulatedDevice::wait_drive_finished(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return drive_position_ >= drive_.size(); });
}

std::array<uint64_t, 4> SimulatedDevice::packets_streamed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return streamed_;
}

// --- faults and state ---

void SimulatedDevice::add_fault(const ScriptedFault& fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back({fault, 0, 0});
}

void SimulatedDevice::clear_faults() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A reply already held back stays in late_reply_ and goes out with the next command packet.
    faults_.clear();
}

StreamConfigurations SimulatedDevice::configurations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_.streams;
}

void SimulatedDevice::set_configurations(const StreamConfigurations& configurations) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.streams = configurations;
    changed_.notify_all();
}

bool SimulatedDevice::idle() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_.idle;
}

std::vector<CommandRecord> SimulatedDevice::command_log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

void SimulatedDevice::clear_command_log() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
}

}  // namespace harlow
