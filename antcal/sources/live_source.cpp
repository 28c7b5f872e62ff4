/*
 * Runs a calibration from a connected device: it sets the device up for the stream the engine
 * needs, feeds the engine from the staging rings and puts the device's own formats back at the
 * end. Attaching idles the device, reads its rates and formats, writes decimated ones, links the
 * field handlers and resumes. While streaming, the engine alternates between waiting for a
 * complete record and taking it under the store's mutex, and a watch on sensor samples and link
 * state decides when the stream has broken. Detaching repeats the setup in reverse and depends on
 * the formats saved and the sets marked as changed when attaching.
 */
#include "antcal/sources/live_source.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "antcal/engine/record_access.h"
#include "platform/debug_output.h"

namespace AntCal {
namespace {

using Live = AntLeverCal_Internal_Live;

// Wanted output rates; decimation_for divides a set's base rate by these.
constexpr uint16_t kSensorTarget_hz = 100;
constexpr uint16_t kGnssTarget_hz = 2;
constexpr uint16_t kFilterTarget_hz = 100;

// The fields of each set, timestamp first so that a packet's key reaches the handlers before
// its other fields.
constexpr uint8_t kSensorFields[] = {0xD3, 0x08, 0x07};
constexpr uint8_t kGnssFields[] = {0xD3, 0x04, 0x06, 0x03, 0x05, 0x0B};
constexpr uint8_t kFilterFields[] = {0xD3, 0x40, 0x36, 0x41, 0x37, 0x01,
                                     0x08, 0x02, 0x09, 0x05, 0x0A};

// Integer division, so the stream is never slower than the target when the base rate reaches it:
// 500 Hz for 100 Hz gives 5, while 250 Hz gives 2 and streams at 125 Hz. A base rate below the
// target, or one of 0, would give 0 and is raised to 1, which means every sample.
uint16_t decimation_for(uint16_t base_rate_hz, uint16_t target_hz) {
    return static_cast<uint16_t>(std::max<uint16_t>(1, base_rate_hz / target_hz));
}

std::string status_text(int status) { return "status " + std::to_string(status); }

// Eight bytes hold "0x", two hex digits and the terminator, five in all.
std::string set_name(uint8_t descriptor_set) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", descriptor_set);
    return text;
}

}  // namespace

void Live::calibration_decimations(const uint16_t (&base_rate)[4], bool full,
                                   uint16_t (&decimation)[4]) {
    if (full) {
        std::fill(std::begin(decimation), std::end(decimation), uint16_t{1});
        return;
    }
    decimation[set_sensor] = decimation_for(base_rate[set_sensor], kSensorTarget_hz);
    // Both receivers stream at receiver 1's rate.
    decimation[set_gnss1] = decimation_for(base_rate[set_gnss1], kGnssTarget_hz);
    // Receiver 2's own base rate is not looked at, which is why addDevice asks for receiver 1's
    // rate before it changes either receiver.
    decimation[set_gnss2] = decimation[set_gnss1];
    decimation[set_filter] = decimation_for(base_rate[set_filter], kFilterTarget_hz);
}

// Clears `out`, then enables all four sets. Every field of a set gets the same decimation, so the
// fields that make up one record come at one rate.
void Live::calibration_formats(const uint16_t (&decimation)[4], DescriptorRateSet& out) {
    out = DescriptorRateSet{};
    auto fill = [&](int set, const uint8_t* fields, int count) {
        out.stream_enabled[set] = 1;
        out.descriptor_count[set] = static_cast<uint8_t>(count);
        for (int k = 0; k < count; ++k) out.descriptors[set][k] = {fields[k], decimation[set]};
    };
    fill(set_sensor, kSensorFields, std::size(kSensorFields));
    fill(set_gnss1, kGnssFields, std::size(kGnssFields));
    fill(set_gnss2, kGnssFields, std::size(kGnssFields));
    fill(set_filter, kFilterFields, std::size(kFilterFields));
}

// The store keeps references to run_path and run_name. The source pointer is taken as a device
// only when the record says the run is live; otherwise null is passed and addDevice does nothing.
Live::AntLeverCal_Internal_Live(AntLeverCal_Internal_Settings* record)
    : AntLeverCal_Internal(record), store(run_path, run_name) {
    full_rate = record != nullptr && record->full_rate != 0;
    // A run that cannot keep its files is refused by the factory: leave the device alone then.
    if (record == nullptr || !run_folder_ok()) return;
    addDevice(record->live != 0 ? static_cast<zeb::Device*>(const_cast<void*>(record->source))
                                : nullptr);
}

