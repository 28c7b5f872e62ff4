/*
 * Moves the broadcast ephemeris and ionosphere records to and from a serializer. Each `insert`
 * hands its members to one `insert_items` call, and the matching `extract` names the same members
 * in the same order, ending with `valid_flags`. The lists are the field layouts, so a change to
 * one must be made in its partner.
 */
#include "zeb/data_gnss_broadcast.h"

namespace zeb::data_gnss {

// The body is the same for each descriptor, which never enters the payload.
template <uint8_t Descriptor>
void KeplerEphemeris<Descriptor>::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, index, count, time_of_week, week_number, satellite_id, health,
                         iodc, iode, t_oc, af0, af1, af2, t_gd, ISC_L1CA, ISC_L2C, t_oe, a, a_dot,
                         mean_anomaly, delta_mean_motion, delta_mean_motion_dot, eccentricity,
                         argument_of_perigee, omega, omega_dot, inclination, inclination_dot, c_ic,
                         c_is, c_uc, c_us, c_rc, c_rs, valid_flags);
}

template <uint8_t Descriptor>
void KeplerEphemeris<Descriptor>::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, index, count, time_of_week, week_number, satellite_id, health,
                          iodc, iode, t_oc, af0, af1, af2, t_gd, ISC_L1CA, ISC_L2C, t_oe, a, a_dot,
                          mean_anomaly, delta_mean_motion, delta_mean_motion_dot, eccentricity,
                          argument_of_perigee, omega, omega_dot, inclination, inclination_dot, c_ic,
                          c_is, c_uc, c_us, c_rc, c_rs, valid_flags);
}

// The template bodies live in this file, so these two instantiations provide the code that the
// header's `extern template` lines promise. Another descriptor needs a line in both places, or its
// users fail to link.
template struct KeplerEphemeris<0x61>;
template struct KeplerEphemeris<0x63>;

void GloEphemeris::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, index, count, time_of_week, week_number, satellite_id,
                         freq_number, tk, tb, sat_type, gamma, tau_n, x, v, a, health, P, NT,
                         delta_tau_n, Ft, En, P1, P2, P3, P4, valid_flags);
}

// Reading a member out of turn would shift the ones after it.
void GloEphemeris::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, index, count, time_of_week, week_number, satellite_id,
                          freq_number, tk, tb, sat_type, gamma, tau_n, x, v, a, health, P, NT,
                          delta_tau_n, Ft, En, P1, P2, P3, P4, valid_flags);
}

// `alpha` and `beta` are passed as whole arrays of four doubles.
void GpsIonoCorr::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, time_of_week, week_number, alpha, beta, valid_flags);
}

void GpsIonoCorr::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, time_of_week, week_number, alpha, beta, valid_flags);
}

void GalileoIonoCorr::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, time_of_week, week_number, alpha, disturbance_flags,
                         valid_flags);
}

// Unlike the GPS record, `alpha` is a `Vector3d`, and a flag byte takes the place of `beta`.
void GalileoIonoCorr::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, time_of_week, week_number, alpha, disturbance_flags,
                          valid_flags);
}

}  // namespace zeb::data_gnss
