#include "sim/navigation/delta_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sim/navigation/attitude.h"

namespace Navigation {
namespace {

constexpr std::int64_t t0_ns = 5'000'000'250;  // internal clocks start a little after zero

ImuSample sample(std::int64_t end_ns, double dt, const Vector3& force, const Vector3& rate) {
    ImuSample s;
    s.time = {end_ns, 0, true};
    s.dt = dt;
    s.acceleration = {force, Vector3(0), true};
    s.angular_rate = {rate, Vector3(0), true};
    return s;
}

// n samples of constant body specific force and angular rate, appended one by one.
DeltaState constant_motion(const Vector3& force, const Vector3& rate, int n, std::int64_t dt_ns) {
    DeltaState d;
    for (int k = 1; k <= n; ++k) {
        d.append(DeltaState::from_imu_sample(sample(t0_ns + k * dt_ns, dt_ns * 1e-9, force, rate)));
    }
    return d;
}

void expect_near(const Vector3& a, const Vector3& b, double tolerance) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], tolerance) << "component " << k;
}

void expect_near(const Matrix3& a, const Matrix3& b, double tolerance) {
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(a[k], b[k], tolerance) << "element " << k;
}

void expect_same_rotation(const Quaternion& a, const Quaternion& b, double tolerance) {
    expect_near(quaternion_to_dcm(a), quaternion_to_dcm(b), tolerance);
}

// Everything but the mean rotation, which the cuts replace by the rotation of the part.
void expect_same_motion(const DeltaState& a, const DeltaState& b, double tolerance) {
    EXPECT_NEAR(a.end_time.ns, b.end_time.ns, 1);
    EXPECT_NEAR(a.duration, b.duration, 1e-12);
    expect_same_rotation(a.rotation, b.rotation, tolerance);
    expect_near(a.position_change, b.position_change, tolerance);
    expect_near(a.velocity_change, b.velocity_change, tolerance);
}

void expect_empty(const DeltaState& d) {
    EXPECT_EQ(d.end_time.ns, 0);
    EXPECT_FALSE(d.end_time.valid);
    EXPECT_EQ(d.duration, 0.0);
    EXPECT_EQ(d.rotation.vector_norm, 0.0);
    EXPECT_EQ(d.rotation.w, 1.0);
    EXPECT_EQ(d.position_change, Vector3(0));
    EXPECT_EQ(d.velocity_change, Vector3(0));
    EXPECT_EQ(d.mean_rotation, Matrix3::identity());
}

const Vector3 force{1.5, -0.4, -9.81};
const Vector3 rate{0.2, -0.1, 0.5};

TEST(DeltaState, EmptyIncrementAndReset) {
    expect_empty(DeltaState{});
    DeltaState d = DeltaState::from_imu_sample(sample(t0_ns, 0.01, force, rate));
    d.reset();
    expect_empty(d);
}

TEST(DeltaState, FromImuSampleAtRest) {
    const DeltaState d =
        DeltaState::from_imu_sample(sample(t0_ns, 0.01, Vector3{0.0, 0.0, -9.81}, Vector3(0)));
    EXPECT_EQ(d.end_time.ns, t0_ns);
    EXPECT_TRUE(d.end_time.valid);
    EXPECT_EQ(d.duration, 0.01);
    expect_near(d.velocity_change, Vector3{0.0, 0.0, -0.0981}, 1e-17);
    expect_near(d.position_change, Vector3{0.0, 0.0, -0.0004905}, 1e-18);
    EXPECT_EQ(d.rotation.vector_norm, 0.0);
    EXPECT_EQ(d.mean_rotation, Matrix3::identity());
}

