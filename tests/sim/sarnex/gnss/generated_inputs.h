#pragma once
// Test support: the GNSS engine's inputs filled from a generated drive's records the way the
// adapter files them from a recording (ephemeris tables, receiver records with raw observations
// and satellite-status lists, a navigator solution from the truth).

#include <cmath>
#include <cstring>

#include "sim/sarnex/gnss/carrier_frequencies.h"
#include "sim/sarnex/gnss/gnss_engine.h"
#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/earth_model.h"
#include "tools/drivegen/gnss_model.h"

namespace sarnex::testing {

inline constexpr double kDegToRad = 0.017453292519943295;

template <typename Record>
void file_kepler(BroadcastEphemerisTable& t, const Record& r) {
    if (r.satellite_id < 1 || r.satellite_id > 36) return;
    const std::size_t k = r.satellite_id - 1u;
    t.satellite_id[k] = r.satellite_id;
    t.week_number[k] = r.week_number;
    t.iodc[k] = r.iodc;
    t.iode[k] = r.iode;
    t.t_oc[k] = r.t_oc;
    t.af0[k] = r.af0;
    t.af1[k] = r.af1;
    t.af2[k] = r.af2;
    t.t_gd[k] = r.t_gd;
    t.isc_l1ca[k] = r.ISC_L1CA;
    t.isc_l2c[k] = r.ISC_L2C;
    t.t_oe[k] = r.t_oe;
    t.a[k] = r.a;
    t.a_dot[k] = r.a_dot;
    t.mean_anomaly[k] = r.mean_anomaly;
    t.delta_mean_motion[k] = r.delta_mean_motion;
    t.delta_mean_motion_dot[k] = r.delta_mean_motion_dot;
    t.eccentricity[k] = r.eccentricity;
    t.argument_of_perigee[k] = r.argument_of_perigee;
    t.omega[k] = r.omega;
    t.omega_dot[k] = r.omega_dot;
    t.inclination[k] = r.inclination;
    t.inclination_dot[k] = r.inclination_dot;
    t.c_ic[k] = r.c_ic;
    t.c_is[k] = r.c_is;
    t.c_uc[k] = r.c_uc;
    t.c_us[k] = r.c_us;
    t.c_rc[k] = r.c_rc;
    t.c_rs[k] = r.c_rs;
    t.healthy[k] = r.health == 0 ? 1 : 0;
}

// The reference time in GPS time of week: Moscow time of day back to the GPS day of the record.
inline double glonass_reference_time(const zeb::data_gnss::GloEphemeris& r, int leap_seconds) {
    double s = static_cast<double>(r.tb) + leap_seconds - 10800.0;
    if (s < 0.0) s += 86400.0;
    return std::floor(r.time_of_week / 86400.0) * 86400.0 + s;
}

inline void file_glonass(GlonassEphemerisTable& t, const zeb::data_gnss::GloEphemeris& r,
                         int leap_seconds) {
    if (r.satellite_id < 1 || r.satellite_id > 32) return;
    const std::size_t k = r.satellite_id - 1u;
    t.satellite_id[k] = r.satellite_id;
    t.frequency_number[k] = r.freq_number;
    t.reference_time[k] = glonass_reference_time(r, leap_seconds);
    t.x[k] = r.x[0];
    t.y[k] = r.x[1];
    t.z[k] = r.x[2];
    t.vx[k] = r.v[0];
    t.vy[k] = r.v[1];
    t.vz[k] = r.v[2];
    t.ax[k] = r.a[0];
    t.ay[k] = r.a[1];
    t.az[k] = r.a[2];
    t.tau_n[k] = r.tau_n;
    t.gamma_n[k] = r.gamma;
    t.delta_tau_n[k] = r.delta_tau_n;
    t.usable[k] = r.health == 0 && r.valid_flags != 0 ? 1.0 : 0.0;
}

inline void file_ephemerides(GnssEngineInputs& in, const drivegen::EphemerisSet& set) {
    for (const auto& r : set.gps) file_kepler(in.gps, r);
    for (const auto& r : set.galileo) file_kepler(in.galileo, r);
    for (const auto& r : set.glonass) file_glonass(in.glonass, r, set.leap_seconds.leap_seconds);
    in.ionosphere.time_of_week = set.ionosphere.time_of_week;
    in.ionosphere.alpha = set.ionosphere.alpha;
    in.ionosphere.beta = set.ionosphere.beta;
}

// A rover record from the receiver's solution and its raw epoch.
inline GnssReceiverInput receiver_input(const drivegen::GnssSolution& g,
                                        const drivegen::RawObservationEpoch& raw) {
    GnssReceiverInput r;
    const double time = g.gps_week * 604800.0 + static_cast<double>(g.time_of_week_ms) * 1e-3;
    r.fix_kind = g.fix ? 1 : 0;
    r.position_time = time;
    r.position = {g.position_ecef_m.x, g.position_ecef_m.y, g.position_ecef_m.z};
    r.position_sigma.fill(g.horizontal_accuracy_m);
    r.position_kind = r.fix_kind;
    r.velocity_time = time;
    r.velocity = {g.velocity_ecef_m_s.x, g.velocity_ecef_m_s.y, g.velocity_ecef_m_s.z};
    r.velocity_sigma.fill(g.speed_accuracy_m_s);
    r.velocity_kind = r.fix_kind;
    r.clock_time = time;
    r.clock_bias = g.clock_bias_s;
    r.clock_drift = g.clock_drift_s_s;
    r.clock_bias_sigma = 1e-8;
    r.clock_drift_sigma = 1e-9;
    r.clock_valid = 1;
    for (std::size_t i = 0; i < raw.satellite_status.size() && i < kStatusSlots; ++i) {
        const auto& s = raw.satellite_status[i];
        r.status_time = s.time_of_week;
        r.status_constellation[i] = s.gnss_id <= 3 ? s.gnss_id : 0;
        r.status_satellite_id[i] = s.satellite_id;
        r.status_elevation[i] = s.elevation * kDegToRad;
        r.status_azimuth[i] = s.azimuth * kDegToRad;
        r.status_valid[i] = s.valid_flags != 0 ? 1 : 0;
    }
    RawObservationBlock& b = r.raw;
    b.raw_epoch_tow = static_cast<double>(raw.time_of_week_ms) * 1e-3;
    b.raw_week = raw.gps_week;
    for (std::size_t i = 0; i < raw.observations.size() && i < kRawSlots; ++i) {
        const auto& o = raw.observations[i].raw;
        b.receiver_number = static_cast<std::uint16_t>(raw.receiver);
        b.constellation[i] = o.gnss_id <= 3 ? o.gnss_id : 0;
        b.satellite_id[i] = o.satellite_id;
        b.carrier_frequency[i] = carrier_frequency_of_signal(o.signal_id);
        b.pseudorange[i] = o.pseudorange;
        b.doppler[i] = -static_cast<double>(o.doppler);
        b.carrier_phase[i] = o.carrier_phase;
        b.range_uncertainty[i] = o.range_uncert;
        b.doppler_uncertainty[i] = o.doppler_uncert;
        b.phase_uncertainty[i] = o.phase_uncert;
        b.lock_time[i] = o.lock_time;
        b.availability[i] = static_cast<std::uint8_t>(
            ((o.valid_flags & zeb::data_gnss::Raw::ValidFlags::pseudorange) ? 1 : 0) +
            ((o.valid_flags & zeb::data_gnss::Raw::ValidFlags::carrier_phase) ? 2 : 0));
    }
    return r;
}

// The navigator's solution from the truth: attitude, position and the antenna baseline.
inline NavigatorSolution navigator_from_truth(const drivegen::TruthRecord& truth,
                                              const drivegen::Scenario& scenario) {
    NavigatorSolution n{};
    const drivegen::TrajectoryState& s = truth.state;
    n.time_s = truth.time.time_of_week_s();
    const drivegen::Mat3 ecef_from_body = s.ned_to_ecef * s.body_to_ned;
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r)
            n.attitude_body_to_ecef[static_cast<std::size_t>(r + 3 * c)] = ecef_from_body.m[r][c];
    }
    n.position_ecef_m = {s.position_ecef_m.x, s.position_ecef_m.y, s.position_ecef_m.z};
    const drivegen::Vec3 b = ecef_from_body * (scenario.gnss.antennas[0].lever_arm_m -
                                               scenario.gnss.antennas[1].lever_arm_m);
    n.baseline_ecef_m = {b.x, b.y, b.z};
    n.dual_antenna_enable = 1;
    return n;
}

}  // namespace sarnex::testing
