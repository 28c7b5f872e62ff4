#pragma once
// Carrier frequencies of the raw slots: the nominal frequency of a recorded signal id, the
// GLONASS channel offsets, and the carrier phases moved to the receiver's whole millisecond.

#include <cstdint>

#include "sim/sarnex/records/ephemeris_tables.h"
#include "sim/sarnex/records/gnss_receiver_input.h"

namespace sarnex {

// Nominal carrier frequency (Hz) of a recorded signal id; 0 for a signal the engine does not use.
double carrier_frequency_of_signal(std::uint8_t signal_id);

// GLONASS slots get the frequency of their satellite's channel; an exact 1.5 GHz stays.
void assign_carrier_frequencies(RawObservationBlock& raw, const GlonassEphemerisTable& glonass);

// The clock bias folded into (-0.5 ms, 0.5 ms]; NaN for a non-finite bias.
double millisecond_remainder(double clock_bias_s);

// Moves the carrier phases of the valid slots to the receiver's whole-millisecond epoch, from
// the phases in phase_in (a copy taken before).
void align_to_receiver_millisecond(RawObservationBlock& raw, double clock_bias_s,
                                   const std::array<double, kRawSlots>& phase_in);

}  // namespace sarnex
