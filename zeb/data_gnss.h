/*
 * Declares value records for what a GNSS receiver reports: position, velocity, time, clock, fix,
 * hardware, satellite, signal and correction status, with the constants that identify them. Each
 * record pairs its measurements with a `valid_flags` word that starts at zero, so a new record
 * claims nothing as valid and a reader tests the bits before trusting a number. Data leaves a
 * record through the const `insert` and enters it through `extract`, both working on a caller's
 * serializer. Coded members stay plain integers beside the enums and bit structs that explain
 * them. The records share no state and need no calls in a set order beyond filling before reading.
 */
#pragma once

// Fields of the GNSS data sets: the main solution in descriptor set 0x81 and receivers 1 to 5 in
// sets 0x91 to 0x95, all with the same field descriptors and structs.

#include <array>
#include <cstdint>

#include "zeb/data_gnss_broadcast.h"
#include "zeb/serializer.h"
#include "zeb/value_types.h"

namespace zeb::data_gnss {

// The field descriptors repeat across the sets, so a field descriptor alone cannot tell the main
// solution from a receiver's: 0x03 is a `PosLlh` in 0x81 and in 0x92 alike. Keep the set
// descriptor with the record when the source matters.
inline constexpr uint8_t DESCRIPTOR_SET = 0x81;
// Receiver r (1 to 5) reports in set RECEIVER_DESCRIPTOR_SET_BASE + r.
inline constexpr uint8_t RECEIVER_DESCRIPTOR_SET_BASE = 0x90;
// Both ends of the range are inclusive. Subtracting the base gives the receiver back, so set 0x93
// is receiver 3, while 0x90 itself belongs to no receiver.
inline constexpr uint8_t FIRST_RECEIVER_DESCRIPTOR_SET = 0x91;
inline constexpr uint8_t LAST_RECEIVER_DESCRIPTOR_SET = 0x95;

// The records store this as a plain `uint8_t`, so a byte without an enumerator is still
// representable. A switch over the cast value needs a default branch.
enum class GnssConstellationId : uint8_t {
    UNKNOWN = 0,
    GPS = 1,
    GLONASS = 2,
    GALILEO = 3,
    BEIDOU = 4,
    SBAS = 5,
};

// The values are not a rising scale of usefulness: `UNUSABLE` (3) lies above `ACQUIRED` (2), so a
// test such as `quality >= ACQUIRED` would let unusable signals through. Compare with the named
// values instead.
enum class GnssSignalQuality : uint8_t {
    NONE = 0,
    SEARCHING = 1,
    ACQUIRED = 2,
    UNUSABLE = 3,
    TIME_LOCKED = 4,
    FULLY_LOCKED = 5,
};

// Signals numbered in blocks per constellation.
enum class GnssSignalId : uint8_t {
    // Blocks start at multiples of 0x20, so `id >> 5` gives the block: 0x4F and 0x52 both give 2,
    // Galileo. That block number is not a `GnssConstellationId`, where Galileo is 3, and 0 covers
    // both GPS and `UNKNOWN`.
    UNKNOWN = 0,
    GPS_L1CA = 1,
    GPS_L1P = 2,
    GPS_L1Z = 3,
    GPS_L2CA = 4,
    GPS_L2P = 5,
    GPS_L2Z = 6,
    GPS_L2CL = 7,
    GPS_L2CM = 8,
    GPS_L2CML = 9,
    GPS_L5I = 10,
    GPS_L5Q = 11,
    GPS_L5IQ = 12,
    GPS_L1CD = 13,
    GPS_L1CP = 14,
    GPS_L1CDP = 15,
    GLONASS_G1CA = 0x20,
    GLONASS_G1P = 0x21,
    GLONASS_G2C = 0x22,
    GLONASS_G2P = 0x23,
    GALILEO_E1C = 0x40,
    GALILEO_E1A = 0x41,
    GALILEO_E1B = 0x42,
    GALILEO_E1BC = 0x43,
    GALILEO_E1ABC = 0x44,
    GALILEO_E6C = 0x45,
    GALILEO_E6A = 0x46,
    GALILEO_E6B = 0x47,
    GALILEO_E6BC = 0x48,
    GALILEO_E6ABC = 0x49,
    GALILEO_E5BI = 0x4A,
    GALILEO_E5BQ = 0x4B,
    GALILEO_E5BIQ = 0x4C,
    GALILEO_E5ABI = 0x4D,
    GALILEO_E5ABQ = 0x4E,
    GALILEO_E5ABIQ = 0x4F,
    GALILEO_E5AI = 0x50,
    GALILEO_E5AQ = 0x51,
    GALILEO_E5AIQ = 0x52,
    SBAS_L1CA = 0x60,
    SBAS_L5I = 0x61,
    SBAS_L5Q = 0x62,
    SBAS_L5IQ = 0x63,
    // QZSS has its own signal block although `GnssConstellationId` has no QZSS entry, so code that
    // maps signals to constellations must handle this block separately.
    QZSS_L1CA = 0x80,
    QZSS_LEXS = 0x81,
    QZSS_LEXL = 0x82,
    QZSS_LEXSL = 0x83,
    QZSS_L2CM = 0x84,
    QZSS_L2CL = 0x85,
    QZSS_L2CML = 0x86,
    QZSS_L5I = 0x87,
    QZSS_L5Q = 0x88,
    QZSS_L5IQ = 0x89,
    QZSS_L1CD = 0x8A,
    QZSS_L1CP = 0x8B,
    QZSS_L1CDP = 0x8C,
    BEIDOU_B1I = 0xA0,
    BEIDOU_B1Q = 0xA1,
    BEIDOU_B1IQ = 0xA2,
    BEIDOU_B3I = 0xA3,
    BEIDOU_B3Q = 0xA4,
    BEIDOU_B3IQ = 0xA5,
    BEIDOU_B2I = 0xA6,
    BEIDOU_B2Q = 0xA7,
    BEIDOU_B2IQ = 0xA8,
    BEIDOU_B2A = 0xA9,
};

// Geodetic position with two heights and a validity bit for each accuracy; latitude and longitude
// share one bit and are valid or invalid together.
struct PosLlh {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x03;

