#pragma once

#include <array>
#include <cstdint>

#include "sim/brantel_gnss_ins/adapter/simulation_settings.h"
#include "sim/brantel_gnss_ins/dual_antenna/dual_antenna_engine.h"
#include "sim/brantel_gnss_ins/dual_antenna/gnss_receiver_record.h"
#include "sim/brantel_gnss_ins/filter/nav_filter.h"
#include "sim/frame/inertial_simulation.h"
#include "sim/frame/withheld_navigation.h"
#include "sim/frame/withheld_outputs.h"
#include "sim/navigation/quadratic_gps_clock_model.h"
#include "zebdata/zeb_data.h"

// Receiver slot of the recording, 0 to 4.
enum GNSSID : int {
    GNSS_RECEIVER_1 = 0,
    GNSS_RECEIVER_2 = 1,
    GNSS_RECEIVER_3 = 2,
    GNSS_RECEIVER_4 = 3,
    GNSS_RECEIVER_5 = 4,
};

// The simulation of the brantel_gnss_ins_dev plug-in: replays a recording through the
// navigation filter NavFilterOrvaneGnssIns in steps of 0.01 s of recorded GPS time and writes
// the filter's outputs into a second store.
//
// Two clocks run side by side: local time, the simulated sensor clock in nanoseconds starting
// at 250, and GPS time. Every step advances both by exactly 10 ms; the step's GPS time in
// seconds is derived from the step count, never accumulated, so that the step at n × 10 ms
// sees the recorded sample stamped at that time however long the recording is.
//
// The object is tens of megabytes (mostly the debug ring): always allocate it on the heap.
class ZEB_PLUGIN_EXPORT BrantelSimulation : public InertialSimulation {
  public:
    using DebugRow = std::array<double, 6>;
    using DebugRing = Navigation::RingBuffer<DebugRow, 524288>;
    using ClockModel = Navigation::QuadraticGpsClockModel<8>;

    static constexpr double step_length_s = 0.01;
    static constexpr std::int64_t step_length_ns = 10'000'000;
    static constexpr std::int64_t first_local_time_ns = 250;
    // Recorded stamps and step times are both rounded GPS seconds of about 1e9: they are
    // compared with this allowance, far below the step and far above their rounding.
    static constexpr double time_tolerance_s = 1e-6;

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

    brantel_gnss_ins::NavFilterOrvaneGnssIns& nav() { return filter_; }
    const brantel_gnss_ins::NavFilterOrvaneGnssIns& nav() const { return filter_; }
    const DebugRing& debug_data() const { return debug_rows; }
    // Which rule withheld each output of the last run (SimWithheldBy).
    const WithheldOutputs& withheld_outputs() const { return withheld; }
    // What the filter held at the outputs its monitors withheld (SimWithheldNavigation).
    const WithheldNavigation& withheld_navigation() const { return held_navigation; }
    bool is_initialized() const { return initialized; }

    const brantel_gnss_ins::SimulationSettings& simulation_settings() const {
        return settings_values;
    }
    std::int64_t steps_taken() const { return step_count; }
    const brantel_gnss_ins::DualAntennaEngine& dual_antenna_engine() const { return dual_antenna; }

    // Every key that the settings reader looks at, as an object of sections holding the keys
    // (each null): for a caller that warns about keys nobody reads.
    static nlohmann::json settings_keys();

    // GPS seconds of a nanosecond count, as whole seconds plus the fraction, so that no
    // precision is lost before the final sum.
    static double seconds_from_ns(std::int64_t ns);

    // The sample in effect at t: the last one stamped at or before t (within the tolerance),
    // returned only while a later sample exists. out_time receives its time; 0 when t precedes
    // the series, unchanged when nothing follows.
    template <class T>
    static T* find_sample_at_or_before(Timeseries<T>& series, const double& t, double& out_time);

  protected:
    void step(ZEB_Data& in, ZEB_Data& out);
    void set_simulation_settings();