// After release_source has run, `device` is null and this does nothing; otherwise the device's
// settings are put back here.
Live::~AntLeverCal_Internal_Live() { removeDevice(); }

// Every setup step must have succeeded, so a setup that returned early from addDevice leaves at
// least one of these flags false.
bool Live::ready() {
    return AntLeverCal_Internal::ready() && device != nullptr && idle_ok && formats_read &&
           formats_written && resumed;
}

// The first cause of a break is kept: once one is set, the answer is false without looking at the
// clock again.
bool Live::stream_active() {
    // A device taken away from the run (by whoever watches the connection) cut it short.
    if (device == nullptr && stream_break_ == StreamBreak::none)
        stream_break_ = StreamBreak::disconnected;
    if (stream_break_ != StreamBreak::none) return false;
    if (!silent_too_long()) return true;
    stream_break_ = StreamBreak::silent;
    platform::debug_output("\nAntLeverCal the device has sent nothing for too long\n");
    return false;
}

// Asked once a phase has ended: a stop that came after the device had dropped off the link or
// fallen silent for too long ends nothing complete either.
StreamBreak Live::stream_break() {
    // stream_paused records a lost link itself; if the link is up, stream_active is called only
    // for its silence check, and its result is not needed.
    if (stream_break_ == StreamBreak::none && device != nullptr && !stream_paused())
        stream_active();
    return stream_break_;
}

// Measures silence from the last sensor sample, or from the start of streaming if none has come.
// The limit is the time the sensor buffer's capacity spans at the observed pace: at 0.01 s a
// sample, a capacity of 1000 would allow 10 s.
bool Live::silent_too_long() {
    const SteadyClock::time_point now = SteadyClock::now();
    const SteadyClock::time_point since =
        sensors_taken_ > 0 ? last_sensor_taken_ : streaming_since_;
    using Seconds = std::chrono::duration<double>;
    double pace_s = 0.01;
    // n samples span n - 1 intervals, so 101 samples over 1 s give 0.01 s. Until kPaceSamples have
    // been taken, the assumed 0.01 s stands, since a mean over few samples is unsteady.
    if (sensors_taken_ >= kPaceSamples)
        pace_s = Seconds(last_sensor_taken_ - first_sensor_taken_).count() /
                 static_cast<double>(sensors_taken_ - 1);
    const double limit_s = pace_s * static_cast<double>(buffer.minor.times.capacity);
    // The clock is tested first, so the handlers' mutex is taken only when the limit has already
    // passed.
    if (Seconds(now - since).count() <= limit_s) return false;
    // Records staged but not yet taken are no silence.
    std::lock_guard<std::mutex> lock(store.mutex);
    return !store.rings.has_complete_record();
}

// Must be called without the store's mutex, because append_whole_packets takes it. Spacing the
// appends by kAppendEvery samples moves received fields to disk during the run without writing for
// each sample.
void Live::note_sensor_taken(bool taken) {
    if (!taken) return;
    last_sensor_taken_ = SteadyClock::now();
    if (sensors_taken_++ == 0) first_sensor_taken_ = last_sensor_taken_;
    if (sensors_taken_ % kAppendEvery == 0) store.append_whole_packets();
}

// Nothing raises the disconnect event for a device that drops off mid-stream; the host's own
// link state is read as well, so the phase ends instead of waiting for data that cannot come.
bool Live::stream_paused() {
    // Loaded once, so that the pointer tested for null is the one used even if a disconnect clears
    // the member in between.
    const zeb::Device* connected = connected_device.load();
    const bool off = connected == nullptr || connected->is_disconnected();
    if (off && stream_break_ == StreamBreak::none) stream_break_ = StreamBreak::disconnected;
    return off;
}

