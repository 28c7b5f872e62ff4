#include "runner/device_time_check.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>

#include "runner/imu_times.h"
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

bool carries_imu_sample(const zeb_packet_view& packet) {
    for (zeb_field_view f = field_first(packet); field_is_valid(f); field_next(f)) {
        if (f.field_descriptor == zeb::data_sensor::DeltaTheta::FIELD_DESCRIPTOR ||
            f.field_descriptor == zeb::data_sensor::ScaledGyro::FIELD_DESCRIPTOR)
            return true;
    }
    return false;
}

// Follows the IMU stamps in file order and gathers the samples stamped at or before the latest
// stamp before them into the step back they follow. A packet that comes again whole, right
// behind itself, is a repeated packet rather than a clock that stepped.
class StampOrder {
  public:
    explicit StampOrder(std::vector<StampStepBack>* steps) : steps_(steps) {}

    void take(double stamp_s, const zeb_packet_view& packet) {
        if (!steps_) return;
        const std::uint8_t* bytes = packet.buffer;
        const std::size_t length = std::size_t{bytes[3]} + ZEB_HEADER_LENGTH + ZEB_CHECKSUM_LENGTH;
        const bool same_as_last = last_packet_.size() == length &&
                                  std::equal(last_packet_.begin(), last_packet_.end(), bytes);
        last_packet_.assign(bytes, bytes + length);
        if (!has_latest_) {
            has_latest_ = true;
            latest_ = stamp_s;
            return;
        }
        if (stamp_s > latest_) {
            // The first interval after a step is no period of the grid.
            if (!in_step_) period_s_ = stamp_s - latest_;
            in_step_ = false;
            latest_ = stamp_s;
            return;
        }
        if (!in_step_) {
            in_step_ = true;
            steps_->push_back({latest_, stamp_s, stamp_s, latest_ + period_s_ - stamp_s, 0,
                               same_as_last && stamp_s == latest_});
        }
        StampStepBack& step = steps_->back();
        step.lowest_s = std::min(step.lowest_s, stamp_s);
        if (step.samples > 0) step.repeated_packet = false;
        ++step.samples;
    }

  private:
    std::vector<StampStepBack>* steps_;
    bool has_latest_ = false;
    double latest_ = 0.0;  // the latest stamp so far
    double period_s_ = 0.0;
    bool in_step_ = false;  // the last sample was stamped at or before the latest one
    std::vector<std::uint8_t> last_packet_;
};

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

double offset_of(const ReceiverArrival& a) { return a.device_s - a.receiver_s; }

// Receiver times are GPS seconds near 1e9: a margin far below a receiver period.
constexpr double time_margin_s = 1e-6;

// The lowest offset of the epochs within `lasting_offset_s` of epoch i on one side (`way` +1
// after it, -1 before), the next epoch that way always among them; none when that stretch runs
// past the receiver's first or last epoch.
std::optional<double> lowest_offset_one_way(const std::vector<const ReceiverArrival*>& a,
                                            std::size_t i, int way) {
    const double edge = way > 0 ? a.back()->receiver_s : a.front()->receiver_s;
    if (std::fabs(edge - a[i]->receiver_s) < lasting_offset_s - time_margin_s) return std::nullopt;
    double lowest = offset_of(*a[i]);
    for (std::size_t j = i, steps = 0;; ++steps) {
        if (way > 0 ? j + 1 >= a.size() : j == 0) break;
        j = way > 0 ? j + 1 : j - 1;
        if (steps > 0 &&
            std::fabs(a[j]->receiver_s - a[i]->receiver_s) > lasting_offset_s + time_margin_s)
            break;
        lowest = std::min(lowest, offset_of(*a[j]));
    }
    return lowest;
}

// The offset that lasts at each epoch of a receiver. Latency only ever adds to the offset, so
// the lowest offset about an epoch is the clock's; an offset counts when it holds on both sides
// (a step shows on one side only until it has lasted), and on the one side there is at the
// receiver's first and last epochs.
std::vector<double> lasting_offsets(const std::vector<const ReceiverArrival*>& a) {
    std::vector<double> lasting(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::optional<double> after = lowest_offset_one_way(a, i, +1);
        const std::optional<double> before = lowest_offset_one_way(a, i, -1);
        if (after && before) {
            lasting[i] = std::max(*after, *before);
        } else {
            lasting[i] = after ? *after : before ? *before : offset_of(*a[i]);
        }
    }
    return lasting;
}

