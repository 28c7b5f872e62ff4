/*
 * Moves the filter's aiding status structs to and from serialized form. Each insert hands the
 * members to the serializer in a fixed order, and the matching extract names the same members in
 * the same order, so the two lists must change together. FIELD_DESCRIPTOR is not among the items,
 * so whoever frames or dispatches a field has to carry it separately.
 */
#include "zeb/data_filter_aiding.h"

namespace zeb::data_filter {

void GnssPosAidStatus::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, receiver_id, time_of_week, status, reserved);
}

void GnssPosAidStatus::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, receiver_id, time_of_week, status, reserved);
}

void GnssAttAidStatus::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, time_of_week, status, reserved);
}

void GnssAttAidStatus::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, time_of_week, status, reserved);
}

void HeadAidStatus::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, time_of_week, type, reserved);
}

void HeadAidStatus::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, time_of_week, type, reserved);
}

void AidingMeasurementSummary::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, time_of_week, source, type, indicator);
}

// The source, type and indicator codes are stored without a range check, so callers must cope with
// values that have no named constant.
void AidingMeasurementSummary::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, time_of_week, source, type, indicator);
}

void GnssDualAntennaStatus::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, time_of_week, heading, heading_unc, fix_type, status_flags,
                         valid_flags);
}

void GnssDualAntennaStatus::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, time_of_week, heading, heading_unc, fix_type, status_flags,
                          valid_flags);
}

}  // namespace zeb::data_filter
