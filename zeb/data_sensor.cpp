/*
 * Moves inertial, magnetic, pressure, temperature, time and odometer records to and from a
 * serializer. Each `insert` and `extract` pair names the same members in the same order, and that
 * shared order is what lets a written record be read back. The functions keep no state between
 * calls, and none of them interprets the values it moves.
 */
#include "zeb/data_sensor.h"

namespace zeb::data_sensor {

void ScaledAccel::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, scaled_accel);
}

void ScaledAccel::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, scaled_accel);
}

void ScaledGyro::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, scaled_gyro);
}

void ScaledGyro::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, scaled_gyro);
}

void ScaledMag::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, scaled_mag);
}

void ScaledMag::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, scaled_mag);
}

void DeltaTheta::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, delta_theta);
}

void DeltaTheta::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, delta_theta);
}

void DeltaVelocity::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, delta_velocity);
}

void DeltaVelocity::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, delta_velocity);
}

// The angles go in the order roll, pitch, yaw. Swapping two in only one of the pair would exchange
// the angles on a round trip.
void CompEulerAngles::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, roll, pitch, yaw);
}

void CompEulerAngles::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, roll, pitch, yaw);
}

// The flags travel with the time, so a receiver can still tell which parts were valid.
void GpsTimestamp::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, tow, week_number, valid_flags);
}

void GpsTimestamp::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, tow, week_number, valid_flags);
}

// The mean comes last, after both extremes, and not between them.
void TemperatureAbs::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, min_temp, max_temp, mean_temp);
}

void TemperatureAbs::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, min_temp, max_temp, mean_temp);
}

void ScaledPressure::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, scaled_pressure);
}

void ScaledPressure::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, scaled_pressure);
}

void OdometerData::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, speed, uncertainty, valid_flags);
}

// Fills `valid_flags` along with the values and does not act on it, so checking it is left to the
// caller.
void OdometerData::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, speed, uncertainty, valid_flags);
}

}  // namespace zeb::data_sensor
