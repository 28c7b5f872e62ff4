#pragma once
// The recorder's side of time: how far the device's own clock runs from GPS time, and the
// receiver epochs that reach it late.

#include <cstdint>
#include <deque>
#include <variant>
#include <vector>

#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"

namespace drivegen {

// How far the device's time stamps run ahead of GPS time at `t_s` into the drive (negative:
// behind): the clock's offset from the start, then every time step at or before `t_s`; a
// synchronisation at or before `t_s` leaves only the steps after it.
std::int64_t device_clock_ahead_ms(const RecorderSettings& recorder, double t_s);

// How far the sensor stamp of IMU step `step` (at `t_s` into the drive) lies off the grid by
// the stamps' jitter: the same for a seed and step, whatever else the scenario holds.
std::int64_t stamp_jitter_ms(const RecorderStampJitter& jitter, std::uint64_t seed,
                             std::int64_t step, double t_s);

// Stands between the drive and its sinks and holds back the receiver epochs the recorder's
// `late_epochs` name: each one reaches the sinks behind the sensor record of its time plus its
// lateness, and every epoch behind it waits its turn, so the receivers' order is kept. The
// truth and the sensor records go straight on.
class LateEpochSink : public DriveSink {
  public:
    LateEpochSink(const std::vector<RecorderLateEpochs>& late, std::vector<DriveSink*> sinks);

    bool on_truth(const TruthRecord& truth) override;
    bool on_sensor(const SensorRecord& sensor) override;
    bool on_gnss(const GnssSolution& g) override { return hold_or_pass(g); }
    bool on_ephemerides(const EphemerisSet& e) override { return hold_or_pass(e); }
    bool on_raw_observations(const RawObservationEpoch& o) override { return hold_or_pass(o); }
    bool on_base_station(const BaseStationRecord& b) override { return hold_or_pass(b); }

    // Passes on what is still held when the drive ends.
    bool finish();

  private:
    using EpochRecord =
        std::variant<GnssSolution, EphemerisSet, RawObservationEpoch, BaseStationRecord>;
    struct Held {
        double release_s;
        EpochRecord record;
    };

    template <typename Record>
    bool hold_or_pass(const Record& record);
    double lateness_of_epoch_at(double t_s);
    bool pass(const EpochRecord& record);
    bool release_due(double t_s);

    std::vector<RecorderLateEpochs> late_;
    std::vector<int> late_so_far_;  // epochs made late by each entry of `late_`
    std::vector<DriveSink*> sinks_;
    std::deque<Held> held_;
    double now_s_ = 0.0;             // drive time of the latest truth record
    double epoch_s_ = -1.0;          // drive time of the epoch whose records are arriving
    double epoch_release_s_ = -1.0;  // when that epoch's records reach the sinks
};

}  // namespace drivegen