    // Bits of `valid_flags`.
    struct ValidFlags {
        static constexpr uint16_t lat_lon = 0x1;
        static constexpr uint16_t ellipsoid_height = 0x2;
        static constexpr uint16_t msl_height = 0x4;
        static constexpr uint16_t horizontal_accuracy = 0x8;
        static constexpr uint16_t vertical_accuracy = 0x10;
        // The union of the bits above, 0x1 + 0x2 + 0x4 + 0x8 + 0x10 = 0x1F. To require a complete
        // record, test `(valid_flags & all) == all`; a non-zero result only shows that at least
        // one part is valid. A new bit must be added here too.
        static constexpr uint16_t all = 0x1F;
    };

    // Degrees need a double: near 180 a float moves in steps of about 0.000015 degrees, which is
    // roughly 1.7 m on the equator.
    double latitude = 0.0;             // deg
    double longitude = 0.0;            // deg
    // The two heights differ by the local separation between geoid and ellipsoid, which can reach
    // tens of metres, so one cannot stand in for the other when its bit is clear.
    double ellipsoid_height = 0.0;     // m
    double msl_height = 0.0;           // m
    float horizontal_accuracy = 0.0f;  // m
    float vertical_accuracy = 0.0f;    // m
    uint16_t valid_flags = 0;

    // Const here and non-const in `extract`: writing out leaves the record as it was, while
    // reading in overwrites its members.
    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    // Compares the non-static members, `valid_flags` included, with exact floating-point equality.
    // Two records with equal measurements but different flags are unequal, and a NaN in a
    // floating-point member makes a record unequal even to itself.
    bool operator==(const PosLlh&) const = default;
};

struct PosEcef {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x04;

    // Bits of `valid_flags`.
    struct ValidFlags {
        static constexpr uint16_t position = 0x1;
        static constexpr uint16_t position_accuracy = 0x2;
        static constexpr uint16_t all = 0x3;
    };

