// Field structs against byte strings worked out by hand: which member sits where, and values
// that must survive unchanged.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "zeb/add_field.h"
#include "zeb/fields.h"

#include "tests/zeb/field_bytes.h"

namespace {

using zeb_test::Bytes;
using zeb_test::from_bytes;
using zeb_test::to_bytes;

// Wire numbers run from the most significant byte down in IEEE 754 form: 1.0f has sign 0 and
// biased exponent 127, which packs to 0x3F80 followed by a zero fraction.
const Bytes ONE_F32 = {0x3F, 0x80, 0x00, 0x00};                       // 1.0f
const Bytes ONE_F64 = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};                 // 1.0
const Bytes MINUS_TWO_AND_HALF_F64 = {0xC0, 0x04, 0, 0, 0, 0, 0, 0};  // -2.5

struct MemberAtOffset {
    std::string name;
    Bytes defaults;  // the struct as default-constructed, on the wire
    Bytes wire;      // the same with one member set
    size_t offset;
    Bytes expected;
};

// T and Member come from the member pointer, while Value is deduced on its own. That lets a case
// write a plain 1 for a float, double or integer member; the cast makes it the member's type
// before it is serialized.
template <class T, class Member, class Value>
MemberAtOffset member(std::string name, Member T::*m, Value value, size_t offset, Bytes expected) {
    // Apart from the member set below, `v` has to equal `T{}`, since the test expects all other
    // bytes to match. That needs structs that initialise their own members: `T v;` leaves a scalar
    // without an initialiser indeterminate.
    T v;
    v.*m = static_cast<Member>(value);
    return {std::move(name), to_bytes(T{}), to_bytes(v), offset, std::move(expected)};
}

// For what a pointer to a member of T cannot name: an array element, a matrix entry or a member of
// a nested struct. T cannot be deduced from the lambda, so the call spells it out.
template <class T, class Set>
MemberAtOffset nested(std::string name, Set set, size_t offset, Bytes expected) {
    T v;
    set(v);
    return {std::move(name), to_bytes(T{}), to_bytes(v), offset, std::move(expected)};
}

