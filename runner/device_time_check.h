#pragma once

// The device's own time stamps against the receivers' GPS time. A recorder whose clock steps
// stamps every sensor sample after the step that much off, while the receivers' records keep
// their own GPS time; a filter takes the stamps for GPS time and pairs each sensor sample with
// the receivers' solutions of another moment. Only the order of the packets in the file shows
// it: each receiver epoch arrives behind the sensor packet of (about) the same moment.

#include <string>
#include <vector>

namespace runner {

// One receiver epoch as the recording holds it: the receiver's own GPS time (its GPS time
// field), and the device time stamp of the last sensor packet before it in the file.
struct ReceiverArrival {
    int receiver = 0;  // 1 to 5
    double receiver_s = 0.0;
    double device_s = 0.0;
};

// Every receiver epoch of the recording behind the first sensor packet, in file order. The
// packets are found and checked as the reader does; damaged ones are passed over. Throws
// RecordingError when the file cannot be read.
std::vector<ReceiverArrival> receiver_arrivals(const std::string& recording);

// The device stamps a receiver epoch after its own GPS time by no more than the receiver's
// latency, which wanders by some tens of milliseconds; a lasting change of the offset beyond
// this is a step of the device's clock.
inline constexpr double largest_offset_wander_s = 0.2;

// Refuses (RecordingError) a span [start_s, stop_s] of device time in which the device's
// stamps do not keep the offset to the receivers' GPS time that they had at the recording's
// start: a step inside the span, or one before it that the span inherits. The message names
// where the step lies, how large it is, and the part that can be run.
void refuse_stepped_device_time(const std::vector<ReceiverArrival>& arrivals, double start_s,
                                double stop_s);

}  // namespace runner
