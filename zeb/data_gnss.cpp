/*
 * Moves the GNSS data structs to and from serialized form, one insert and extract pair per struct.
 * Within a pair both argument lists name the same members in the same order, and that order, not
 * the declaration order of the members, is what the two sides must agree on. insert computes
 * nothing and extract overwrites the object it is called on. valid_flags closes every list but is
 * not tested here, so callers must check it after extract before relying on the other values.
 */
#include "zeb/data_gnss.h"

namespace zeb::data_gnss {

// The two heights sit side by side, as do the two accuracies. If such neighbours share a type,
// swapping them in one list still compiles and silently exchanges their values.
void PosLlh::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, latitude, longitude, ellipsoid_height, msl_height,
                         horizontal_accuracy, vertical_accuracy, valid_flags);
}

void PosLlh::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, latitude, longitude, ellipsoid_height, msl_height,
                          horizontal_accuracy, vertical_accuracy, valid_flags);
}

void PosEcef::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, x, x_accuracy, valid_flags);
}

void PosEcef::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, x, x_accuracy, valid_flags);
}

// speed and ground_speed are sent as stored, not derived from v, so code that fills the struct by
// hand must keep them consistent itself.
void VelNed::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, v, speed, ground_speed, heading, speed_accuracy,
                         heading_accuracy, valid_flags);
}

void VelNed::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, v, speed, ground_speed, heading, speed_accuracy,
                          heading_accuracy, valid_flags);
}

void VelEcef::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, v, v_accuracy, valid_flags);
}

void VelEcef::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, v, v_accuracy, valid_flags);
}

// The names differ by one letter and the order is not alphabetical, so compare this list with the
// one in extract item by item when editing.
void Dop::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, gdop, pdop, hdop, vdop, tdop, ndop, edop, valid_flags);
}

void Dop::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, gdop, pdop, hdop, vdop, tdop, ndop, edop, valid_flags);
}

// Whole seconds and milliseconds are separate items: 12.25 s goes out as sec 12 and msec 250.
void UtcTime::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, year, month, day, hour, min, sec, msec, valid_flags);
}

void UtcTime::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, year, month, day, hour, min, sec, msec, valid_flags);
}

// GPS time of week restarts every 604800 s, so tow needs week_number beside it to fix a point in
// time.
void GpsTime::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, tow, week_number, valid_flags);
}

void GpsTime::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, tow, week_number, valid_flags);
}

void ClockInfo::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, bias, drift, accuracy_estimate, valid_flags);
}

void ClockInfo::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, bias, drift, accuracy_estimate, valid_flags);
}

void FixInfo::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, fix_type, num_sv, fix_flags, valid_flags);
}

// fix_type is stored without a range check, so a caller that switches on it needs a default case.
void FixInfo::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, fix_type, num_sv, fix_flags, valid_flags);
}

void HwStatus::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, receiver_state, antenna_state, antenna_power, valid_flags);
}

void HwStatus::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, receiver_state, antenna_state, antenna_power, valid_flags);
}

// Bias and drift each have their own accuracy here, giving five items against the four of
// ClockInfo, so one struct's payload can't be read with the other's extract.
void ClockInfo2::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, bias, drift, bias_accuracy_estimate, drift_accuracy_estimate,
                         valid_flags);
}

void ClockInfo2::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, bias, drift, bias_accuracy_estimate, drift_accuracy_estimate,
                          valid_flags);
}

void GpsLeapSeconds::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, leap_seconds, valid_flags);
}

void GpsLeapSeconds::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, leap_seconds, valid_flags);
}

// count follows sbas_id here and has no index beside it, unlike the leading index and count of
// SbasCorrection.
void SbasInfo::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, time_of_week, week_number, sbas_system, sbas_id, count,
                         sbas_status, valid_flags);
}

void SbasInfo::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, time_of_week, week_number, sbas_system, sbas_id, count,
                          sbas_status, valid_flags);
}

// index and count come first because one struct holds a single satellite's correction out of a
// set. Nothing here gathers the set, so the caller has to track which entries have arrived.
void SbasCorrection::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, index, count, time_of_week, week_number, gnss_id, sv_id, udrei,
                         pseudorange_correction, iono_correction, valid_flags);
}

void SbasCorrection::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, index, count, time_of_week, week_number, gnss_id, sv_id,
                          udrei, pseudorange_correction, iono_correction, valid_flags);
}

// The first five items match SbasCorrection and the lists part after gnss_id, so the field's type
// must be known before extract is chosen.
void SatelliteStatus::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, index, count, time_of_week, week_number, gnss_id, satellite_id,
                         elevation, azimuth, health, valid_flags);
}

void SatelliteStatus::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, index, count, time_of_week, week_number, gnss_id,
                          satellite_id, elevation, azimuth, health, valid_flags);
}

// pseudorange, carrier_phase and doppler are followed by their uncertainties in the same order,
// which helps when checking this nineteen-item list against extract.
void Raw::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, index, count, time_of_week, week_number, receiver_id,
                         tracking_channel, gnss_id, satellite_id, signal_id, signal_strength,
                         quality, pseudorange, carrier_phase, doppler, range_uncert, phase_uncert,
                         doppler_uncert, lock_time, valid_flags);
}

void Raw::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, index, count, time_of_week, week_number, receiver_id,
                          tracking_channel, gnss_id, satellite_id, signal_id, signal_strength,
                          quality, pseudorange, carrier_phase, doppler, range_uncert, phase_uncert,
                          doppler_uncert, lock_time, valid_flags);
}

// ecef_pos and height are independent items; neither is calculated from the other.
void BaseStationInfo::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, time_of_week, week_number, ecef_pos, height, station_id,
                         indicators, valid_flags);
}

void BaseStationInfo::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, time_of_week, week_number, ecef_pos, height, station_id,
                          indicators, valid_flags);
}

// reserved must stay in the list although it carries no named data, because valid_flags comes
// after it and would otherwise land in the wrong place.
void RtkCorrectionsStatus::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, time_of_week, week_number, epoch_status, dongle_status,
                         gps_correction_latency, glonass_correction_latency,
                         galileo_correction_latency, beidou_correction_latency, reserved,
                         valid_flags);
}

// reserved is read into the member and not skipped, so a struct that is extracted and inserted
// again passes those contents on.
void RtkCorrectionsStatus::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, time_of_week, week_number, epoch_status, dongle_status,
                          gps_correction_latency, glonass_correction_latency,
                          galileo_correction_latency, beidou_correction_latency, reserved,
                          valid_flags);
}

}  // namespace zeb::data_gnss
