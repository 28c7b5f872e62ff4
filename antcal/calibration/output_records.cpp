// The calibration EKF's output records. The solution goes into a store of its own, written as
// the run's ".solution.bin" in the device filter's set, so that any viewer shows it like a
// device's filter output; the run's ".bin" keeps the device's own filter samples as they were
// consumed (its replay with the order log depends on them) and receives the predicted antenna
// measurements as receivers 3 and 4.

#include <cmath>
#include <numbers>
#include <vector>

#include "antcal/calibration/calibration_run.h"
#include "antcal/ekf/propagation.h"
#include "antcal/ekf/rotation_kernels.h"

namespace AntCal {

namespace {

// Seconds in a week, 7 x 86400; gps_timestamp_of splits a running time into whole weeks and the
// rest with it.
constexpr double kWeek = 604800.0;

// Narrows to the single precision the records hold. That is enough for velocities, biases, arms
// and sigmas; ECEF positions do not pass through here, since a float near 6.4 million metres steps
// by half a metre.
zeb::Vector3f to_float(const double v[3]) {
    return zeb::Vector3f{static_cast<float>(v[0]), static_cast<float>(v[1]),
                         static_cast<float>(v[2])};
}

// out = C^T v for a row-major 3x3 C.
void mul_tn(const double c[9], const double v[3], double out[3]) {
    // Element i walks down column i of C, which is row i of its transpose. out must not be v: its
    // first element is written before the others have read v.
    for (int i = 0; i < 3; ++i) out[i] = c[i] * v[0] + c[3 + i] * v[1] + c[6 + i] * v[2];
}

// out = C^T P C.
void congruence(const double c[9], const double p[3][3], double out[3][3]) {
    // P C is finished in a matrix of its own before out is touched, so the second product reads no
    // half-written values.
    double pc[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k) s += p[i][k] * c[3 * k + j];
            pc[i][j] = s;
        }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k) s += c[3 * k + i] * pc[k][j];
            out[i][j] = s;
        }
}

}  // namespace

// t counts seconds from the start of week 0 and must not be negative, since the week is stored
// unsigned. For t = 1209610.5 the floor gives week 2 and leaves 10.5 s as time of week.
zeb::data_shared::GpsTimestamp gps_timestamp_of(double t) {
    zeb::data_shared::GpsTimestamp ts;
    const double week = std::floor(t / kWeek);
    ts.week_number = static_cast<uint16_t>(week);
    ts.tow = t - week * kWeek;
    ts.valid_flags = 3;
    return ts;
}

// Each writer asks this first. The test for a null output also guards filter_write_residual, which
// dereferences engine.output.
bool AntCalRun::writing() const { return record.record_run_files != 0 && engine.output != nullptr; }

// Every minor cycle gets its navigation records; biases, arms and predicted measurements follow
// only after a filter update.
void AntCalRun::filter_write(std::uint64_t slot, bool updated) {
    filter_write_ins(slot, updated);
    if (!updated) return;
    filter_write_settings(slot, buffer.minor.times.data[slot].time);
    filter_write_residual();
}