    // The full position vector despite the name; its bit is `position`. It has no initializer
    // here, so its starting value is whatever `Vector3d` gives itself. Doubles matter at this
    // size: near 6,400,000 m a float moves in steps of 0.5 m.
    Vector3d x;               // m
    // One figure for the whole vector, not one per axis; its bit is `position_accuracy`.
    float x_accuracy = 0.0f;  // m
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const PosEcef&) const = default;
};

struct VelNed {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x05;

    // Bits of `valid_flags`.
    struct ValidFlags {
        // One bit covers the three components of `v`, while the derived speeds and the heading
        // have their own and may be valid independently.
        static constexpr uint16_t velocity = 0x1;
        static constexpr uint16_t speed_3d = 0x2;
        static constexpr uint16_t ground_speed = 0x4;
        static constexpr uint16_t heading = 0x8;
        static constexpr uint16_t speed_accuracy = 0x10;
        static constexpr uint16_t heading_accuracy = 0x20;
        static constexpr uint16_t all = 0x3F;
    };

    // Down is positive, so a climbing receiver has a negative third component.
    Vector3f v;                     // m/s, north east down
    // The three-dimensional speed, flagged by `speed_3d`, while `ground_speed` leaves out the
    // vertical part. A velocity of 3, 4 and 12 m/s has a speed of 13 and a ground speed of 5.
    float speed = 0.0f;             // m/s
    float ground_speed = 0.0f;      // m/s
    float heading = 0.0f;           // deg
    float speed_accuracy = 0.0f;    // m/s
    float heading_accuracy = 0.0f;  // deg
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const VelNed&) const = default;
};

// Velocity counterpart of `PosEcef`, with the same bit pattern: 0x1 for the vector and 0x2 for its
// single accuracy figure. The axes are earth-fixed, so no component is up or north in general.
struct VelEcef {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x06;

    // Bits of `valid_flags`.
    struct ValidFlags {
        static constexpr uint16_t velocity = 0x1;
        static constexpr uint16_t velocity_accuracy = 0x2;
        static constexpr uint16_t all = 0x3;
    };

    Vector3f v;               // m/s
    float v_accuracy = 0.0f;  // m/s
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const VelEcef&) const = default;
};

// Dilution of precision factors, which are unitless and better when smaller. They are related by
// squares: north and east give horizontal, horizontal and vertical give position, position and
// time give geometric. For example, 0.6 north and 0.8 east give 1.0 horizontal. The default 0 is
// therefore not an excellent value but an unset one, which only the bits reveal.
struct Dop {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x07;

    // Bits of `valid_flags`.
    struct ValidFlags {
        static constexpr uint16_t gdop = 0x1;
        static constexpr uint16_t pdop = 0x2;
        static constexpr uint16_t hdop = 0x4;
        static constexpr uint16_t vdop = 0x8;
        static constexpr uint16_t tdop = 0x10;
        static constexpr uint16_t ndop = 0x20;
        static constexpr uint16_t edop = 0x40;
        static constexpr uint16_t all = 0x7F;
    };

    float gdop = 0.0f;
    float pdop = 0.0f;
    float hdop = 0.0f;
    float vdop = 0.0f;
    float tdop = 0.0f;
    float ndop = 0.0f;
    float edop = 0.0f;
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const Dop&) const = default;
};

struct UtcTime {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x08;

    // Bits of `valid_flags`.
    struct ValidFlags {
        // Covers the members from `year` to `msec` as one unit; there is no bit for a single part.
        static constexpr uint16_t gnss_date_time = 0x1;
        // Separate from the date bit because UTC differs from GPS time by whole leap seconds. With
        // only `gnss_date_time` set, the time is given but the leap second count is not marked as
        // known.
        static constexpr uint16_t leap_seconds_known = 0x2;
        static constexpr uint16_t all = 0x3;
    };

