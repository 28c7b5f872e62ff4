/*
 * Gives the filter's solution at an asked time out of its recorded history, so that it can be set
 * against a measurement of that time. Each query finds the two entries about the time, brings both
 * up to date with the corrections recorded after them, and blends them by the bracket's fraction.
 * Without the corrections, a blend across one would mix a state from before it with one from after
 * it. An empty history gives an invalid result, and a single entry is returned as recorded. The
 * heading is read off the interpolated attitude.
 */
#include "sim/brantel_dev/filter/state_at_time.h"

#include <cmath>
#include <numbers>

#include "sim/brantel_dev/filter/nav_state_operations.h"
#include "sim/navigation/attitude.h"

namespace brantel_dev {

namespace {

using VectorField = VectorEstimate3 NavState::*;

// A bracket side's vector with every later valid correction of the same field added to it: a
// correction applied after the state was recorded moved the solution the state belongs to.
VectorEstimate3 corrected(const HistoryEntry& entry, const StateHistory& corrections,
                          VectorField field) {
    VectorEstimate3 value = entry.state.*field;
    for (std::size_t i = 0; i < corrections.size(); ++i) {
        const HistoryEntry& c = corrections.at(i);
        const VectorEstimate3& increment = c.state.*field;
        // Strictly later corrections count: with entries at 1.0 and 1.1 s and corrections at 1.05
        // and 1.1 s, the first entry takes both and the second neither. Invalid increments are
        // passed over and do not spoil the result.
        if (c.time_ns <= entry.time_ns || !increment.valid) continue;
        value.value = value.value + increment.value;
        value.valid = value.valid && increment.valid;
    }
    return value;
}

// The field pointer lets position, velocity and angular rate share this path; a null corrections
// pointer means the recorded values are blended as they are.
VectorEstimate3 vector_at_time(const StateHistory& solutions, const StateHistory* corrections,
                               std::int64_t t_ns, VectorField field) {
    const HistoryBracket bracket = find_history_bracket(solutions, t_ns);
    if (bracket.next == nullptr) return {Vector3(0), Vector3(0), false};
    // One entry leaves nothing to blend with: it is returned whatever its age, without
    // corrections.
    if (bracket.prev == nullptr) return bracket.next->state.*field;
    const StateHistory empty;
    const StateHistory& applied = corrections != nullptr ? *corrections : empty;
    const VectorEstimate3 before = corrected(*bracket.prev, applied, field);
    const VectorEstimate3 after = corrected(*bracket.next, applied, field);
    const double f = bracket.fraction;
    // The sigma is the earlier entry's, not a blend, while the valid flag needs both sides.
    return {before.value * (1 - f) + after.value * f, (bracket.prev->state.*field).sigma,
            before.valid && after.valid};
}

AttitudeEstimate corrected_attitude(const HistoryEntry& entry, const StateHistory& corrections) {
    AttitudeEstimate accumulated = attitude_from_euler(0, 0, 0);
    for (std::size_t i = 0; i < corrections.size(); ++i) {
        const HistoryEntry& c = corrections.at(i);
        if (c.time_ns <= entry.time_ns || !c.state.attitude.valid) continue;
        // Each correction goes on the left of those before it in the ring, since rotations do not
        // commute: corrections a then b turn the recorded attitude q into b·a·q.
        accumulated.value = quaternion_product(c.state.attitude.value, accumulated.value);
        accumulated.valid = accumulated.valid && c.state.attitude.valid;
    }
    // Copied whole so that the recorded sigmas stay; only the value and the valid flag are
    // replaced.
    AttitudeEstimate result = entry.state.attitude;
    result.value = quaternion_product(accumulated.value, entry.state.attitude.value);
    result.valid = accumulated.valid && entry.state.attitude.valid;
    return result;
}

}  // namespace

// An empty history leaves next null and a single entry leaves prev null; callers must test both
// before using the fraction.
HistoryBracket find_history_bracket(const StateHistory& solutions, std::int64_t t_ns) {
    HistoryBracket bracket;
    const std::size_t n = solutions.size();
    if (n == 0) return bracket;
    if (n == 1) {
        bracket.next = &solutions.at(0);
        bracket.fraction = 1;
        return bracket;
    }
    // Walks back from the newest pair, where recent times are found soonest, and stops at the
    // oldest pair at the latest. With entries at 10, 20 and 30 ms on both their times, 17 ms gives
    // the pair 10 and 20 with fraction 0.7. Outside the history the fraction is not clamped: 35 ms
    // gives 1.5 and 5 ms gives -0.5, so vectors are extrapolated along the nearest pair.
    std::size_t k = n - 1;
    while (k > 1 && solutions.at(k - 1).state.time.ns > t_ns) --k;
    bracket.prev = &solutions.at(k - 1);
    bracket.next = &solutions.at(k);
    const double spacing =
        static_cast<double>(bracket.next->time_ns - bracket.prev->time_ns) * 1e-9;
    // Two entries with the same time would divide by zero; the fraction then keeps the bracket's
    // initial value.
    if (spacing > 0) {
        bracket.fraction = seconds_between_ns(bracket.prev->state.time.ns, t_ns) / spacing;
    }
    return bracket;
}

VectorEstimate3 position_at_time(const StateHistory& solutions, const StateHistory& corrections,
                                 std::int64_t t_ns) {
    return vector_at_time(solutions, &corrections, t_ns, &NavState::position);
}

VectorEstimate3 velocity_at_time(const StateHistory& solutions, const StateHistory& corrections,
                                 std::int64_t t_ns) {
    return vector_at_time(solutions, &corrections, t_ns, &NavState::velocity);
}

// Takes no corrections, so this is the plain blend of the two recorded rates.
VectorEstimate3 angular_rate_at_time(const StateHistory& solutions, std::int64_t t_ns) {
    return vector_at_time(solutions, nullptr, t_ns, &NavState::angular_rate);
}

AttitudeEstimate attitude_at_time(const StateHistory& solutions, const StateHistory& corrections,
                                  std::int64_t t_ns) {
    const HistoryBracket bracket = find_history_bracket(solutions, t_ns);
    if (bracket.next == nullptr) return {Quaternion{}, Vector3(0), false};
    if (bracket.prev == nullptr) return bracket.next->state.attitude;
    // Both sides are corrected before interpolating, so the turn between them is the vehicle's
    // motion and not a correction step.
    return interpolate_attitude(corrected_attitude(*bracket.prev, corrections),
                                corrected_attitude(*bracket.next, corrections), bracket.fraction);
}

Navigation::Heading heading_at_time(const StateHistory& solutions, const StateHistory& corrections,
                                    std::int64_t t_ns) {
    if (solutions.empty()) return {0, 0, false};
    const AttitudeEstimate attitude = attitude_at_time(solutions, corrections, t_ns);
    // The remainder lies strictly within one turn of zero, so a single shift of 2π brings it into
    // [−π, π]: 4 rad becomes −2.28.
    double heading =
        std::fmod(Navigation::quaternion_to_euler(attitude.value)[2], 2 * std::numbers::pi);
    if (heading < -std::numbers::pi) {
        heading += 2 * std::numbers::pi;
    } else if (heading > std::numbers::pi) {
        heading -= 2 * std::numbers::pi;
    }
    return {heading, attitude.sigma[2], attitude.valid};
}

}  // namespace brantel_dev
