#pragma once
// Raw observations of the two receivers and the broadcast ephemerides behind them. At every
// GNSS epoch each receiver measures, on every tracked signal of every satellite above its
// elevation mask, a pseudorange, a carrier phase, a Doppler shift, a signal strength and a lock
// time, from its own antenna's exact position and its own clock, against the synthetic
// constellation's orbits and clocks.
//
// Model (kept simple on purpose, no multipath):
// - A receiver tags its measurements at the nominal epoch of its own clock and steers that
//   clock in whole milliseconds, so a measurement is taken at GPS time tag − b, with b the
//   receiver's clock bias folded into ±0.5 ms. The clock information it reports keeps the whole
//   bias.
// - pseudorange = ρ + c·(b − δt_sat) + T + I_f; carrier phase = (ρ + c·(b − δt_sat) + T − I_f)/λ
//   plus a whole-cycle ambiguity drawn at random whenever the receiver locks on a signal;
//   Doppler = −(rate of the carrier phase's range)/λ. ρ is the range from the satellite at
//   transmission (light time solved, Earth's turn during the flight included) to the antenna at
//   reception; T the tropospheric delay, I_f the broadcast ionosphere's delay scaled to the
//   signal's frequency (see atmosphere.h), both off when the scenario switches the atmosphere off.
// - Signal strength rises with elevation; the noise of each measurement grows as the signal
//   weakens, and each observation reports the uncertainty it was drawn with.
// - A satellite is tracked while it stands above the mask at the antenna and the receivers are
//   not in an outage; losing it ends the lock, and the next lock brings a new ambiguity.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tools/drivegen/constellation.h"
#include "tools/drivegen/glonass_constellation.h"
#include "tools/drivegen/gnss_model.h"
#include "tools/drivegen/normal_random.h"
#include "tools/drivegen/scenario.h"
#include "zeb/data_gnss.h"

namespace drivegen {

// One observation with the truth that formed it.
struct GeneratedObservation {
    zeb::data_gnss::Raw raw;
    std::int64_t ambiguity_cycles = 0;  // whole cycles in carrier_phase beyond (ρ + clocks)/λ
    double elevation_rad = 0.0;         // at the antenna, from the light-time geometry
    double azimuth_rad = 0.0;           // at the antenna, clockwise from north
};

// One receiver's observations of one epoch, in constellation order and, within a satellite, in
// the scenario's signal order.
struct RawObservationEpoch {
    int receiver = 1;  // 1 or 2
    std::uint16_t gps_week = 0;
    std::int64_t time_of_week_ms = 0;  // the tag: the epoch on the receiver's clock
    double clock_bias_s = 0.0;         // folded bias: the measurements are taken at tag − this
    std::vector<GeneratedObservation> observations;
    // One entry per tracked satellite: its elevation and azimuth at the antenna.
    std::vector<zeb::data_gnss::SatelliteStatus> satellite_status;
};

// The whole constellation's ephemerides as receiver 1 reports them at one epoch.
struct EphemerisSet {
    std::uint16_t gps_week = 0;
    std::int64_t time_of_week_ms = 0;
    std::vector<zeb::data_gnss::GpsEphemeris> gps;
    std::vector<zeb::data_gnss::GalileoEphemeris> galileo;
    std::vector<zeb::data_gnss::GloEphemeris> glonass;  // when the scenario has GLONASS signals
    zeb::data_gnss::GpsLeapSeconds leap_seconds;
    // The broadcast ionosphere parameters whose model's delay the observations carry.
    zeb::data_gnss::GpsIonoCorr ionosphere;
};

// GPS minus UTC of the generated drives, s.
inline constexpr int generated_leap_seconds = 18;

// Carrier frequency of a signal the generator forms, Hz (GLONASS: of channel 0).
double signal_frequency_hz(zeb::data_gnss::GnssSignalId signal);
// The same for a satellite on a GLONASS frequency channel.
double signal_frequency_hz(zeb::data_gnss::GnssSignalId signal, std::int8_t frequency_number);

// The reference time of the drive's broadcast orbits: the start of the drive's two-hour block.
GpsTime constellation_reference(std::uint16_t gps_week, std::int64_t time_of_week_ms);

class RawObservationModel {
  public:
    RawObservationModel(const Scenario& scenario, std::uint64_t noise_seed,
                        std::uint64_t ambiguity_seed);

    // True at the first epoch and then once the ephemeris interval has passed.
    bool ephemerides_due(double t_s) const;
    EphemerisSet ephemerides(std::uint16_t gps_week, std::int64_t time_of_week_ms, double t_s);

    // The observations of the receiver whose solution (true antenna geometry and clock) is
    // given, `t_s` seconds after the drive start. With a `tracking_limit` of 0 or more the
    // receiver tracks only that many satellites: the first visible ones in constellation order.
    // False, with `error`, when a cycle slip of the scenario names a satellite that this
    // receiver does not track at the slip's epoch.
    bool observe(const GnssSolution& receiver, double t_s, bool outage, int tracking_limit,
                 RawObservationEpoch& out, std::string& error);
    // After the drive's last epoch (at `last_epoch_s`): false, with `error`, when a cycle slip
    // of the scenario found no epoch to show in.
    bool finish(double last_epoch_s, std::string& error) const;

    const std::vector<BroadcastOrbit>& orbits() const { return orbits_; }
    // Empty unless the scenario lists a GLONASS signal.
    std::vector<GlonassPropagator>& glonass() { return glonass_; }

  private:
    struct Track {
        bool locked = false;
        double locked_since_s = 0.0;
        std::int64_t ambiguity_cycles = 0;
    };
    Track& track(int receiver_index, std::size_t satellite, std::size_t signal);
    std::size_t satellite_count() const { return orbits_.size() + glonass_.size(); }
    zeb::data_gnss::GnssConstellationId constellation_of(std::size_t satellite) const;
    std::uint8_t id_of(std::size_t satellite) const;
    std::int64_t draw_ambiguity();
    void apply_cycle_slips(int receiver, std::size_t satellite, double t_s);
    bool slips_due_are_applied(int receiver, double t_s, std::string& error) const;

    RawObservationSettings settings_;
    std::vector<BroadcastOrbit> orbits_;
    std::vector<GlonassPropagator> glonass_;  // tracked after the GPS and Galileo satellites
    std::vector<Track> tracks_;               // receiver × satellite × signal
    std::vector<bool> slip_applied_;
    NormalRandom noise_;
    std::mt19937_64 ambiguity_draws_;
    double last_ephemerides_s_ = 0.0;
    bool ephemerides_sent_ = false;
};

}  // namespace drivegen
