#pragma once

// The navigation library's value types, maths, ring buffer and estimator, as the filter uses
// them. The filter speaks the library's vocabulary directly, so its names are pulled into the
// filter's namespace here, in one place.
#include "sim/navigation/aiding_frame.h"
#include "sim/navigation/attitude.h"
#include "sim/navigation/delta_state.h"
#include "sim/navigation/factor_batch.h"
#include "sim/navigation/geodesy.h"
#include "sim/navigation/gps_clock_model.h"
#include "sim/navigation/matrix.h"
#include "sim/navigation/ring_buffer.h"
#include "sim/navigation/square_root_information_filter.h"
#include "sim/navigation/timestamp.h"
#include "sim/navigation/value_types.h"
#include "sim/navigation/variable_key.h"
#include "sim/navigation/variable_type.h"

namespace brantel_gnss_ins {
using namespace Navigation;
}  // namespace brantel_gnss_ins

namespace brantel_gnss_ins {
// Pressure (hPa), odometer and the solution's scalar estimates.
using ScalarEstimate = Estimate<Scalar<double>, Scalar<double>>;
}  // namespace brantel_gnss_ins
