/*
 * Turns GNSS receiver data into rows of the filter's measurement stack. Each model first asks
 * admit_measurement, then forms a prediction from the accumulated totals, with the antenna and
 * satellite models also taking the navigation state at the measurement time from the history. It
 * hands append_row the residual with its derivatives by error state. The measured value is then
 * overwritten by that residual, so a record can go through a given model only once. The stack in
 * the context is shared by all models, and its room is limited, which the satellite loops check
 * slot by slot.
 */
#include "sim/sarnex/ekf/gnss_models.h"

#include <cmath>

#include "sim/sarnex/navigator/history_ring.h"
#include "sim/sarnex/navigator/matrix3.h"

namespace sarnex {
namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<double, 9>;  // column-major

constexpr double kSpeedOfLight_mps = 299792458.0;
constexpr double kClockWrap_s = 0.001;
// 299792.458 m, the distance light covers in one clock wrap; range residuals are reduced by whole
// multiples of it.
constexpr double kRangeWrap_m = kSpeedOfLight_mps * kClockWrap_s;

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

using m3::cross;
using m3::dot;

// Row and column count from 1 while storage is by column: row 2, column 3 is element (3 - 1) * 3 +
// 1 = 7.
double at(const Mat3& a, int r, int c) {  // 1-based
    return a[static_cast<std::size_t>((c - 1) * 3 + (r - 1))];
}

// The antenna a source refers to: its configured arm, its lever-arm error total and the first of
// its three lever-arm error states.
struct Antenna {
    Vec3 arm_body;
    int first_state;
};

// The external aid has its own configured arm but shares the error total and the error states of
// antenna 1, so its rows also correct that antenna's lever arm. Any source other than 2 or 3 is
// treated as receiver 1.
Antenna antenna_of(int source, const LeverArms& arms, const GnssTotals& totals) {
    switch (source) {
        case 2:
            return {add(arms.antenna_2, totals.lever_arm_2), ES_LEVER_ARM_2};
        case 3:
            return {add(arms.external_aid, totals.lever_arm_1), ES_LEVER_ARM_1};
        default:
            return {add(arms.antenna_1, totals.lever_arm_1), ES_LEVER_ARM_1};
    }
}

// The ES_ constants number the states from 1, so state 1 lands in element 0.
void put(PerState& h, int state, double value) { h[static_cast<std::size_t>(state - 1)] = value; }

// Anything but 2 falls back to receiver 1, which keeps the index into the two-element clock totals
// in range.
int receiver_index(double receiver) { return static_cast<int>(receiver) == 2 ? 2 : 1; }

}  // namespace

// The order of the braces must follow the member order of GnssTotals: clock biases, clock drifts,
// the two inter-system biases, then both lever arms. Moving a member there without changing this
// list would silently mix up the totals.
GnssTotals gnss_totals(const SensorErrorRecord& posted) {
    return {{posted[15], posted[16]},
            {posted[17], posted[18]},
            posted[19],
            posted[20],
            {posted[21], posted[22], posted[23]},
            {posted[24], posted[25], posted[26]}};
}

// The predicted antenna position is the navigator's position plus the lever arm turned into ECEF,
// and each axis gives one row. A refused record returns early and keeps its raw value, so the
// value is a residual only when the applied bit is set.
void gnss_position_update(ModelContext& context, GnssPositionRecord& record, const LeverArms& arms,
                          const GnssTotals& totals, double source) {
    if (!admit_measurement(context, record.status, record.kind != 0, record.time, 3)) {
        return;
    }
    record.status |= MEAS_APPLIED;
    const NavigationStateAtTime nav = state_at_time(context.history, record.time);
    const Antenna antenna = antenna_of(static_cast<int>(source), arms, totals);
    const Vec3 l = m3::mul(nav.attitude, antenna.arm_body);
    const Vec3 predicted = add(nav.position, l);
    // −[ℓ×], row by row
    const Mat3 minus_skew_l{0.0, -l[2], l[1], l[2], 0.0, -l[0], -l[1], l[0], 0.0};
    const double dt = record.time - context.now;
    bool over = false;
    for (int k = 1; k <= 3; ++k) {
        PerState h{};
        for (int c = 1; c <= 3; ++c) {
            // Turning the attitude by a small vector φ moves the antenna by φ × l. For k = 1 the
            // three entries are therefore 0, l[2] and -l[1].
            put(h, ES_ATTITUDE + c - 1, at(minus_skew_l, k, c));
            put(h, antenna.first_state + c - 1, at(nav.attitude, k, c));
        }
        put(h, ES_POSITION + k - 1, 1.0);
        const std::size_t i = static_cast<std::size_t>(k - 1);
        const double z = record.value[i] - predicted[i];
        // The call stands before the || on purpose: with the operands swapped, one axis over its
        // gate would short-circuit the rest and their rows would never be offered.
        over = append_row(context, h, z, record.sigma[i], dt, 30.0) || over;
        record.value[i] = z;
    }
    if (over) {
        record.status |= MEAS_OVER_GATE;
    }
}

