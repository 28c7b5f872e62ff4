/*
 * Three independent conversions build one epoch of engine input. The ephemeris one writes into the
 * caller's tables in place, while the other two return fresh values for the caller to assign. None
 * of them matches times: the caller picks a solution, a raw epoch and a truth record of the same
 * instant, and may then alter single fields before it steps the engine.
 */
#pragma once
// Test support: the GNSS engine's inputs filled from a generated drive's records the way the
// adapter files them from a recording (ephemeris tables, receiver records with raw observations
// and satellite-status lists, a navigator solution from the truth).

#include <cmath>
#include <cstring>

#include "sim/sarnex/adapter/ephemeris_filing.h"
#include "sim/sarnex/gnss/carrier_frequencies.h"
#include "sim/sarnex/gnss/gnss_engine.h"
#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/earth_model.h"
#include "tools/drivegen/gnss_model.h"

namespace sarnex::testing {

inline constexpr double kDegToRad = 0.017453292519943295;

// May be called once per set on the same inputs. The ionosphere fields are overwritten by each
// call, so the last set filed decides them.
inline void file_ephemerides(GnssEngineInputs& in, const drivegen::EphemerisSet& set) {
    for (const auto& r : set.gps) file_kepler(in.gps, r);
    for (const auto& r : set.galileo) file_kepler(in.galileo, r);
    // GLONASS time follows UTC, so its records need the set's leap seconds.
    for (const auto& r : set.glonass) file_glonass(in.glonass, r, set.leap_seconds.leap_seconds);
    in.ionosphere.time_of_week = set.ionosphere.time_of_week;
    in.ionosphere.alpha = set.ionosphere.alpha;
    in.ionosphere.beta = set.ionosphere.beta;
}

// A rover record from the receiver's solution and its raw epoch.
inline GnssReceiverInput receiver_input(const drivegen::GnssSolution& g,
                                        const drivegen::RawObservationEpoch& raw) {
    GnssReceiverInput r;
    // Continuous GPS seconds: week 2300 at 1000 ms gives 2300 * 604800 + 1 = 1391040001.
    const double time = g.gps_week * 604800.0 + static_cast<double>(g.time_of_week_ms) * 1e-3;
    // Only 0 or 1 comes out here; a test that needs kind 2 or 3 sets it afterwards. Position and
    // velocity are copied even without a fix.
    r.fix_kind = g.fix ? 1 : 0;
    r.position_time = time;
    r.position = {g.position_ecef_m.x, g.position_ecef_m.y, g.position_ecef_m.z};
    // The horizontal figure goes to every axis, the vertical direction included.
    r.position_sigma.fill(g.horizontal_accuracy_m);
    r.position_kind = r.fix_kind;
    r.velocity_time = time;
    r.velocity = {g.velocity_ecef_m_s.x, g.velocity_ecef_m_s.y, g.velocity_ecef_m_s.z};
    r.velocity_sigma.fill(g.speed_accuracy_m_s);
    r.velocity_kind = r.fix_kind;
    r.clock_time = time;
    r.clock_bias = g.clock_bias_s;
    r.clock_drift = g.clock_drift_s_s;
    r.clock_bias_sigma = 1e-8;
    r.clock_drift_sigma = 1e-9;
    r.clock_valid = 1;
    for (std::size_t i = 0; i < raw.satellite_status.size() && i < kStatusSlots; ++i) {
        const auto& s = raw.satellite_status[i];
        // Overwritten on each pass, so the last entry filed gives the time.
        r.status_time = s.time_of_week;
        // An id above 3 becomes 0 but still takes its slot, which keeps index i the same as in the
        // source list.
        r.status_constellation[i] = s.gnss_id <= 3 ? s.gnss_id : 0;
        r.status_satellite_id[i] = s.satellite_id;
        r.status_elevation[i] = s.elevation * kDegToRad;
        r.status_azimuth[i] = s.azimuth * kDegToRad;
        r.status_valid[i] = s.valid_flags != 0 ? 1 : 0;
    }
    RawObservationBlock& b = r.raw;
    // Seconds of the week, with the week kept apart, unlike the solution times above. Add raw_week
    // * 604800 before comparing the two.
    b.raw_epoch_tow = static_cast<double>(raw.time_of_week_ms) * 1e-3;
    b.raw_week = raw.gps_week;
    for (std::size_t i = 0; i < raw.observations.size() && i < kRawSlots; ++i) {
        const auto& o = raw.observations[i].raw;
        b.receiver_number = static_cast<std::uint16_t>(raw.receiver);
        b.constellation[i] = o.gnss_id <= 3 ? o.gnss_id : 0;
        b.satellite_id[i] = o.satellite_id;
        b.carrier_frequency[i] = carrier_frequency_of_signal(o.signal_id);
        b.pseudorange[i] = o.pseudorange;
        // The sign is reversed on the way in: a recorded 1200 is filed as -1200.
        b.doppler[i] = -static_cast<double>(o.doppler);
        b.carrier_phase[i] = o.carrier_phase;
        b.range_uncertainty[i] = o.range_uncert;
        b.doppler_uncertainty[i] = o.doppler_uncert;
        b.phase_uncertainty[i] = o.phase_uncert;
        b.lock_time[i] = o.lock_time;
        // Bit 1 marks a pseudorange and bit 2 a carrier phase, so 3 means both.
        b.availability[i] = static_cast<std::uint8_t>(
            ((o.valid_flags & zeb::data_gnss::Raw::ValidFlags::pseudorange) ? 1 : 0) +
            ((o.valid_flags & zeb::data_gnss::Raw::ValidFlags::carrier_phase) ? 2 : 0));
    }
    return r;
}

// The navigator's solution from the truth: attitude, position and the antenna baseline.
inline NavigatorSolution navigator_from_truth(const drivegen::TruthRecord& truth,
                                              const drivegen::Scenario& scenario) {
    NavigatorSolution n{};
    const drivegen::TrajectoryState& s = truth.state;
    n.time_s = truth.time.time_of_week_s();
    // Applied right to left: body to NED, then NED to ECEF.
    const drivegen::Mat3 ecef_from_body = s.ned_to_ecef * s.body_to_ned;
    // Stored column by column: row 0, column 1 lands at index 3.
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r)
            n.attitude_body_to_ecef[static_cast<std::size_t>(r + 3 * c)] = ecef_from_body.m[r][c];
    }
    n.position_ecef_m = {s.position_ecef_m.x, s.position_ecef_m.y, s.position_ecef_m.z};
    // Points from antenna 1 to antenna 0 (array indices). The lever arms are subtracted in the
    // body frame, then rotated, so the vehicle's position plays no part.
    const drivegen::Vec3 b = ecef_from_body * (scenario.gnss.antennas[0].lever_arm_m -
                                               scenario.gnss.antennas[1].lever_arm_m);
    n.baseline_ecef_m = {b.x, b.y, b.z};
    n.dual_antenna_enable = 1;
    return n;
}

}  // namespace sarnex::testing
