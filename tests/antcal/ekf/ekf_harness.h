#pragma once
// A direct harness for the calibration EKF: its own minor ring, the steps the calibration phase
// runs per IMU sample and per epoch, and the receivers' samples to pick from. No worker, no
// data source: a test hands it IMU increments and GNSS samples in time order.

#include <cstdint>
#include <deque>
#include <vector>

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

    void add_gnss(int receiver, const AntCal::AntCalGnssObservation& sample);

    AntCal::AntCalSampleMinorCycle& newest() { return cycles[(count - 1) % capacity]; }
    std::uint64_t newest_slot() const { return (count - 1) % capacity; }
    const AntCal::AntCalSampleTime& newest_time() const { return times[(count - 1) % capacity]; }
    // The newest receiver sample in (t0, t1], or null.
    const AntCal::AntCalGnssObservation* gnss_in(int receiver, double t0, double t1) const;
    double mean_interval() const { return interval_n_ > 0 ? interval_sum_ / interval_n_ : 0.0; }

    AntCal::AntCalEkf ekf;
    std::vector<AntCal::AntCalSampleMinorCycle> cycles;
    std::vector<AntCal::AntCalSampleTime> times;
    std::uint64_t count = 0;
    bool run_epochs = true;
    int epochs = 0;
    int updates = 0;

  private:
    std::deque<AntCal::AntCalGnssObservation> gnss_[2];
    double interval_sum_ = 0.0;
    int interval_n_ = 0;
};

}  // namespace antcal_test
