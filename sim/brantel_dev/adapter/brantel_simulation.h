#pragma once

#include <cstdint>

#include "sim/brantel_dev/filter/nav_filter.h"
#include "sim/brantel_dev/filter/sampled.h"
#include "sim/brantel_dev/filter/unfed_correction.h"
#include "sim/frame/inertial_simulation.h"
#include "sim/frame/withheld_outputs.h"
#include "sim/navigation/timestamp.h"
#include "sim/navigation/value_types.h"
#include "zebdata/zeb_data.h"

namespace brantel_dev {

// Receiver slot of the recording's per-receiver series, 0 to 4.
enum GNSSID : int {
    GNSS_RECEIVER_1 = 0,
    GNSS_RECEIVER_2 = 1,
    GNSS_RECEIVER_3 = 2,
    GNSS_RECEIVER_4 = 3,
    GNSS_RECEIVER_5 = 4,
};

// Whether the first receiver has fallen silent while the second goes on: its newest solution
// (kept in the recording's series, flags and all, through the silence) lies more than
// `silent_receiver_after_s` behind the second's valid one. Two seconds are more than the
// periods of 1-Hz receivers apart, so receivers that both report never hand over by it.
inline constexpr double silent_receiver_after_s = 2.0;
bool receiver_fallen_silent(const Gnss::Pvt& first, const Gnss::Pvt& second);

// The simulation of the brantel_dev plug-in: replays a recording through BrantelNavFilter in
// steps of 0.01 s of recorded GPS time and writes the filter's outputs into a second store.
// Internal time is the step count since the last reset × 10 ms, so it starts at 0 with every
// run; GNSS samples reach it through the filter's clock fit.
//
// A plain value object apart from the settings JSON: copies are independent simulations in the
// same state.
class ZEB_PLUGIN_EXPORT BrantelSimulation : public InertialSimulation {
  public:
    static constexpr double aiding_delay_s = 0.15;
    static constexpr std::int64_t aiding_spacing_ns = 250'000'000;
    static constexpr int slow_input_interval_steps = 20;

    BrantelSimulation();
    BrantelSimulation(const BrantelSimulation& other);
    BrantelSimulation& operator=(const BrantelSimulation& other);
    ~BrantelSimulation() override;

    bool initialize() override;
    bool reset() override;
    bool run(ZEB_Data& in, ZEB_Data& out, const std::function<void(double)>& progress) override;
    SimulationType sim_type() override;
    const char* sim_name() override;
    bool is_data_sufficient(ZEB_Data& data) override;

    bool is_initialized() const { return initialized; }
    // "Aiding Frame" objects of the last run's settings that the filter left out: an object
    // lacking one of its four keys, an "ID" other than 1 to 3, a "Translation" of other than
    // three numbers or a "Rotation" of fewer than three.
    std::uint32_t aiding_frames_left_out_count() const { return aiding_frames_left_out; }
    // Which rule withheld each output of the last run (SimWithheldBy).
    const WithheldOutputs& withheld_outputs() const { return withheld; }
    BrantelNavFilter& filter() { return nav_filter; }
    const BrantelNavFilter& filter() const { return nav_filter; }

  protected:
    void step(ZEB_Data& in, ZEB_Data& out);
    void set_simulation_settings();

    Navigation::ImuSample get_imu_sample(ZEB_Data& in, const double& t);
    std::int64_t get_external_time(ZEB_Data& in, const double& t);
    Sampled<Navigation::Llh> get_aiding_llh_pos_sample(ZEB_Data& in, const double& t);
    Sampled<Navigation::VectorEstimate<double, 3>> get_aiding_ned_vel_sample(ZEB_Data& in,
                                                                             const double& t);
    Sampled<Navigation::Heading> get_head_sample(ZEB_Data& in, const double& t);
    Sampled<Navigation::VectorEstimate<double, 3>> get_magnetometer_sample(ZEB_Data& in,
                                                                           const double& t);
    Sampled<ScalarEstimate> get_pressure_sample(ZEB_Data& in, const double& t);
    Gnss::Pvt get_pvt_sample(ZEB_Data& in, const double& t, GNSSID receiver);
    Sampled<Navigation::VectorEstimate<double, 3>> get_veh_vel_sample(ZEB_Data& in,
                                                                      const double& t);

    bool translate_filter_output_data(ZEB_Data& out);

    bool initialized = false;
    BrantelNavFilter nav_filter;
    // Read by the output alone: outputs still catching up after a GNSS loss.
    UnfedCorrection unfed_correction;
    WithheldOutputs withheld;
    double start_time = 0;  // recorded GPS s (week × 604800 + time of week)
    double stop_time = 0;
    double current_time = 0;
    double previous_imu_time = 0;
    double step_period = 0;
    double last_output_time = 0;
    double output_period = 0;
    bool gnss_outage_enabled = false;
    double gnss_outage_start = 0;
    double gnss_outage_stop = 0;
    std::uint32_t aiding_frames_left_out = 0;
    // Turns every IMU vector into the body frame; no setting changes it.
    Navigation::Matrix3 imu_rotation = Navigation::Matrix3::identity();
    double aiding_delay = 0;
    std::int64_t step_index = 0;
    Navigation::Timestamp last_ned_velocity_stamp;
    Navigation::Timestamp last_llh_position_stamp;
    Navigation::Timestamp last_pvt_stamp;
    Navigation::Timestamp last_vehicle_velocity_stamp;
    Navigation::Timestamp last_heading_stamp;

  private:
    void queue_gnss_fallback(ZEB_Data& in, double aiding_time, std::int64_t t_ns);
};

// The last sample at or before t, used only while a later sample exists; moves the read index.
// `key` receives the found sample's time, 0 when t lies before the series, and stays as it was
// otherwise. A read index beyond the series raises std::out_of_range.
template <class T>
const T* sample_due_at(Timeseries<T>& series, double t, double& key) {
    if (series.samples.empty()) return nullptr;
    std::uint64_t i = series.read_index;
    while (i > 0 && series.time_at_index(i) > t) --i;
    while (i < series.size() && series.time_at_index(i) <= t) ++i;
    if (i == series.size()) return nullptr;
    if (i == 0) {
        key = 0;
        return nullptr;
    }
    series.read_index = i;
    key = series.time_at_index(i - 1);
    return series.value_at_index(i - 1);
}

}  // namespace brantel_dev