    uint16_t year = 0;
    // The defaults for month and day lie outside their ranges, so a default record is not a
    // calendar date and must not go to date routines unchecked.
    uint8_t month = 0;  // 1-12
    uint8_t day = 0;    // 1-31
    uint8_t hour = 0;   // 0-23
    uint8_t min = 0;    // 0-59
    uint8_t sec = 0;    // 0-59
    uint32_t msec = 0;  // 0-999
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const UtcTime&) const = default;
};

struct GpsTime {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x09;

    // Bits of `valid_flags`.
    struct ValidFlags {
        static constexpr uint16_t tow = 0x1;
        static constexpr uint16_t week_number = 0x2;
        static constexpr uint16_t all = 0x3;
    };

    // Seconds since the start of the GPS week, which has 604800 of them, so the value falls back
    // to 0 each week and orders times only together with `week_number`. Week 2 with 10 s lies 2 *
    // 604800 + 10 = 1209610 s after the start of week 0. A float would move in steps of 0.0625 s
    // late in the week.
    double tow = 0.0;  // s
    uint16_t week_number = 0;
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const GpsTime&) const = default;
};

struct ClockInfo {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x0A;

    // Bits of `valid_flags`.
    struct ValidFlags {
        static constexpr uint16_t bias = 0x1;
        static constexpr uint16_t drift = 0x2;
        static constexpr uint16_t accuracy_estimate = 0x4;
        static constexpr uint16_t all = 0x7;
    };

    double bias = 0.0;               // s
    // Rate at which `bias` changes: a drift of 1e-9 s/s adds 1e-8 s in ten seconds, which is about
    // 3 m of range at the speed of light.
    double drift = 0.0;              // s/s
    double accuracy_estimate = 0.0;  // s
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const ClockInfo&) const = default;
};

struct FixInfo {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x0B;

    // Zero means a 3D fix, not the absence of one, so a default `FixInfo` reads as `FIX_3D` until
    // its validity bit is checked. The numbers are no ranking either: RTK fixed is 6 but
    // `FIX_INVALID` is 4, so compare by name.
    enum class FixType : uint8_t {
        FIX_3D = 0,
        FIX_2D = 1,
        FIX_TIME_ONLY = 2,
        FIX_NONE = 3,
        FIX_INVALID = 4,
        FIX_RTK_FLOAT = 5,
        FIX_RTK_FIXED = 6,
        FIX_DIFFERENTIAL = 7,
    };
    // Bits that can be set together: 0x3 means both SBAS and differential corrections were used.
    struct FixFlags {
        static constexpr uint16_t sbas_used = 0x1;
        static constexpr uint16_t dgnss_used = 0x2;
    };
    // Bits of `valid_flags`.
    struct ValidFlags {
        static constexpr uint16_t fix_type = 0x1;
        static constexpr uint16_t num_sv = 0x2;
        // Says that the `fix_flags` word as a whole is meaningful. When it is clear, a zero in
        // `fix_flags` does not show that corrections were unused.
        static constexpr uint16_t fix_flags = 0x4;
        static constexpr uint16_t all = 0x7;
    };

    uint8_t fix_type = 0;  // `FixType`
    uint8_t num_sv = 0;
    uint16_t fix_flags = 0;  // `FixFlags`
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const FixInfo&) const = default;
};

struct HwStatus {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x0D;

    // The unknown state is 2, not 0, so a default byte reads as `OFF`. Only `sensor_state` in
    // `valid_flags` separates a receiver that is off from a state never reported.
    enum class ReceiverState : uint8_t {
        OFF = 0,
        ON = 1,
        UNKNOWN = 2,
    };
    // Starts at 1, unlike the enums around it, so the default `antenna_state` of 0 matches no
    // enumerator and `UNKNOWN` is 5.
    enum class AntennaState : uint8_t {
        INIT = 1,
        SHORT = 2,
        OPEN = 3,
        GOOD = 4,
        UNKNOWN = 5,
    };
    enum class AntennaPower : uint8_t {
        OFF = 0,
        ON = 1,
        UNKNOWN = 2,
    };
    // Bits of `valid_flags`.
    struct ValidFlags {
        // Belongs to `receiver_state`, despite the different name.
        static constexpr uint16_t sensor_state = 0x1;
        static constexpr uint16_t antenna_state = 0x2;
        static constexpr uint16_t antenna_power = 0x4;
        static constexpr uint16_t all = 0x7;
    };