TEST(DeltaState, AppendingAgreesWithClosedFormConstantRateMotion) {
    // Closed form for constant body rate ω and body force f over T, with θ = |ω|T and K the
    // cross-product matrix of the unit axis:
    //   ∫R  = T·I + (1 − cos θ)/|ω|·K + (T − sin θ/|ω|)·K²
    //   ∫∫R = T²/2·I + (T − sin θ/|ω|)/|ω|·K + (T²/2 − (1 − cos θ)/|ω|²)·K²
    const int n = 200;
    const std::int64_t dt_ns = 10'000'000;
    const double dt = 0.01;
    const double T = n * dt;
    const double w = norm(rate);
    const double theta = w * T;
    const Matrix3 k = skew_matrix(rate / w);
    const Matrix3 k2 = k * k;
    const Matrix3 i = Matrix3::identity();
    const Matrix3 integral =
        i * T + k * ((1 - std::cos(theta)) / w) + k2 * (T - std::sin(theta) / w);
    const Matrix3 double_integral = i * (T * T / 2) + k * ((T - std::sin(theta) / w) / w) +
                                    k2 * (T * T / 2 - (1 - std::cos(theta)) / (w * w));

    const DeltaState d = constant_motion(force, rate, n, dt_ns);
    EXPECT_EQ(d.end_time.ns, t0_ns + n * dt_ns);
    EXPECT_NEAR(d.duration, T, 1e-12);
    expect_same_rotation(d.rotation, rotation_vector_to_quaternion(rate * T), 1e-12);
    // Each sample integrates its force in its own start frame (a left Riemann sum): the error is
    // bounded by dt·|f|·θ for the velocity and that times T for the position.
    expect_near(d.velocity_change, integral * force, dt * norm(force) * theta);
    expect_near(d.position_change, double_integral * force, dt * norm(force) * theta * T);
    // Appending keeps the end rotation of each appended part as its mean (see the next test),
    // a right Riemann sum of the rotation: first-order accurate, error below dt·|ω|.
    expect_near(d.mean_rotation, integral / T, dt * w);
}

TEST(DeltaState, AppendTakesTheEndRotationOfTheAppendedPartAsItsMean) {
    // Device behaviour kept on purpose: the appended part is cut by tail(), whose mean rotation
    // is the rotation of the part, so a sample's trapezoid mean survives only in the first one.
    const double alpha = 0.1;  // per 10-ms sample, about z
    const Vector3 spin{0.0, 0.0, alpha / 0.01};
    DeltaState d = DeltaState::from_imu_sample(sample(t0_ns, 0.01, force, spin));
    d.append(DeltaState::from_imu_sample(sample(t0_ns + 10'000'000, 0.01, force, spin)));
    // ((I + Rz(α))/2 + Rz(2α)) / 2, by hand:
    EXPECT_NEAR(d.mean_rotation(0, 0), ((1 + std::cos(alpha)) / 2 + std::cos(2 * alpha)) / 2,
                1e-15);
    EXPECT_NEAR(d.mean_rotation(1, 0), (std::sin(alpha) / 2 + std::sin(2 * alpha)) / 2, 1e-15);
    EXPECT_NEAR(d.mean_rotation(2, 2), 1.0, 1e-15);
}

TEST(DeltaState, AppendIsAssociative) {
    const DeltaState a = constant_motion(force, rate, 7, 10'000'000);
    const DeltaState b = DeltaState::from_imu_sample(
        sample(t0_ns + 80'000'000, 0.01, Vector3{0.3, 2.0, -9.0}, Vector3{-0.4, 0.1, 0.0}));
    const DeltaState c = DeltaState::from_imu_sample(
        sample(t0_ns + 100'000'000, 0.02, Vector3{-1.0, 0.5, -9.5}, Vector3{0.0, 0.6, 0.2}));
    DeltaState left = a;
    left.append(b);
    left.append(c);
    DeltaState bc = b;
    bc.append(c);
    DeltaState right = a;
    right.append(bc);
    // Only the motion: the mean rotation depends on how the parts were grouped (see below).
    expect_same_motion(left, right, 1e-13);
}

