/*
 * Multiplies and blends 3x3 matrices, builds rotations from rotation vectors and pulls a drifting
 * attitude matrix back to a true rotation. The products collect their result in a local array,
 * which lets dcm_orthonormalize_step update its matrix in place. dcm_orthonormalize alternates the
 * rotation test with that step until the test passes or the step limit is reached.
 */
#include "antcal/ekf/rotation_kernels.h"

#include <cmath>
#include <initializer_list>

namespace AntCal {

namespace {

// Expects a deviation that is already squared: 1e-7 passes as 1e-14, while 2e-7 fails as 4e-14. A
// NaN compares false and so never counts as small.
bool small(double squared) { return squared <= rotation_tolerance; }

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Whether c, the cross product of two rows, closes the frame with row r: either c . r = 1 or
// c = r, each within the tolerance.
bool closes(const double c[3], const double* r) {
    const double d = dot3(r, c) - 1.0;
    if (small(d * d)) return true;
    const double e[3] = {c[0] - r[0], c[1] - r[1], c[2] - r[2]};
    const double e2 = dot3(e, e);
    return small(e2 * e2);
}

}  // namespace

void mat3_mul(double out[9], const double a[9], const double b[9]) {
    double r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    for (int k = 0; k < 9; ++k) out[k] = r[k];
}

void mat3_mul_tn(double out[9], const double a[9], const double b[9]) {
    double r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[3 * i + j] = b[i] * a[j] + b[3 + i] * a[3 + j] + b[6 + i] * a[6 + j];
    for (int k = 0; k < 9; ++k) out[k] = r[k];
}

void mat3_lerp(double out[9], const double a[9], const double b[9], double f) {
    // With f = 0 this returns a exactly; with f = 1 it returns b up to rounding.
    for (int k = 0; k < 9; ++k) out[k] = std::fma(f, b[k] - a[k], a[k]);
}

double rotation_vector_axis(const double v[3], double axis[3]) {
    const double n2 = dot3(v, v);
    // Avoids dividing by a vanishing length; so small a turn is treated as none.
    if (n2 <= rotation_tolerance) {
        axis[0] = axis[1] = axis[2] = 0.0;
        return 0.0;
    }
    const double n = std::sqrt(n2);
    for (int k = 0; k < 3; ++k) axis[k] = v[k] / n;
    return n;
}

void rotation_from_vector(double out[9], const double v[3]) {
    double u[3];
    const double theta = rotation_vector_axis(v, u);
    const double s = std::sin(theta);
    const double c1 = 1.0 - std::cos(theta);
    // [u x]^2 = u u^T - I for a unit u; a zero axis leaves the identity.
    out[0] = 1.0 + c1 * (u[0] * u[0] - 1.0);
    out[4] = 1.0 + c1 * (u[1] * u[1] - 1.0);
    out[8] = 1.0 + c1 * (u[2] * u[2] - 1.0);
    // The sine terms carry the sign of the reversed turn: v = (0, 0, pi/2) gives out[1] = 1 and
    // out[3] = -1, so (1, 0, 0) maps to (0, -1, 0).
    out[1] = s * u[2] + c1 * u[0] * u[1];
    out[2] = -s * u[1] + c1 * u[0] * u[2];
    out[3] = -s * u[2] + c1 * u[1] * u[0];
    out[5] = s * u[0] + c1 * u[1] * u[2];
    out[6] = s * u[1] + c1 * u[2] * u[0];
    out[7] = -s * u[0] + c1 * u[2] * u[1];
}

// Each singular value x becomes x (1.5 - 0.5 x^2), which has its fixed point at 1: 1.01 goes to
// about 0.99985, so an error e shrinks to roughly 1.5 e^2.
void dcm_orthonormalize_step(double a[9]) {
    double ata[9];
    mat3_mul_tn(ata, a, a);
    double f[9];
    for (int k = 0; k < 9; ++k) f[k] = -0.5 * ata[k];
    f[0] += 1.5;
    f[4] += 1.5;
    f[8] += 1.5;
    mat3_mul(a, a, f);
}

bool dcm_is_rotation(const double a[9]) {
    const double* r0 = a;
    const double* r1 = a + 3;
    const double* r2 = a + 6;
    for (const double* r : {r0, r1, r2}) {
        const double d = dot3(r, r) - 1.0;
        if (!small(d * d)) return false;
    }
    double c[3];
    const double d21 = dot3(r2, r1);
    // One orthogonal pair whose cross product matches the remaining row is enough. The cyclic
    // order of the operands matters: for a reflection the product is the negated row and the match
    // fails.
    if (small(d21 * d21)) {
        cross3(c, r1, r2);
        if (closes(c, r0)) return true;
    }
    const double d20 = dot3(r2, r0);
    if (small(d20 * d20)) {
        cross3(c, r2, r0);
        if (closes(c, r1)) return true;
    }
    const double d10 = dot3(r1, r0);
    if (!small(d10 * d10)) return false;
    cross3(c, r0, r1);
    return closes(c, r2);
}

bool dcm_orthonormalize(double a[9], bool one_step, bool iterate) {
    if (one_step) dcm_orthonormalize_step(a);
    if (!iterate) return true;
    for (int step = 0; step < dcm_orthonormalize_max_steps; ++step) {
        // Testing before stepping leaves a matrix already within tolerance untouched; the last
        // step therefore needs the separate test after the loop.
        if (dcm_is_rotation(a)) return true;
        dcm_orthonormalize_step(a);
    }
    return dcm_is_rotation(a);
}

// The result is antisymmetric, so negating it, as minor_cycle_propagate does, is the same as
// transposing it.
void mat3_cross(double out[9], const double v[3]) {
    out[0] = 0.0;
    out[1] = -v[2];
    out[2] = v[1];
    out[3] = v[2];
    out[4] = 0.0;
    out[5] = -v[0];
    out[6] = -v[1];
    out[7] = v[0];
    out[8] = 0.0;
}

}  // namespace AntCal
