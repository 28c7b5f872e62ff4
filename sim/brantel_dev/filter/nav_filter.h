#pragma once

#include <cstdint>

#include "sim/brantel_dev/filter/clock_fit.h"
#include "sim/brantel_dev/filter/filter_settings.h"
#include "sim/brantel_dev/filter/nav_maths.h"
#include "sim/brantel_dev/filter/nav_state.h"
#include "sim/brantel_dev/filter/sensor_input.h"
#include "sim/navigation/ring_buffer.h"

namespace brantel_dev {

// The navigation filter of brantel_dev. A plain value object: fixed-size members only, no heap,
// no virtual operations, no threads. The adapter feeds it one IMU sample and the step's aiding
// samples, then calls imu_step and update_step once per 10-ms step.
class BrantelNavFilter {
  public:
    using HistoryRing = Navigation::RingBuffer<HistoryEntry, 40>;

    static constexpr std::int64_t status_step_ns = 10'000'000;
    static constexpr std::int64_t degraded_limit_ns = 5'000'000;
    static constexpr std::int64_t reset_degraded_time_ns = 10'000'000'000;
    static constexpr std::int64_t pressure_gnss_timeout_ns = 10'000'000'000;

    // --- members in the filter's order; the estimator and the aiding summary buffers take
    // their places at the front when the epoch processing joins ---
    TimeSyncRing time_sync_ring;
    ClockFit clock_fit;
    std::uint8_t running = 1;
    std::uint8_t corrections_pending = 0;
    std::uint8_t reset_requested = 0;
    std::uint8_t epoch_pending = 0;
    std::uint8_t reset_stage = 0;
    std::uint8_t epoch_stage = 0;
    std::uint32_t step_count = 0;
    std::uint32_t epoch_interval_steps = 0;
    std::uint32_t history_interval_steps = 0;
    FilterSettings configured;
    FilterSettings in_use;
    NavSolution current;
    NavSolution epoch;
    std::int64_t epoch_time_ns = 0;
    std::int64_t epoch_interval_ns = 0;
    SensorInput live;
    SensorInput epoch_input;
    NavSolution corrections;
    HistoryRing solution_history;
    HistoryRing correction_history;
    HistoryRing epoch_solution_history;
    HistoryRing epoch_correction_history;
    FilterSettings defaults;
    std::int64_t degraded_time_ns = 0;
    // The last gravity-tilt factor record; only construction empties it. Its entry type comes
    // with the gravity-tilt factor; until then it records the step time of the update.
    Navigation::RingBuffer<std::int64_t, 1> gravity_residual_ring;

    // --- settings ---
    // Step intervals (20 for the epoch, 5 for the history), then the defaults.
    void initialize_parameters();
    // Defaults into `defaults`, then `configured` and `in_use`.
    void set_default_parameters();
    // At the epoch hand-over: derived settings, vibration time constant, adaptive level,
    // gravity-tilt and pressure switches of `in_use`.
    void apply_adaptive_level();

    // --- status ---
    // Local gravity and the reference position from the local frame, then the status word.
    void update_reference_and_status();
    void update_filter_status();

    // --- the steps ---
    void imu_step(std::int64_t step_time_ns);
    void update_step();

    // --- clock ---
    void fit_gps_clock() { brantel_dev::fit_gps_clock(time_sync_ring, clock_fit); }
    std::int64_t gps_to_internal(std::int64_t gps_ns) const {
        return gps_to_internal_ns(clock_fit, gps_ns);
    }
    std::int64_t internal_to_gps(std::int64_t internal_ns) const {
        return internal_to_gps_ns(clock_fit, internal_ns);
    }

    // --- solution read-outs at internal time t (ns), extrapolated from the current step ---
    VectorEstimate3 solution_position_ecef_at(std::int64_t t) const;
    Llh solution_position_llh_at(std::int64_t t) const;
    VectorEstimate3 solution_velocity_ecef_at(std::int64_t t) const;
    VectorEstimate3 solution_velocity_ned_at(std::int64_t t) const;
    AttitudeEstimate solution_attitude_at(std::int64_t t) const;

  private:
    void run_reset_stage();
    void advance_epoch_stage();
    VectorEstimate3 velocity_at(std::int64_t t) const;
};

}  // namespace brantel_dev
