/*
 * Checks when the staging store reports that a record is ready to be taken. Each ring has running
 * claimed and read counts, and a record is ready when read is behind claimed and the slot at the
 * read position is flagged complete. The cases set flags and counts by hand and ask
 * has_complete_record.
 */
#include "antcal/buffers/staging_store.h"

#include <gtest/gtest.h>

#include <functional>

namespace AntCal {
namespace {

// Whether the engine's transfer would find something to take: only a complete record at the
// read position of some ring counts, so that a waiting engine wakes for work and for nothing
// else.
TEST(AntCalStagingStoreTest, ARecordIsReadyOnlyWhenTheOldestUntakenSlotOfARingIsComplete) {
    struct Case {
        const char* name;
        std::function<void(AntCalStagingStore&)> fill;
        bool ready;
    };
    const Case cases[] = {
        {"empty", [](AntCalStagingStore&) {}, false},
        {"sensor record still filling",
         [](AntCalStagingStore& s) {
             s.sensor[0].wait_flags = AntCalDeviceSensor::timestamp_received;
             s.sensor_claimed = 1;
         },
         false},
        {"complete sensor record",
         [](AntCalStagingStore& s) {
             s.sensor[0].wait_flags = AntCalDeviceSensor::complete;
             s.sensor_claimed = 1;
         },
         true},
        {"complete slot not claimed (already taken)",
         [](AntCalStagingStore& s) {
             s.sensor[0].wait_flags = AntCalDeviceSensor::complete;
             // With both counts equal nothing is left to take, although the slot still carries its
             // complete flag.
             s.sensor_claimed = s.sensor_read = 1;
         },
         false},
        {"complete record behind an incomplete one",
         [](AntCalStagingStore& s) {
             // The incomplete record at the read position holds back the complete one behind it,
             // which keeps the records in order.
             s.filter[0].wait_flags = AntCalDeviceFilter::timestamp_received;
             s.filter[1].wait_flags = AntCalDeviceFilter::complete;
             s.filter_claimed = 2;
         },
         false},
        {"complete GNSS 2 record after the ring wrapped",
         [](AntCalStagingStore& s) {
             // The counts are not reduced to the ring's size: read 9 and claimed 10 leave one
             // record, in slot 9 - 8 = 1.
             s.gnss2[AntCalStagingStore::gnss_slot(9)].wait_flags = AntCalDeviceGNSS::complete;
             s.gnss2_read = 9;
             s.gnss2_claimed = 10;
         },
         true},
        {"complete GNSS 1 record",
         [](AntCalStagingStore& s) {
             s.gnss1[0].wait_flags = AntCalDeviceGNSS::complete;
             s.gnss1_claimed = 1;
         },
         true},
    };
    for (const Case& c : cases) {
        // A fresh store for each case, so no flags or counts carry over.
        AntCalStagingStore store;
        c.fill(store);
        EXPECT_EQ(store.has_complete_record(), c.ready) << c.name;
    }
}

}  // namespace
}  // namespace AntCal
