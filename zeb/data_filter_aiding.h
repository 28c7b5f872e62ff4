/*
 * Plain value structs for five aiding fields, plus the enums and bit masks that give their raw
 * integers meaning. Coded members are kept as uint8_t or uint16_t, so a value without a name still
 * survives extract followed by insert; readers cast or mask it themselves. A default-constructed
 * struct is all zero until a caller or extract fills it. FIELD_DESCRIPTOR differs per struct and
 * tells the fields apart.
 */
#pragma once

// Aiding status fields of the navigation filter output (see data_filter.h): which aiding
// measurements the filter used, and the state of its GNSS and dual-antenna aiding.

#include <array>
#include <cstdint>

#include "zeb/serializer.h"

namespace zeb::data_filter {

// Neither enumerator is 0, so the type of a default HeadAidStatus names no heading source.
enum class HeadingAidType : uint8_t {
    DUAL_ANTENNA = 1,
    EXTERNAL_MESSAGE = 2,
};

// Values from 0x20 up are commanded aiding measurements: the aiding command's field descriptor.
enum class FilterAidingMeasurementType : uint8_t {
    // Numbering is sparse, with jumps such as 6 to 0x21 and 0x2A to 0x31, so these values don't
    // suit direct use as array indices.
    GNSS = 1,
    DUAL_ANTENNA = 2,
    HEADING = 3,
    PRESSURE = 4,
    MAGNETOMETER = 5,
    SPEED = 6,
    AIDING_POS_ECEF = 0x21,
    AIDING_POS_LLH = 0x22,
    AIDING_HEIGHT_ABOVE_ELLIPSOID = 0x23,
    AIDING_VEL_ECEF = 0x28,
    AIDING_VEL_NED = 0x29,
    AIDING_VEL_BODY_FRAME = 0x2A,
    AIDING_HEADING_TRUE = 0x31,
    AIDING_MAGNETIC_FIELD = 0x32,
    AIDING_PRESSURE = 0x33,
};

// The bits combine in one byte, so test them with & and not ==. An indicator of 0x13 is 0x10 + 0x2
// + 0x1: configuration_error, used and enabled together.
struct FilterMeasurementIndicator {
    static constexpr uint8_t enabled = 0x1;
    static constexpr uint8_t used = 0x2;
    static constexpr uint8_t residual_high_warning = 0x4;
    static constexpr uint8_t sample_time_warning = 0x8;
    static constexpr uint8_t configuration_error = 0x10;
    static constexpr uint8_t max_num_meas_exceeded = 0x20;
};

struct DualAntennaStatusFlags {
    static constexpr uint16_t rcv_1_data_valid = 0x1;
    static constexpr uint16_t rcv_2_data_valid = 0x2;
    static constexpr uint16_t antenna_offsets_valid = 0x4;
};

// `tight_coupling`: raw ranges of this receiver in use; `config_error`: antenna offset likely
// wrong.
struct GnssAidStatusFlags {
    // These sixteen masks fill a uint16_t, leaving no spare bit. For example, 0x010D is 0x100 +
    // 0x8 + 0x4 + 0x1: GAL_E1, GPS_L1, integer_fix and tight_coupling.
    static constexpr uint16_t tight_coupling = 0x1;
    static constexpr uint16_t differential = 0x2;
    static constexpr uint16_t integer_fix = 0x4;
    static constexpr uint16_t GPS_L1 = 0x8;
    static constexpr uint16_t GPS_L2 = 0x10;
    static constexpr uint16_t GPS_L5 = 0x20;
    static constexpr uint16_t GLO_L1 = 0x40;
    static constexpr uint16_t GLO_L2 = 0x80;
    static constexpr uint16_t GAL_E1 = 0x100;
    static constexpr uint16_t GAL_E5 = 0x200;
    static constexpr uint16_t GAL_E6 = 0x400;
    static constexpr uint16_t BEI_B1 = 0x800;
    static constexpr uint16_t BEI_B2 = 0x1000;
    static constexpr uint16_t BEI_B3 = 0x2000;
    static constexpr uint16_t no_fix = 0x4000;
    static constexpr uint16_t config_error = 0x8000;
};

// The members add up to 1 + 4 + 2 + 8 = 15 bytes, but float alignment normally pads the struct to
// 20, so copying its memory can't replace insert and extract.
struct GnssPosAidStatus {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x43;

    uint8_t receiver_id = 0;
    float time_of_week = 0.0f;  // s, last GNSS aiding measurement
    uint16_t status = 0;        // `GnssAidStatusFlags`
    // Takes part in the defaulted operator==, so two statuses that differ just here compare
    // unequal.
    std::array<uint8_t, 8> reserved{};

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const GnssPosAidStatus&) const = default;
};

struct GnssAttAidStatus {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x44;

    float time_of_week = 0.0f;  // s
    uint16_t status = 0;        // `GnssAidStatusFlags`
    std::array<uint8_t, 8> reserved{};

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const GnssAttAidStatus&) const = default;
};

struct HeadAidStatus {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x45;

    float time_of_week = 0.0f;  // s
    uint8_t type = 0;           // `HeadingAidType`
    // Held as floats, unlike the byte arrays above, so a NaN here makes the struct unequal even to
    // its own copy.
    std::array<float, 2> reserved{};

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const HeadAidStatus&) const = default;
};

struct AidingMeasurementSummary {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x46;

    float time_of_week = 0.0f;  // s
    uint8_t source = 0;
    uint8_t type = 0;       // `FilterAidingMeasurementType`
    uint8_t indicator = 0;  // `FilterMeasurementIndicator`

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const AidingMeasurementSummary&) const = default;
};

struct GnssDualAntennaStatus {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x49;

    // Zero is a named value here, so a default struct reads as FIX_NONE.
    enum class FixType : uint8_t {
        FIX_NONE = 0,
        FIX_DA_FLOAT = 1,
        FIX_DA_FIXED = 2,
    };

    float time_of_week = 0.0f;  // s, last dual-antenna measurement
    float heading = 0.0f;       // rad
    float heading_unc = 0.0f;   // rad
    uint8_t fix_type = 0;       // `GnssDualAntennaStatus::FixType`
    uint16_t status_flags = 0;  // `DualAntennaStatusFlags`
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const GnssDualAntennaStatus&) const = default;
};

}  // namespace zeb::data_filter
