// Which receiver records and samples the calibration may take as measurements.

#include "antcal/buffers/gnss_usability.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace AntCal {
namespace {

using zeb::data_gnss::FixInfo;
using FixType = FixInfo::FixType;

// A receiver record as a device with a 3D fix sends it.
AntCalDeviceGNSS fixed_record() {
    AntCalDeviceGNSS r;
    // Sets only what the fix and finiteness checks need to accept; the other fields keep their
    // defaults. Tests spoil one field of a fresh copy, so a refusal can be laid to that field.
    r.timestamp.tow = 200000.0;
    r.pos_ecef.x = {4.3e6, 0.65e6, 4.67e6};
    r.pos_ecef.x_accuracy = 0.05f;
    r.pos_ecef.valid_flags = zeb::data_gnss::PosEcef::ValidFlags::all;
    r.vel_ecef.v = {1.0f, 2.0f, 0.1f};
    r.vel_ecef.v_accuracy = 0.03f;
    r.vel_ecef.valid_flags = zeb::data_gnss::VelEcef::ValidFlags::all;
    r.pos_llh.latitude = 47.4;
    r.pos_llh.longitude = 8.5;
    r.fix_info.fix_type = static_cast<uint8_t>(FixType::FIX_3D);
    r.fix_info.valid_flags = FixInfo::ValidFlags::all;
    return r;
}

TEST(GnssUsability, OnlyAPositionFixWithValidPositionAndVelocityIsAFix) {
    struct Case {
        FixType type;
        bool fix;
    };
    // A 2D fix is refused along with the time-only and empty ones, while the differential and both
    // RTK types count like a plain 3D fix.
    const Case types[] = {{FixType::FIX_3D, true},         {FixType::FIX_2D, false},
                          {FixType::FIX_TIME_ONLY, false}, {FixType::FIX_NONE, false},
                          {FixType::FIX_INVALID, false},   {FixType::FIX_RTK_FLOAT, true},
                          {FixType::FIX_RTK_FIXED, true},  {FixType::FIX_DIFFERENTIAL, true}};
    for (const Case& c : types) {
        AntCalDeviceGNSS r = fixed_record();
        r.fix_info.fix_type = static_cast<uint8_t>(c.type);
        EXPECT_EQ(gnss_record_has_fix(r), c.fix) << static_cast<int>(c.type);
        // A record that does not say its fix type is judged on its flags alone.
        r.fix_info.valid_flags = 0;
        // Even FIX_NONE passes here: with its valid flags cleared the type is ignored, and the
        // position and velocity flags are still set.
        EXPECT_TRUE(gnss_record_has_fix(r)) << static_cast<int>(c.type);
    }
    // What a receiver without a fix sends: zeros with the position and velocity flags clear.
    AntCalDeviceGNSS no_position = fixed_record();
    // The coordinates and the 3D fix type stay in place, so the cleared flags alone must cause the
    // refusal.
    no_position.pos_ecef.valid_flags = 0;
    EXPECT_FALSE(gnss_record_has_fix(no_position));
    AntCalDeviceGNSS no_velocity = fixed_record();
    // The accuracy bit alone leaves the flags non-zero, so a check for any set bit would wrongly
    // accept this record.
    no_velocity.vel_ecef.valid_flags = zeb::data_gnss::VelEcef::ValidFlags::velocity_accuracy;
    EXPECT_FALSE(gnss_record_has_fix(no_velocity));
}

TEST(GnssUsability, ARecordWithAnyValueThatIsNotANumberIsRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(gnss_record_finite(fixed_record()));
    AntCalDeviceGNSS r = fixed_record();
    r.pos_ecef.x.y = nan;
    EXPECT_FALSE(gnss_record_finite(r));
    // Starting afresh matters: the NaN left in the position would otherwise cause the next refusal
    // by itself.
    r = fixed_record();
    r.vel_ned.heading_accuracy = inf;
    EXPECT_FALSE(gnss_record_finite(r));
    r = fixed_record();
    r.pos_llh.msl_height = nan;
    EXPECT_FALSE(gnss_record_finite(r));
    r = fixed_record();
    r.timestamp.tow = nan;
    EXPECT_FALSE(gnss_record_finite(r));
}

TEST(GnssUsability, ARecordWithAValueNoReceiverReportsIsRefused) {
    // A damaged float field near the largest float is finite but no receiver's value; a GNSS
    // orbit's radius (2.66e7 m) and the largest time of week are.
    AntCalDeviceGNSS r = fixed_record();
    // The largest float is about 3.4e38, so an is-finite test passes this value; only a limit on
    // magnitude refuses it.
    r.vel_ecef.v[0] = 3.0e38f;
    EXPECT_FALSE(gnss_record_finite(r));
    r = fixed_record();
    // A limit on the upper side alone would let this negative value through.
    r.pos_ecef.x_accuracy = -2.0e9f;
    EXPECT_FALSE(gnss_record_finite(r));
    r = fixed_record();
    // With y and z unchanged the radius comes to about 2.70e7 m, which the limits must still
    // admit.
    r.pos_ecef.x.x = 2.66e7;
    r.vel_ned.speed = 515.0f;
    EXPECT_TRUE(gnss_record_finite(r));
}

TEST(GnssUsability, ASampleWeighsInOnlyWithFiniteValuesAndPositiveAccuracies) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    AntCalSampleGNSS good{};
    good.pos_ecef[0] = 4.3e6;
    good.pos_ecef_accuracy = 0.05;
    good.vel_ecef_accuracy = 0.03;
    EXPECT_TRUE(gnss_sample_measurable(good));
    struct Case {
        const char* name;
        // A pointer to member lets one loop spoil a different field in each case.
        double AntCalSampleGNSS::*field;
        double value;
    };
    // Zero itself is refused. NaN compares false with everything, so a check for "zero or less"
    // would miss it, and infinity passes a check for "greater than zero".
    const Case cases[] = {
        {"zero position accuracy", &AntCalSampleGNSS::pos_ecef_accuracy, 0.0},
        {"negative velocity accuracy", &AntCalSampleGNSS::vel_ecef_accuracy, -0.03},
        {"NaN position accuracy", &AntCalSampleGNSS::pos_ecef_accuracy, nan},
        {"infinite velocity accuracy", &AntCalSampleGNSS::vel_ecef_accuracy, inf}};
    for (const Case& c : cases) {
        AntCalSampleGNSS s = good;
        s.*c.field = c.value;
        EXPECT_FALSE(gnss_sample_measurable(s)) << c.name;
    }
    AntCalSampleGNSS s = good;
    // The last velocity and middle position components are spoiled, so checking only the first of
    // each array would not do.
    s.vel_ecef[2] = nan;
    EXPECT_FALSE(gnss_sample_measurable(s));
    s = good;
    s.pos_ecef[1] = -inf;
    EXPECT_FALSE(gnss_sample_measurable(s));
}

}  // namespace
}  // namespace AntCal
