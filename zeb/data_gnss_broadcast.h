#pragma once

// Broadcast navigation data of the GNSS data sets (see data_gnss.h): the satellites' ephemerides
// and the ionosphere corrections, as the receivers pass them on.

#include <array>
#include <cstdint>

#include "zeb/serializer.h"
#include "zeb/value_types.h"

namespace zeb::data_gnss {

// The broadcast Keplerian ephemeris. GPS (0x61) and Galileo (0x63) send it field for field in
// the same layout; only the descriptor tells them apart, so each is its own type over this one
// definition and a Galileo record never passes for a GPS one.
template <uint8_t Descriptor>
struct KeplerEphemeris {
    static constexpr uint8_t FIELD_DESCRIPTOR = Descriptor;

    // Bits of `valid_flags`.
    struct ValidFlags {
        static constexpr uint16_t ephemeris = 0x1;
        static constexpr uint16_t modern_data = 0x2;
        static constexpr uint16_t isc_l5 = 0x4;
        static constexpr uint16_t all = 0x7;
    };

    uint8_t index = 0;
    uint8_t count = 0;
    double time_of_week = 0.0;  // s
    uint16_t week_number = 0;
    uint8_t satellite_id = 0;
    uint8_t health = 0;                  // satellite and signal health
    uint8_t iodc = 0;                    // issue of data, clock
    uint8_t iode = 0;                    // issue of data, ephemeris
    double t_oc = 0.0;                   // reference time of the clock data
    double af0 = 0.0;                    // s
    double af1 = 0.0;                    // s/s
    double af2 = 0.0;                    // s/s²
    double t_gd = 0.0;                   // s, group delay
    double ISC_L1CA = 0.0;               // inter-signal correction, L1
    double ISC_L2C = 0.0;                // inter-signal correction, L2 (L5 when `isc_l5` is set)
    double t_oe = 0.0;                   // s, reference time of the ephemeris
    double a = 0.0;                      // m, semi-major axis
    double a_dot = 0.0;                  // m/s
    double mean_anomaly = 0.0;           // rad
    double delta_mean_motion = 0.0;      // rad
    double delta_mean_motion_dot = 0.0;  // rad/s
    double eccentricity = 0.0;
    double argument_of_perigee = 0.0;  // rad
    double omega = 0.0;                // rad, longitude of the ascending node
    double omega_dot = 0.0;            // rad/s
    double inclination = 0.0;          // rad
    double inclination_dot = 0.0;      // rad/s
    double c_ic = 0.0;
    double c_is = 0.0;
    double c_uc = 0.0;
    double c_us = 0.0;
    double c_rc = 0.0;
    double c_rs = 0.0;
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const KeplerEphemeris&) const = default;
};

using GpsEphemeris = KeplerEphemeris<0x61>;
using GalileoEphemeris = KeplerEphemeris<0x63>;
extern template struct KeplerEphemeris<0x61>;
extern template struct KeplerEphemeris<0x63>;

struct GloEphemeris {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x62;

    // Bits of `valid_flags`.
    struct ValidFlags {
        static constexpr uint16_t ephemeris = 0x1;
    };

    uint8_t index = 0;
    uint8_t count = 0;
    double time_of_week = 0.0;  // s
    uint16_t week_number = 0;
    uint8_t satellite_id = 0;
    int8_t freq_number = 0;    // -7 to 24
    uint32_t tk = 0;           // s, frame start within the day
    uint32_t tb = 0;           // s, ephemeris reference time
    uint8_t sat_type = 0;      // 0 GLONASS, 1 GLONASS-M
    double gamma = 0.0;        // relative carrier frequency deviation
    double tau_n = 0.0;        // s, correction to GLONASS time
    Vector3d x;                // m, PE-90
    Vector3f v;                // m/s
    Vector3f a;                // m/s², perturbations
    uint8_t health = 0;        // non-zero: malfunction
    uint8_t P = 0;             // operation mode
    uint8_t NT = 0;            // day within the four-year period
    float delta_tau_n = 0.0f;  // L1-L2 time difference
    uint8_t Ft = 0;            // user range accuracy
    uint8_t En = 0;            // days, age of the information
    uint8_t P1 = 0;            // minutes between adjacent tb
    uint8_t P2 = 0;            // tb odd (1) or even (0)
    uint8_t P3 = 0;            // satellites in this frame's almanac
    uint8_t P4 = 0;            // ephemeris parameters present
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const GloEphemeris&) const = default;
};

struct GpsIonoCorr {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x71;

    // Bits of `valid_flags`.
    struct ValidFlags {
        static constexpr uint16_t tow = 0x1;
        static constexpr uint16_t week_number = 0x2;
        static constexpr uint16_t alpha = 0x4;
        static constexpr uint16_t beta = 0x8;
        static constexpr uint16_t all = 0xF;
    };

    double time_of_week = 0.0;  // s
    uint16_t week_number = 0;
    std::array<double, 4> alpha{};
    std::array<double, 4> beta{};
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const GpsIonoCorr&) const = default;
};

struct GalileoIonoCorr {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x73;

    // Bits of `valid_flags`.
    struct ValidFlags {
        static constexpr uint16_t tow = 0x1;
        static constexpr uint16_t week_number = 0x2;
        static constexpr uint16_t alpha = 0x4;
        static constexpr uint16_t disturbance_flags = 0x8;
        static constexpr uint16_t all = 0xF;
    };

    double time_of_week = 0.0;  // s
    uint16_t week_number = 0;
    Vector3d alpha;                 // model coefficients
    uint8_t disturbance_flags = 0;  // region disturbance flags in bits 1 to 5
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const GalileoIonoCorr&) const = default;
};

}  // namespace zeb::data_gnss
