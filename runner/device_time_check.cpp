#include "runner/device_time_check.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "runner/time_span.h"
#include "zeb/data_gnss.h"
#include "zeb/data_sensor.h"
#include "zeb/data_shared.h"
#include "zeb/field_view.h"
#include "zeb/packet.h"
#include "zebdata/byte_window.h"
#include "zebdata/field_slots.h"

namespace runner {

namespace {

// The receiver (1 to 5) whose data a descriptor set carries, 0 for any other set.
int receiver_of(std::uint8_t descriptor_set) {
    if (descriptor_set == 0x81) return 1;
    if (descriptor_set >= 0x91 && descriptor_set <= 0x95) return descriptor_set - 0x90;
    return 0;
}

// The device time of a sensor packet: its sensor time stamp, else its shared one, as the
// reader keys the packet.
std::optional<double> sensor_packet_time(const zeb_packet_view& packet) {
    std::optional<double> own;
    std::optional<double> shared;
    for (zeb_field_view f = field_first(packet); field_is_valid(f); field_next(f)) {
        if (f.field_descriptor == zeb::data_sensor::GpsTimestamp::FIELD_DESCRIPTOR) {
            const auto stamp = decode_record<zeb::data_sensor::GpsTimestamp>(f);
            if (possible_time(stamp) && is_usable_gps_time(stamp.week_number, stamp.tow))
                own = gps_seconds(stamp);
        } else if (f.field_descriptor == zeb::data_shared::GpsTimestamp::FIELD_DESCRIPTOR) {
            const auto stamp = decode_record<zeb::data_shared::GpsTimestamp>(f);
            if (possible_time(stamp) && is_usable_gps_time(stamp.week_number, stamp.tow))
                shared = gps_seconds(stamp);
        }
    }
    return own ? own : shared;
}

// The receiver's own GPS time of a receiver packet, when it carries one that vouches for both
// its time of week and its week.
std::optional<double> receiver_packet_time(const zeb_packet_view& packet) {
    using zeb::data_gnss::GpsTime;
    std::optional<double> time;
    for (zeb_field_view f = field_first(packet); field_is_valid(f); field_next(f)) {
        if (f.field_descriptor != GpsTime::FIELD_DESCRIPTOR) continue;
        const auto stamp = decode_record<GpsTime>(f);
        const bool vouched =
            (stamp.valid_flags & GpsTime::ValidFlags::all) == GpsTime::ValidFlags::all;
        if (vouched && stamp.week_number != 0 && possible_time(stamp) &&
            is_usable_gps_time(stamp.week_number, stamp.tow))
            time = gps_seconds(stamp);
    }
    return time;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Walks the good packets of a recording in file order: a candidate that fails its checksum is
// not trusted for its length, the search resumes at its second byte.
template <class Visit>
void for_each_good_packet(std::FILE* file, Visit&& visit) {
    ByteWindow window(file);
    std::uint64_t p = 0;
    while (window.ensure(p, 2)) {
        const std::uint8_t* bytes = window.at(p);
        if (bytes[0] != ZEB_SYNC_1 || bytes[1] != ZEB_SYNC_2) {
            ++p;
            continue;
        }
        if (!window.ensure(p, ZEB_HEADER_LENGTH)) return;
        const std::size_t total =
            std::size_t{window.at(p)[3]} + ZEB_HEADER_LENGTH + ZEB_CHECKSUM_LENGTH;
        if (!window.ensure(p, total)) {
            ++p;
            continue;
        }
        std::uint8_t* packet_bytes = window.at(p);
        const std::size_t covered = total - ZEB_CHECKSUM_LENGTH;
        const auto stored =
            static_cast<std::uint16_t>((packet_bytes[covered] << 8) | packet_bytes[covered + 1]);
        if (packet_bytes[2] == 0 || stored != zeb_checksum(packet_bytes, covered)) {
            ++p;
            continue;
        }
        zeb_packet_view packet;
        packet_from_buffer(packet, packet_bytes, total);
        visit(packet);
        p += total;
    }
}

// A receiver's arrivals whose offset to the device's time left the offset of its first one.
struct Step {
    const ReceiverArrival* before = nullptr;  // the last arrival that kept the offset
    const ReceiverArrival* first_off = nullptr;
    // Device time minus GPS time, beyond the first, at the first arrival off within the span.
    double size_s = 0.0;
};

double offset_of(const ReceiverArrival& a) { return a.device_s - a.receiver_s; }

// One late packet is not a step: an arrival counts as off when the receiver's next one is off
// too (the last epoch alone never is: it could be either).
std::optional<Step> step_of_receiver(const std::vector<const ReceiverArrival*>& arrivals,
                                     double start_s, double stop_s) {
    if (arrivals.empty()) return std::nullopt;
    const double first = offset_of(*arrivals.front());
    auto off = [&](std::size_t i) {
        return std::fabs(offset_of(*arrivals[i]) - first) > largest_offset_wander_s;
    };
    std::optional<Step> step;
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
        if (i + 1 == arrivals.size() || !off(i) || !off(i + 1)) continue;
        if (!step) step = Step{arrivals[i - 1], arrivals[i], 0.0};
        const ReceiverArrival& a = *arrivals[i];
        if (a.device_s >= start_s && a.device_s <= stop_s) {
            step->size_s = offset_of(a) - first;
            return step;
        }
    }
    return std::nullopt;
}

std::string gps_time(double seconds) { return "GPS " + readable_number(seconds) + " s"; }

std::string step_message(const Step& step, double start_s, double stop_s) {
    // To the millisecond: the difference of two GPS seconds near 1e9 carries noise below it.
    const std::string size =
        readable_number(std::round(std::fabs(step.size_s) * 1e3) * 1e-3) + " s";
    const bool across = step.before->device_s >= start_s;
    const std::string stop = "a \"Stop Time\" at or before " + gps_time(step.before->device_s);
    return "the device's time stamps step " + size + (step.size_s > 0.0 ? " ahead of" : " behind") +
           " the receivers' GPS time between " + gps_time(step.before->device_s) + " and " +
           gps_time(step.first_off->device_s) + " (GNSS receiver " +
           std::to_string(step.first_off->receiver) + "'s epoch of " +
           gps_time(step.first_off->receiver_s) + " came in under the device's stamp of " +
           gps_time(step.first_off->device_s) + "), and the span from " + gps_time(start_s) +
           " to " + gps_time(stop_s) + (across ? " crosses the step" : " lies after it") +
           ": every build would take the stamps for GPS time, " + size +
           " off the receivers' solutions, and give out wrong solutions as valid; simulate the "
           "part before the step on its own (" +
           (across ? stop : "\"Start Time\": 0 and " + stop) + ")";
}

}  // namespace

std::vector<ReceiverArrival> receiver_arrivals(const std::string& recording) {
    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(recording.c_str(), "rb"));
    if (!file) {
        throw RecordingError(std::string("cannot be read again to compare its time stamps: ") +
                             std::strerror(errno));
    }
    std::vector<ReceiverArrival> arrivals;
    std::optional<double> device_time;
    std::size_t sensor_packets = 0;
    // Sensor packets behind each arrival's sensor packet: a recording rebuilt from a store
    // (a simulated one) holds the sensor set whole before the receivers, so its order says
    // nothing about when an epoch came in; only arrivals between sensor packets count.
    std::vector<std::size_t> sensor_packets_before;
    for_each_good_packet(file.get(), [&](const zeb_packet_view& packet) {
        const std::uint8_t set = packet_descriptor_set(packet);
        if (set == zeb::data_sensor::DESCRIPTOR_SET) {
            if (const auto t = sensor_packet_time(packet)) {
                device_time = t;
                ++sensor_packets;
            }
            return;
        }
        const int receiver = receiver_of(set);
        if (receiver == 0 || !device_time) return;
        if (const auto t = receiver_packet_time(packet)) {
            arrivals.push_back({receiver, *t, *device_time});
            sensor_packets_before.push_back(sensor_packets);
        }
    });
    while (!arrivals.empty() && sensor_packets_before[arrivals.size() - 1] == sensor_packets)
        arrivals.pop_back();
    return arrivals;
}

void refuse_stepped_device_time(const std::vector<ReceiverArrival>& arrivals, double start_s,
                                double stop_s) {
    std::optional<Step> earliest;
    for (int receiver = 1; receiver <= 5; ++receiver) {
        std::vector<const ReceiverArrival*> own;
        for (const ReceiverArrival& a : arrivals)
            if (a.receiver == receiver) own.push_back(&a);
        const std::optional<Step> step = step_of_receiver(own, start_s, stop_s);
        if (step && (!earliest || step->first_off->device_s < earliest->first_off->device_s))
            earliest = step;
    }
    if (earliest) throw RecordingError(step_message(*earliest, start_s, stop_s));
}

}  // namespace runner