TEST(DeltaState, AppendEdgeCases) {
    const DeltaState other = DeltaState::from_imu_sample(sample(t0_ns, 0.01, force, rate));
    DeltaState d;
    d.append(other);  // empty + other = other, whole, end time included
    expect_same_motion(d, other, 0);
    EXPECT_EQ(d.mean_rotation, other.mean_rotation);

    const DeltaState before = d;
    d.append(DeltaState::from_imu_sample(sample(t0_ns, 0.01, Vector3{5.0, 5.0, 5.0}, rate)));
    expect_same_motion(d, before, 0);  // ends where d ends: nothing after it to add
    d.append(DeltaState{});            // nothing at all
    expect_same_motion(d, before, 0);

    DeltaState two = DeltaState::from_imu_sample(sample(t0_ns, 0.01, force, rate));
    two.append(DeltaState::from_imu_sample(sample(t0_ns + 10'000'000, 0.01, force, rate)));
    EXPECT_DOUBLE_EQ(two.duration, 0.02);
    EXPECT_EQ(two.end_time.ns, t0_ns + 10'000'000);
}

TEST(DeltaState, AppendKeepsOnlyThePartAfterTheEnd) {
    // A 20-ms increment that overlaps the last 10 ms of d adds only its second half.
    const DeltaState d = DeltaState::from_imu_sample(sample(t0_ns, 0.01, force, rate));
    const DeltaState overlapping =
        DeltaState::from_imu_sample(sample(t0_ns + 10'000'000, 0.02, force, rate));
    DeltaState joined = d;
    joined.append(overlapping);
    DeltaState expected = d;
    expected.append(overlapping.tail(d.end_time));
    expect_same_motion(joined, expected, 1e-15);
    EXPECT_NEAR(joined.duration, 0.02, 1e-15);
}

TEST(DeltaState, InvertingTwiceRestoresTheIncrement) {
    const DeltaState d = constant_motion(force, rate, 13, 10'000'000);
    DeltaState twice = d;
    twice.invert();
    // The former start, to the nanosecond that truncating a summed duration can cost.
    EXPECT_NEAR(twice.end_time.ns, t0_ns, 1);
    EXPECT_NEAR(twice.duration, -0.13, 1e-15);
    twice.invert();
    expect_same_motion(twice, d, 1e-14);
    expect_near(twice.mean_rotation, d.mean_rotation, 1e-14);

    // With a duration of whole nanoseconds the end time comes back exactly.
    const DeltaState exact = DeltaState::from_imu_sample(sample(t0_ns, 0.125, force, rate));
    DeltaState exact_twice = exact;
    exact_twice.invert();
    EXPECT_EQ(exact_twice.end_time.ns, t0_ns - 125'000'000);
    exact_twice.invert();
    EXPECT_EQ(exact_twice.end_time.ns, t0_ns);
    EXPECT_EQ(exact_twice.duration, 0.125);
}

TEST(DeltaState, AnIncrementFollowedByItsInverseIsNoMotion) {
    const DeltaState d = constant_motion(force, rate, 25, 10'000'000);
    DeltaState back = d;
    back.invert();
    // Reversed, the motion starts where d ends and its velocity change undoes d's.
    expect_near(quaternion_rotate(d.rotation, back.velocity_change), -d.velocity_change, 1e-13);
    DeltaState round_trip = d;
    round_trip.append(back);
    EXPECT_NEAR(round_trip.duration, 0.0, 1e-15);
    EXPECT_EQ(round_trip.end_time.ns, t0_ns);
    expect_near(round_trip.position_change, Vector3(0), 1e-13);
    expect_near(round_trip.velocity_change, Vector3(0), 1e-13);
    EXPECT_LT(round_trip.rotation.vector_norm, 1e-15);
}