// Predicts the antenna velocity as the navigator's velocity plus ω × l, the part that the body's
// rotation adds at the end of the lever arm. Attitude, lever-arm and gyro-bias states enter the
// row through that second term.
void gnss_velocity_update(ModelContext& context, GnssVelocityRecord& record, const LeverArms& arms,
                          const GnssTotals& totals, double source) {
    // The velocity and range-rate models start their status afresh; the others keep earlier bits.
    record.status = 0;
    if (!admit_measurement(context, record.status, record.valid != 0, record.time, 3)) {
        return;
    }
    const NavigationStateAtTime nav = state_at_time(context.history, record.time);
    const Antenna antenna = antenna_of(static_cast<int>(source), arms, totals);
    const Vec3& w = nav.mean_angular_rate;
    const Vec3& arm = antenna.arm_body;
    const Mat3& a = nav.attitude;
    const Vec3 l = m3::mul(a, arm);
    const Vec3 predicted = add(nav.velocity, cross(w, l));
    const double dt = record.time - context.now;
    bool over = false;
    for (int k = 1; k <= 3; ++k) {
        PerState h{};
        // −[ω×]·[L×] with the body-axis arm: the device's own linearisation, kept as it is.
        for (int c = 1; c <= 3; ++c) {
            // Crossing with a unit vector picks out column c of the matrix product, so no matrix
            // has to be built.
            Vec3 unit{};
            unit[static_cast<std::size_t>(c - 1)] = 1.0;
            const Vec3 column = cross(w, cross(arm, unit));
            put(h, ES_ATTITUDE + c - 1, -column[static_cast<std::size_t>(k - 1)]);
            double lever = 0.0;
            switch (k) {
                case 1:
                    lever = w[1] * at(a, 3, c);
                    break;
                case 2:
                    lever = w[2] * at(a, 1, c) - w[0] * at(a, 3, c);
                    break;
                default:
                    lever = w[0] * at(a, 2, c);
                    break;
            }
            put(h, antenna.first_state + c - 1, lever);
            // −[ℓ×]·A
            const Vec3 body_axis{at(a, 1, c), at(a, 2, c), at(a, 3, c)};
            // A unit change of rate about body axis c adds A·e_c × l to the antenna velocity;
            // swapping the factors gives the minus sign.
            put(h, ES_GYRO_BIAS + c - 1, -cross(l, body_axis)[static_cast<std::size_t>(k - 1)]);
        }
        put(h, ES_VELOCITY + k - 1, 1.0);
        const std::size_t i = static_cast<std::size_t>(k - 1);
        const double z = record.value[i] - predicted[i];
        over = append_row(context, h, z, record.sigma[i], dt, 15.0) || over;
        record.value[i] = z;
    }
    record.status |= MEAS_APPLIED;
    if (over) {
        record.status |= MEAS_OVER_GATE;
    }
}

