#pragma once
// The engine's own sample buffer. It takes complete records from a staging store and keeps, per
// source, the raw record, a processed sample, a time ring and interval statistics, plus the ring
// of minor cycles on which the calibration EKF works. One zeroed block holds every ring; nothing
// is allocated after construction.

#include <cstdint>

#include "antcal/buffers/device_records.h"
#include "antcal/buffers/sample_time_buffer.h"
#include "antcal/buffers/samples.h"
#include "antcal/buffers/staging_store.h"
#include "antcal/buffers/statistics.h"

namespace AntCal {

template <class Sample>
struct AntCalSampleRing {
    Sample* samples = nullptr;
    AntCalSampleTimeBuffer times;
    AntCalStat intervals;  // every interval ever pushed
    AntCalStatWindow window;
};

// Order of the twelve statistics of the IMU window.
enum AntCalImuStat : int {
    imu_delta_velocity_x = 0,  // then y, z
    imu_delta_theta_x = 3,
    imu_delta_velocity_rate_x = 6,  // delta velocity divided by the sample interval
    imu_delta_theta_rate_x = 9,
    imu_stat_count = 12,
};

class AntCalBuffer {
  public:
    AntCalBuffer();
    ~AntCalBuffer();
    AntCalBuffer(const AntCalBuffer&) = delete;
    AntCalBuffer& operator=(const AntCalBuffer&) = delete;

    // The pushes: trim the ring's window, take the next slot, mirror the raw record (its
    // ring_index set to the slot), write the time entry and the processed sample, count the
    // interval. Each returns the slot used.
    uint64_t push_sensor(const AntCalDeviceSensor& record);
    uint64_t push_gnss(int receiver, const AntCalDeviceGNSS& record);  // receiver 0 or 1
    uint64_t push_filter(const AntCalDeviceFilter& record);
    // One minor cycle inside sensor slot s: its time is the blend time_prev(s) + f × interval(s),
    // its increments (f − f0) × the sensor's mean increments (`mean`) or raw ones; the state and
    // integrals are carried over from the previous minor cycle.
    uint64_t push_minor(double fraction, double previous_fraction, bool mean, uint64_t sensor_slot);
    // IMU periods a minor cycle of `interval` spans, by the last second of minor cycles: 1 while
    // that holds fewer than `kPeriodSamples` of them or the interval is within half a period of
    // one, else the nearest whole number.
    double imu_periods_spanned(double interval) const;
    static constexpr uint64_t kPeriodSamples = 10;
    // Whether a minor cycle of `interval` comes too soon for the IMU sample it carries: sooner
    // than `kMinPaceShare` of the last second's mean step (false while that holds fewer than
    // `kPeriodSamples` of them). Time stamps jitter by far less; a sample that soon follows a
    // device clock that stepped back, and its increments would be integrated over a fraction of
    // their time.
    bool interval_short_of_pace(double interval) const;
    static constexpr double kMinPaceShare = 0.75;
    // The last second's mean step of the minor cycles; 0 while it holds too few to tell.
    double mean_minor_step() const;

    // The first sample of a source in a run: slot 0, as a push but without statistics, and the
    // window starts behind it. The first minor cycle is built from sensor slot 0's raw increments.
    void place_first_sensor(const AntCalDeviceSensor& record);
    void place_first_gnss(int receiver, const AntCalDeviceGNSS& record);
    void place_first_filter(const AntCalDeviceFilter& record);
    void place_first_minor();

    AntCalSampleRing<AntCalSampleGNSS>& gnss(int receiver) { return receiver == 0 ? gnss1 : gnss2; }
    AntCalDeviceGNSS* gnss_raw(int receiver) { return receiver == 0 ? gnss1_raw : gnss2_raw; }
    const AntCalDeviceGNSS* gnss_raw(int receiver) const {
        return receiver == 0 ? gnss1_raw : gnss2_raw;
    }

    void* block = nullptr;
    AntCalSampleRing<AntCalSampleSensor> sensor;
    AntCalSampleRing<AntCalSampleGNSS> gnss1;
    AntCalSampleRing<AntCalSampleGNSS> gnss2;
    AntCalSampleRing<AntCalSampleFilter> filter;
    AntCalSampleRing<AntCalSampleMinorCycle> minor;
    AntCalDeviceSensor* sensor_raw = nullptr;
    AntCalDeviceGNSS* gnss1_raw = nullptr;
    AntCalDeviceGNSS* gnss2_raw = nullptr;
    AntCalDeviceFilter* filter_raw = nullptr;
    // The calibration phase's statistics between two epochs: minor-cycle interval, then the six
    // SI increments.
    AntCalStat interval_stats[7];
    // The last 4 s of IMU samples and the statistics of their values (AntCalImuStat order).
    AntCalStatWindow imu_window;
    AntCalStat imu_stats[imu_stat_count];
    AntCalDeviceFilter* filter_raw_end = nullptr;
};

// Processed samples from raw records.
AntCalSampleGNSS make_gnss_sample(const AntCalDeviceGNSS& record);
AntCalSampleFilter make_filter_sample(const AntCalDeviceFilter& record);

}  // namespace AntCal
