#pragma once
// The adapter's GNSS side: it samples a recording's GNSS series of receivers 1 to 3 at the
// simulation time into the GNSS engine's input records, files every ephemeris into the shared
// tables, applies the receiver and constellation switches of the settings around the engine's
// epoch, and runs it.

#include <array>
#include <cstdint>

#include "sim/sarnex/gnss/gnss_engine.h"
#include "sim/sarnex/records/ionosphere_parameters.h"
#include "sim/sarnex/records/navigator_solution.h"

class ZEB_Data;

namespace sarnex {

// The GNSS switches of the simulation settings.
struct GnssSwitches {
    std::array<bool, 3> exclude_receiver{};
    bool exclude_gps = false;
    bool exclude_glonass = false;
    bool exclude_galileo = false;
    bool force_autonomous = false;
    bool sbas_disable = false;
};

// What the adapter keeps for the engine between epochs: the engine's inputs (records, tables,
// the ionosphere and navigator copies) and each rover's own ionosphere record.
// Entries of recorded lists that did not fit the record's fixed slots, counted so that a
// recording with longer lists than the device keeps is seen, not silently cut.
struct DroppedListEntries {
    std::uint64_t raw_observations = 0;
    std::uint64_t satellite_status = 0;
    std::uint64_t sbas_corrections = 0;
};

struct GnssAdapterStorage {
    GnssEngineInputs engine;
    std::array<IonosphereParameters, 2> rover_ionosphere{};
    DroppedListEntries dropped{};
};

// WGS-84 conversions of the adapter (degrees, metres).
void geodetic_to_ecef(double latitude_deg, double longitude_deg, double height_m,
                      std::array<double, 3>& ecef_m);
void ecef_to_geodetic_closed_form(const std::array<double, 3>& ecef_m, double& latitude_deg,
                                  double& longitude_deg, double& height_m);

// The first valid leap-second count of receivers 1 to 5, in time order within each.
bool first_valid_gnss_value(ZEB_Data& in, double& leap_seconds);

// Fills the record of receiver slot 0, 1 or 2 for the epoch at t (a receiver faster than 5 Hz
// read at its newest half second); false for any other slot and when the
// receiver has no time stamp (or week 0) at t, leaving its record zeroed but for the base fields.
bool translate_gnss_input_data(ZEB_Data& in, int receiver, double t, const GnssSwitches& switches,
                               GnssAdapterStorage& storage);
// The same at the read time `t` itself (process_gnss reads both rovers at one time).
bool translate_gnss_input_at(ZEB_Data& in, int receiver, double t, const GnssSwitches& switches,
                             GnssAdapterStorage& storage);

// What a reset does to the GNSS side: every input record and table cleared, the engine's last
// data times and heading histogram cleared, then the engine initialised.
void reset_gnss(GnssAdapterStorage& storage, GnssEngineState& engine);

// Steps around the engine: translation of the three receivers, the ionosphere and navigator
// copies, the switches, the engine step, and the receiver exclusions on its output sets.
void process_gnss(ZEB_Data& in, double t, const NavigatorSolution& navigator,
                  const GnssSwitches& switches, GnssAdapterStorage& storage,
                  GnssEngineState& engine);

}  // namespace sarnex
