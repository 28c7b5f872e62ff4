#pragma once

#include <cstdint>

#include "sim/navigation/timestamp.h"
#include "sim/navigation/value_types.h"

// The sample records of brantel_dev: its own sample layout holds the value first, then the
// source, the kind and the time stamp.
namespace brantel_dev {

using ScalarEstimate = Navigation::Estimate<Navigation::Scalar<double>, Navigation::Scalar<double>>;

template <typename T>
struct Sampled {
    T value{};
    std::uint8_t source_id = 0;  // aiding frame id, 0 none
    std::uint8_t kind = 0;       // 42 vehicle-frame velocity, 1 GNSS fallback, 0 otherwise
    Navigation::Timestamp time;  // internal time; `reserved` is always 0 in this build
};

// An aiding sample in an input ring: the internal time of the step that queued it, then the
// sample.
template <typename T>
struct Queued {
    std::int64_t queue_time_ns = 0;
    Sampled<T> sample;
};

using QueuedLlh = Queued<Navigation::Llh>;
using QueuedVector = Queued<Navigation::VectorEstimate<double, 3>>;
using QueuedHeading = Queued<Navigation::Heading>;
using QueuedScalar = Queued<ScalarEstimate>;

}  // namespace brantel_dev
