#pragma once

#include <cstdint>

#include "sim/brantel_gnss_ins/filter/imu_vibration_monitor.h"
#include "sim/brantel_gnss_ins/filter/measurement_records.h"
#include "sim/brantel_gnss_ins/filter/navigation_types.h"

namespace brantel_gnss_ins {


// A queued aiding sample: the local time at which it was queued, then the sample.
template <typename T>
struct QueuedSample {
    std::int64_t queue_time_ns = 0;
    Sampled<T> sample;
};

using QueuedHeadingSample = QueuedSample<Heading>;
using QueuedScalarSample = QueuedSample<ScalarEstimate>;
using QueuedVectorSample = QueuedSample<VectorEstimate<double, 3>>;
using QueuedLlhSample = QueuedSample<Llh>;

struct QueuedReceiverClockSample {
    std::int64_t queue_time_ns = 0;
    ReceiverClockSample sample;
};

// The inputs of one epoch. The filter keeps a live block that the simulation step and the
// dual-antenna engine fill, and a snapshot of it frozen at each epoch close.
struct SensorInput {
    ImuVibrationMonitor monitor;
    RingBuffer<QueuedHeadingSample, 5> heading_inputs;
    RingBuffer<QueuedVectorSample, 5> vehicle_velocity_inputs;
    RingBuffer<QueuedScalarSample, 1> odometer_inputs;
    RingBuffer<QueuedLlhSample, 1> gnss_llh_position;  // latitude, longitude rad, height m
    RingBuffer<QueuedVectorSample, 1> gnss_ned_velocity;
    RingBuffer<QueuedVectorSample, 1> gnss_ecef_position;
    RingBuffer<QueuedVectorSample, 1> gnss_ecef_velocity;
    RingBuffer<DualAntennaSet, 8> dual_antenna_sets;
    RingBuffer<DeltaRangeSet, 1> delta_range_sets;
    RingBuffer<QueuedHeadingSample, 1> dual_antenna_headings;
    RingBuffer<QueuedReceiverClockSample, 1> clock_drift_inputs;
    RingBuffer<QueuedLlhSample, 1> external_llh_position;
    RingBuffer<QueuedVectorSample, 1> external_ned_velocity;
    RingBuffer<QueuedVectorSample, 1> external_ecef_position;
    RingBuffer<QueuedVectorSample, 1> external_ecef_velocity;
    RingBuffer<QueuedVectorSample, 5> magnetometer_inputs[2];
    RingBuffer<QueuedScalarSample, 5> pressure_inputs[2];
    // The speed over ground (m/s) of the primary receiver's latest velocity that the receiver
    // vouches for, negative before any. The levelling reads it, not the velocity rings: their
    // samples count only once the GPS clock model places them in time (9.25 s into a recording
    // that starts while braking), and a levelling on a braking vehicle needs the speed, not its
    // time to the millisecond. Kept across epochs; an outage setting forgets it.
    double vouched_receiver_speed_m_s = -1.0;
    // Set with each new vouched speed, cleared by the output that reads it: the standing watch
    // takes a stand at the receivers' epochs only. Read at every output, the speed kept from the
    // last epoch re-anchored a stand the receivers had left for the 1.5 s it waits for them, so
    // that the IMU never showed the vehicle drive off (campaign drive 288, backing away at 1.6
    // m/s as receiver 1 fell silent: 312 right outputs withheld for a stand).
    bool vouched_receiver_speed_unread = false;
    void vouch_receiver_speed(double speed_m_s) {
        vouched_receiver_speed_m_s = speed_m_s;
        vouched_receiver_speed_unread = true;
    }
    // The speed vouched for since the last read; negative where none came.
    double read_new_receiver_speed_m_s() {
        const bool unread = vouched_receiver_speed_unread;
        vouched_receiver_speed_unread = false;
        return unread ? vouched_receiver_speed_m_s : -1.0;
    }

    // Copies are member-wise; an assigned monitor keeps pointing at its own filter's history
    // rings (its assignment keeps the links).
};

// Empties every aiding ring of an input block; the vibration monitor is left alone.
void clear_inputs(SensorInput& input);

}  // namespace brantel_gnss_ins
