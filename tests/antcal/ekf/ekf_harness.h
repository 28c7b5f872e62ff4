#pragma once
// A direct harness for the calibration EKF: the engine's sample buffer, whose minor ring and
// receiver rings it fills directly, and the steps the calibration phase runs per IMU sample and
// per epoch. No worker, no data source: a test hands it IMU increments and receiver samples in
// time order.

#include <cstdint>

#include "antcal/buffers/sample_buffer.h"
#include "antcal/ekf/calibration_ekf.h"

namespace antcal_test {

struct HarnessStart {
    AntCal::AntCalNavState nav;
    AntCal::AntCalPriors priors;
    bool gnss1 = true;
    bool gnss2 = true;
    double time = 0.0;           // GPS s of the first minor cycle
    double imu_interval = 0.01;  // s, the step before the first cycle
};

// One receiver solution as a test states it.
struct GnssSample {
    double time = 0.0;
    double position_ecef[3] = {};
    double velocity_ecef[3] = {};
    double position_accuracy = 0.0;
    double velocity_accuracy = 0.0;
};

class EkfHarness {
  public:
    static constexpr std::uint64_t capacity = 4096;

    EkfHarness();

    // The filter's structure, first minor cycle, initial covariance, process noise, earth model
    // and epoch clock, as the initialisation leaves them. False when the work space fails.
    bool start(const HarnessStart& s);

    // Pushes the IMU step that ends at t and runs propagation; when epochs are on and one is
    // due, the epoch update and correction too. Returns true when an update was applied.
    bool imu(const double delta_velocity_g_s[3], const double delta_theta_rad[3], double t);

    // receiver 1 or 2; returns the ring slot used.
    std::uint64_t add_gnss(int receiver, const GnssSample& sample);
    // The ring slot of the newest receiver sample in (t0, t1]; -1 when there is none.
    std::int64_t gnss_in(int receiver, double t0, double t1) const;
    AntCal::AntCalSampleGNSS& gnss_sample(int receiver, std::uint64_t slot) {
        return buffer.gnss(receiver - 1).samples[slot];
    }

    std::uint64_t count() const { return buffer.minor.times.count; }
    std::uint64_t newest_slot() const { return (count() - 1) % capacity; }
    AntCal::AntCalSampleMinorCycle& newest() { return cycles[newest_slot()]; }
    const AntCal::AntCalSampleTime& newest_time() const { return times[newest_slot()]; }

    AntCal::AntCalBuffer buffer;
    AntCal::AntCalEkf ekf;
    AntCal::AntCalSampleMinorCycle* cycles;  // the buffer's minor ring
    AntCal::AntCalSampleTime* times;         // its time entries
    bool run_epochs = true;
    int epochs = 0;
    int updates = 0;
};

}  // namespace antcal_test