// One member set: its bytes must stand at the offset of the wire table, and every other byte
// must be as in the default struct.
TEST(FieldMembers, StandAtTheirWireOffsets) {
    namespace gn = zeb::data_gnss;
    namespace fi = zeb::data_filter;
    namespace ai = zeb::commands_aiding;
    namespace sn = zeb::data_sensor;
    // clang-format off
    const std::vector<MemberAtOffset> cases = {
        member("OdometerData.uncertainty", &sn::OdometerData::uncertainty, 1, 4, ONE_F32),
        member("TemperatureAbs.mean_temp", &sn::TemperatureAbs::mean_temp, 1, 8, ONE_F32),
        member("aiding PosLlh.height", &ai::PosLlh::height, 1, 27, ONE_F64),
        member("aiding PosLlh.frame_id", &ai::PosLlh::frame_id, 0x42, 10, {0x42}),
        nested<ai::PosLlh>("aiding PosLlh.time.nanoseconds", [](auto& v) { v.time.nanoseconds = 0x0102; }, 2, {0, 0, 0, 0, 0, 0, 1, 2}),
        nested<ai::VelNed>("aiding VelNed.uncertainty.z", [](auto& v) { v.uncertainty.z = 1; }, 31, ONE_F32),
        member("aiding HeadingTrue.uncertainty", &ai::HeadingTrue::uncertainty, 1, 15, ONE_F32),
        member("gnss PosLlh.msl_height", &gn::PosLlh::msl_height, 1, 24, ONE_F64),
        member("gnss VelNed.ground_speed", &gn::VelNed::ground_speed, 1, 16, ONE_F32),
        member("gnss VelNed.heading_accuracy", &gn::VelNed::heading_accuracy, 1, 28, ONE_F32),
        member("gnss Dop.tdop", &gn::Dop::tdop, 1, 16, ONE_F32),
        member("gnss UtcTime.msec", &gn::UtcTime::msec, 999, 7, {0, 0, 0x03, 0xE7}),
        member("gnss UtcTime.sec", &gn::UtcTime::sec, 59, 6, {59}),
        member("gnss ClockInfo2.drift_accuracy_estimate", &gn::ClockInfo2::drift_accuracy_estimate, 1, 24, ONE_F64),
        member("gnss SbasInfo.sbas_status", &gn::SbasInfo::sbas_status, 0x0F, 13, {0x0F}),
        member("gnss SbasCorrection.iono_correction", &gn::SbasCorrection::iono_correction, 1, 19, ONE_F32),
        member("gnss SatelliteStatus.azimuth", &gn::SatelliteStatus::azimuth, 1, 18, ONE_F32),
        member("gnss Raw.receiver_id", &gn::Raw::receiver_id, 0x0102, 12, {0x01, 0x02}),
        member("gnss Raw.quality", &gn::Raw::quality, 5, 22, {5}),
        member("gnss Raw.carrier_phase", &gn::Raw::carrier_phase, -2.5, 31, MINUS_TWO_AND_HALF_F64),
        member("gnss Raw.phase_uncert", &gn::Raw::phase_uncert, 1, 47, ONE_F32),
        member("gnss Raw.lock_time", &gn::Raw::lock_time, 1, 55, ONE_F32),
        member("gnss BaseStationInfo.station_id", &gn::BaseStationInfo::station_id, 4095, 38, {0x0F, 0xFF}),
        member("gnss RtkCorrectionsStatus.beidou_correction_latency", &gn::RtkCorrectionsStatus::beidou_correction_latency, 1, 28, ONE_F32),
        nested<gn::RtkCorrectionsStatus>("gnss RtkCorrectionsStatus.reserved[3]", [](auto& v) { v.reserved[3] = 0x01020304; }, 44, {1, 2, 3, 4}),
        member("gnss GpsEphemeris.t_oc", &gn::GpsEphemeris::t_oc, 1, 16, ONE_F64),
        member("gnss GpsEphemeris.ISC_L2C", &gn::GpsEphemeris::ISC_L2C, 1, 64, ONE_F64),
        member("gnss GpsEphemeris.eccentricity", &gn::GpsEphemeris::eccentricity, 1, 120, ONE_F64),
        member("gnss GpsEphemeris.omega_dot", &gn::GpsEphemeris::omega_dot, 1, 144, ONE_F64),
        member("gnss GalileoEphemeris.c_rs", &gn::GalileoEphemeris::c_rs, 1, 208, ONE_F64),
        member("gnss GloEphemeris.tb", &gn::GloEphemeris::tb, 900, 18, {0, 0, 0x03, 0x84}),
        nested<gn::GloEphemeris>("gnss GloEphemeris.a.z", [](auto& v) { v.a.z = 1; }, 83, ONE_F32),
        member("gnss GloEphemeris.P4", &gn::GloEphemeris::P4, 1, 99, {1}),
        nested<gn::GpsIonoCorr>("gnss GpsIonoCorr.beta[0]", [](auto& v) { v.beta[0] = 1; }, 42, ONE_F64),
        member("gnss GalileoIonoCorr.disturbance_flags", &gn::GalileoIonoCorr::disturbance_flags, 0x3E, 34, {0x3E}),
        nested<fi::AttitudeQuaternion>("filter AttitudeQuaternion.q[0] (w)", [](auto& v) { v.q[0] = 1; }, 0, ONE_F32),
        nested<fi::AttitudeDcm>("filter AttitudeDcm.dcm(2,1)", [](auto& v) { v.dcm(2, 1) = 1; }, 28, ONE_F32),
        member("filter HeadingUpdateState.source", &fi::HeadingUpdateState::source, 8, 8, {0, 8}),
        member("filter MagneticModel.declination", &fi::MagneticModel::declination, 1, 16, ONE_F32),
        member("filter StandardAtmosphere.standard_pressure", &fi::StandardAtmosphere::standard_pressure, 1, 12, ONE_F32),
        member("filter ClockCorrection.bias_drift", &fi::ClockCorrection::bias_drift, 1, 5, ONE_F32),
        nested<fi::MultiAntennaOffsetCorrection>("filter MultiAntennaOffsetCorrection.offset.x", [](auto& v) { v.offset.x = 1; }, 1, ONE_F32),
        nested<fi::HeadAidStatus>("filter HeadAidStatus.reserved[1]", [](auto& v) { v.reserved[1] = 1; }, 9, ONE_F32),
        member("filter AidingMeasurementSummary.indicator", &fi::AidingMeasurementSummary::indicator, 0x06, 6, {0x06}),
        member("filter GnssDualAntennaStatus.status_flags", &fi::GnssDualAntennaStatus::status_flags, 7, 13, {0x00, 0x07}),
        member("filter GnssDualAntennaStatus.fix_type", &fi::GnssDualAntennaStatus::fix_type, 2, 12, {2}),
    };
    // clang-format on
    for (const MemberAtOffset& c : cases) {
        // ASSERT ends the test at once, which keeps the copy below from writing past the end of
        // `expected` when a case's offset is too large. `defaults` is as long as `wire` because a
        // struct's wire size does not depend on its values.
        ASSERT_LE(c.offset + c.expected.size(), c.wire.size()) << c.name;
        Bytes expected = c.defaults;
        std::copy(c.expected.begin(), c.expected.end(), expected.begin() + c.offset);
        // Comparing the whole string catches a misplaced member and also one that spills into its
        // neighbours. UtcTime.msec = 999 is 0x03E7, so bytes 7 to 10 must read 00 00 03 E7 and the
        // other nine of the 13 bytes must keep their defaults.
        EXPECT_EQ(c.wire, expected) << c.name;
    }
}

