#pragma once
// The broadcast ephemerides the adapter files for the GNSS engine. Slot k holds satellite
// number k + 1; a slot keeps its last ephemeris until a newer one arrives or the run resets.

#include <array>
#include <cstddef>
#include <cstdint>

namespace sarnex {

inline constexpr std::size_t kKeplerSlots = 36;
inline constexpr std::size_t kGlonassSlots = 32;

// GPS and Galileo share this layout (one table each). Units: s, m, rad, rad/s.
struct BroadcastEphemerisTable {
    template <typename T>
    using Column = std::array<T, kKeplerSlots>;
    Column<std::uint8_t> satellite_id{};
    Column<std::uint16_t> week_number{};
    Column<std::uint16_t> iodc{};
    Column<std::uint8_t> iode{};
    Column<double> t_oc{}, af0{}, af1{}, af2{}, t_gd{}, isc_l1ca{}, isc_l2c{}, t_oe{}, a{}, a_dot{},
        mean_anomaly{}, delta_mean_motion{}, delta_mean_motion_dot{}, eccentricity{},
        argument_of_perigee{}, omega{}, omega_dot{}, inclination{}, inclination_dot{}, c_ic{},
        c_is{}, c_uc{}, c_us{}, c_rc{}, c_rs{};
    Column<std::uint8_t> healthy{};  // 1 when the recorded health byte was 0
};

// GLONASS state vectors in the Earth-fixed PZ-90 frame at their reference time.
struct GlonassEphemerisTable {
    template <typename T>
    using Column = std::array<T, kGlonassSlots>;
    Column<std::uint8_t> satellite_id{};
    Column<std::int8_t> frequency_number{};
    Column<double> reference_time{};  // t_b as GPS time of week, s
    Column<double> x{}, y{}, z{};     // m
    Column<double> vx{}, vy{}, vz{};  // m/s
    Column<double> ax{}, ay{}, az{};  // lunisolar acceleration, m/s²
    Column<double> tau_n{};           // s
    Column<double> gamma_n{};
    Column<double> delta_tau_n{};  // s
    Column<double> usable{};       // 1.0 when healthy and valid, else 0.0
};

}  // namespace sarnex