// The residual is taken modulo one millisecond and lies in the half-open interval from just above
// -0.5 ms to +0.5 ms. A raw difference of 0.9997 ms, for example, becomes -0.0003 ms.
void receiver_clock_update(ModelContext& context, GnssClockRecord& record, const GnssTotals& totals,
                           double receiver) {
    if (!admit_measurement(context, record.status, record.valid != 0, record.time, 1)) {
        return;
    }
    record.status |= MEAS_APPLIED;
    const int r = receiver_index(receiver);
    const double dt = record.time - context.now;
    const double predicted = totals.clock_bias[static_cast<std::size_t>(r - 1)] + dt * record.drift;
    // Whole-millisecond steps of the receiver clock are not errors of the filter.
    double z = floored_mod(record.bias - predicted, kClockWrap_s);
    if (z > 0.5 * kClockWrap_s) {
        z = z - kClockWrap_s;
    }
    PerState h{};
    put(h, ES_CLOCK_BIAS_1 + r - 1, 1.0);
    if (append_row(context, h, z, record.bias_sigma, dt, 3.0)) {
        record.status |= MEAS_OVER_GATE;
    }
    record.bias = z;
}

// Works on the same record and status word as receiver_clock_update, but replaces only the drift.
// No wrap is applied, since a whole-millisecond step changes the bias and not its rate.
void receiver_clock_drift_update(ModelContext& context, GnssClockRecord& record,
                                 const GnssTotals& totals, double receiver) {
    if (!admit_measurement(context, record.status, record.valid != 0, record.time, 1)) {
        return;
    }
    record.status |= MEAS_APPLIED;
    const int r = receiver_index(receiver);
    const double z = record.drift - totals.clock_drift[static_cast<std::size_t>(r - 1)];
    PerState h{};
    put(h, ES_CLOCK_DRIFT_1 + r - 1, 1.0);
    if (append_row(context, h, z, record.drift_sigma, record.time - context.now, 3.0)) {
        record.status |= MEAS_OVER_GATE;
    }
    record.drift = z;
}

// One row for each satellite slot that has a level and still finds room. After an admitted call a
// slot holds either its residual or 0.0, and a level that is still non-zero means a row was
// offered to the stack for it.
void pseudorange_update(ModelContext& context, PseudorangeBlock& block, const LeverArms& arms,
                        const GnssTotals& totals, double receiver) {
    bool any = false;
    for (std::uint8_t level : block.level) {
        any = any || level != 0;
    }
    if (!admit_measurement(context, block.status, any, block.time, 1)) {
        return;
    }
    // Applied once admitted, also when the budget leaves no row for any satellite: every slot
    // is then dropped to level 0, and the output's aiding status reads no coupling from it.
    block.status |= MEAS_APPLIED;
    const int r = receiver_index(receiver);
    const NavigationStateAtTime nav = state_at_time(context.history, block.time);
    const double dt = block.time - context.now;
    const Antenna antenna = antenna_of(r, arms, totals);
    const Vec3 l = m3::mul(nav.attitude, antenna.arm_body);
    const Vec3 antenna_position = add(nav.position, l);
    const std::size_t ri = static_cast<std::size_t>(r - 1);
    // The bias total is carried to the measurement time with the drift total, which is why the
    // drift state later gets dt times the clock column.
    const double clock = totals.clock_bias[ri] + dt * totals.clock_drift[ri];
    int over = 0;
    int within = 0;
    for (std::size_t i = 0; i < kMeasurementRows; ++i) {
        if (block.level[i] == 0) {
            block.value[i] = 0.0;
            continue;
        }
        // Row 48 is never filled by this model.
        if (static_cast<std::uint64_t>(context.stack.row_count) + 1 >= kMaxMeasurementRows) {
            // With 46 rows present 47 >= 48 fails and the satellite is taken; with 47 present it
            // is dropped. Clearing the level as well tells later readers that the slot was not
            // used.
            block.value[i] = 0.0;
            block.level[i] = 0;
            continue;
        }
        const Vec3 e{block.line_of_sight_x[i], block.line_of_sight_y[i], block.line_of_sight_z[i]};
        // The prediction is linear in the antenna position and contains no satellite position, so
        // the values must arrive already reduced to that form.
        const double predicted = block.clock_column[i] * clock + dot(e, antenna_position) +
                                 block.glonass_column[i] * totals.isb_glonass +
                                 block.galileo_column[i] * totals.isb_galileo;
        double z = floored_mod(block.value[i] - predicted, kRangeWrap_m);
        // A difference of 299790 m exceeds half the wrap of about 149896 m and becomes -2.458 m.
        if (z > 0.5 * kRangeWrap_m) {
            z = z - kRangeWrap_m;
        }
        PerState h{};
        // The dot product of e with φ × l equals that of φ with l × e, which gives the attitude
        // derivative directly.
        const Vec3 attitude = cross(l, e);
        const Vec3 lever = m3::mul_transposed(nav.attitude, e);
        for (int c = 0; c < 3; ++c) {
            const std::size_t ci = static_cast<std::size_t>(c);
            put(h, ES_ATTITUDE + c, attitude[ci]);
            put(h, ES_POSITION + c, e[ci]);
            put(h, antenna.first_state + c, lever[ci]);
        }
        put(h, ES_CLOCK_BIAS_1 + r - 1, block.clock_column[i]);
        put(h, ES_CLOCK_DRIFT_1 + r - 1, dt * block.clock_column[i]);
        put(h, ES_ISB_GLONASS, block.glonass_column[i]);
        put(h, ES_ISB_GALILEO, block.galileo_column[i]);
        if (append_row(context, h, z, block.sigma[i], dt, 30.0)) {
            ++over;
        } else {
            ++within;
        }
        block.value[i] = z;
    }
    // A single satellite within its gate is enough to keep the whole block from being flagged, and
    // a block whose slots were all dropped is not flagged either.
    if (over > 0 && within == 0) {
        block.status |= MEAS_OVER_GATE;
    }
}