// Uses ekf.earth.C_ne as it stands, so the earth model has to be brought up to the slot's position
// first; process_minor_cycle does that just before the call. The uncertainties are added only on
// request, which process_minor_cycle makes for cycles with an update.
void AntCalRun::filter_write_ins(std::uint64_t slot, bool with_uncertainty) {
    if (!writing()) return;
    // Every record of the cycles before this one is in: they go out whole.
    if (solution.filter_gps_timestamp.size() >= AntLeverCal_Internal::kAppendEvery)
        append_solution();
    const double t = buffer.minor.times.data[slot].time;
    const AntCalState& s = buffer.minor.samples[slot].state;
    ZEB_Data& out = solution;
    out.filter_gps_timestamp.add_entry(t, gps_timestamp_of(t));
    zeb::data_filter::EcefPos pos;
    pos.position_ecef = zeb::Vector3d{s.pos[0], s.pos[1], s.pos[2]};
    pos.valid_flags = 1;
    out.filter_ecef_pos.add_entry(t, pos);
    double llh[3];
    // Latitude and longitude come back in degrees: filter_write_residual converts the same
    // function's output to radians before taking sines.
    ecef_to_llh(s.pos, llh);
    zeb::data_filter::PositionLlh geo;
    geo.latitude = llh[0];
    geo.longitude = llh[1];
    geo.ellipsoid_height = llh[2];
    geo.valid_flags = 1;
    out.filter_position_llh.add_entry(t, geo);
    zeb::data_filter::EcefVel vel;
    vel.velocity_ecef = to_float(s.vel);
    vel.valid_flags = 1;
    out.filter_ecef_vel.add_entry(t, vel);
    double ned[3];
    // C_ne turns NED vectors into ECEF, so its transpose brings the ECEF velocity to north, east,
    // down.
    mul_tn(ekf.earth.C_ne, s.vel, ned);
    zeb::data_filter::VelocityNed vned;
    vned.north = static_cast<float>(ned[0]);
    vned.east = static_cast<float>(ned[1]);
    vned.down = static_cast<float>(ned[2]);
    vned.valid_flags = 1;
    out.filter_velocity_ned.add_entry(t, vned);

    double c_nb[9];
    // NED to ECEF by C_ne, then ECEF to body by the attitude: the product takes NED to body, the
    // matrix the angles below are read from.
    mat3_mul(c_nb, s.att, ekf.earth.C_ne);
    // The product is brought back to a proper rotation before the angles are taken: asin gives NaN
    // as soon as rounding carries its argument past 1.
    dcm_orthonormalize(c_nb, false, true);
    zeb::data_filter::EulerAngles euler;
    // Row 0 is (cos p cos y, cos p sin y, -sin p), and elements 5 and 8 are sin r cos p and cos r
    // cos p, so cos p cancels in both atan2 calls. Level and facing east, row 0 is (0, 1, 0) and
    // yaw comes out as pi/2: these angles are in radians.
    euler.roll = static_cast<float>(std::atan2(c_nb[5], c_nb[8]));
    euler.pitch = static_cast<float>(std::asin(-c_nb[2]));
    euler.yaw = static_cast<float>(std::atan2(c_nb[1], c_nb[0]));
    euler.valid_flags = 1;
    out.filter_euler_angles.add_entry(t, euler);
    if (with_uncertainty) filter_write_ins_unc(slot, c_nb);
}

// c_nb must be the orthonormal NED-to-body matrix of the same slot. Each block is written only if
// the EKF returns its covariance; a null leaves that record out and the others go on.
void AntCalRun::filter_write_ins_unc(std::uint64_t slot, const double c_nb[9]) {
    if (!writing()) return;
    const double t = buffer.minor.times.data[slot].time;
    const ekf_err_state_vec& b = ekf.state_block_index;
    const double* c_ne = ekf.earth.C_ne;
    ZEB_Data& out = solution;
    double p[3][3], ned[3][3];
    if (ekf.ekf_err_get_state_covariance_mat3(b.pos_ecef, b.pos_ecef, p) != nullptr) {
        zeb::data_filter::EcefPosUncertainty e;
        e.pos_uncertainty = to_float(ekf.current_nav.position_sigma);
        e.valid_flags = 1;
        out.filter_ecef_pos_uncertainty.add_entry(t, e);
        // The full 3x3 block is needed, not just its diagonal, because the rotation mixes the
        // axes' variances and their correlations. Equal, uncorrelated variances of 0.04 stay as
        // they are and give 0.2 in each direction.
        congruence(c_ne, p, ned);
        zeb::data_filter::PositionLlhUncertainty u;
        u.north = static_cast<float>(std::sqrt(ned[0][0]));
        u.east = static_cast<float>(std::sqrt(ned[1][1]));
        u.down = static_cast<float>(std::sqrt(ned[2][2]));
        u.valid_flags = 1;
        out.filter_position_llh_uncertainty.add_entry(t, u);
    }
    if (ekf.ekf_err_get_state_covariance_mat3(b.vel_ecef, b.vel_ecef, p) != nullptr) {
        zeb::data_filter::EcefVelUncertainty e;
        e.vel_uncertainty = to_float(ekf.current_nav.velocity_sigma);
        e.valid_flags = 1;
        out.filter_ecef_vel_uncertainty.add_entry(t, e);
        congruence(c_ne, p, ned);
        zeb::data_filter::VelocityNedUncertainty u;
        u.north = static_cast<float>(std::sqrt(ned[0][0]));
        u.east = static_cast<float>(std::sqrt(ned[1][1]));
        u.down = static_cast<float>(std::sqrt(ned[2][2]));
        u.valid_flags = 1;
        out.filter_velocity_ned_uncertainty.add_entry(t, u);
    }
    if (ekf.ekf_err_get_state_covariance_mat3(b.att_ecef, b.att_ecef, p) != nullptr) {
        congruence(c_ne, p, ned);
        // Elements 5 and 8 are sin r cos p and cos r cos p, so their squares add up to cos² p,
        // whatever the roll.
        const double c2 = c_nb[5] * c_nb[5] + c_nb[8] * c_nb[8];
        const double c = std::sqrt(c2);
        // Rows are small rotations about north, east and down; columns are the roll, pitch and yaw
        // they cause. Level and facing north, J is the identity; facing east, roll takes the east
        // error and pitch the north one. At 60 deg of pitch cos p is 0.5, which doubles the tilt's
        // share in roll and adds tan p = 1.73 times it to yaw. The entries grow without bound
        // towards 90 deg of pitch.
        const double j[3][3] = {{c_nb[0] / c2, -c_nb[1] / c, -c_nb[0] * c_nb[2] / c2},
                                {c_nb[1] / c2, c_nb[0] / c, -c_nb[1] * c_nb[2] / c2},
                                {0.0, 0.0, 1.0}};
        double e[3][3];
        // E = J^T P_ned J.
        for (int r = 0; r < 3; ++r)
            for (int q = 0; q < 3; ++q) {
                double sum = 0.0;
                for (int k = 0; k < 3; ++k)
                    for (int l = 0; l < 3; ++l) sum += j[k][r] * ned[k][l] * j[l][q];
                e[r][q] = sum;
            }
        zeb::data_filter::EulerAnglesUncertainty u;
        u.roll = static_cast<float>(std::sqrt(e[0][0]));
        u.pitch = static_cast<float>(std::sqrt(e[1][1]));
        u.yaw = static_cast<float>(std::sqrt(e[2][2]));
        u.valid_flags = 1;
        solution.filter_euler_angles_uncertainty.add_entry(t, u);
    }
}

