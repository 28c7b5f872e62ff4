/*
 * Turns the filter output fields into payload bytes and back. When add_field builds a packet, it
 * wraps the reserved room in a serializer, calls insert and takes the field's length from the
 * serializer's offset, so the member lists here decide both layout and size. extract walks the
 * same list to fill a struct from a payload. These methods return nothing and make no checks, so
 * the caller has to ask the serializer whether it is still ok() before relying on the result. The
 * field header and its descriptor are handled outside them.
 */
#include "zeb/data_filter.h"

namespace zeb::data_filter {

// When a packet has no room, add_field still calls insert, with a capacity of zero and possibly a
// null buffer, and reports the failure only afterwards. This and the other insert methods must
// therefore leave all writing to the serializer and not touch its buffer themselves.
void PositionLlh::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, latitude, longitude, ellipsoid_height, valid_flags);
}

// The order has to be that of insert. Latitude and longitude are both doubles, so swapping them
// here would compile, use up the same number of bytes and give exchanged coordinates without any
// error.
void PositionLlh::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, latitude, longitude, ellipsoid_height, valid_flags);
}

// Takes the components as three separate floats, so their order on the wire is set by this list
// and not by a vector type. Reordering the struct's members would leave the payload as it is.
void VelocityNed::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, north, east, down, valid_flags);
}

void VelocityNed::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, north, east, down, valid_flags);
}

// The quaternion is passed whole, so the order of its four components comes from how Vector4f is
// serialised. A change there would alter this field and QuaternionAttitudeUncertainty together.
void AttitudeQuaternion::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, q, valid_flags);
}

void AttitudeQuaternion::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, q, valid_flags);
}

// The matrix goes out in the order it is held, with no transposition on the way, so whoever fills
// it must already have placed it row by row.
void AttitudeDcm::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, dcm, valid_flags);
}

void AttitudeDcm::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, dcm, valid_flags);
}

// Angles are written just as they are held: there is no conversion to degrees and no wrapping, so
// both are up to the code that fills the struct.
void EulerAngles::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, roll, pitch, yaw, valid_flags);
}

void EulerAngles::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, roll, pitch, yaw, valid_flags);
}

void GyroBias::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, bias, valid_flags);
}

// Reads a vector and then the flags, the same shape as AccelBias::extract. A payload of one would
// be accepted as the other, with rad/s taken for m/s², so the caller must choose the type by the
// field descriptor.
void GyroBias::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, bias, valid_flags);
}

void AccelBias::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, bias, valid_flags);
}

void AccelBias::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, bias, valid_flags);
}

// The members are floats where PositionLlh has doubles: 3 × 4 + 2 = 14 bytes of values against 3 ×
// 8 + 2 = 26. The two fields cannot share a reader although both list three numbers and flags.
void PositionLlhUncertainty::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, north, east, down, valid_flags);
}

void PositionLlhUncertainty::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, north, east, down, valid_flags);
}

void VelocityNedUncertainty::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, north, east, down, valid_flags);
}

void VelocityNedUncertainty::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, north, east, down, valid_flags);
}

// Lists the axes in the same order as EulerAngles::insert, so the first float of either field
// concerns roll. Keep the two in step, as their types would not reveal a mismatch.
void EulerAnglesUncertainty::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, roll, pitch, yaw, valid_flags);
}

void EulerAnglesUncertainty::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, roll, pitch, yaw, valid_flags);
}

void GyroBiasUncertainty::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, bias_uncert, valid_flags);
}

void GyroBiasUncertainty::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, bias_uncert, valid_flags);
}

void AccelBiasUncertainty::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, bias_uncert, valid_flags);
}

void AccelBiasUncertainty::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, bias_uncert, valid_flags);
}

void LinearAccel::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, accel, valid_flags);
}

void LinearAccel::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, accel, valid_flags);
}

void CompAngularRate::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, gyro, valid_flags);
}

void CompAngularRate::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, gyro, valid_flags);
}

void Wgs84GravityMag::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, magnitude, valid_flags);
}