TEST(FieldExamples, SharedGpsTimestampFromItsBytes) {
    // 0x411 is a biased exponent of 1041, so 2^18, and the fraction D4C makes it 1.8310546875 *
    // 262144 = 480000. Then 0x087E = 2048 + 126 = 2174 for the week, and 0x0003 for the flags.
    const Bytes payload = {0x41, 0x1D, 0x4C, 0, 0, 0, 0, 0, 0x08, 0x7E, 0x00, 0x03};
    const auto t = from_bytes<zeb::data_shared::GpsTimestamp>(payload);
    EXPECT_EQ(t.tow, 480000.0);
    EXPECT_EQ(t.week_number, 2174);
    EXPECT_EQ(t.valid_flags, zeb::data_shared::GpsTimestamp::ValidFlags::time_valid);

    zeb::data_shared::GpsTimestamp old;
    old.valid_flags = 0x77;
    // Ten bytes hold the 8-byte tow and the 2-byte week and stop short of the flags. The preset
    // 0x77 differs from the 3 in the payload, so finding it afterwards shows that the flags were
    // left untouched.
    const auto cut = from_bytes(Bytes(payload.begin(), payload.begin() + 10), old);
    EXPECT_EQ(cut.tow, 480000.0);
    EXPECT_EQ(cut.week_number, 2174);
    EXPECT_EQ(cut.valid_flags, 0x77);
}

TEST(FieldExamples, StatusTravelsAsThreeBigEndianWords) {
    zeb::data_filter::Status status;
    status.filter_state = static_cast<uint16_t>(zeb::data_filter::FilterMode::FULL_NAV);
    status.dynamics_mode =
        static_cast<uint16_t>(zeb::data_filter::FilterDynamicsMode::SARNEX_DEFAULT);
    status.status_flags = 0x3004;
    // Also pins the enumerators' numbers, 4 and 1: renumbering either would change what goes on
    // the wire.
    EXPECT_EQ(to_bytes(status), (Bytes{0x00, 0x04, 0x00, 0x01, 0x30, 0x04}));
}