    uint8_t receiver_state = 0;  // `ReceiverState`
    uint8_t antenna_state = 0;   // `AntennaState`
    uint8_t antenna_power = 0;   // `AntennaPower`
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const HwStatus&) const = default;
};

// Carries the same bias and drift as `ClockInfo` but with an accuracy for each. Bit 0x4 is the
// bias accuracy here and 0x8 has no counterpart in `ClockInfo`, so flag words must be tested with
// the constants of their own struct.
struct ClockInfo2 {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x10;

    // Bits of `valid_flags`.
    struct ValidFlags {
        static constexpr uint16_t bias = 0x1;
        static constexpr uint16_t drift = 0x2;
        static constexpr uint16_t bias_accuracy = 0x4;
        static constexpr uint16_t drift_accuracy = 0x8;
        static constexpr uint16_t all = 0xF;
    };

    double bias = 0.0;                     // s
    double drift = 0.0;                    // s/s
    double bias_accuracy_estimate = 0.0;   // s
    double drift_accuracy_estimate = 0.0;  // s/s
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const ClockInfo2&) const = default;
};

struct GpsLeapSeconds {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x11;

    // Bits of `valid_flags`.
    struct ValidFlags {
        // The only bit, and it is 0x2 rather than 0x1. There is no `all` here, so generic code
        // that relies on that constant cannot take this record.
        static constexpr uint16_t leap_seconds = 0x2;
    };

    uint8_t leap_seconds = 0;  // s
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const GpsLeapSeconds&) const = default;
};

struct SbasInfo {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x12;

    // Zero is `UNKNOWN`, so a default record names no system.
    enum class SbasSystem : uint8_t {
        UNKNOWN = 0,
        WAAS = 1,
        EGNOS = 2,
        MSAS = 3,
        GAGAN = 4,
    };
    // Single-byte flags to match `sbas_status`. They combine freely: 0x3 means ranging and
    // corrections without integrity, and 0x8 can accompany them to mark test mode.
    struct SbasStatus {
        static constexpr uint8_t range_available = 0x1;
        static constexpr uint8_t corrections_available = 0x2;
        static constexpr uint8_t integrity_available = 0x4;
        static constexpr uint8_t test_mode = 0x8;
    };
    // Bits of `valid_flags`.
    struct ValidFlags {
        static constexpr uint16_t tow = 0x1;
        static constexpr uint16_t week_number = 0x2;
        static constexpr uint16_t sbas_system = 0x4;
        static constexpr uint16_t sbas_id = 0x8;
        static constexpr uint16_t count = 0x10;
        static constexpr uint16_t sbas_status = 0x20;
        static constexpr uint16_t all = 0x3F;
    };

    double time_of_week = 0.0;  // s
    uint16_t week_number = 0;
    uint8_t sbas_system = 0;  // `SbasSystem`
    uint8_t sbas_id = 0;
    uint8_t count = 0;        // number of SBAS corrections
    uint8_t sbas_status = 0;  // `SbasStatus`
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const SbasInfo&) const = default;
};

// One correction for one satellite, identified by `gnss_id` and `sv_id` together. `index`, `count`
// and those two identifiers have no validity bit.
struct SbasCorrection {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x13;

    // Bits of `valid_flags`.
    struct ValidFlags {
        static constexpr uint16_t udrei = 0x1;
        static constexpr uint16_t pseudorange_correction = 0x2;
        static constexpr uint16_t iono_correction = 0x4;
        static constexpr uint16_t all = 0x7;
    };

    uint8_t index = 0;
    uint8_t count = 0;
    double time_of_week = 0.0;  // s, reception
    uint16_t week_number = 0;
    uint8_t gnss_id = 0;  // `GnssConstellationId`
    uint8_t sv_id = 0;
    // The default 0 falls in the usable range, so check the `udrei` bit before reading it as a
    // good indicator.
    uint8_t udrei = 0;                    // 0-13 usable, 14 not monitored, 15 do not use
    float pseudorange_correction = 0.0f;  // m
    float iono_correction = 0.0f;         // m
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const SbasCorrection&) const = default;
};