// Both phases take from the handlers' rings alike: refused solutions out first, the transfer
// under the store's lock, the silence watch told whether a sensor sample came.
bool Live::take_staged(bool (AntLeverCal_Internal::*transfer)(AntLeverCal_Internal::DataStore&)) {
    // The inner scope releases the mutex before note_sensor_taken, which may lock it again through
    // append_whole_packets; std::mutex cannot be locked twice by one thread.
    bool taken = false;
    {
        std::lock_guard<std::mutex> lock(store.mutex);
        // Done under the same lock as the transfer, so no non-finite solution can become next in
        // line between the two.
        refuse_non_finite_gnss(&store, refused_gnss_time);
        taken = (this->*transfer)(store.rings);
    }
    note_sensor_taken(taken);
    return taken;
}

bool Live::stream_buffer_init() { return take_staged(&AntLeverCal_Internal::stream_buffer_init); }

bool Live::stream_buffer_cal() { return take_staged(&AntLeverCal_Internal::stream_buffer_cal); }

// Blocks the caller until the link is back, a stop is requested or kReconnectWait has passed. A
// device that was never idled has nothing to restore, so it is not waited for.
void Live::wait_for_reconnection() {
    if (device == nullptr || !device_touched || !device->is_disconnected()) return;
    {
        // The scope ends the publication before the wait starts, so it is not held open while the
        // thread sleeps.
        record::Publication pub(*settings);
        pub.text(settings->status_text,
                 "Device disconnected: reconnect it now so that its own settings can be put back.");
    }
    const SteadyClock::time_point until = SteadyClock::now() + kReconnectWait;
    while (device->is_disconnected() && !stop_requested() && SteadyClock::now() < until)
        std::this_thread::sleep_for(kDataWaitLimit);
}

// Returns an empty string when there is nothing to tell the user.
std::string Live::release_source() {
    // Read first, because removeDevice clears both members.
    const bool touched = device != nullptr && device_touched;
    wait_for_reconnection();
    removeDevice();
    // A device whose writes were all refused still has its own formats.
    if (!touched || ((restore_ok || !formats_changed) && resumed)) return {};
    return "Device settings not restored: reload them.";
}

// Returns after kDataWaitLimit even without data, so the caller must still check for a record. The
// predicate covers a record completed before the wait and spurious wake-ups; the mutex is released
// while sleeping, so the handlers can go on.
void Live::stream_wait_for_data() {
    std::unique_lock<std::mutex> lock(store.mutex);
    store.record_completed.wait_for(lock, kDataWaitLimit,
                                    [this] { return store.rings.has_complete_record(); });
}

bool Live::stop_requested() const {
    return settings != nullptr && record::load(settings->stop) != 0;
}

// False means either that all attempts failed or that a stop came first, so callers ask
// stop_requested to tell them apart. Steps capture their masks by reference, which carries
// progress from one attempt to the next.
template <class Step>
bool Live::repeat_step(Step step, bool honour_stop) {
    for (int attempt = 0; attempt < kStepAttempts; ++attempt) {
        if (honour_stop && stop_requested()) return false;
        if (step()) return true;
    }
    return false;
}

// Reports and then clears the flags, so each call covers only the replies gathered since the one
// before.
void Live::note_other_set_replies(const char* step) {
    for (int set = 0; set < 4; ++set) {
        if ((other_set_replies & kSetBits[set]) == 0) continue;
        platform::debug_output("\nAntLeverCal " + std::string(step) + ", descriptor set " +
                               set_name(kDescriptorSets[set]) +
                               ": the reply named another set (a late reply to an earlier "
                               "command); not taken\n");
    }
    other_set_replies = 0;
}

// Keeps the first failure as the run's reason; later ones are only logged.
void Live::fail_configuration(const std::string& step) {
    if (configuration_failure.empty()) configuration_failure = step;
    platform::debug_output("\nAntLeverCal device configuration failed: " + step + "\n");
}

// 0 is success. An unsupported command gives -1, which repeat_step treats like any failed attempt.
int Live::send_idle() {
    return device->isSupported(0x01, 0x02) ? setIdle(device, command_limits()) : -1;
}

int Live::send_resume() {
    return device->isSupported(0x01, 0x06) ? resume(device, command_limits()) : -1;
}