// The band's edges belong to it: an offset of -0.1 s, computed from GPS seconds near 1e9,
// lands a few hundred nanoseconds either side of it.
bool beyond_latency(double offset_s) {
    return offset_s < earliest_arrival_s - time_margin_s ||
           offset_s > largest_receiver_latency_s + time_margin_s;
}

// Epochs of one receiver whose lasting offsets keep together (within the wander), and whether
// that offset lies beyond any receiver's latency.
struct Level {
    std::size_t first = 0;
    std::size_t last = 0;
    bool off = false;
    double offset_s = 0.0;  // the lowest lasting offset of its epochs
};

std::vector<Level> levels_of(const std::vector<const ReceiverArrival*>& a) {
    std::vector<double> lasting = lasting_offsets(a);
    std::vector<bool> off(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) off[i] = beyond_latency(lasting[i]);
    // One epoch alone is no lasting offset (a damaged stamp): it takes its neighbour's.
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool alone = (i == 0 || !off[i - 1]) && (i + 1 == a.size() || !off[i + 1]);
        if (!off[i] || !alone || a.size() == 1) continue;
        off[i] = false;
        lasting[i] = i > 0 ? lasting[i - 1] : lasting[i + 1];
    }
    std::vector<Level> levels;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool same = !levels.empty() && levels.back().off == off[i] &&
                          std::fabs(lasting[i] - lasting[i - 1]) <= largest_offset_wander_s;
        if (!same) levels.push_back({i, i, off[i], lasting[i]});
        levels.back().last = i;
        levels.back().offset_s = std::min(levels.back().offset_s, lasting[i]);
    }
    return levels;
}

constexpr double infinite = std::numeric_limits<double>::infinity();

// The device stamps of the sensor packets around epochs first..last: from the last epoch
// before them (the packets up to the first epoch after them).
void cover_stamps(ClockFault& f, const std::vector<const ReceiverArrival*>& a, std::size_t first,
                  std::size_t last) {
    f.from_s = -infinite;
    f.to_s = infinite;
    double low = infinite;
    double high = -infinite;
    const std::size_t end = std::min(last + 1, a.size() - 1);
    for (std::size_t i = first; i <= end; ++i) {
        low = std::min(low, a[i]->device_low_s);
        high = std::max(high, a[i]->device_high_s);
    }
    // Stamps that step ahead leave the ones before the step below the last good one plus the
    // step (less the wander of the latency): a run may end in between.
    if (f.last_good_before) {
        const double good_s = f.last_good_before->device_s;
        f.from_s = f.off && f.size_s > 0.0
                       ? good_s + std::max(0.0, f.size_s - largest_offset_wander_s)
                       : std::min(good_s, low);
    }
    if (f.first_good_after) f.to_s = high;
}

void faults_of_receiver(const std::vector<const ReceiverArrival*>& a,
                        std::vector<ClockFault>& faults) {
    const std::vector<Level> levels = levels_of(a);
    for (std::size_t k = 0; k < levels.size(); ++k) {
        const Level& level = levels[k];
        const Level* before = k > 0 ? &levels[k - 1] : nullptr;
        if (!level.off) {
            // A step between two offsets a receiver can have: which one keeps to GPS time is
            // not known, only that no run may take both.
            if (!before || before->off) continue;
            ClockFault f;
            f.size_s = level.offset_s - before->offset_s;
            f.last_good_before = a[before->last];
            f.first_off = f.first_good_after = a[level.first];
            cover_stamps(f, a, level.first, level.first);
            f.to_s = std::max(f.first_good_after->device_s, a[level.first]->device_high_s);
            faults.push_back(f);
            continue;
        }
        if (before && before->off) continue;  // taken with the first off level before it
        std::size_t last = k;
        while (last + 1 < levels.size() && levels[last + 1].off) ++last;
        const Level* after = last + 1 < levels.size() ? &levels[last + 1] : nullptr;
        ClockFault f;
        f.off = true;
        f.last_good_before = before ? a[before->last] : nullptr;
        f.first_off = a[level.first];
        f.first_good_after = after ? a[after->first] : nullptr;
        const Level* beside = before ? before : after;
        f.size_s = level.offset_s - (beside ? beside->offset_s : 0.0);
        cover_stamps(f, a, level.first, levels[last].last);
        faults.push_back(f);
    }
}

