#pragma once

#include "sim/brantel_gnss_ins/imu_vibration_monitor.h"
#include "sim/brantel_gnss_ins/navigation_types.h"

namespace brantel_gnss_ins {

// How the filter holds its vibration monitor: the monitor lives inside the filter's input
// block and watches the filter's own two IMU history rings, so copies of the block must never
// re-point it at another filter's rings.

void link_monitor(ImuVibrationMonitor& monitor, RingBuffer<Vector3, 100>* accel_history,
                  RingBuffer<Vector3, 100>* gyro_history);
bool monitor_linked(const ImuVibrationMonitor& monitor);

// target = source, except that target keeps its history links.
void assign_monitor_keeping_links(ImuVibrationMonitor& target, const ImuVibrationMonitor& source);

// Back to the constructed state with the links kept, then a zero, valid vibration level.
void reset_monitor(ImuVibrationMonitor& monitor);

// The last sample as received, and the same sample with the windows' conditioned
// acceleration and angular rate.
ImuSample raw_sample(const ImuVibrationMonitor& monitor);
ImuSample conditioned_sample(const ImuVibrationMonitor& monitor);

// Window lengths follow the three rate settings (IMU, mean window, spread window): when any of
// them changed, the lengths are set afresh and the histories emptied.
void configure_vibration_windows(ImuVibrationMonitor& monitor, double imu_rate, double mean_rate,
                                 double spread_rate);

}  // namespace brantel_gnss_ins
