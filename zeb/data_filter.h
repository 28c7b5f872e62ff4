/*
 * Defines the payloads that filter output packets carry, one plain struct per field, with the
 * enums and bit masks that explain the raw words in Status and HeadingUpdateState. Each struct
 * pairs a descriptor, which add_field reads as T::FIELD_DESCRIPTOR, with its values. insert does
 * not write the descriptor, so a reader must choose the struct by the field header before it calls
 * extract. Flags start at 0, so a new struct counts as invalid until its producer sets them;
 * Status has none. Comparison covers all data members, flags included.
 */
#pragma once

// Fields of the navigation filter output (descriptor set 0x82). Unless noted, `valid_flags` is 1
// when the field holds a valid value and 0 otherwise.

#include <array>
#include <cstdint>

#include "zeb/data_filter_aiding.h"
#include "zeb/serializer.h"
#include "zeb/value_types.h"

namespace zeb::data_filter {

// Field descriptors are unique only within a set: 0x01 is the filter's position here but an IMU
// poll command in the configuration set 0x0C. A reader must look at the packet's set before the
// field's descriptor.
inline constexpr uint8_t DESCRIPTOR_SET = 0x82;

// Older (TELLIC) and newer devices read the same values differently.
enum class FilterMode : uint16_t {
    // These four are the older reading. Since 1, 2 and 3 are used again below, a switch cannot
    // hold a case for both names of one number, and the device's generation has to be known before
    // the state is interpreted.
    TELLIC_STARTUP = 0,
    TELLIC_INIT = 1,
    TELLIC_RUN_SOLUTION_VALID = 2,
    TELLIC_RUN_SOLUTION_ERROR = 3,
    // The newer reading starts here. It has no name for 0 and goes on to 4, which the older one
    // lacks. A raw 3 means a solution error on an older device but AHRS on a newer one.
    INIT = 1,
    VERT_GYRO = 2,
    AHRS = 3,
    FULL_NAV = 4,
};

enum class FilterDynamicsMode : uint16_t {
    TELLIC_PORTABLE = 1,
    TELLIC_AUTOMOTIVE = 2,
    TELLIC_AIRBORNE = 3,
    // Equals TELLIC_PORTABLE, so the two names compare equal and the number 1 alone does not tell
    // which kind of device sent it.
    SARNEX_DEFAULT = 1,
};

// Two readings, one per device generation (TELLIC older, SARNEX newer); the init bits of the
// older devices reuse two run bits.
struct FilterStatusFlags {
    // Warnings of an older device whose filter is running. Several bits can be set at once, so
    // test each with & and do not compare the whole word. Bit 0x4 has no name in this reading.
    static constexpr uint16_t tellic_run_imu_unavailable = 0x1;
    static constexpr uint16_t tellic_run_gps_unavailable = 0x2;
    static constexpr uint16_t tellic_run_matrix_singularity = 0x8;
    static constexpr uint16_t tellic_run_position_covariance_warning = 0x10;
    static constexpr uint16_t tellic_run_velocity_covariance_warning = 0x20;
    static constexpr uint16_t tellic_run_attitude_covariance_warning = 0x40;
    static constexpr uint16_t tellic_run_nan_in_solution_warning = 0x80;
    static constexpr uint16_t tellic_run_gyro_bias_est_high_warning = 0x100;
    static constexpr uint16_t tellic_run_accel_bias_est_high_warning = 0x200;
    static constexpr uint16_t tellic_run_gyro_scale_factor_est_high_warning = 0x400;
    static constexpr uint16_t tellic_run_accel_scale_factor_est_high_warning = 0x800;
    static constexpr uint16_t tellic_run_mag_bias_est_high_warning = 0x1000;
    static constexpr uint16_t tellic_run_ant_offset_correction_est_high_warning = 0x2000;
    static constexpr uint16_t tellic_run_mag_hard_iron_est_high_warning = 0x4000;
    static constexpr uint16_t tellic_run_mag_soft_iron_est_high_warning = 0x8000;
    // These two reuse the bits of the magnetometer-bias and antenna-offset warnings above, so
    // filter_state has to be read first. With TELLIC_INIT, 0x1000 says that there is no attitude;
    // in a run state it warns of a high magnetometer bias estimate.
    static constexpr uint16_t tellic_init_no_attitude = 0x1000;
    static constexpr uint16_t tellic_init_no_position_velocity = 0x2000;
    // A two-bit number and not a flag: mask it and compare the result, because a test for non-zero
    // would lump 1, 2 and 3 together. A word of 0x26 holds condition 2 with the roll/pitch warning
    // 0x4 and the velocity warning 0x20.
    static constexpr uint16_t sarnex_filter_condition = 0x3;
    static constexpr uint16_t sarnex_roll_pitch_warning = 0x4;
    static constexpr uint16_t sarnex_heading_warning = 0x8;
    static constexpr uint16_t sarnex_position_warning = 0x10;
    static constexpr uint16_t sarnex_velocity_warning = 0x20;
    static constexpr uint16_t sarnex_imu_bias_warning = 0x40;
    static constexpr uint16_t sarnex_gnss_clk_warning = 0x80;
    static constexpr uint16_t sarnex_antenna_lever_arm_warning = 0x100;
    static constexpr uint16_t sarnex_mounting_transform_warning = 0x200;
    static constexpr uint16_t sarnex_time_sync_warning = 0x400;
    // Covers four bits, so the number is (flags & 0xF000) >> 12, from 0 to 15: a word of 0x3001
    // gives 3, next to a filter condition of 1. On older devices the same bits are four separate
    // warnings.
    static constexpr uint16_t sarnex_solution_error = 0xF000;
};

// The sources are single bits, so 3 has no name. HeadingUpdateState keeps the raw word, and a
// value with two bits set would be equal to none of these; test with & if combinations have to be
// recognised.
enum class HeadingSource : uint16_t {
    NONE = 0,
    MAGNETOMETER = 1,
    GNSS_VELOCITY_VECTOR = 2,
    EXTERNAL = 4,
    DUAL_ANTENNA = 8,
};

struct PositionLlh {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x01;

