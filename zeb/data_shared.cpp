/*
 * Hands each time field's members to the serializer in the same order for writing and reading.
 */
#include "zeb/data_shared.h"

namespace zeb::data_shared {

void GpsTimestamp::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, tow, week_number, valid_flags);
}

// A 10-byte payload fills tow and week_number; valid_flags keeps its old value.
void GpsTimestamp::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, tow, week_number, valid_flags);
}

void ReferenceTimestamp::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, nanoseconds);
}

void ReferenceTimestamp::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, nanoseconds);
}

}  // namespace zeb::data_shared