// Biases are written at every call, their sigmas only where the EKF returns them, so the
// uncertainty records can be fewer than the values.
void AntCalRun::filter_write_settings(std::uint64_t slot, double t) {
    if (!writing()) return;
    const AntCalState& s = buffer.minor.samples[slot].state;
    const ekf_err_state_vec& b = ekf.state_block_index;
    double sigma[3];
    ZEB_Data& out = solution;
    zeb::data_filter::AccelBias ab;
    ab.bias = to_float(s.accel_bias);
    ab.valid_flags = 1;
    out.filter_accel_bias.add_entry(t, ab);
    if (ekf.ekf_err_get_state_covariance_diag3_sigma3(b.acc_bias_veh, sigma) != nullptr) {
        zeb::data_filter::AccelBiasUncertainty u;
        u.bias_uncert = to_float(sigma);
        u.valid_flags = 1;
        out.filter_accel_bias_uncertainty.add_entry(t, u);
    }
    zeb::data_filter::GyroBias gb;
    gb.bias = to_float(s.gyro_bias);
    gb.valid_flags = 1;
    out.filter_gyro_bias.add_entry(t, gb);
    if (ekf.ekf_err_get_state_covariance_diag3_sigma3(b.gyr_bias_veh, sigma) != nullptr) {
        zeb::data_filter::GyroBiasUncertainty u;
        u.bias_uncert = to_float(sigma);
        u.valid_flags = 1;
        out.filter_gyro_bias_uncertainty.add_entry(t, u);
    }
    // Both receivers' arms share one entry per time. The sigma list can be shorter than the arm
    // list, so entries are matched by receiver_id (1 or 2), not by position.
    std::vector<zeb::data_filter::MultiAntennaOffsetCorrection> arms;
    std::vector<zeb::data_filter::MultiAntennaOffsetCorrectionUncertainty> arm_sigmas;
    for (int k = 0; k < 2; ++k) {
        if (!(k == 0 ? engine.gnss1_used : engine.gnss2_used)) continue;
        zeb::data_filter::MultiAntennaOffsetCorrection item;
        item.receiver_id = static_cast<uint8_t>(k + 1);
        item.offset = to_float(k == 0 ? s.arm1.arm : s.arm2.arm);
        item.valid_flags = 1;
        arms.push_back(item);
        if (ekf.ekf_err_get_state_covariance_diag3_sigma3(k == 0 ? b.pos_arm1_veh : b.pos_arm2_veh,
                                                          sigma) != nullptr) {
            zeb::data_filter::MultiAntennaOffsetCorrectionUncertainty u;
            u.receiver_id = static_cast<uint8_t>(k + 1);
            u.offset_uncert = to_float(sigma);
            u.valid_flags = 1;
            arm_sigmas.push_back(u);
        }
    }
    if (!arms.empty()) out.filter_multi_antenna_offset_correction.add_entry(t, arms);
    if (!arm_sigmas.empty())
        out.filter_multi_antenna_offset_correction_uncertainty.add_entry(t, arm_sigmas);
}