TEST(DeltaState, HeadAndTailRejoinToTheWhole) {
    const DeltaState whole = DeltaState::from_imu_sample(
        sample(t0_ns + 100'000'000, 0.1, force, Vector3{1.0, -2.0, 0.5}));
    for (const std::int64_t cut_ns : {10'000'000LL, 25'000'000LL, 50'000'000LL, 99'000'000LL}) {
        SCOPED_TRACE(cut_ns);
        const Timestamp cut{t0_ns + cut_ns, 0, true};
        const DeltaState head = whole.head(cut);
        const DeltaState tail = whole.tail(cut);
        EXPECT_EQ(head.end_time.ns, cut.ns);
        EXPECT_EQ(tail.end_time.ns, whole.end_time.ns);
        EXPECT_NEAR(head.duration + tail.duration, whole.duration, 1e-15);
        DeltaState rejoined = head;
        rejoined.append(tail);
        expect_same_motion(rejoined, whole, 1e-14);
    }
}

TEST(DeltaState, CutsAtTheEndsReturnTheWholeOrNothing) {
    const Timestamp start{t0_ns, 0, true};
    const DeltaState whole =
        DeltaState::from_imu_sample(sample(t0_ns + 100'000'000, 0.1, force, rate));
    const Matrix3 r = quaternion_to_dcm(whole.rotation);
    for (const DeltaState& part :
         {whole.head(whole.end_time), whole.tail(start), whole.slice(start, whole.end_time)}) {
        expect_same_motion(part, whole, 1e-15);
    }
    expect_near(whole.head(whole.end_time).mean_rotation, r, 1e-15);
    expect_near(whole.tail(start).mean_rotation, r, 1e-15);
    EXPECT_EQ(whole.slice(start, whole.end_time).mean_rotation, Matrix3::identity());

    const DeltaState nothing = whole.head(start);
    EXPECT_EQ(nothing.end_time.ns, start.ns);
    EXPECT_EQ(nothing.duration, 0.0);
    expect_near(nothing.position_change, Vector3(0), 0);
    expect_near(nothing.velocity_change, Vector3(0), 0);
    EXPECT_EQ(nothing.rotation.vector_norm, 0.0);
}

TEST(DeltaState, SliceIsTheHeadOfTheTail) {
    const DeltaState whole = DeltaState::from_imu_sample(
        sample(t0_ns + 200'000'000, 0.2, force, Vector3{0.7, 0.2, -1.1}));
    const Timestamp a{t0_ns + 30'000'000, 0, true};
    const Timestamp b{t0_ns + 170'000'000, 0, true};
    const DeltaState slice = whole.slice(a, b);
    const DeltaState expected = whole.tail(a).head(b);
    expect_same_motion(slice, expected, 1e-14);
    EXPECT_EQ(slice.end_time.ns, b.ns);
    EXPECT_NEAR(slice.duration, 0.14, 1e-15);
    // And the three pieces rejoin to the whole.
    DeltaState rejoined = whole.head(a);
    rejoined.append(slice);
    rejoined.append(whole.tail(b));
    expect_same_motion(rejoined, whole, 1e-14);
}

TEST(DeltaState, AnyCutOfAZeroDurationIncrementIsEmpty) {
    const DeltaState zero = DeltaState::from_imu_sample(sample(t0_ns, 0.0, force, rate));
    const Timestamp t{t0_ns - 5, 0, true};
    expect_empty(zero.head(t));
    expect_empty(zero.tail(t));
    expect_empty(zero.slice(t, zero.end_time));
}

TEST(DeltaState, CorruptDurationsDoNotBreakTheTimeArithmetic) {
    DeltaState d = DeltaState::from_imu_sample(sample(t0_ns, 0.01, force, rate));
    d.duration = NAN;
    const DeltaState head = d.head(Timestamp{t0_ns - 1'000'000, 0, true});
    EXPECT_EQ(head.end_time.ns, t0_ns);  // no finite shift to apply
    // Shifts beyond the int64 range saturate, or leave the time alone where even that overflows.
    DeltaState huge = d;
    huge.duration = 1e300;
    huge.invert();
    EXPECT_EQ(huge.end_time.ns, t0_ns - std::numeric_limits<std::int64_t>::max());
    DeltaState reversed = d;
    reversed.duration = -1e300;  // the start would lie past the end of int64's range
    reversed.invert();
    EXPECT_EQ(reversed.end_time.ns, t0_ns);
}

}  // namespace
}  // namespace Navigation