struct SatelliteStatus {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x20;

    // Bits of `valid_flags`.
    struct ValidFlags {
        static constexpr uint16_t tow = 0x1;
        static constexpr uint16_t week_number = 0x2;
        static constexpr uint16_t gnss_id = 0x4;
        static constexpr uint16_t satellite_id = 0x8;
        static constexpr uint16_t elevation = 0x10;
        static constexpr uint16_t azimuth = 0x20;
        // Tells a reported unhealthy satellite from one without a report, since `health` is 0 in
        // both cases.
        static constexpr uint16_t health = 0x40;
        static constexpr uint16_t all = 0x7F;
    };

    uint8_t index = 0;
    uint8_t count = 0;
    double time_of_week = 0.0;  // s
    uint16_t week_number = 0;
    uint8_t gnss_id = 0;  // `GnssConstellationId`
    uint8_t satellite_id = 0;
    float elevation = 0.0f;  // deg
    float azimuth = 0.0f;    // deg
    // Test it against zero rather than against 1. The meaning is opposite to
    // `GloEphemeris::health`, where non-zero marks a malfunction. Equality compares the byte, so 1
    // and 2 differ although both are true.
    uint8_t health = 0;      // wire boolean, kept as its byte; satellite healthy
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const SatelliteStatus&) const = default;
};

// One field per tracked signal.
struct Raw {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x22;

    // Bits of `valid_flags`.
    struct ValidFlags {
        static constexpr uint16_t tow = 0x1;
        static constexpr uint16_t week_number = 0x2;
        static constexpr uint16_t receiver_id = 0x4;
        static constexpr uint16_t tracking_channel = 0x8;
        static constexpr uint16_t gnss_id = 0x10;
        static constexpr uint16_t satellite_id = 0x20;
        static constexpr uint16_t signal_id = 0x40;
        static constexpr uint16_t signal_strength = 0x80;
        static constexpr uint16_t quality = 0x100;
        static constexpr uint16_t pseudorange = 0x200;
        static constexpr uint16_t carrier_phase = 0x400;
        static constexpr uint16_t doppler = 0x800;
        static constexpr uint16_t range_uncertainty = 0x1000;
        static constexpr uint16_t carrier_phase_uncertainty = 0x2000;
        static constexpr uint16_t doppler_uncertainty = 0x4000;
        static constexpr uint16_t lock_time = 0x8000;
        // All sixteen bits of the word are taken, so another flag would need a wider
        // `valid_flags`. `index` and `count` have none.
        static constexpr uint16_t all = 0xFFFF;
    };

    uint8_t index = 0;          // of this field in the epoch
    uint8_t count = 0;          // fields in the epoch
    double time_of_week = 0.0;  // s
    uint16_t week_number = 0;
    // Two sources can track the same signal, so satellite and signal identify a measurement only
    // together with this number.
    uint16_t receiver_id = 0;  // receiver number, or the reference station of a correction stream
    uint8_t tracking_channel = 0;
    uint8_t gnss_id = 0;           // `GnssConstellationId`
    uint8_t satellite_id = 0;      // within the constellation
    uint8_t signal_id = 0;         // `GnssSignalId`
    float signal_strength = 0.0f;  // dB-Hz
    uint8_t quality = 0;           // `GnssSignalQuality`
    double pseudorange = 0.0;      // m
    // In cycles while `pseudorange` is in metres, so combining them needs the wavelength of
    // `signal_id`, about 0.19 m for GPS L1.
    double carrier_phase = 0.0;    // cycles
    float doppler = 0.0f;          // Hz
    float range_uncert = 0.0f;     // m
    float phase_uncert = 0.0f;     // cycles
    float doppler_uncert = 0.0f;   // Hz
    // A lower bound on unbroken tracking. If it falls between epochs, lock was lost in between and
    // the carrier-phase cycle count may have jumped.
    float lock_time = 0.0f;        // s, minimum carrier-phase lock time
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const Raw&) const = default;
};