// Projects the antenna velocity onto each line of sight and adds the clock drift. The residual is
// not wrapped, unlike that of a pseudorange.
void range_rate_update(ModelContext& context, RangeRateBlock& block, const LeverArms& arms,
                       const GnssTotals& totals, double receiver) {
    block.status = 0;
    bool any = false;
    for (std::uint8_t valid : block.valid) {
        any = any || valid != 0;
    }
    if (!admit_measurement(context, block.status, any, block.time, 1)) {
        return;
    }
    // Unlike the pseudoranges, the block counts as applied only once a row is appended: when the
    // budget leaves no row, every slot is dropped and the block stays merely considered.
    const int r = receiver_index(receiver);
    const NavigationStateAtTime nav = state_at_time(context.history, block.time);
    const double dt = block.time - context.now;
    const Antenna antenna = antenna_of(r, arms, totals);
    const Vec3& w = nav.mean_angular_rate;
    const Vec3 l = m3::mul(nav.attitude, antenna.arm_body);
    const Vec3 antenna_velocity = add(nav.velocity, cross(w, l));
    const double drift = totals.clock_drift[static_cast<std::size_t>(r - 1)];
    int over = 0;
    int within = 0;
    for (std::size_t i = 0; i < kMeasurementRows; ++i) {
        if (block.valid[i] == 0) {
            block.value[i] = 0.0;
            continue;
        }
        if (static_cast<std::uint64_t>(context.stack.row_count) + 1 >= kMaxMeasurementRows) {
            block.value[i] = 0.0;
            block.valid[i] = 0;
            continue;
        }
        const Vec3 e{block.line_of_sight_x[i], block.line_of_sight_y[i], block.line_of_sight_z[i]};
        const double z =
            block.value[i] - (dot(e, antenna_velocity) + block.drift_column[i] * drift);
        PerState h{};
        // The dot product of e with ω × (φ × l), rearranged so that φ stands alone; the lever-arm
        // line below does the same for a change of the arm in body axes.
        const Vec3 attitude = cross(cross(w, e), l);
        const Vec3 lever = m3::mul_transposed(nav.attitude, cross(e, w));
        for (int c = 0; c < 3; ++c) {
            const std::size_t ci = static_cast<std::size_t>(c);
            put(h, ES_ATTITUDE + c, attitude[ci]);
            put(h, ES_VELOCITY + c, e[ci]);
            put(h, antenna.first_state + c, lever[ci]);
        }
        put(h, ES_CLOCK_DRIFT_1 + r - 1, block.drift_column[i]);
        if (append_row(context, h, z, block.sigma[i], dt, 15.0)) {
            ++over;
        } else {
            ++within;
        }
        block.value[i] = z;
        block.status |= MEAS_APPLIED;
    }
    // Stricter than for pseudoranges: at least three satellites must be within the gate to outvote
    // one that is over it. One over and three within leaves the block unflagged, one over and two
    // within flags it.
    if (over > 0 && within < 3) {
        block.status |= MEAS_OVER_GATE;
    }
}

}  // namespace sarnex
