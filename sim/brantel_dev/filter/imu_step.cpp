// The IMU-rate driver: reset, reference and status upkeep, history and the two-stage epoch
// hand-over. The strapdown propagation, alignment and correction feedback run inside it once
// they are built; until then the solution stays as the reset left it, so every estimate is
// invalid and the adapter's outputs say so.
#include "sim/brantel_dev/filter/nav_filter.h"

namespace brantel_dev {

namespace {

constexpr std::uint8_t last_reset_stage = 4;

}  // namespace

void BrantelNavFilter::run_reset_stage() {
    running = 0;
    if (reset_stage == 0) {
        time_sync_ring.clear();
        clock_fit = ClockFit{};
        current = NavSolution{};
        epoch = NavSolution{};
        corrections = NavSolution{};
        current.filter_mode = 1;
        degraded_time_ns = reset_degraded_time_ns;
        live.reset();
        epoch_input.reset();
        solution_history.clear();
        correction_history.clear();
        epoch_solution_history.clear();
        epoch_correction_history.clear();
        step_count = 0;
        epoch_pending = 0;
        epoch_stage = 0;
        corrections_pending = 0;
    }
    if (reset_stage >= last_reset_stage) {
        running = 1;
        reset_requested = 0;
        reset_stage = 0;
        return;
    }
    ++reset_stage;
}

void BrantelNavFilter::imu_step(std::int64_t step_time_ns) {
    if (reset_requested) run_reset_stage();
    if (!running) return;

    current.step_time_ns = step_time_ns;
    live.set_window_lengths(configured.imu_rate_hz, configured.averaging_rate_hz,
                            configured.vibration_rate_hz);
    update_reference_and_status();
    ++step_count;
    corrections_pending = 0;
    if (history_interval_steps != 0 && step_count % history_interval_steps == 0) {
        solution_history.push_back({step_time_ns, current.strapdown});
    }
    if (epoch_interval_steps != 0 && step_count % epoch_interval_steps == 0 && !epoch_pending) {
        epoch_stage = 1;
    }
    advance_epoch_stage();
}

void BrantelNavFilter::advance_epoch_stage() {
    const std::int64_t now = current.step_time_ns;
    if (epoch_stage == 1) {
        for (std::uint8_t id = 1; id <= 4; ++id) {
            if (live.has_source(id)) current.frame_last_seen_ns[id - 1] = now;
        }
        for (std::size_t i = 0; i < solution_history.size(); ++i) {
            epoch_solution_history.push_back(solution_history.at(i));
        }
        for (std::size_t i = 0; i < correction_history.size(); ++i) {
            epoch_correction_history.push_back(correction_history.at(i));
        }
        solution_history.clear();
        correction_history.clear();
        in_use = configured;
        epoch_stage = 2;
    } else if (epoch_stage == 2) {
        epoch = current;
        epoch_interval_ns = now - epoch_time_ns;
        epoch_time_ns = now;
        epoch_input = live;
        live.clear_aiding_inputs();
        for (int i = 0; i < 5; ++i) current.flag_pair(i).epoch_pending = 1;
        apply_adaptive_level();
        epoch_stage = 0;
        epoch_pending = 1;
    }
}

void BrantelNavFilter::update_step() {
    if (!epoch_pending) return;
    fit_gps_clock();
    epoch_pending = 0;
}

}  // namespace brantel_dev