struct BaseStationInfo {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x30;

    struct IndicatorFlags {
        static constexpr uint16_t gps = 0x1;
        static constexpr uint16_t glonass = 0x2;
        static constexpr uint16_t galileo = 0x4;
        static constexpr uint16_t beidou = 0x8;
        static constexpr uint16_t ref_station = 0x10;
        static constexpr uint16_t single_receiver = 0x20;
        static constexpr uint16_t quarter_cycle_bit1 = 0x40;
        static constexpr uint16_t quarter_cycle_bit2 = 0x80;
        // Mask over the two bits above, not a further flag. Shifting the masked word right by 6
        // gives a value from 0 to 3: indicators of 0x91 hold `gps`, `ref_station` and 0x80, which
        // gives 2.
        static constexpr uint16_t quarter_cycle_bits = 0xC0;
    };
    // Bits of `valid_flags`.
    struct ValidFlags {
        static constexpr uint16_t tow = 0x1;
        static constexpr uint16_t week_number = 0x2;
        static constexpr uint16_t ecef_position = 0x4;
        static constexpr uint16_t height = 0x8;
        static constexpr uint16_t station_id = 0x10;
        static constexpr uint16_t indicators = 0x20;
        static constexpr uint16_t all = 0x3F;
    };

    double time_of_week = 0.0;  // s, reception
    uint16_t week_number = 0;
    Vector3d ecef_pos;        // m
    float height = 0.0f;      // m, antenna above the survey marker
    // The range fits in 12 bits, while the member could hold up to 65535; the struct itself does
    // not check it.
    uint16_t station_id = 0;  // 0-4095
    uint16_t indicators = 0;  // `IndicatorFlags`
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const BaseStationInfo&) const = default;
};

struct RtkCorrectionsStatus {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x31;

    // These bits describe `epoch_status` and overlap in value with `ValidFlags` below: 0x4 is
    // `gps_received` here but the validity of the whole word there. The last flag, 0x100, needs
    // more than a byte.
    struct EpochStatus {
        static constexpr uint16_t antenna_location_received = 0x1;
        static constexpr uint16_t antenna_description_received = 0x2;
        static constexpr uint16_t gps_received = 0x4;
        static constexpr uint16_t glonass_received = 0x8;
        static constexpr uint16_t galileo_received = 0x10;
        static constexpr uint16_t beidou_received = 0x20;
        static constexpr uint16_t using_gps_msm_messages = 0x40;
        static constexpr uint16_t using_glonass_msm_messages = 0x80;
        static constexpr uint16_t dongle_status_read_failed = 0x100;
    };
    // Bits of `valid_flags`.
    struct ValidFlags {
        static constexpr uint16_t tow = 0x1;
        static constexpr uint16_t week_number = 0x2;
        static constexpr uint16_t epoch_status = 0x4;
        static constexpr uint16_t dongle_status = 0x8;
        // The four latencies are flagged one by one, since corrections may arrive for some
        // constellations only. A latency of 0 with its bit clear is unset, not immediate.
        static constexpr uint16_t gps_latency = 0x10;
        static constexpr uint16_t glonass_latency = 0x20;
        static constexpr uint16_t galileo_latency = 0x40;
        static constexpr uint16_t beidou_latency = 0x80;
        static constexpr uint16_t all = 0xFF;
    };

    double time_of_week = 0.0;  // s
    uint16_t week_number = 0;
    uint16_t epoch_status = 0;   // `EpochStatus`
    uint32_t dongle_status = 0;  // flags of an external corrections modem, when one is used
    float gps_correction_latency = 0.0f;      // s
    float glonass_correction_latency = 0.0f;  // s
    float galileo_correction_latency = 0.0f;  // s
    float beidou_correction_latency = 0.0f;   // s
    // Sixteen bytes without a validity bit. They still take part in `operator==`, so records that
    // differ only here are unequal.
    std::array<uint32_t, 4> reserved{};
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const RtkCorrectionsStatus&) const = default;
};

}  // namespace zeb::data_gnss
