#pragma once
// What the adapter hands the GNSS engine about one receiver at one filter epoch. Receivers 1 and
// 2 are the rovers on antennas 1 and 2, receiver 3 the base station. The engine reads these
// records and never writes them; slot i of every raw array describes the same signal.

#include <array>
#include <cstddef>
#include <cstdint>

namespace sarnex {

inline constexpr std::size_t kRawSlots = 80;
inline constexpr std::size_t kStatusSlots = 40;
inline constexpr std::size_t kSbasSlots = 80;

// Constellation codes of every slot array: anything else is "other" and never used.
inline constexpr std::uint8_t kConstellationGps = 1;
inline constexpr std::uint8_t kConstellationGlonass = 2;
inline constexpr std::uint8_t kConstellationGalileo = 3;

// Bits of `availability`.
inline constexpr std::uint8_t kPseudorangeAvailable = 1;
inline constexpr std::uint8_t kCarrierPhaseAvailable = 2;

// One receiver's raw observations of one epoch. The engine copies the whole block, edits its
// copies (valid flags, sigmas, phases) and leaves the input alone.
struct RawObservationBlock {
    double raw_epoch_tow = 0.0;  // s
    std::uint16_t raw_week = 0;
    std::uint16_t receiver_number = 0;  // 1, 2 or 3 once a measurement is stored
    std::array<std::uint8_t, kRawSlots> constellation{};
    std::array<std::uint8_t, kRawSlots> satellite_id{};
    std::array<double, kRawSlots> carrier_frequency{};    // Hz
    std::array<double, kRawSlots> pseudorange{};          // m
    std::array<double, kRawSlots> doppler{};              // Hz, sign reversed from the recording
    std::array<double, kRawSlots> carrier_phase{};        // cycles
    std::array<double, kRawSlots> range_uncertainty{};    // m
    std::array<double, kRawSlots> doppler_uncertainty{};  // Hz
    std::array<double, kRawSlots> phase_uncertainty{};    // cycles
    std::array<float, kRawSlots> lock_time{};             // s
    std::array<std::uint8_t, kRawSlots>
        availability{};  // kPseudorangeAvailable | kCarrierPhaseAvailable
};

struct GnssReceiverInput {
    std::uint8_t fix_kind = 0;              // 0 none, 1 3-D fix, 2 RTK float, 3 RTK fixed
    std::array<double, 3> base_position{};  // ECEF m, the base station's, in all three records
    double base_height = 0.0;               // m
    std::uint16_t base_reserved = 0;        // never written; copied to the outputs
    std::uint16_t base_indicators = 0;      // 0: no base-station information

    double position_time = 0.0;              // GPS s (week · 604800 + time of week)
    std::array<double, 3> position{};        // ECEF m
    std::array<double, 3> position_sigma{};  // m, one value repeated
    std::uint8_t position_kind = 0;
    std::uint8_t position_reserved = 0;  // never written; copied to the outputs

    double velocity_time = 0.0;
    std::array<double, 3> velocity{};        // ECEF m/s
    std::array<double, 3> velocity_sigma{};  // m/s
    std::uint8_t velocity_kind = 0;
    std::uint8_t velocity_reserved = 0;  // never written; copied to the outputs

    double clock_time = 0.0;
    double clock_bias = 0.0;         // s
    double clock_bias_sigma = 0.0;   // s
    double clock_drift = 0.0;        // s/s
    double clock_drift_sigma = 0.0;  // s/s
    std::uint8_t clock_valid = 0;

    double status_time = 0.0;  // time of week of the satellite-status list
    std::array<std::uint8_t, kStatusSlots> status_constellation{};
    std::array<std::uint8_t, kStatusSlots> status_satellite_id{};
    std::array<double, kStatusSlots> status_elevation{};  // rad
    std::array<double, kStatusSlots> status_azimuth{};    // rad
    std::array<std::uint8_t, kStatusSlots> status_valid{};

    RawObservationBlock raw;

    double sbas_time = 0.0;  // time of week of the SBAS correction list
    std::array<std::uint8_t, kSbasSlots> sbas_constellation{};
    std::array<std::uint8_t, kSbasSlots> sbas_satellite_id{};
    std::array<double, kSbasSlots> sbas_pseudorange_correction{};  // m, sign reversed
    std::array<double, kSbasSlots> sbas_iono_correction{};         // m, sign reversed
    std::array<std::uint8_t, kSbasSlots> sbas_udrei{};
    // Low byte of the recorded flags: bit 0 UDREI, bit 1 pseudorange, bit 2 ionosphere valid.
    std::array<std::uint8_t, kSbasSlots> sbas_valid{};
};

}  // namespace sarnex