TEST(FieldExamples, ReservedBytesAndOddBytesSurvive) {
    zeb::data_filter::GnssPosAidStatus aid;
    aid.receiver_id = 2;
    aid.status = 0x4001;
    aid.reserved = {1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes wire = to_bytes(aid);
    // The first five bytes are receiver_id and a 4-byte item this test leaves at its default, so
    // the comparison starts at offset 5 with the 2-byte status, followed by the eight reserved
    // bytes.
    EXPECT_EQ(Bytes(wire.begin() + 5, wire.end()), (Bytes{0x40, 0x01, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(from_bytes<zeb::data_filter::GnssPosAidStatus>(wire), aid);

    // A wire boolean of 5 is neither normalised on reading nor on writing.
    const auto sync = from_bytes<zeb::data_system::TimeSyncStatus>({0x05, 0x11});
    EXPECT_EQ(sync.time_sync, 0x05);
    EXPECT_EQ(to_bytes(sync), (Bytes{0x05, 0x11}));

    zeb::data_gnss::GloEphemeris glo;
    glo.freq_number = -7;
    // freq_number is signed: -7 in one byte is 256 - 7 = 249 = 0xF9, at offset 13. Reading it back
    // as unsigned would give 249, which the next check rules out.
    EXPECT_EQ(to_bytes(glo)[13], 0xF9);
    EXPECT_EQ(from_bytes<zeb::data_gnss::GloEphemeris>(to_bytes(glo)).freq_number, -7);
}

TEST(FieldExamples, GpsAndGalileoEphemeridesDifferOnlyInDescriptor) {
    Bytes payload(218);
    // Fills the 218 wire bytes with 1 to 100, starting over at i = 100. No byte exceeds 0x64, so
    // no floating-point member becomes NaN, which would fail the equality check on `a` even for
    // identical bytes.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i % 100 + 1);
    const auto gps = from_bytes<zeb::data_gnss::GpsEphemeris>(payload);
    const auto galileo = from_bytes<zeb::data_gnss::GalileoEphemeris>(payload);
    EXPECT_EQ(to_bytes(gps), to_bytes(galileo));
    EXPECT_EQ(gps.a, galileo.a);
    EXPECT_EQ(gps.satellite_id, galileo.satellite_id);
    EXPECT_EQ(zeb::data_gnss::GpsEphemeris::FIELD_DESCRIPTOR, 0x61);
    EXPECT_EQ(zeb::data_gnss::GalileoEphemeris::FIELD_DESCRIPTOR, 0x63);
}

// Where a block's enumerators count up from its first one, adding or dropping one in the middle
// shifts the last, so checking the ends also guards the values between.
TEST(FieldExamples, SignalIdBlocksEndWhereTheProtocolSays) {
    using Id = zeb::data_gnss::GnssSignalId;
    EXPECT_EQ(static_cast<int>(Id::GPS_L1CDP), 15);
    EXPECT_EQ(static_cast<int>(Id::GLONASS_G2P), 0x23);
    EXPECT_EQ(static_cast<int>(Id::GALILEO_E5AIQ), 0x52);
    EXPECT_EQ(static_cast<int>(Id::SBAS_L5IQ), 0x63);
    EXPECT_EQ(static_cast<int>(Id::QZSS_L1CDP), 0x8C);
    EXPECT_EQ(static_cast<int>(Id::BEIDOU_B2A), 0xA9);
}

// The echoes' descriptors as the device sends them, written out rather than formed from the
// offset constant, so that a wrong constant cannot hide behind itself.
TEST(FieldExamples, EchoDescriptorsAreTheDevicesNumbers) {
    namespace ai = zeb::commands_aiding;
    // Taking 0x80 off the three numbers below leaves 0x22, 0x29 and 0x31. field_structs_test.cpp
    // lists the same echoes as literals, so a changed descriptor has to be changed in both files.
    EXPECT_EQ(ai::ECHO_DESCRIPTOR_OFFSET, 0x80);
    EXPECT_EQ(ai::PosLlh::FIELD_DESCRIPTOR, 0xA2);
    EXPECT_EQ(ai::VelNed::FIELD_DESCRIPTOR, 0xA9);
    EXPECT_EQ(ai::HeadingTrue::FIELD_DESCRIPTOR, 0xB1);
}

}  // namespace