// Writes where the filter puts each antenna and how fast it moves, from the measurement model in
// ECEF. Unlike the other writers it fills engine.output, not the solution store.
void AntCalRun::filter_write_residual() {
    if (!writing()) return;
    const ekf_err_meas_vec& m = ekf.meas_block_index;
    for (int k = 0; k < 2; ++k) {
        if (!(k == 0 ? engine.gnss1_used : engine.gnss2_used)) continue;
        double p[3], v[3];
        // Position and velocity are both fetched before anything is added: if either is absent the
        // receiver is skipped whole, and its timestamp, position and velocity records stay equal
        // in number.
        if (ekf.ekf_err_get_meas_model_vec(k == 0 ? m.pos_arm1_veh : m.pos_arm2_veh, p) ==
                nullptr ||
            ekf.ekf_err_get_meas_model_vec(k == 0 ? m.vel_arm1_veh : m.vel_arm2_veh, v) == nullptr)
            continue;
        const double t = k == 0 ? ekf.gnss1_meas_time : ekf.gnss2_meas_time;
        // Receiver 1's prediction goes to index 2 and receiver 2's to index 3, clear of indices 0
        // and 1.
        const int i = 2 + k;
        ZEB_Data& out = *engine.output;
        out.gnss_gps_timestamp[i].add_entry(t, gps_timestamp_of(t));
        zeb::data_gnss::PosEcef pe;
        pe.x = zeb::Vector3d{p[0], p[1], p[2]};
        pe.valid_flags = 1;
        out.gnss_pos_ecef[i].add_entry(t, pe);
        zeb::data_gnss::VelEcef ve;
        ve.v = to_float(v);
        ve.valid_flags = 1;
        out.gnss_vel_ecef[i].add_entry(t, ve);
        double llh[3];
        ecef_to_llh(p, llh);
        zeb::data_gnss::PosLlh pl;
        pl.latitude = llh[0];
        pl.longitude = llh[1];
        pl.ellipsoid_height = llh[2];
        pl.valid_flags = 3;
        out.gnss_pos_llh[i].add_entry(t, pl);
        // The rotation to NED is written out at the antenna's own predicted latitude and longitude
        // instead of using the EKF's C_ne. At latitude and longitude 0 it gives north = v[2], east
        // = v[1] and down = -v[0].
        const double phi = llh[0] * std::numbers::pi / 180.0;
        const double lam = llh[1] * std::numbers::pi / 180.0;
        const double north = -std::sin(phi) * std::cos(lam) * v[0] -
                             std::sin(phi) * std::sin(lam) * v[1] + std::cos(phi) * v[2];
        const double east = -std::sin(lam) * v[0] + std::cos(lam) * v[1];
        const double down = -std::cos(phi) * std::cos(lam) * v[0] -
                            std::cos(phi) * std::sin(lam) * v[1] - std::sin(phi) * v[2];
        zeb::data_gnss::VelNed vn;
        vn.v = zeb::Vector3f{static_cast<float>(north), static_cast<float>(east),
                             static_cast<float>(down)};
        vn.speed = static_cast<float>(std::sqrt(north * north + east * east + down * down));
        vn.ground_speed = static_cast<float>(std::sqrt(north * north + east * east));
        // In degrees, unlike the solution's Euler angles, and from -180 to 180: a velocity due
        // west reads -90.
        vn.heading = static_cast<float>(std::atan2(east, north) * 180.0 / std::numbers::pi);
        vn.valid_flags = 0x0F;
        out.gnss_vel_ned[i].add_entry(t, vn);
    }
}

// Without a run path there is nowhere to write, so the store is just emptied and cannot grow
// through the drive. The file is opened at the first batch.
void AntCalRun::append_solution() {
    if (engine.run_path.empty()) return solution.clear();
    if (!solution_file.is_open())
        solution_file.open(engine.run_path + engine.run_name + ".solution.bin");
    solution_file.append(solution);
}

// Writes what the last batch left over and closes the file. Having nothing to write counts as
// success; error is set only on failure.
bool AntCalRun::write_solution_file(std::string& error) {
    if (!writing() || engine.run_path.empty()) return true;
    const std::string path = engine.run_path + engine.run_name + ".solution.bin";
    // A run too short to fill one batch has not opened the file yet, so it is opened here.
    const bool opened = solution_file.is_open() || solution_file.open(path);
    if (opened && solution_file.append(solution) && solution_file.close()) return true;
    error = path + ": cannot write the calibration's solution";
    return false;
}

}  // namespace AntCal
