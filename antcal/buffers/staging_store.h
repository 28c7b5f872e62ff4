#pragma once
// The staging store into which a data source writes raw field values as they arrive: one slot
// per sensor, GNSS or device-filter epoch, filled until complete, then taken by the engine's
// stream transfer. All rings come from one zeroed block owned by the store.

#include <cstdint>

#include "antcal/buffers/device_records.h"

namespace AntCal {

inline constexpr uint64_t kSensorRingSize = 4096;
inline constexpr uint64_t kGnssRingSize = 8;
inline constexpr uint64_t kFilterRingSize = 4096;
inline constexpr uint64_t kMinorRingSize = 4096;

class AntCalStagingStore {
  public:
    AntCalStagingStore();
    ~AntCalStagingStore();
    AntCalStagingStore(const AntCalStagingStore&) = delete;
    AntCalStagingStore& operator=(const AntCalStagingStore&) = delete;

    // Slot of a counter: its low bits.
    static uint64_t sensor_slot(uint64_t counter) { return counter & (kSensorRingSize - 1); }
    static uint64_t gnss_slot(uint64_t counter) { return counter & (kGnssRingSize - 1); }
    static uint64_t filter_slot(uint64_t counter) { return counter & (kFilterRingSize - 1); }

    // Receiver 0 or 1.
    AntCalDeviceGNSS* gnss(int receiver) { return receiver == 0 ? gnss1 : gnss2; }
    uint64_t& gnss_claimed(int receiver) { return receiver == 0 ? gnss1_claimed : gnss2_claimed; }
    uint64_t& gnss_read(int receiver) { return receiver == 0 ? gnss1_read : gnss2_read; }
    AntCalDeviceGNSS& gnss_staged(int receiver) {
        return receiver == 0 ? gnss1_staged : gnss2_staged;
    }

    // Whether the engine's transfer would take a record now: the oldest untaken slot of some
    // ring is complete.
    bool has_complete_record() const;

    void* block = nullptr;
    AntCalDeviceSensor* sensor = nullptr;
    AntCalDeviceGNSS* gnss1 = nullptr;
    AntCalDeviceGNSS* gnss2 = nullptr;
    AntCalDeviceFilter* filter = nullptr;
    // Slots handed out to the filling source, and slots consumed by the engine; both only grow.
    uint64_t sensor_claimed = 0, gnss1_claimed = 0, gnss2_claimed = 0, filter_claimed = 0;
    uint64_t sensor_read = 0, gnss1_read = 0, gnss2_read = 0, filter_read = 0;
    // Copies of the last consumed slot of each source.
    AntCalDeviceSensor sensor_staged;
    AntCalDeviceGNSS gnss1_staged;
    AntCalDeviceGNSS gnss2_staged;
    AntCalDeviceFilter filter_staged;
    AntCalDeviceFilter* filter_end = nullptr;
};

}  // namespace AntCal
