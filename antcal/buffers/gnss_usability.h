#pragma once
// What makes a receiver's solution a measurement. The device sends its solution every epoch,
// also when it has none: without a fix the values are zeros with their valid flags clear, and a
// damaged stream can carry values that are not numbers. Such a sample gives the lever arms a
// residual of thousands of kilometres at an accuracy of zero, so neither the initialisation nor
// the epoch update may take it.

#include "antcal/buffers/device_records.h"
#include "antcal/buffers/samples.h"

namespace AntCal {

// Whether every value of a receiver's record is a finite number within what a receiver can
// report (magnitudes up to 1e9: a value of the order of the largest float is a damaged field,
// which would read as a speed of 3e38 m/s); the sources refuse the others at intake, before
// they reach the rings.
bool gnss_record_finite(const AntCalDeviceGNSS& record);

// Whether the record reports a position solution: its fix type (when the record gives one) is a
// 3D fix or better, and its ECEF position and velocity are flagged valid. A 2D fix holds the
// height, which would pull the arms' vertical components, so it is not one.
bool gnss_record_has_fix(const AntCalDeviceGNSS& record);

// Whether a processed sample can weigh in an update: finite position and velocity with
// accuracies that are finite and positive (an accuracy of zero claims an exact receiver).
bool gnss_sample_measurable(const AntCalSampleGNSS& sample);

}  // namespace AntCal
