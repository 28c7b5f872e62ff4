#pragma once

// The device's own time stamps against the receivers' GPS time. A recorder whose clock is off
// GPS time (from the start, or after a step) stamps every sensor sample that much off, while the
// receivers' records keep their own GPS time; a filter takes the stamps for GPS time and pairs
// each sensor sample with the receivers' solutions of another moment. Only the order of the
// packets in the file shows it: each receiver epoch arrives behind the sensor packet of (about)
// the same moment, later by the receiver's latency.

#include <string>
#include <vector>

namespace runner {

// One receiver epoch as the recording holds it: the receiver's own GPS time (its GPS time
// field), the device time stamp of the last sensor packet before it in the file, and the lowest
// and highest device stamps of the sensor packets since the receiver's epoch before it (since
// the recording's first sensor packet for its first epoch), the last one's included.
struct ReceiverArrival {
    int receiver = 0;  // 1 to 5
    double receiver_s = 0.0;
    double device_s = 0.0;
    double device_low_s = 0.0;
    double device_high_s = 0.0;
};

// IMU samples whose device stamps are not after the latest stamp before them in the file: the
// device's clock stepped back by an IMU period or more (by exactly one, a stamp repeats). A
// store keeps its samples in time order and of two equal times the first, so such samples would
// be put among the ones before the step, or dropped, and every build would integrate motion out
// of order or lose it. Steps back by less than a period keep the stamps in order: they are not
// counted here.
struct StampStepBack {
    double latest_s = 0.0;    // the latest IMU stamp before the step
    double first_s = 0.0;     // the stamp of the first sample after the step
    double lowest_s = 0.0;    // the lowest stamp of the samples that overlap the ones before
    double step_s = 0.0;      // how far back: latest_s plus one IMU period minus first_s
    std::size_t samples = 0;  // samples after the step stamped at or before latest_s
    // The one sample after the step came in a packet equal to the one before it, byte for byte:
    // a packet repeated in the recording (or a clock that stepped back over a sample that did
    // not change: the recording cannot tell).
    bool repeated_packet = false;
};

// Every receiver epoch of the recording behind the first sensor packet, in file order. The
// packets are found and checked as the reader does; damaged ones are passed over. The steps
// back of the IMU stamps go to `steps_back` when given. Throws RecordingError when the file
// cannot be read.
std::vector<ReceiverArrival> receiver_arrivals(const std::string& recording,
                                               std::vector<StampStepBack>* steps_back = nullptr);

// Refuses (RecordingError) a span [start_s, stop_s] of device time that takes stamps of a step
// back (from its lowest stamp to the latest one before it): the message names where the step
// lies, how far back, and the parts that can be run on their own.
void refuse_stamps_stepping_back(const std::vector<StampStepBack>& steps, double start_s,
                                 double stop_s, double recording_start_s);

// What a receiver epoch's offset (device stamp minus the receiver's GPS time) can be while the
// device's clock keeps to GPS time: the receiver's latency, some tens to a few hundred
// milliseconds, and a little below 0 where the device writes the sensor packet of a moment
// just after the receiver's epoch of it.
inline constexpr double largest_receiver_latency_s = 0.4;
inline constexpr double earliest_arrival_s = -0.1;
// A receiver's latency wanders by some tens of milliseconds; a lasting change of the offset
// beyond this is a step of the device's clock, even within the latencies a receiver can have.
inline constexpr double largest_offset_wander_s = 0.2;
// An offset lasts when it holds over this much of a receiver's epochs on one side of an epoch
// (and at least one epoch each way): epochs that come in late on a busy link and then on time
// again are latency, not the clock.
inline constexpr double lasting_offset_s = 0.5;

// A stretch of device time that no run may take: the device's stamps were off the receivers'
// GPS time there (`off`), or stepped within the latencies a receiver can have, where it is not
// known which side keeps to GPS time.
struct ClockFault {
    bool off = false;
    // Device time minus GPS time beyond that of the good stretch beside it (before, else after),
    // or beyond 0 when there is none; positive ahead.
    double size_s = 0.0;
    const ReceiverArrival* last_good_before = nullptr;  // none from the recording's start
    const ReceiverArrival* first_off = nullptr;         // the first epoch after the change
    const ReceiverArrival* first_good_after = nullptr;  // none to the recording's end
    // The device stamps that may be off: a run must end at or before `from_s` or start after
    // `to_s` (infinite at the recording's ends).
    double from_s = 0.0;
    double to_s = 0.0;
};

// Every fault of the device's clock that the receivers' epochs show, each receiver judged on
// its own, in the order of `from_s`. The pointers point into `arrivals`.
std::vector<ClockFault> device_clock_faults(const std::vector<ReceiverArrival>& arrivals);

// Whether a run over [start_s, stop_s] of device time would take stamps of the fault.
bool span_takes(const ClockFault& fault, double start_s, double stop_s);

// A run whose start was not asked for takes the stretch after the last fault that reaches into
// its span, or the gap in the sensor data before it (from `data_before_s`, the last sensor stamp
// before the span; its start when there is no gap), when the device's stamps keep to GPS time
// after it: the start to take then (just after the fault's last stamp), else none.
const ClockFault* fault_to_start_after(const std::vector<ClockFault>& faults, double data_before_s,
                                       double stop_s);

// The warning of a run that starts after a fault of the device's clock instead of where it
// would have started.
std::string started_after_fault_warning(const ClockFault& fault, double start_s,
                                        double recording_start_s);

// Why a run whose start was not asked for is not started after a fault of the device's clock:
// the vehicle moves there (`speed_m_s` by GNSS receiver `receiver`).
std::string started_in_motion_refusal(const ClockFault& fault, double start_s,
                                      double recording_start_s, double speed_m_s, int receiver);

// Refuses (RecordingError) a span [start_s, stop_s] of device time that takes stamps of a fault:
// the message names where the fault lies (in GPS seconds, seconds into the recording and time
// of week), how large it is, and the part that can be run. `recording_start_s` is the device
// stamp of the recording's first sensor data.
void refuse_faulty_device_time(const std::vector<ClockFault>& faults, double start_s, double stop_s,
                               double recording_start_s);

// device_clock_faults then refuse_faulty_device_time, the recording's start taken as the
// lowest device stamp of the arrivals.
void refuse_stepped_device_time(const std::vector<ReceiverArrival>& arrivals, double start_s,
                                double stop_s);

}  // namespace runner