std::string seconds_text(double seconds) {
    return offset_seconds(seconds, largest_offset_wander_s);
}

std::string way_of(const ClockFault& f) { return f.size_s > 0.0 ? " ahead of" : " behind"; }

// Where the fault lies, as the device's stamps show it.
std::string what_the_stamps_do(const ClockFault& f, double recording_start_s) {
    const std::string size = seconds_text(f.size_s);
    const std::string theirs = " the receivers' GPS time";
    if (!f.off || f.last_good_before) {
        std::string text =
            "step " + size + way_of(f) + theirs + " " +
            between_places(f.last_good_before->device_s, f.first_off->device_s, recording_start_s);
        if (!f.off) {
            return text + ", more than the " + readable_number(largest_offset_wander_s) +
                   " s by which a receiver's latency wanders";
        }
        return text + (f.first_good_after ? " and stay so up to the stamp " +
                                                place_in_recording(f.to_s, recording_start_s)
                                          : " and stay so to the recording's end");
    }
    return "run " + size + way_of(f) + theirs +
           (f.first_good_after ? " from the recording's start up to the stamp " +
                                     place_in_recording(f.to_s, recording_start_s)
                               : " throughout the recording");
}

std::string what_can_be_run(const ClockFault& f) {
    std::vector<std::string> parts;
    if (f.last_good_before) {
        parts.push_back("the part before it (\"Start Time\": 0 and a \"Stop Time\" at or before " +
                        gps_time(f.from_s) + ")");
    }
    if (f.first_good_after)
        parts.push_back("the part after it (a \"Start Time\" after " + gps_time(f.to_s) + ")");
    if (parts.empty()) {
        return "no part of the recording keeps to GPS time: set the device's clock to GPS time "
               "before recording";
    }
    return "simulate " + parts.front() + (parts.size() > 1 ? " or " + parts.back() : "") +
           " on its own";
}

std::string fault_message(const ClockFault& f, double start_s, double stop_s,
                          double recording_start_s) {
    return "the device's time stamps " + what_the_stamps_do(f, recording_start_s) +
           " (GNSS receiver " + std::to_string(f.first_off->receiver) + "'s epoch of " +
           gps_time(f.first_off->receiver_s) + " came in under the device's stamp of " +
           gps_time(f.first_off->device_s) + "), and the span from " + gps_time(start_s) + " to " +
           gps_time(stop_s) + (f.off ? " takes stamps of it" : " crosses the step") +
           ": every build would take the stamps for GPS time, " + seconds_text(f.size_s) +
           " off the receivers' solutions, and give out wrong solutions as valid; " +
           what_can_be_run(f);
}

