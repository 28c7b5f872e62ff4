#include "sim/sarnex/adapter/ephemeris_filing.h"

#include <cmath>

namespace sarnex {
namespace {

template <std::uint8_t Descriptor>
void file_kepler_record(BroadcastEphemerisTable& t,
                        const zeb::data_gnss::KeplerEphemeris<Descriptor>& r) {
    if (r.satellite_id < 1 || r.satellite_id > kKeplerSlots) return;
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

constexpr double kDay_s = 86400.0;
constexpr double kHalfDay_s = 43200.0;
constexpr double kWeek_s = 604800.0;

}  // namespace

double glonass_reference_time(double tb, double leap_seconds, double time_of_week) {
    // t_b is Moscow time of day (UTC + 3 h): back to GPS time of day.
    double s = tb + leap_seconds - 10800.0;
    if (s < 0.0) s += kDay_s;
    double reference = std::floor(time_of_week / kDay_s) * kDay_s + s;
    // A receiver goes on logging an ephemeris for a while after the day it was issued in has
    // ended (and may log one for the next day before this one ends): the day is the one that
    // brings t_b nearest the record's time, else its satellites are put a day along their orbits.
    if (reference - time_of_week > kHalfDay_s) {
        reference -= kDay_s;
    } else if (time_of_week - reference > kHalfDay_s) {
        reference += kDay_s;
    }
    // Across the end of a week the day belongs to the other week.
    if (reference < 0.0) {
        reference += kWeek_s;
    } else if (reference >= kWeek_s) {
        reference -= kWeek_s;
    }
    return reference;
}

void file_kepler(BroadcastEphemerisTable& t, const zeb::data_gnss::GpsEphemeris& r) {
    file_kepler_record(t, r);
}

void file_kepler(BroadcastEphemerisTable& t, const zeb::data_gnss::GalileoEphemeris& r) {
    file_kepler_record(t, r);
}

void file_glonass(GlonassEphemerisTable& t, const zeb::data_gnss::GloEphemeris& r,
                  double leap_seconds) {
    if (r.satellite_id < 1 || r.satellite_id > kGlonassSlots) return;
    const std::size_t k = r.satellite_id - 1u;
    t.satellite_id[k] = r.satellite_id;
    t.frequency_number[k] = r.freq_number;
    t.reference_time[k] = glonass_reference_time(r.tb, leap_seconds, r.time_of_week);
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

}  // namespace sarnex