    Navigation::ImuSample get_imu_sample(ZEB_Data& in, const double& t);
    Navigation::Sampled<Navigation::VectorEstimate<double, 3>> get_magnetometer_sample(
        ZEB_Data& in, const double& t);
    Navigation::Sampled<brantel_gnss_ins::ScalarEstimate> get_pressure_sample(ZEB_Data& in,
                                                                              const double& t);
    Navigation::Sampled<brantel_gnss_ins::ScalarEstimate> get_odom_sample(ZEB_Data& in,
                                                                          const double& t);
    Navigation::Sampled<Navigation::VectorEstimate<double, 3>> get_veh_vel_sample(ZEB_Data& in,
                                                                                  const double& t);
    Navigation::Sampled<Navigation::Heading> get_head_sample(ZEB_Data& in, const double& t);
    Navigation::Sampled<Navigation::Llh> get_aiding_llh_pos_sample(ZEB_Data& in, const double& t);
    Navigation::Sampled<Navigation::VectorEstimate<double, 3>> get_aiding_ned_vel_sample(
        ZEB_Data& in, const double& t);
    Gnss::Pvt get_pvt_sample(ZEB_Data& in, const double& t, GNSSID receiver);
    std::int64_t get_external_time(ZEB_Data& in, const double& t);

    bool translate_filter_output_data(ZEB_Data& out);
    bool translate_differential_filter_output_data(ZEB_Data& in, ZEB_Data& out);

    bool initialized = false;
    brantel_gnss_ins::NavFilterOrvaneGnssIns filter_;
    brantel_gnss_ins::GnssReceiverRecord receivers[2]{};
    brantel_gnss_ins::DualAntennaEngine dual_antenna;
    ClockModel clock_model;
    brantel_gnss_ins::SimulationSettings settings_values;
    double sim_time = 0.0;           // GPS s of the current step
    double previous_imu_time = 0.0;  // GPS s of the previous IMU request
    double time_step = 0.0;          // s
    double last_output_time = 0.0;   // GPS s
    std::int64_t step_count = 0;
    std::int64_t first_step_gps_ns = 0;
    std::int64_t local_time_ns = 0;
    std::int64_t gps_time_ns = 0;
    std::int64_t last_pvt_gps_ns[2] = {0, 0};
    std::int64_t last_pvt_handover_ns = 0;
    std::int64_t last_vehicle_velocity_ns = 0;
    std::int64_t last_heading_ns = 0;
    std::int64_t last_observation_gps_ns = 0;
    std::int64_t last_observation_handover_ns = 0;
    bool clock_upkeep_armed = false;
    std::uint64_t summary_entries_written = 0;  // aiding-summary entries already in the output
    Navigation::Vector3 mag_accumulator;
    int mag_valid_steps = 0;  // found magnetometer readings in the mean being built
    Navigation::RingBuffer<zeb::data_gnss::GpsEphemeris, 32> gps_ephemerides;
    Navigation::RingBuffer<zeb::data_gnss::GpsEphemeris, 32> galileo_ephemerides;
    DebugRing debug_rows;
    WithheldOutputs withheld;
    WithheldNavigation held_navigation;

    // Points the copied links (filter to clock model, engine to filter and clock model) at this
    // object's own members where the original's pointed at its own.
    void relink(const BrantelSimulation& other);

    // The parts of run before its first step and the parts of one step, in their order.
    void begin_run(ZEB_Data& in, ZEB_Data& out);
    // Whether either receiver records velocity solutions: then the levelling waits for the first.
    static bool recording_holds_receiver_velocities(const ZEB_Data& in);
    void upkeep_clock();
    Navigation::ImuSample feed_imu(ZEB_Data& in);
    void hand_over_receiver_solutions(ZEB_Data& in);
    void hand_over_observations(ZEB_Data& in);
    void queue_slow_inputs(ZEB_Data& in, const Navigation::ImuSample& imu);
    void invalidate_gnss_inputs();
    void write_outputs(ZEB_Data& in, ZEB_Data& out);
    void advance();
};

template <class T>
T* BrantelSimulation::find_sample_at_or_before(Timeseries<T>& series, const double& t,
                                               double& out_time) {
    auto& samples = series.samples;
    if (samples.empty()) return nullptr;
    std::size_t i = series.read_index < samples.size() ? static_cast<std::size_t>(series.read_index)
                                                       : samples.size() - 1;
    while (i > 0 && t + time_tolerance_s < samples[i].first) --i;
    while (i < samples.size() && samples[i].first <= t + time_tolerance_s) ++i;
    if (i == samples.size()) return nullptr;
    if (i == 0) {
        out_time = 0.0;
        return nullptr;
    }
    series.read_index = i;
    out_time = samples[i - 1].first;
    return &samples[i - 1].second;
}