// The arrivals that tell where the device's clock stood. An epoch that comes in while the
// sensor packets are missing (lost in the recorder, the receivers' kept) lies behind the last
// sensor packet before the hole, whose stamp is older than the epoch by the time lost: the
// device's time at its arrival is not known, and taking that stamp would show a clock that
// stepped behind. Such epochs are left out; their stamps go to the receiver's next epoch. A
// clock that steps leaves a hole in the stamps too, with no packet lost: the epochs beside it
// show the step.
std::vector<ReceiverArrival> without_arrivals_in_holes(
    std::vector<ReceiverArrival>& arrivals, const std::vector<std::size_t>& sensor_packets_before,
    const std::vector<double>& sensor_stamps) {
    const double period_s = most_common_spacing(sensor_stamps);
    if (period_s <= 0.0) return arrivals;
    std::vector<ReceiverArrival> kept;
    kept.reserve(arrivals.size());
    // Per receiver, the stamps of the epochs left out since its last one kept.
    double low[6];
    double high[6];
    std::fill(std::begin(low), std::end(low), std::numeric_limits<double>::infinity());
    std::fill(std::begin(high), std::end(high), -std::numeric_limits<double>::infinity());
    for (std::size_t k = 0; k < arrivals.size(); ++k) {
        ReceiverArrival a = arrivals[k];
        const std::size_t before = sensor_packets_before[k];
        const bool in_hole = sensor_stamps[before] - sensor_stamps[before - 1] > 1.5 * period_s;
        a.device_low_s = std::min(a.device_low_s, low[a.receiver]);
        a.device_high_s = std::max(a.device_high_s, high[a.receiver]);
        if (in_hole) {
            low[a.receiver] = a.device_low_s;
            high[a.receiver] = a.device_high_s;
            continue;
        }
        low[a.receiver] = std::numeric_limits<double>::infinity();
        high[a.receiver] = -std::numeric_limits<double>::infinity();
        kept.push_back(a);
    }
    return kept;
}

}  // namespace

std::vector<ReceiverArrival> receiver_arrivals(const std::string& recording,
                                               std::vector<StampStepBack>* steps_back) {
    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(recording.c_str(), "rb"));
    if (!file) {
        throw RecordingError(std::string("cannot be read again to compare its time stamps: ") +
                             std::strerror(errno));
    }
    std::vector<ReceiverArrival> arrivals;
    std::optional<double> device_time;
    // Per receiver: the lowest and highest sensor stamps since its last epoch.
    double low[6];
    double high[6];
    std::fill(std::begin(low), std::end(low), std::numeric_limits<double>::infinity());
    std::fill(std::begin(high), std::end(high), -std::numeric_limits<double>::infinity());
    // The device stamps of the sensor packets in file order, and for each arrival how many lie
    // before it: a recording rebuilt from a store (a simulated one) holds the sensor set whole
    // before the receivers, so its order says nothing about when an epoch came in; only
    // arrivals between sensor packets count.
    std::vector<double> sensor_stamps;
    std::vector<std::size_t> sensor_packets_before;
    if (steps_back) steps_back->clear();
    StampOrder stamp_order(steps_back);
    for_each_good_packet(file.get(), [&](const zeb_packet_view& packet) {
        const std::uint8_t set = packet_descriptor_set(packet);
        if (set == zeb::data_sensor::DESCRIPTOR_SET) {
            if (const auto t = sensor_packet_time(packet)) {
                if (carries_imu_sample(packet)) stamp_order.take(*t, packet);
                device_time = t;
                sensor_stamps.push_back(*t);
                for (int r = 1; r <= 5; ++r) {
                    low[r] = std::min(low[r], *t);
                    high[r] = std::max(high[r], *t);
                }
            }
            return;
        }
        const int receiver = receiver_of(set);
        if (receiver == 0 || !device_time) return;
        if (const auto t = receiver_packet_time(packet)) {
            arrivals.push_back({receiver, *t, *device_time, low[receiver], high[receiver]});
            sensor_packets_before.push_back(sensor_stamps.size());
            low[receiver] = *device_time;
            high[receiver] = *device_time;
        }
    });
    while (!arrivals.empty() && sensor_packets_before[arrivals.size() - 1] == sensor_stamps.size())
        arrivals.pop_back();
    return without_arrivals_in_holes(arrivals, sensor_packets_before, sensor_stamps);
}

std::vector<ClockFault> device_clock_faults(const std::vector<ReceiverArrival>& arrivals) {
    std::vector<ClockFault> faults;
    for (int receiver = 1; receiver <= 5; ++receiver) {
        std::vector<const ReceiverArrival*> own;
        for (const ReceiverArrival& a : arrivals)
            if (a.receiver == receiver) own.push_back(&a);
        if (!own.empty()) faults_of_receiver(own, faults);
    }
    std::stable_sort(faults.begin(), faults.end(),
                     [](const ClockFault& x, const ClockFault& y) { return x.from_s < y.from_s; });
    return faults;
}