// Takes one device at a time; a second is ignored until removeDevice has cleared `device`. A
// failure after the idle step returns without undoing anything: device_touched stays set, and
// removeDevice does the restoring.
void Live::addDevice(zeb::Device* d) {
    if (device != nullptr || d == nullptr) return;
    device = d;
    connected_device = d;

    // Starts as a failure, so a stop before the first attempt does not pass for a successful idle.
    int status = -1;
    const bool idle = repeat_step([&] { return (status = send_idle()) == 0; }, true);
    idle_ok = status == 0;
    if (!idle)
        return fail_configuration(stop_requested() ? "stopped" : "idle, " + status_text(status));
    // From here the device is idle, and removeDevice has to resume it whatever happens next.
    device_touched = true;

    uint8_t attempted = 0, succeeded = 0;
    // The result is not tested, because a missing rate matters only for its own set and is checked
    // per set below.
    repeat_step([&] { return stream_get_rates(attempted, succeeded); }, true);
    note_other_set_replies("reading the base rates");
    if (stop_requested()) return fail_configuration("stopped");

    attempted = succeeded = 0;
    repeat_step([&] { return stream_read_cfg(attempted, succeeded, saved_formats); }, true);
    note_other_set_replies("reading the message formats");
    formats_read = std::any_of(std::begin(format_read_ok), std::end(format_read_ok),
                               [](bool ok) { return ok; });
    if (stop_requested()) return fail_configuration("stopped");
    if (!formats_read) return fail_configuration("reading the message formats");

    uint16_t decimation[4];
    calibration_decimations(saved_formats.base_rate, full_rate, decimation);
    DescriptorRateSet wanted;
    calibration_formats(decimation, wanted);

    // Only sets that can be put back are changed: their saved format was read, fits one command,
    // and (unless every field runs at the base rate) their base rate is known.
    attempted = succeeded = 0;
    // Sets to be left alone are marked in both masks before the write, as if already done.
    for (int set = 0; set < 4; ++set) {
        // Both receivers' decimation comes from receiver 1's rate, so that is the rate that must
        // be known.
        const int rate_set = set == set_gnss2 ? set_gnss1 : set;
        const bool restorable = format_read_ok[set] &&
                                saved_formats.descriptor_count[set] <= MAX_WRITTEN_FORMAT_ENTRIES;
        const bool rate_known = full_rate || rate_read_ok[rate_set];
        if (!set_handled(set) || (restorable && rate_known)) continue;
        attempted |= kSetBits[set];
        succeeded |= kSetBits[set];
        if (set_handled(set) && !restorable)
            platform::debug_output("\nAntLeverCal leaves descriptor set " +
                                   set_name(kDescriptorSets[set]) +
                                   " as it is: its format cannot be written back\n");
    }
    // Kept before the write adds its own successes to the mask.
    const uint8_t left_alone = succeeded;
    repeat_step([&] { return stream_write_cfg(attempted, succeeded, wanted); }, true);
    // Counts a set as changed once its write was attempted, even if no success was reported, so
    // that removeDevice restores it too.
    changed_sets = static_cast<uint8_t>(attempted & ~left_alone);
    formats_changed = std::any_of(std::begin(format_written_ok), std::end(format_written_ok),
                                  [](bool ok) { return ok; });
    // One receiver is enough, but the sensor and filter sets are both required.
    formats_written = format_written_ok[set_sensor] &&
                      (format_written_ok[set_gnss1] || format_written_ok[set_gnss2]) &&
                      format_written_ok[set_filter];
    if (stop_requested()) return fail_configuration("stopped");
    if (!formats_written) return fail_configuration("writing the message formats");

    DescriptorRateSet read_back;
    // Marks the unchanged sets as done, so only changed ones are read. With changed_sets 0x05,
    // ~0x05 & 0x0F gives 0x0A.
    attempted = static_cast<uint8_t>(~changed_sets & 0x0F);
    succeeded = attempted;
    repeat_step([&] { return stream_read_cfg(attempted, succeeded, read_back); }, true);
    note_other_set_replies("reading the formats back");

    // The handlers are linked before the device resumes, so the first packets are not lost. The
    // silence watch counts from here until the first sensor sample.
    deviceAddCallbacks();
    streaming_since_ = SteadyClock::now();

    // Reset because the idle step left 0 here; otherwise a stop before the first attempt would
    // read as resumed.
    status = -1;
    repeat_step([&] { return (status = send_resume()) == 0; }, true);
    resumed = status == 0;
    if (!resumed)
        fail_configuration(stop_requested() ? "stopped" : "resume, " + status_text(status));
}

