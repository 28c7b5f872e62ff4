/*
 * Writes and reads the status fields as consecutive one-byte items.
 */
#include "zeb/data_system.h"

namespace zeb::data_system {

void BuiltInTest::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, result);
}

// Each array element is claimed separately, so a 5-byte payload replaces result[0] to result[4]
// only.
void BuiltInTest::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, result);
}

void TimeSyncStatus::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, time_sync, last_pps_rcvd);
}

void TimeSyncStatus::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, time_sync, last_pps_rcvd);
}

}  // namespace zeb::data_system