void Wgs84GravityMag::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, magnitude, valid_flags);
}

// The one field of this set without valid_flags: it is three 16-bit words and nothing more.
// Appending flags for uniformity would lengthen the payload by two bytes and change the format.
void Status::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, filter_state, dynamics_mode, status_flags);
}

// The words are taken as raw numbers and not compared with the enums. A value that has no
// enumerator, such as a filter_state of 7, is therefore kept and can be written out again
// unchanged.
void Status::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, filter_state, dynamics_mode, status_flags);
}

// The time is written as given. A tow that has run past the 604800 s of a week is not carried over
// here, so the caller must do it: 604800.5 s in week 2300 has to arrive as 0.5 s in week 2301.
void Timestamp::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, tow, week_number, valid_flags);
}

void Timestamp::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, tow, week_number, valid_flags);
}

void QuaternionAttitudeUncertainty::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, q, valid_flags);
}

void QuaternionAttitudeUncertainty::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, q, valid_flags);
}

void GravityVector::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, gravity, valid_flags);
}

void GravityVector::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, gravity, valid_flags);
}

// source and valid_flags are both 16-bit words, so exchanging them in one of the two lists would
// compile. A dual-antenna update, source 8 with flags 1, would then be read as source 1, the
// magnetometer, with flags 8.
void HeadingUpdateState::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, heading, heading_1sigma, source, valid_flags);
}

void HeadingUpdateState::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, heading, heading_1sigma, source, valid_flags);
}

// Five floats in two different units stand in a row, three in gauss and two in radians, with the
// inclination ahead of the declination. Only this order tells them apart in the payload.
void MagneticModel::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, intensity_north, intensity_east, intensity_down, inclination,
                         declination, valid_flags);
}

void MagneticModel::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, intensity_north, intensity_east, intensity_down, inclination,
                          declination, valid_flags);
}

void GyroScaleFactor::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, scale_factor, valid_flags);
}

void GyroScaleFactor::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, scale_factor, valid_flags);
}

void AccelScaleFactor::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, scale_factor, valid_flags);
}

void AccelScaleFactor::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, scale_factor, valid_flags);
}

// Uncertainties travel in a field of their own and not behind the factors they belong to, so this
// list must not be merged with that of GyroScaleFactor.
void GyroScaleFactorUncertainty::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, scale_factor_uncert, valid_flags);
}

void GyroScaleFactorUncertainty::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, scale_factor_uncert, valid_flags);
}

void AccelScaleFactorUncertainty::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, scale_factor_uncert, valid_flags);
}

void AccelScaleFactorUncertainty::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, scale_factor_uncert, valid_flags);
}

void MagBias::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, bias, valid_flags);
}

void MagBias::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, bias, valid_flags);
}

void MagBiasUncertainty::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, bias_uncert, valid_flags);
}

void MagBiasUncertainty::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, bias_uncert, valid_flags);
}

void CompAccel::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, accel, valid_flags);
}

void CompAccel::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, accel, valid_flags);
}

// The altitude that the calculation started from goes first and its results follow, in all 5 × 4 +
// 2 = 22 bytes of values. Each float has its own meaning or unit, so an order that differs from
// extract mixes up physical quantities.
void StandardAtmosphere::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, geometric_altitude, geopotential_altitude,
                         standard_temperature, standard_pressure, standard_density, valid_flags);
}

void StandardAtmosphere::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, geometric_altitude, geopotential_altitude,
                          standard_temperature, standard_pressure, standard_density, valid_flags);
}

void PressureAltitude::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, pressure_altitude, valid_flags);
}

void PressureAltitude::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, pressure_altitude, valid_flags);
}

void DensityAltitude::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, density_altitude, valid_flags);
}

void DensityAltitude::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, density_altitude, valid_flags);
}

// The payload has the same shape as that of MagBias, a vector and flags, and both are in gauss.
// The descriptor, 0x25 here and 0x1A there, is what keeps them apart.
void MagnetometerOffset::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, hard_iron, valid_flags);
}

void MagnetometerOffset::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, hard_iron, valid_flags);
}

