/*
 * Computes by how many milliseconds device stamps deviate from GPS time, and delays chosen
 * receiver epochs on their way to the sinks. The two stamp functions are pure: the same arguments
 * give the same result, in whatever order they are called. The sink is stateful and takes its time
 * from the truth record, so that record has to arrive before the other records of its instant.
 * Receiver records then pass straight through or join a queue, which each sensor record drains as
 * far as it is due and finish() empties.
 */
#include "tools/drivegen/recorder_clock.h"

#include <algorithm>

namespace drivegen {

namespace {
// Drive times are sums of 10-ms steps: a margin far below one step.
constexpr double time_margin_s = 1e-9;
}  // namespace

std::int64_t device_clock_ahead_ms(const RecorderSettings& recorder, double t_s) {
    const std::optional<double>& synchronised = recorder.clock_synchronised_at_s;
    const bool after_synchronisation = synchronised && t_s >= *synchronised - time_margin_s;
    std::int64_t ms = after_synchronisation ? 0 : recorder.clock_offset_ms;
    for (const RecorderTimeStep& step : recorder.time_steps) {
        // With offset 250, steps of +100 at 30 s and −40 at 90 s and a synchronisation at 60 s,
        // the result is 350 at 50 s, 0 at 60 s and −40 at 100 s. A step at the very moment of
        // synchronisation still counts.
        const bool before_synchronisation =
            after_synchronisation && step.at_s < *synchronised - time_margin_s;
        if (t_s >= step.at_s - time_margin_s && !before_synchronisation) ms += step.step_ms;
    }
    return ms;
}

std::int64_t stamp_jitter_ms(const RecorderStampJitter& jitter, std::uint64_t seed,
                             std::int64_t step, double t_s) {
    if (jitter.amplitude_ms == 0 || t_s < jitter.from_s - time_margin_s) return 0;
    // splitmix64 of the seed and the step: each stamp's draw stands on its own.
    std::uint64_t z = seed + static_cast<std::uint64_t>(step) * 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // Amplitude 2 gives 5 choices: remainders 0 to 4 become −2 to +2 ms.
    const auto choices = static_cast<std::uint64_t>(2 * jitter.amplitude_ms + 1);
    return static_cast<std::int64_t>(z % choices) - jitter.amplitude_ms;
}

LateEpochSink::LateEpochSink(const std::vector<RecorderLateEpochs>& late,
                             std::vector<DriveSink*> sinks)
    : late_(late), late_so_far_(late.size(), 0), sinks_(std::move(sinks)) {}

bool LateEpochSink::on_truth(const TruthRecord& truth) {
    now_s_ = truth.state.t_s;
    return std::all_of(sinks_.begin(), sinks_.end(),
                       [&](DriveSink* s) { return s->on_truth(truth); });
}

bool LateEpochSink::on_sensor(const SensorRecord& sensor) {
    for (DriveSink* s : sinks_)
        if (!s->on_sensor(sensor)) return false;
    return release_due(now_s_);
}

template <typename Record>
bool LateEpochSink::hold_or_pass(const Record& record) {
    // Only the first record of an epoch sets the release time, so its other records share it and
    // the epoch uses up each entry's count once.
    if (now_s_ != epoch_s_) {
        epoch_s_ = now_s_;
        epoch_release_s_ = now_s_ + lateness_of_epoch_at(now_s_);
        // Behind a late epoch an epoch on time waits: the link delivers in order.
        if (!held_.empty()) epoch_release_s_ = std::max(epoch_release_s_, held_.back().release_s);
    }
    if (held_.empty() && epoch_release_s_ <= now_s_ + time_margin_s) return pass(record);
    held_.push_back({epoch_release_s_, record});
    return true;
}

double LateEpochSink::lateness_of_epoch_at(double t_s) {
    double late_s = 0.0;
    for (std::size_t i = 0; i < late_.size(); ++i) {
        if (t_s < late_[i].at_s - time_margin_s || late_so_far_[i] >= late_[i].count) continue;
        // Overlapping entries each spend one count on this epoch, though only the largest lateness
        // takes effect.
        ++late_so_far_[i];
        late_s = std::max(late_s, static_cast<double>(late_[i].late_ms) * 1e-3);
    }
    return late_s;
}

bool LateEpochSink::pass(const EpochRecord& record) {
    return std::visit(
        [&](const auto& r) {
            using Record = std::decay_t<decltype(r)>;
            for (DriveSink* s : sinks_) {
                bool ok = true;
                // A type added to EpochRecord needs its own branch: without one, ok stays true and
                // the record vanishes silently.
                if constexpr (std::is_same_v<Record, GnssSolution>) ok = s->on_gnss(r);
                if constexpr (std::is_same_v<Record, EphemerisSet>) ok = s->on_ephemerides(r);
                if constexpr (std::is_same_v<Record, RawObservationEpoch>)
                    ok = s->on_raw_observations(r);
                if constexpr (std::is_same_v<Record, BaseStationRecord>) ok = s->on_base_station(r);
                if (!ok) return false;
            }
            return true;
        },
        record);
}

bool LateEpochSink::release_due(double t_s) {
    while (!held_.empty() && held_.front().release_s <= t_s + time_margin_s) {
        if (!pass(held_.front().record)) return false;
        held_.pop_front();
    }
    return true;
}

bool LateEpochSink::finish() {
    // Release times no longer matter here, but queue order still does.
    for (const Held& h : held_)
        if (!pass(h.record)) return false;
    held_.clear();
    return true;
}

}  // namespace drivegen
