// The block accessors of the calibration EKF's work space.

#include <cmath>
#include <limits>

#include "antcal/ekf/calibration_ekf.h"
#include "antcal/ekf/rotation_kernels.h"

namespace AntCal {

namespace {

// Gives callers block-wise access to the filter's matrices and vectors without knowing their
// layout: a block index byte is checked against its block count, multiplied by 3 to get the first
// element, and the 3x3 or 3x1 piece is then written or read at that offset. The element-wise
// members skip the block check and rely on the matrix bounds alone. Setters that take a sigma
// store its square, and sigma getters take the root again. Failures are reported by value, never
// by exception: false from setters, a null pointer from array getters and this NaN from scalar
// getters.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The indices are unsigned, so the upper bounds are enough. The null test covers a work space that
// holds no storage, where accessors must fail and not write.
bool inside(const ekf_err_mat_t& m, std::uint32_t i, std::uint32_t j) {
    return m.data != nullptr && i < m.rows && j < m.cols;
}

// Writes a 3x3 block given row-major at block (rb, cb).
bool set_block(ekf_err_mat_t& m, std::uint8_t rb, std::uint8_t cb, const double rm[9]) {
    const std::uint32_t r0 = 3u * rb;
    const std::uint32_t c0 = 3u * cb;
    if (!inside(m, r0 + 2, c0 + 2)) return false;
    for (std::uint32_t i = 0; i < 3; ++i)
        for (std::uint32_t j = 0; j < 3; ++j) m.at(r0 + i, c0 + j) = rm[3 * i + j];
    return true;
}

// The result is symmetric, so it reads the same row by row or column by column and needs no
// conversion before set_block.
void diag_matrix(double out[9], double d) {
    for (int k = 0; k < 9; ++k) out[k] = 0.0;
    out[0] = out[4] = out[8] = d;
}

// The caller's 3x3 arrays are read column by column.
void from_column_major(double rm[9], const double cm[9]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rm[3 * i + j] = cm[i + 3 * j];
}

// Replaces the three diagonal elements only. Off-diagonal elements keep their values, so
// correlations already held in a covariance survive the call.
bool set_diag3(ekf_err_mat_t& m, std::uint8_t block, const double values[3]) {
    const std::uint32_t i0 = 3u * block;
    if (!inside(m, i0 + 2, i0 + 2)) return false;
    for (std::uint32_t k = 0; k < 3; ++k) m.at(i0 + k, i0 + k) = values[k];
    return true;
}

bool set_elem_diag(ekf_err_mat_t& m, std::uint32_t elem, double value) {
    if (!inside(m, elem, elem)) return false;
    m.at(elem, elem) = value;
    return true;
}

// A negative variance gives NaN, so a broken covariance shows up and is not mistaken for a zero
// sigma. A NaN variance fails the comparison and passes through the square root as NaN; zero gives
// 0.
double diag_sigma(const ekf_err_mat_t& m, std::uint32_t elem) {
    if (!inside(m, elem, elem)) return nan;
    const double v = m.at(elem, elem);
    return v < 0.0 ? nan : std::sqrt(v);
}

// A null return means the block lies outside the matrix and `out` is untouched. A negative
// variance does not fail the call: that element alone becomes NaN, so callers must check the
// values as well as the pointer.
double* diag3_sigma(const ekf_err_mat_t& m, std::uint8_t block, double out[3]) {
    const std::uint32_t i0 = 3u * block;
    if (!inside(m, i0 + 2, i0 + 2)) return nullptr;
    for (std::uint32_t k = 0; k < 3; ++k) out[k] = diag_sigma(m, i0 + k);
    return out;
}

// Vectors are one-column matrices, so the column index is 0 throughout. Block 2 fills rows 6 to 8.
bool set_vec3(ekf_err_mat_t& v, std::uint8_t block, const double values[3]) {
    const std::uint32_t i0 = 3u * block;
    if (!inside(v, i0 + 2, 0)) return false;
    for (std::uint32_t k = 0; k < 3; ++k) v.at(i0 + k, 0) = values[k];
    return true;
}

double* get_vec3(const ekf_err_mat_t& v, std::uint8_t block, double out[3]) {
    const std::uint32_t i0 = 3u * block;
    if (!inside(v, i0 + 2, 0)) return nullptr;
    for (std::uint32_t k = 0; k < 3; ++k) out[k] = v.at(i0 + k, 0);
    return out;
}

}  // namespace

// --- state transition ---

bool AntCalEkf::ekf_err_set_state_jacobian_id3(std::uint8_t row, std::uint8_t col) {
    return ekf_err_set_state_jacobian_diag3(row, col, 1.0);
}

bool AntCalEkf::ekf_err_set_state_jacobian_diag3(std::uint8_t row, std::uint8_t col, double d) {
    // The marker for an absent block, 7, is refused here too: at most seven state blocks exist, so
    // valid indices end at 6.
    if (!state_ok(row) || !state_ok(col)) return false;
    double m[9];
    diag_matrix(m, d);
    return set_block(ekf_workspace.Phi, row, col, m);
}

bool AntCalEkf::ekf_err_set_state_jacobian_cross3(std::uint8_t row, std::uint8_t col,
                                                  const double v[3]) {
    if (!state_ok(row) || !state_ok(col)) return false;
    double m[9];
    mat3_cross(m, v);
    return set_block(ekf_workspace.Phi, row, col, m);
}

bool AntCalEkf::ekf_err_set_state_jacobian_crossPlusId3(std::uint8_t row, std::uint8_t col,
                                                        const double v[3]) {
    if (!state_ok(row) || !state_ok(col)) return false;
    double m[9];
    mat3_cross(m, v);
    // A cross-product matrix has a zero diagonal, so assigning 1 gives the same result as adding
    // the identity.
    m[0] = m[4] = m[8] = 1.0;
    return set_block(ekf_workspace.Phi, row, col, m);
}

bool AntCalEkf::ekf_err_set_state_jacobian_mat3(std::uint8_t row, std::uint8_t col,
                                                const double cm[9]) {
    if (!state_ok(row) || !state_ok(col)) return false;
    double m[9];
    from_column_major(m, cm);
    return set_block(ekf_workspace.Phi, row, col, m);
}

// Row and column are element indices here, not block indices: with 21 states they run from 0 to
// 20. One element changes and the rest of its block stays.
bool AntCalEkf::ekf_err_set_state_jacobian_elem(std::uint8_t row, std::uint8_t col, double value) {
    if (!inside(ekf_workspace.Phi, row, col)) return false;
    ekf_workspace.Phi.at(row, col) = value;
    return true;
}

// --- noise Jacobian ---

bool AntCalEkf::ekf_err_set_process_noise_jacobian_id3(std::uint8_t state, std::uint8_t proc) {
    return ekf_err_set_process_noise_jacobian_diag3(state, proc, 1.0);
}

// G has a row block per state block and a column block per process-noise block, so the two indices
// are checked against different counts.
bool AntCalEkf::ekf_err_set_process_noise_jacobian_diag3(std::uint8_t state, std::uint8_t proc,
                                                         double d) {
    if (!state_ok(state) || !proc_ok(proc)) return false;
    double m[9];
    diag_matrix(m, d);
    return set_block(ekf_workspace.G, state, proc, m);
}

bool AntCalEkf::ekf_err_set_process_noise_jacobian_mat3(std::uint8_t state, std::uint8_t proc,
                                                        const double cm[9]) {
    if (!state_ok(state) || !proc_ok(proc)) return false;
    double m[9];
    from_column_major(m, cm);
    return set_block(ekf_workspace.G, state, proc, m);
}

bool AntCalEkf::ekf_err_set_process_noise_jacobian_elem(std::uint8_t row, std::uint8_t col,
                                                        double value) {
    if (!inside(ekf_workspace.G, row, col)) return false;
    ekf_workspace.G.at(row, col) = value;
    return true;
}

// --- measurement Jacobian ---

bool AntCalEkf::ekf_err_set_measurement_jacobian_id3(std::uint8_t meas, std::uint8_t state) {
    return ekf_err_set_measurement_jacobian_diag3(meas, state, 1.0);
}

// H has measurement blocks as rows and state blocks as columns. Swapping the arguments can still
// pass both checks when the indices are small, and would fill the wrong block.
bool AntCalEkf::ekf_err_set_measurement_jacobian_diag3(std::uint8_t meas, std::uint8_t state,
                                                       double d) {
    if (!meas_ok(meas) || !state_ok(state)) return false;
    double m[9];
    diag_matrix(m, d);
    return set_block(ekf_workspace.H, meas, state, m);
}

bool AntCalEkf::ekf_err_set_measurement_jacobian_cross3(std::uint8_t meas, std::uint8_t state,
                                                        const double v[3]) {
    if (!meas_ok(meas) || !state_ok(state)) return false;
    double m[9];
    mat3_cross(m, v);
    return set_block(ekf_workspace.H, meas, state, m);
}

bool AntCalEkf::ekf_err_set_measurement_jacobian_crossPlusId3(std::uint8_t meas, std::uint8_t state,
                                                              const double v[3]) {
    if (!meas_ok(meas) || !state_ok(state)) return false;
    double m[9];
    mat3_cross(m, v);
    m[0] = m[4] = m[8] = 1.0;
    return set_block(ekf_workspace.H, meas, state, m);
}

bool AntCalEkf::ekf_err_set_measurement_jacobian_mat3(std::uint8_t meas, std::uint8_t state,
                                                      const double cm[9]) {
    if (!meas_ok(meas) || !state_ok(state)) return false;
    double m[9];
    from_column_major(m, cm);
    return set_block(ekf_workspace.H, meas, state, m);
}

bool AntCalEkf::ekf_err_set_measurement_jacobian_elem(std::uint8_t row, std::uint8_t col,
                                                      double value) {
    if (!inside(ekf_workspace.H, row, col)) return false;
    ekf_workspace.H.at(row, col) = value;
    return true;
}

// --- state covariance ---

bool AntCalEkf::ekf_err_set_state_covariance_diag3_sigma3(std::uint8_t block,
                                                          const double sigma[3]) {
    if (!state_ok(block)) return false;
    // Squaring drops the sign, so a sigma of -0.5 stores the same variance, 0.25, as 0.5. No floor
    // is applied at this point.
    const double v[3] = {sigma[0] * sigma[0], sigma[1] * sigma[1], sigma[2] * sigma[2]};
    return set_diag3(ekf_workspace.P, block, v);
}

bool AntCalEkf::ekf_err_set_state_covariance_diag3_sigma(std::uint8_t block, double sigma) {
    const double s[3] = {sigma, sigma, sigma};
    return ekf_err_set_state_covariance_diag3_sigma3(block, s);
}

bool AntCalEkf::ekf_err_set_state_covariance_elem_sigma(std::uint32_t elem, double sigma) {
    return set_elem_diag(ekf_workspace.P, elem, sigma * sigma);
}

// Returns the mean of the two mirrored elements, so (i, j) and (j, i) give the same answer even
// when rounding has left P slightly asymmetric. Both positions are checked because both are read.
double AntCalEkf::ekf_err_get_state_covariance_elem(std::uint32_t i, std::uint32_t j) const {
    const ekf_err_mat_t& p = ekf_workspace.P;
    if (!inside(p, i, j) || !inside(p, j, i)) return nan;
    return (p.at(i, j) + p.at(j, i)) / 2.0;
}

double AntCalEkf::ekf_err_get_state_covariance_elem_sigma(std::uint32_t elem) const {
    return diag_sigma(ekf_workspace.P, elem);
}

double* AntCalEkf::ekf_err_get_state_covariance_diag3_sigma3(std::uint8_t block,
                                                             double out[3]) const {
    if (!state_ok(block)) return nullptr;
    return diag3_sigma(ekf_workspace.P, block, out);
}

// Each element is averaged with its mirror in block (b, a). With a = 0 and b = 1, out[2][0] is the
// mean of P(0, 5) and P(5, 0). The bounds test looks at one corner only, which suffices because P
// is square. On a null return `out` is unchanged.
double (*AntCalEkf::ekf_err_get_state_covariance_mat3(std::uint8_t a, std::uint8_t b,
                                                      double out[3][3]) const)[3] {
    if (!state_ok(a) || !state_ok(b)) return nullptr;
    const ekf_err_mat_t& p = ekf_workspace.P;
    if (!inside(p, 3u * a + 2, 3u * b + 2)) return nullptr;
    // Handed back column by column, as the mat3 setters read theirs: out[j][i] is element (i, j).
    for (std::uint32_t i = 0; i < 3; ++i)
        for (std::uint32_t j = 0; j < 3; ++j)
            out[j][i] = (p.at(3u * a + i, 3u * b + j) + p.at(3u * b + j, 3u * a + i)) / 2.0;
    return out;
}

// --- process noise ---

bool AntCalEkf::ekf_err_set_process_noise_covariance_diag3(std::uint8_t block, double value) {
    const double v[3] = {value, value, value};
    return ekf_err_set_process_noise_covariance_diag(block, v);
}

// Squares once here and passes a variance on; calling this with a variance would square it twice.
bool AntCalEkf::ekf_err_set_process_noise_covariance_diag3_sigma(std::uint8_t block, double sigma) {
    return ekf_err_set_process_noise_covariance_diag3(block, sigma * sigma);
}

bool AntCalEkf::ekf_err_set_process_noise_covariance_diag(std::uint8_t block,
                                                          const double values[3]) {
    if (!proc_ok(block)) return false;
    return set_diag3(ekf_workspace.Q, block, values);
}

// The value is stored as a variance without squaring, unlike the sigma variant below. Here `elem`
// counts single diagonal elements, so element 4 is the middle axis of block 1.
bool AntCalEkf::ekf_err_set_process_noise_covariance_elem(std::uint32_t elem, double value) {
    return set_elem_diag(ekf_workspace.Q, elem, value);
}

bool AntCalEkf::ekf_err_set_process_noise_covariance_elem_sigma(std::uint32_t elem, double sigma) {
    return set_elem_diag(ekf_workspace.Q, elem, sigma * sigma);
}

// --- observation noise and innovation covariance ---

bool AntCalEkf::ekf_err_set_observation_noise_covariance_diag3_sigma(std::uint8_t block,
                                                                     double sigma) {
    if (!obs_ok(block)) return false;
    const double v[3] = {sigma * sigma, sigma * sigma, sigma * sigma};
    return set_diag3(ekf_workspace.R_obs, block, v);
}

bool AntCalEkf::ekf_err_set_observation_noise_covariance_elem_sigma(std::uint32_t elem,
                                                                    double sigma) {
    return set_elem_diag(ekf_workspace.R_obs, elem, sigma * sigma);
}

double* AntCalEkf::ekf_err_get_obs_noise_covariance_diag3_sigma3(std::uint8_t block,
                                                                 double out[3]) const {
    if (!obs_ok(block)) return nullptr;
    return diag3_sigma(ekf_workspace.R_obs, block, out);
}

double AntCalEkf::ekf_err_get_obs_noise_covariance_elem_sigma(std::uint32_t elem) const {
    return diag_sigma(ekf_workspace.R_obs, elem);
}

// Reads S, the innovation covariance, so the sigmas combine the predicted state's uncertainty with
// the observation noise. They describe the epoch for which S was last computed.
double* AntCalEkf::ekf_err_get_meas_covariance_diag3_sigma3(std::uint8_t block,
                                                            double out[3]) const {
    if (!meas_ok(block)) return nullptr;
    return diag3_sigma(ekf_workspace.S, block, out);
}

double AntCalEkf::ekf_err_get_meas_covariance_elem_sigma(std::uint32_t elem) const {
    return diag_sigma(ekf_workspace.S, elem);
}

// --- vectors ---

bool AntCalEkf::ekf_err_set_meas_model_vec(std::uint8_t block, const double values[3]) {
    // The block check runs first and short-circuits, so an absent measurement block, index 4,
    // never reaches the vector.
    return meas_ok(block) && set_vec3(ekf_workspace.h, block, values);
}

bool AntCalEkf::ekf_err_set_meas_obs_vec(std::uint8_t block, const double values[3]) {
    return meas_ok(block) && set_vec3(ekf_workspace.z, block, values);
}

double* AntCalEkf::ekf_err_get_meas_model_vec(std::uint8_t block, double out[3]) const {
    return meas_ok(block) ? get_vec3(ekf_workspace.h, block, out) : nullptr;
}

double* AntCalEkf::ekf_err_get_meas_obs_vec(std::uint8_t block, double out[3]) const {
    return meas_ok(block) ? get_vec3(ekf_workspace.z, block, out) : nullptr;
}

// Reads the stored residual r and does not form z - h itself, so changing z or h through the
// setters does not alter what this returns.
double* AntCalEkf::ekf_err_get_residual_vec(std::uint8_t block, double out[3]) const {
    return meas_ok(block) ? get_vec3(ekf_workspace.r, block, out) : nullptr;
}

bool AntCalEkf::ekf_err_set_state_vec(std::uint8_t block, const double values[3]) {
    return state_ok(block) && set_vec3(ekf_workspace.x_pred, block, values);
}

double* AntCalEkf::ekf_err_get_state_vec(std::uint8_t block, double out[3]) const {
    return state_ok(block) ? get_vec3(ekf_workspace.x, block, out) : nullptr;
}

void AntCalEkf::ekf_err_zero_state() {
    ekf_err_mat_t& x = ekf_workspace.x;
    // Runs over the rows of x and not over the block count, so the whole vector is cleared
    // whichever blocks are enabled.
    for (std::uint32_t i = 0; i < x.rows; ++i) x.at(i, 0) = 0.0;
}

}  // namespace AntCal