void MagnetometerMatrix::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, soft_iron, valid_flags);
}

void MagnetometerMatrix::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, soft_iron, valid_flags);
}

void MagnetometerOffsetUncertainty::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, hard_iron_uncertainty, valid_flags);
}

void MagnetometerOffsetUncertainty::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, hard_iron_uncertainty, valid_flags);
}

void MagnetometerMatrixUncertainty::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, soft_iron_uncertainty, valid_flags);
}

void MagnetometerMatrixUncertainty::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, soft_iron_uncertainty, valid_flags);
}

// The covariance is passed on as a whole matrix. Its symmetry is neither used to shorten the
// payload nor checked.
void MagnetometerCovarianceMatrix::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, covariance, valid_flags);
}

void MagnetometerCovarianceMatrix::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, covariance, valid_flags);
}

void MagnetometerResidualVector::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, residual, valid_flags);
}

void MagnetometerResidualVector::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, residual, valid_flags);
}

void AntennaOffsetCorrection::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, offset, valid_flags);
}

void AntennaOffsetCorrection::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, offset, valid_flags);
}

void AntennaOffsetCorrectionUncertainty::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, offset_uncert, valid_flags);
}

void AntennaOffsetCorrectionUncertainty::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, offset_uncert, valid_flags);
}

// Members are serialised one by one and not copied as a block. With floats aligned to 4 bytes, the
// struct has three padding bytes between receiver_id and bias, and a block copy would put them
// into the payload.
void ClockCorrection::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, receiver_id, bias, bias_drift, valid_flags);
}

void ClockCorrection::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, receiver_id, bias, bias_drift, valid_flags);
}

void ClockCorrectionUncertainty::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, receiver_id, bias_uncertainty, bias_drift_uncertainty,
                         valid_flags);
}

void ClockCorrectionUncertainty::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, receiver_id, bias_uncertainty, bias_drift_uncertainty,
                          valid_flags);
}

// Differs from AntennaOffsetCorrection::insert in the receiver number at the front. Reading one of
// the two fields with the other's extract would shift all that follows by one byte.
void MultiAntennaOffsetCorrection::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, receiver_id, offset, valid_flags);
}

void MultiAntennaOffsetCorrection::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, receiver_id, offset, valid_flags);
}

void MultiAntennaOffsetCorrectionUncertainty::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, receiver_id, offset_uncert, valid_flags);
}

void MultiAntennaOffsetCorrectionUncertainty::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, receiver_id, offset_uncert, valid_flags);
}

void EcefPosUncertainty::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, pos_uncertainty, valid_flags);
}

void EcefPosUncertainty::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, pos_uncertainty, valid_flags);
}

void EcefVelUncertainty::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, vel_uncertainty, valid_flags);
}

void EcefVelUncertainty::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, vel_uncertainty, valid_flags);
}

// Goes through a different vector type from EcefVel::insert, although the two lists look alike, so
// do not fold them into one helper that assumes a single element type.
void EcefPos::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, position_ecef, valid_flags);
}

void EcefPos::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, position_ecef, valid_flags);
}

void EcefVel::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, velocity_ecef, valid_flags);
}

void EcefVel::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, velocity_ecef, valid_flags);
}

// The reference point that the position is relative to is not part of the payload, so a reader has
// to learn it by other means before turning the values into coordinates.
void RelPosNed::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, relative_position, valid_flags);
}

void RelPosNed::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, relative_position, valid_flags);
}

void OdometerScaleFactorError::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, scale_factor_error, valid_flags);
}

void OdometerScaleFactorError::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, scale_factor_error, valid_flags);
}

// One float and the flags, like OdometerScaleFactorError, so the descriptors 0x47 and 0x48 alone
// separate the estimate from its uncertainty.
void OdometerScaleFactorErrorUncertainty::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, scale_factor_error_uncertainty, valid_flags);
}

void OdometerScaleFactorErrorUncertainty::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, scale_factor_error_uncertainty, valid_flags);
}

}  // namespace zeb::data_filter