    // Position angles are in degrees, unlike the attitude angles below, which are in radians. They
    // need a double: near 100 degrees a float moves in steps of about 0.0000076 degrees, which is
    // some 0.8 m along a meridian.
    double latitude = 0.0;          // deg
    double longitude = 0.0;         // deg
    double ellipsoid_height = 0.0;  // m
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    // Compares by value, so a position whose latitude is NaN is unequal even to its own copy, and
    // equal coordinates with different flags are unequal too.
    bool operator==(const PositionLlh&) const = default;
};

struct VelocityNed {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x02;

    float north = 0.0f;  // m/s
    float east = 0.0f;   // m/s
    // Positive downwards, opposite in sense to ellipsoid_height: while the height grows by 2 m
    // each second, this is -2.
    float down = 0.0f;   // m/s
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const VelocityNed&) const = default;
};

struct AttitudeQuaternion {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x03;

    // The scalar part comes first, so no rotation is 1, 0, 0, 0. Reorder the components for a
    // library that expects x, y, z, w.
    Vector4f q;  // w, x, y, z
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const AttitudeQuaternion&) const = default;
};

struct AttitudeDcm {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x04;

    // The element in row r and column c is number 3r + c, so the second row starts at 3. Reading
    // it column by column gives the transpose, which for a rotation matrix is the opposite
    // rotation and still looks plausible.
    Matrix3d dcm;  // row-major
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const AttitudeDcm&) const = default;
};

struct EulerAngles {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x05;

    float roll = 0.0f;   // rad
    float pitch = 0.0f;  // rad
    // No range is stated or enforced, so compare two yaws by their wrapped difference: 3.1 and
    // -3.1 are about 0.083 rad apart, not 6.2.
    float yaw = 0.0f;    // rad
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const EulerAngles&) const = default;
};

struct GyroBias {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x06;

    Vector3f bias;  // rad/s
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const GyroBias&) const = default;
};

struct AccelBias {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x07;

    Vector3f bias;  // m/s²
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const AccelBias&) const = default;
};

// Given in metres along the local axes, not in the degrees of PositionLlh, so convert before
// combining the two. One metre north is about 0.000009 degrees of latitude.
struct PositionLlhUncertainty {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x08;

    float north = 0.0f;  // m
    float east = 0.0f;   // m
    float down = 0.0f;   // m
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const PositionLlhUncertainty&) const = default;
};

struct VelocityNedUncertainty {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x09;

    float north = 0.0f;  // m/s
    float east = 0.0f;   // m/s
    float down = 0.0f;   // m/s
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const VelocityNedUncertainty&) const = default;
};

// An estimate and its uncertainty are separate fields, each with its own flags. Check both, since
// valid angles say nothing about whether this field is valid or was sent at all.
struct EulerAnglesUncertainty {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x0A;

    float roll = 0.0f;   // rad
    float pitch = 0.0f;  // rad
    float yaw = 0.0f;    // rad
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const EulerAnglesUncertainty&) const = default;
};

struct GyroBiasUncertainty {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x0B;

    Vector3f bias_uncert;  // rad/s
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const GyroBiasUncertainty&) const = default;
};

struct AccelBiasUncertainty {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x0C;

    Vector3f bias_uncert;  // m/s²
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const AccelBiasUncertainty&) const = default;
};

// Has the same unit and shape as CompAccel further down, so the compiler will not help if one is
// used for the other's numbers; the descriptors are 0x0D and 0x1C.
struct LinearAccel {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x0D;