bool span_takes(const ClockFault& fault, double start_s, double stop_s) {
    return start_s <= fault.to_s && stop_s > fault.from_s;
}

const ClockFault* fault_to_start_after(const std::vector<ClockFault>& faults, double data_before_s,
                                       double stop_s) {
    const ClockFault* last = nullptr;
    for (const ClockFault& f : faults) {
        if (!f.off || !(f.from_s < stop_s) || f.to_s < data_before_s) continue;
        if (!last || f.to_s > last->to_s) last = &f;
    }
    return last && last->to_s < stop_s ? last : nullptr;
}

std::string started_after_fault_warning(const ClockFault& fault, double start_s,
                                        double recording_start_s) {
    return "the run starts at " + place_in_recording(start_s, recording_start_s) +
           ", after the device's time stamps " + what_the_stamps_do(fault, recording_start_s) +
           ": every build would have taken them for GPS time; a span that takes stamps up to " +
           gps_time(fault.to_s) + " is refused";
}

std::string started_in_motion_refusal(const ClockFault& fault, double start_s,
                                      double recording_start_s, double speed_m_s, int receiver) {
    return "without \"Start Time\" the run would start at " +
           place_in_recording(start_s, recording_start_s) + ", after the device's time stamps " +
           what_the_stamps_do(fault, recording_start_s) + ", but the vehicle moves there (" +
           readable_number(std::round(speed_m_s * 10.0) * 0.1) + " m/s by GNSS receiver " +
           std::to_string(receiver) +
           "): a filter started in motion levels and aligns on the moving vehicle and gives out "
           "wrong solutions as valid; give a \"Start Time\" after " +
           gps_time(fault.to_s) + " where the vehicle stands";
}

void refuse_faulty_device_time(const std::vector<ClockFault>& faults, double start_s, double stop_s,
                               double recording_start_s) {
    for (const ClockFault& f : faults) {
        if (span_takes(f, start_s, stop_s))
            throw RecordingError(fault_message(f, start_s, stop_s, recording_start_s));
    }
}

namespace {

// What the stamps after a step back do, and where.
std::string what_the_step_back_is(const StampStepBack& step, double recording_start_s) {
    if (step.repeated_packet) {
        return "the sensor packet stamped " + place_in_recording(step.latest_s, recording_start_s) +
               " comes again right behind itself, byte for byte (a packet repeated in the "
               "recording, or the device's clock stepping back one IMU period over a sample that "
               "did not change), and the span from ";
    }
    const std::string samples =
        std::to_string(step.samples) +
        (step.samples == 1 ? " IMU sample after the step is" : " IMU samples after the step are");
    // No limit to show beyond: a step back of any size is refused.
    return "the device's time stamps step " + offset_seconds(step.step_s, 0.0) + " back " +
           between_places(step.latest_s, step.first_s, recording_start_s) + ": " + samples +
           " stamped at or before the latest stamp before it, and the span from ";
}

}  // namespace

void refuse_stamps_stepping_back(const std::vector<StampStepBack>& steps, double start_s,
                                 double stop_s, double recording_start_s) {
    for (const StampStepBack& step : steps) {
        if (start_s > step.latest_s || stop_s < step.lowest_s) continue;
        throw RecordingError(
            what_the_step_back_is(step, recording_start_s) + gps_time(start_s) + " to " +
            gps_time(stop_s) +
            " takes them: every build would put them in time order among the samples before "
            "the step, or drop those whose stamp repeats, and integrate the motion out of order "
            "or without them; simulate the part before it (\"Start Time\": 0 and a \"Stop Time\" "
            "before " +
            gps_time(step.lowest_s) + ") or the part after it (a \"Start Time\" after " +
            gps_time(step.latest_s) + ") on its own");
    }
}

void refuse_stepped_device_time(const std::vector<ReceiverArrival>& arrivals, double start_s,
                                double stop_s) {
    double recording_start_s = infinite;
    for (const ReceiverArrival& a : arrivals)
        recording_start_s = std::min(recording_start_s, a.device_low_s);
    refuse_faulty_device_time(device_clock_faults(arrivals), start_s, stop_s, recording_start_s);
}

}  // namespace runner
