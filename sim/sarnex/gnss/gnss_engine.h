#pragma once
// The SARNEX GNSS engine: once per filter epoch it turns the receivers' records, the broadcast
// ephemerides and the navigator's solution into one measurement set per rover and the
// dual-antenna heading set. Fixed-size arrays only; nothing allocates.

#include <array>
#include <cstdint>

#include "sim/sarnex/gnss/atmosphere.h"
#include "sim/sarnex/gnss/dual_antenna_heading.h"
#include "sim/sarnex/gnss/measurement_sets.h"
#include "sim/sarnex/gnss/satellite_orbits.h"
#include "sim/sarnex/records/ephemeris_tables.h"
#include "sim/sarnex/records/gnss_measurement_set.h"
#include "sim/sarnex/records/gnss_receiver_input.h"
#include "sim/sarnex/records/ionosphere_parameters.h"
#include "sim/sarnex/records/navigator_solution.h"

namespace sarnex {

// What the adapter fills before each epoch. It is owned by the simulation object, so that
// every run has its own and two runs never share one.
struct GnssEngineInputs {
    std::array<GnssReceiverInput, 3> receivers{};  // rover 1, rover 2, base station
    BroadcastEphemerisTable gps{};
    GlonassEphemerisTable glonass{};
    BroadcastEphemerisTable galileo{};
    IonosphereParameters ionosphere{};
    NavigatorSolution navigator{};
};

struct GnssEngineState {
    // Carried from epoch to epoch: rover 1 position, velocity, clock and raw times, then rover 2's.
    std::array<double, 8> last_data_times{};
    HeadingHistogram histogram{};
    // The navigator's heading change over the epochs since the heading step last ran: the
    // vehicle keeps turning while a rover has no fix, and the histogram is turned with it.
    double heading_change_since_step_rad = 0.0;

    // Rebuilt at every epoch.
    SatelliteStates satellites{};
    std::array<RawObservationBlock, 2> raw{};
    std::array<RawObservationBlock, 2> work{};
    std::array<AtmosphericCorrections, 2> corrections{};
    MeasurementGeometry geometry{};
    std::array<RowSlots, 2> row_slots{};
    std::array<double, 2> base_distance_noise{};
    DualAntennaWork dual{};
    int orbit_evaluations = 0;
    double epoch_time = 0.0;

    // Outputs, rewritten from zero at every epoch.
    GnssMeasurementSet receiver1_set{};
    GnssMeasurementSet receiver2_set{};
    DualAntennaSolution dual_antenna_set{};
};

// Clears the last data times and the heading change held for the histogram; the histogram
// itself is the caller's to clear.
void gnss_engine_initialize(GnssEngineState& state);

void gnss_engine_step(GnssEngineState& state, const GnssEngineInputs& inputs);

}  // namespace sarnex