    Vector3f accel;  // m/s²
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const LinearAccel&) const = default;
};

struct CompAngularRate {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x0E;

    Vector3f gyro;  // rad/s
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const CompAngularRate&) const = default;
};

struct Wgs84GravityMag {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x0F;

    float magnitude = 0.0f;  // m/s²
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const Wgs84GravityMag&) const = default;
};

// A default Status is all zeros, which reads as TELLIC_STARTUP. With no valid_flags to consult, a
// reader must remember for itself whether a Status has been received.
struct Status {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x10;

    // A plain number, which an enum class does not convert to or from by itself. Compare it with
    // static_cast<uint16_t>(FilterMode::FULL_NAV) or cast it to the enum first.
    uint16_t filter_state = 0;   // `FilterMode`
    uint16_t dynamics_mode = 0;  // `FilterDynamicsMode`
    uint16_t status_flags = 0;   // `FilterStatusFlags`

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const Status&) const = default;
};

struct Timestamp {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x11;

    // Must stay a double: late in the week, above 524288 s, a float moves in steps of 0.0625 s and
    // could not tell apart samples that are 10 ms apart.
    double tow = 0.0;  // s, GPS time of week
    // Needed with tow for any interval that crosses the end of a week, where tow falls back to 0.
    // From 604799 s in one week to 1 s in the next is 2 s, while tow alone gives -604798.
    uint16_t week_number = 0;
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const Timestamp&) const = default;
};

struct QuaternionAttitudeUncertainty {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x12;

    Vector4f q;
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const QuaternionAttitudeUncertainty&) const = default;
};

struct GravityVector {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x13;

    Vector3f gravity;  // m/s²
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const GravityVector&) const = default;
};

struct HeadingUpdateState {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x14;

    float heading = 0.0f;         // rad
    // One standard deviation, in radians like the heading itself: 0.0175 is about one degree.
    float heading_1sigma = 0.0f;  // rad
    uint16_t source = 0;          // `HeadingSource`
    uint16_t valid_flags = 0;     // 1 when a valid heading update arrived within the last 2 s

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const HeadingUpdateState&) const = default;
};

struct MagneticModel {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x15;

    float intensity_north = 0.0f;  // gauss
    float intensity_east = 0.0f;   // gauss
    float intensity_down = 0.0f;   // gauss
    // By the usual definition this is the dip below the horizontal, atan2(down, hypot(north,
    // east)), and the declination is atan2(east, north). Intensities of 0.2, 0 and 0.2 gauss give
    // 0.785 and 0. The struct does not enforce this agreement, so set all five values together.
    float inclination = 0.0f;      // rad
    float declination = 0.0f;      // rad
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const MagneticModel&) const = default;
};

struct GyroScaleFactor {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x16;

    Vector3f scale_factor;
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const GyroScaleFactor&) const = default;
};

struct AccelScaleFactor {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x17;

    Vector3f scale_factor;
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const AccelScaleFactor&) const = default;
};

// Carries no factor itself, only the uncertainty, so it has to be matched by axis with a
// GyroScaleFactor received separately.
struct GyroScaleFactorUncertainty {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x18;

    Vector3f scale_factor_uncert;
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const GyroScaleFactorUncertainty&) const = default;
};

struct AccelScaleFactorUncertainty {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x19;

    Vector3f scale_factor_uncert;
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const AccelScaleFactorUncertainty&) const = default;
};

// Not to be confused with MagnetometerOffset, which is also a vector in gauss with flags but has
// descriptor 0x25.
struct MagBias {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x1A;

    Vector3f bias;  // gauss
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const MagBias&) const = default;
};

struct MagBiasUncertainty {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x1B;

    Vector3f bias_uncert;  // gauss
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const MagBiasUncertainty&) const = default;
};

struct CompAccel {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x1C;

    Vector3f accel;  // m/s²
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const CompAccel&) const = default;
};

struct StandardAtmosphere {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x20;

    float geometric_altitude = 0.0f;     // m, input of the calculation
    float geopotential_altitude = 0.0f;  // m
    // Gas formulas need kelvin and pascal, so add 273.15 here and multiply the pressure by 100. At
    // sea level the standard values are 15 degrees, 1013.25 mbar and 1.225 kg/m³, and 101325 /
    // (287.05 × 288.15) gives that density.
    float standard_temperature = 0.0f;   // degrees Celsius
    float standard_pressure = 0.0f;      // mbar
    float standard_density = 0.0f;       // kg/m³
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const StandardAtmosphere&) const = default;
};

struct PressureAltitude {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x21;

    float pressure_altitude = 0.0f;  // m, US 1976 standard atmosphere
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const PressureAltitude&) const = default;
};

struct DensityAltitude {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x22;

    float density_altitude = 0.0f;  // m
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const DensityAltitude&) const = default;
};

struct MagnetometerOffset {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x25;

