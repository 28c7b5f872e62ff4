#pragma once

#include <cstdint>

#include "sim/navigation/variable_key.h"

// Result of a solve for one variable: its estimate and marginal standard deviation.
// The default record (all zero, not valid) is what a look-up of an unknown key returns.
template <class Key>
struct BasicVariableEstimate {
    double value = 0.0;
    double sigma = 0.0;
    Key key{};
    bool valid = false;
};

// Pending de-weighting of one variable over an epoch: the geometric mean of every weight
// requested for it, applied once when the epoch's measurements are all in.
template <class Key>
struct BasicWeightMemoryEntry {
    Key key{};
    std::uint64_t count = 0;
    double weight = 1.0;
};

// One de-weighting request of a robust add: the variable's information is scaled by
// t^(-2 power) for a factor whose normalised post-fit residual t exceeds 1.
template <class Key>
struct BasicWeightRequest {
    Key key{};
    double power = 0.0;
};

using VariableEstimate = BasicVariableEstimate<VariableKey>;
using WeightMemoryEntry = BasicWeightMemoryEntry<VariableKey>;
using WeightRequest = BasicWeightRequest<VariableKey>;