// Safe to call again: with no device it returns at once. The order is idle, unlink the handlers,
// write the saved formats, read them back, resume.
void Live::removeDevice() {
    if (device == nullptr) return;
    if (!device_touched) {
        // Never idled, so never changed: the device stays exactly as it was.
        deviceRemoveCallbacks();
        connected_device = nullptr;
        device = nullptr;
        return;
    }
    // Restoring is how a run ends, stopped or not: the steps are bounded but ignore the stop
    // request.
    int status = -1;
    repeat_step([&] { return (status = send_idle()) == 0; }, false);
    idle_ok = status == 0;

    // Unlinked before the saved formats go back, so that packets in the device's own format do not
    // reach the rings.
    deviceRemoveCallbacks();

    // With no set changed, both stay true and the restore counts as done.
    bool written = true, read = true;
    if (changed_sets != 0) {
        uint8_t attempted = static_cast<uint8_t>(~changed_sets & 0x0F);
        uint8_t succeeded = attempted;
        written = repeat_step([&] { return stream_write_cfg(attempted, succeeded, saved_formats); },
                              false);
        DescriptorRateSet read_back;
        // The write has updated both masks, so they are built afresh for the read.
        attempted = succeeded = static_cast<uint8_t>(~changed_sets & 0x0F);
        read = repeat_step([&] { return stream_read_cfg(attempted, succeeded, read_back); }, false);
        note_other_set_replies("reading the restored formats back");
    }
    restore_ok = written && read;
    if (!restore_ok)
        platform::debug_output("\nAntLeverCal could not restore the device's message formats\n");

    // Tried even when the restore failed, so that the device is not left idle.
    status = -1;
    repeat_step([&] { return (status = send_resume()) == 0; }, false);
    resumed = status == 0;

    connected_device = nullptr;
    device = nullptr;
    changed_sets = 0;
    device_touched = false;
}

// Updates only the link state that stream_paused reads; a reconnected device is not configured
// again.
void Live::deviceConnected(const zeb::Device& d) {
    connected_device = const_cast<zeb::Device*>(&d);
}

// `device` stays set, so the run can still wait for the reconnection and restore the settings.
void Live::deviceDisconnected(const zeb::Device&) { connected_device = nullptr; }

void Live::deviceRemoved(const zeb::Device&) { removeDevice(); }

// Receiver 1 is handled if either of two descriptors is supported, receiver 2 only with 0x54.
// Sensor and filter are always handled, so a device lacking them fails at the format steps.
bool Live::set_handled(int set) const {
    if (set == set_sensor || set == set_filter) return true;
    if (device == nullptr) return false;
    if (set == set_gnss1) return device->isSupported(0x0D, 0x54) || device->isSupported(0x0D, 0x13);
    return device->isSupported(0x0D, 0x54);
}

// Per-set routines: the device link's steps on the attached device, each command bounded by
// its own wait limit.

command_wait_limits Live::command_limits() const {
    command_wait_limits limits;
    limits.timeout = kCommandTimeout;
    return limits;
}

bool Live::stream_get_rates(uint8_t& attempted, uint8_t& succeeded) {
    return AntCal::stream_get_rates(device, attempted, succeeded, saved_formats.base_rate,
                                    rate_read_ok, command_limits(), &other_set_replies);
}

// The flags go to format_read_ok whichever `out` is passed, so reading back overwrites them;
// addDevice makes its decisions from them before that.
bool Live::stream_read_cfg(uint8_t& attempted, uint8_t& succeeded, DescriptorRateSet& out) {
    return AntCal::stream_read_cfg(device, attempted, succeeded, out, format_read_ok,
                                   command_limits(), &other_set_replies);
}

bool Live::stream_write_cfg(uint8_t& attempted, uint8_t& succeeded, const DescriptorRateSet& in) {
    return AntCal::stream_write_cfg(device, attempted, succeeded, in, format_written_ok,
                                    command_limits());
}

bool Live::stream_idle(uint8_t& attempted, uint8_t& succeeded, bool idle) {
    return AntCal::stream_idle(device, attempted, succeeded, idle, idle_ok, resumed,
                               command_limits());
}

bool Live::stream_update_poll() { return AntCal::stream_update_poll(device, command_limits()); }

}  // namespace AntCal
