/*
 * Sets up the store's rings in one zeroed block and tells whether a record is ready to take. The
 * constructor collects the offsets of all rings, allocates once and then turns the offsets into
 * pointers. The rings live and die with that block, so their pointers must not outlive the store.
 */
#include "antcal/buffers/staging_store.h"

#include <cstdlib>
#include <new>

#include "antcal/buffers/block_layout.h"

namespace AntCal {

AntCalStagingStore::AntCalStagingStore() {
    BlockLayout layout;
    const size_t sensor_at = layout.add<AntCalDeviceSensor>(kSensorRingSize);
    const size_t gnss1_at = layout.add<AntCalDeviceGNSS>(kGnssRingSize);
    const size_t gnss2_at = layout.add<AntCalDeviceGNSS>(kGnssRingSize);
    const size_t filter_at = layout.add<AntCalDeviceFilter>(kFilterRingSize);
    block = std::calloc(1, layout.size());
    if (block == nullptr) throw std::bad_alloc();
    sensor = layout.at<AntCalDeviceSensor>(block, sensor_at);
    gnss1 = layout.at<AntCalDeviceGNSS>(block, gnss1_at);
    gnss2 = layout.at<AntCalDeviceGNSS>(block, gnss2_at);
    filter = layout.at<AntCalDeviceFilter>(block, filter_at);
    filter_end = filter + kFilterRingSize;
}

AntCalStagingStore::~AntCalStagingStore() { std::free(block); }

namespace {

template <class Record>
bool head_complete(const Record* ring, uint64_t slot, uint64_t read, uint64_t claimed) {
    // Equal counters mean nothing is waiting; the flags alone would not do, since a slot may keep
    // those of an earlier lap.
    return read < claimed && ring[slot].wait_flags == Record::complete;
}

}  // namespace

bool AntCalStagingStore::has_complete_record() const {
    return head_complete(sensor, sensor_slot(sensor_read), sensor_read, sensor_claimed) ||
           head_complete(gnss1, gnss_slot(gnss1_read), gnss1_read, gnss1_claimed) ||
           head_complete(gnss2, gnss_slot(gnss2_read), gnss2_read, gnss2_claimed) ||
           head_complete(filter, filter_slot(filter_read), filter_read, filter_claimed);
}

}  // namespace AntCal