    Vector3f hard_iron;  // gauss
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const MagnetometerOffset&) const = default;
};

struct MagnetometerMatrix {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x26;

    // The order matters, because a soft-iron matrix need not be symmetric: a transposed one would
    // be accepted and would correct the wrong axes.
    Matrix3d soft_iron;  // row-major
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const MagnetometerMatrix&) const = default;
};

struct MagnetometerOffsetUncertainty {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x28;

    Vector3f hard_iron_uncertainty;  // gauss
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const MagnetometerOffsetUncertainty&) const = default;
};

struct MagnetometerMatrixUncertainty {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x29;

    Matrix3d soft_iron_uncertainty;  // row-major
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const MagnetometerMatrixUncertainty&) const = default;
};

struct MagnetometerCovarianceMatrix {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x2A;

    // Variances are on the diagonal, at 0, 4 and 8, so take the square root for a standard
    // deviation: 0.0004 gives 0.02. As a covariance is symmetric, its transpose is the same
    // matrix.
    Matrix3d covariance;  // row-major
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const MagnetometerCovarianceMatrix&) const = default;
};

struct MagnetometerResidualVector {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x2C;

    Vector3f residual;  // gauss
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const MagnetometerResidualVector&) const = default;
};

// Names no receiver, so it cannot say which antenna it is about; MultiAntennaOffsetCorrection
// carries that number.
struct AntennaOffsetCorrection {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x30;

    Vector3f offset;  // m, vehicle frame
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const AntennaOffsetCorrection&) const = default;
};

struct AntennaOffsetCorrectionUncertainty {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x31;

    Vector3f offset_uncert;  // m
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const AntennaOffsetCorrectionUncertainty&) const = default;
};

struct ClockCorrection {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x32;

    // Counting starts at 1, so the default 0 stands for no receiver, and an array indexed by it
    // needs receiver_id - 1 after a check for 0.
    uint8_t receiver_id = 0;  // 1, 2, ...
    // Multiply by the speed of light to compare it with a range: one microsecond is about 300 m.
    float bias = 0.0f;        // s
    // The bias gained per second. At 1e-9 s/s the clock moves by a nanosecond each second, equal
    // to a range rate of about 0.3 m/s.
    float bias_drift = 0.0f;  // s/s
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const ClockCorrection&) const = default;
};

struct ClockCorrectionUncertainty {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x33;

    uint8_t receiver_id = 0;
    float bias_uncertainty = 0.0f;        // s
    float bias_drift_uncertainty = 0.0f;  // s/s
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const ClockCorrectionUncertainty&) const = default;
};

// The antenna is identified inside the payload and not by the descriptor, so fields for two
// receivers look alike from outside. Store them by receiver_id, or the second replaces the first.
struct MultiAntennaOffsetCorrection {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x34;

    uint8_t receiver_id = 0;  // receiver of the antenna
    Vector3f offset;          // m
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const MultiAntennaOffsetCorrection&) const = default;
};

struct MultiAntennaOffsetCorrectionUncertainty {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x35;

    uint8_t receiver_id = 0;
    Vector3f offset_uncert;  // m
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const MultiAntennaOffsetCorrectionUncertainty&) const = default;
};

// These lie along earth-fixed axes and cannot be compared axis by axis with the north, east, down
// values of PositionLlhUncertainty.
struct EcefPosUncertainty {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x36;

    Vector3f pos_uncertainty;  // m
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const EcefPosUncertainty&) const = default;
};

struct EcefVelUncertainty {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x37;

    Vector3f vel_uncertainty;  // m/s
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const EcefVelUncertainty&) const = default;
};

struct EcefPos {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x40;

    // Coordinates on the ground reach about 6.4 million metres, where a float moves in steps of
    // 0.5 m, so do not narrow this to the vector type used for the velocity below.
    Vector3d position_ecef;  // m
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const EcefPos&) const = default;
};

struct EcefVel {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x41;

    Vector3f velocity_ecef;  // m/s, ECEF
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const EcefVel&) const = default;
};

struct RelPosNed {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x42;

    // The third component is positive downwards: a point 5 m above the reference has -5.
    Vector3d relative_position;  // m, north east down from the configured reference
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const RelPosNed&) const = default;
};

// A value of 0 with flags 0 is only the default and does not mean that the odometer has no error;
// look at the flags first.
struct OdometerScaleFactorError {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x47;

    float scale_factor_error = 0.0f;
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const OdometerScaleFactorError&) const = default;
};

// Has flags of its own, so it may be invalid while the error in field 0x47 is valid, and its
// default of 0 must not be taken for perfect certainty.
struct OdometerScaleFactorErrorUncertainty {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x48;

    float scale_factor_error_uncertainty = 0.0f;
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const OdometerScaleFactorErrorUncertainty&) const = default;
};

}  // namespace zeb::data_filter
