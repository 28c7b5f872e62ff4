// Every field struct against the wire tables of the protocol: its field descriptor, its wire
// size, where each item starts (an item is copied whole or not at all), and a round trip through
// a real packet. The offsets below are copied from the protocol's field tables, not derived from
// the structs.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "zeb/add_field.h"
#include "zeb/field_view.h"
#include "zeb/fields.h"
#include "zeb/packet.h"

#include "tests/zeb/field_bytes.h"

namespace {

using zeb_test::Bytes;
using zeb_test::from_bytes;
using zeb_test::to_bytes;
using Offsets = std::vector<size_t>;

// Bytes 1..125 in a scrambled order: never zero (so a filled member differs from a default one)
// and never above 0x7E in any byte (so no float or double built from them is NaN).
Bytes pattern(size_t size) {
    // 37 and 125 share no factor, so any 125 bytes in a row are all different and misplaced bytes
    // show up. The run starts 12, 49, 86, 123, 35; for i = 4, 159 % 125 = 34, plus 1.
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(1 + (i * 37 + 11) % 125);
    return bytes;
}

// Function pointers that hide the struct type, so one plain loop can run the same checks on every
// row of the table. `ops<T>()` fills them in for a given T.
struct FieldOps {
    uint8_t own_descriptor;
    Bytes (*default_bytes)();
    Bytes (*reinsert)(const Bytes& payload);  // extract into a default struct, insert again
    // add_field into a packet, finalize, validate, walk, extract: equal to the struct sent?
    ::testing::AssertionResult (*packet_round_trip)(const Bytes& payload);
};

// Sends a T through the packet writer and reader and stops at the first step that fails. Returning
// an AssertionResult instead of asserting inside lets the caller add the field's name to the
// reason.
template <class T>
::testing::AssertionResult packet_round_trip(const Bytes& payload) {
    const T sent = from_bytes<T>(payload);
    // Room for the longest packet: 4 header bytes, up to 255 payload bytes from a one-byte length,
    // and 2 checksum bytes make 261. The longest field in the table needs 2 + 218 of the payload
    // bytes.
    std::array<uint8_t, 261> buffer{};
    zeb_packet_view packet = make_packet_view(buffer.data(), buffer.size(), 0x82);
    if (!zeb::add_field(packet, sent)) return ::testing::AssertionFailure() << "add_field failed";
    packet_finalize(packet);

    // Copies exactly the finished packet, so the reading side does not see the unused tail of
    // `buffer`. Finalizing has to come first, since this copy is what gets validated. `view` and
    // `field` point into `received`, which must stay alive and unresized while they are in use.
    Bytes received(buffer.begin(), buffer.begin() + packet_total_length(packet));
    zeb_packet_view view;
    packet_from_buffer(view, received.data(), received.size());
    if (!packet_is_valid(view)) return ::testing::AssertionFailure() << "packet not valid";
    zeb_field_view field = field_first(view);
    if (field_descriptor(field) != T::FIELD_DESCRIPTOR) {
        return ::testing::AssertionFailure() << "descriptor " << int(field_descriptor(field));
    }
    // The payload length leaves out the field's own length and descriptor bytes, so it must equal
    // the struct's wire size. Nothing may remain after it, as the packet was given just one field.
    if (field_payload_length(field) != payload.size() || field.remaining_length != 0) {
        return ::testing::AssertionFailure() << "payload length " << int(field.payload_length);
    }
    const T got = from_bytes<T>(Bytes(field.payload, field.payload + field.payload_length));
    // Compares through the struct's operator== and not byte by byte. A NaN member would fail here
    // even if it had been sent correctly; pattern() keeps them out.
    if (!(got == sent)) return ::testing::AssertionFailure() << "members differ";
    // Left to the end because field_next overwrites `field`, whose payload is still needed above.
    if (field_next(field)) return ::testing::AssertionFailure() << "a second field";
    return ::testing::AssertionSuccess();
}

template <class T>
FieldOps ops() {
    // Lambdas without captures convert to plain function pointers, which is why everything they
    // need comes in through T or the payload argument.
    return {T::FIELD_DESCRIPTOR, [] { return to_bytes(T{}); },
            [](const Bytes& payload) { return to_bytes(from_bytes<T>(payload)); },
            &packet_round_trip<T>};
}

// One row of the wire table. Each item ends where the next one starts, and the last entry doubles
// as the total: {0, 4, 8, 10} means items of 4, 4 and 2 bytes, 10 in all. Entries must rise,
// because the short-payload test takes the last one that fits.
struct FieldCase {
    std::string name;
    uint8_t descriptor;
    Offsets items;  // offset of every item in wire order, then the wire size
    FieldOps ops;
};

// `end` itself is left out: steps(10, 74, 8) gives 10, 18 and so on to 66, the starts of eight
// doubles, and the caller has to add the 74. `step` must not be 0, or the loop would not end.
Offsets steps(size_t first, size_t end, size_t step) {
    Offsets out;
    for (size_t o = first; o < end; o += step) out.push_back(o);
    return out;
}

// Strings the lists together without sorting or dropping repeats, so the parts must be given in
// wire order and must not overlap.
Offsets join(std::initializer_list<Offsets> parts) {
    Offsets out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A vector counts as one item: with 8 bytes of payload, nothing of it is read. TRIPLE has the same
// 14 bytes but three separate floats, so 8 bytes fill two of them. A struct that changes from one
// form to the other needs the other constant, though its size stays the same.
const Offsets VECTOR = {0, 12, 14};
const Offsets TRIPLE = {0, 4, 8, 12, 14};
const Offsets MATRIX = {0, 36, 38};
const Offsets SCALAR = {0, 4, 6};
const Offsets GPS_TIME = {0, 8, 10, 12};
// steps(16, 224, 8) yields 16 to 216. The entries up to 208 start 25 doubles; 216 is where those
// end and the last 2-byte item starts, and 218 is the total.
const Offsets EPHEMERIS = join({{0, 1, 2, 10, 12, 13, 14, 15}, steps(16, 224, 8), {218}});

// The single list behind the five tests that loop over the structs, so one added row covers a new
// struct in all of them. Descriptors repeat between groups: 0x04 is sensor ScaledAccel, gnss
// PosEcef and filter AttitudeDcm, hence the group in each name.
std::vector<FieldCase> all_fields() {
    namespace sn = zeb::data_sensor;
    namespace sh = zeb::data_shared;
    namespace sy = zeb::data_system;
    namespace ai = zeb::commands_aiding;
    namespace gn = zeb::data_gnss;
    namespace fi = zeb::data_filter;
    // Reserved arrays are listed element by element, since each element is read on its own:
    // HeadAidStatus has two 4-byte ones at 5 and 9, GnssPosAidStatus eight single bytes at 7 to
    // 14. A vector, matrix or quaternion is one entry.
    return {
        {"sensor ScaledAccel", 0x04, {0, 12}, ops<sn::ScaledAccel>()},
        {"sensor ScaledGyro", 0x05, {0, 12}, ops<sn::ScaledGyro>()},
        {"sensor ScaledMag", 0x06, {0, 12}, ops<sn::ScaledMag>()},
        {"sensor DeltaTheta", 0x07, {0, 12}, ops<sn::DeltaTheta>()},
        {"sensor DeltaVelocity", 0x08, {0, 12}, ops<sn::DeltaVelocity>()},
        {"sensor CompEulerAngles", 0x0C, {0, 4, 8, 12}, ops<sn::CompEulerAngles>()},
        {"sensor GpsTimestamp", 0x12, GPS_TIME, ops<sn::GpsTimestamp>()},
        {"sensor TemperatureAbs", 0x14, {0, 4, 8, 12}, ops<sn::TemperatureAbs>()},
        {"sensor ScaledPressure", 0x17, {0, 4}, ops<sn::ScaledPressure>()},
        {"sensor OdometerData", 0x40, {0, 4, 8, 10}, ops<sn::OdometerData>()},
        {"shared GpsTimestamp", 0xD3, GPS_TIME, ops<sh::GpsTimestamp>()},
        {"shared ReferenceTimestamp", 0xD5, {0, 8}, ops<sh::ReferenceTimestamp>()},
        {"system BuiltInTest", 0x01, steps(0, 17, 1), ops<sy::BuiltInTest>()},
        {"system TimeSyncStatus", 0x02, {0, 1, 2}, ops<sy::TimeSyncStatus>()},
        {"aiding PosLlh", 0xA2, {0, 1, 2, 10, 11, 19, 27, 35, 47, 49}, ops<ai::PosLlh>()},
        {"aiding VelNed", 0xA9, {0, 1, 2, 10, 11, 23, 35, 37}, ops<ai::VelNed>()},
        {"aiding HeadingTrue", 0xB1, {0, 1, 2, 10, 11, 15, 19, 21}, ops<ai::HeadingTrue>()},
        {"gnss PosLlh", 0x03, {0, 8, 16, 24, 32, 36, 40, 42}, ops<gn::PosLlh>()},
        {"gnss PosEcef", 0x04, {0, 24, 28, 30}, ops<gn::PosEcef>()},
        {"gnss VelNed", 0x05, {0, 12, 16, 20, 24, 28, 32, 34}, ops<gn::VelNed>()},
        {"gnss VelEcef", 0x06, {0, 12, 16, 18}, ops<gn::VelEcef>()},
        {"gnss Dop", 0x07, {0, 4, 8, 12, 16, 20, 24, 28, 30}, ops<gn::Dop>()},
        {"gnss UtcTime", 0x08, {0, 2, 3, 4, 5, 6, 7, 11, 13}, ops<gn::UtcTime>()},
        {"gnss GpsTime", 0x09, GPS_TIME, ops<gn::GpsTime>()},
        {"gnss ClockInfo", 0x0A, {0, 8, 16, 24, 26}, ops<gn::ClockInfo>()},
        {"gnss FixInfo", 0x0B, {0, 1, 2, 4, 6}, ops<gn::FixInfo>()},
        {"gnss HwStatus", 0x0D, {0, 1, 2, 3, 5}, ops<gn::HwStatus>()},
        {"gnss ClockInfo2", 0x10, {0, 8, 16, 24, 32, 34}, ops<gn::ClockInfo2>()},
        {"gnss GpsLeapSeconds", 0x11, {0, 1, 3}, ops<gn::GpsLeapSeconds>()},
        {"gnss SbasInfo", 0x12, {0, 8, 10, 11, 12, 13, 14, 16}, ops<gn::SbasInfo>()},
        {"gnss SbasCorrection",
         0x13,
         {0, 1, 2, 10, 12, 13, 14, 15, 19, 23, 25},
         ops<gn::SbasCorrection>()},
        {"gnss SatelliteStatus",
         0x20,
         {0, 1, 2, 10, 12, 13, 14, 18, 22, 23, 25},
         ops<gn::SatelliteStatus>()},
        {"gnss Raw",
         0x22,
         {0, 1, 2, 10, 12, 14, 15, 16, 17, 18, 22, 23, 31, 39, 43, 47, 51, 55, 59, 61},
         ops<gn::Raw>()},
        {"gnss BaseStationInfo", 0x30, {0, 8, 10, 34, 38, 40, 42, 44}, ops<gn::BaseStationInfo>()},
        {"gnss RtkCorrectionsStatus",
         0x31,
         {0, 8, 10, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 50},
         ops<gn::RtkCorrectionsStatus>()},
        {"gnss GpsEphemeris", 0x61, EPHEMERIS, ops<gn::GpsEphemeris>()},
        {"gnss GloEphemeris",
         0x62,
         {0,  1,  2,  10, 12, 13, 14, 18, 22, 23, 31, 39,  63,
          75, 87, 88, 89, 90, 94, 95, 96, 97, 98, 99, 100, 102},
         ops<gn::GloEphemeris>()},
        {"gnss GalileoEphemeris", 0x63, EPHEMERIS, ops<gn::GalileoEphemeris>()},
        {"gnss GpsIonoCorr", 0x71, join({{0, 8}, steps(10, 74, 8), {74, 76}}),
         ops<gn::GpsIonoCorr>()},
        {"gnss GalileoIonoCorr", 0x73, {0, 8, 10, 34, 35, 37}, ops<gn::GalileoIonoCorr>()},
        {"filter PositionLlh", 0x01, {0, 8, 16, 24, 26}, ops<fi::PositionLlh>()},
        {"filter VelocityNed", 0x02, TRIPLE, ops<fi::VelocityNed>()},
        {"filter AttitudeQuaternion", 0x03, {0, 16, 18}, ops<fi::AttitudeQuaternion>()},
        {"filter AttitudeDcm", 0x04, MATRIX, ops<fi::AttitudeDcm>()},
        {"filter EulerAngles", 0x05, TRIPLE, ops<fi::EulerAngles>()},
        {"filter GyroBias", 0x06, VECTOR, ops<fi::GyroBias>()},
        {"filter AccelBias", 0x07, VECTOR, ops<fi::AccelBias>()},
        {"filter PositionLlhUncertainty", 0x08, TRIPLE, ops<fi::PositionLlhUncertainty>()},
        {"filter VelocityNedUncertainty", 0x09, TRIPLE, ops<fi::VelocityNedUncertainty>()},
        {"filter EulerAnglesUncertainty", 0x0A, TRIPLE, ops<fi::EulerAnglesUncertainty>()},
        {"filter GyroBiasUncertainty", 0x0B, VECTOR, ops<fi::GyroBiasUncertainty>()},
        {"filter AccelBiasUncertainty", 0x0C, VECTOR, ops<fi::AccelBiasUncertainty>()},
        {"filter LinearAccel", 0x0D, VECTOR, ops<fi::LinearAccel>()},
        {"filter CompAngularRate", 0x0E, VECTOR, ops<fi::CompAngularRate>()},
        {"filter Wgs84GravityMag", 0x0F, SCALAR, ops<fi::Wgs84GravityMag>()},
        {"filter Status", 0x10, {0, 2, 4, 6}, ops<fi::Status>()},
        {"filter Timestamp", 0x11, GPS_TIME, ops<fi::Timestamp>()},
        {"filter QuaternionAttitudeUncertainty",
         0x12,
         {0, 16, 18},
         ops<fi::QuaternionAttitudeUncertainty>()},
        {"filter GravityVector", 0x13, VECTOR, ops<fi::GravityVector>()},
        {"filter HeadingUpdateState", 0x14, {0, 4, 8, 10, 12}, ops<fi::HeadingUpdateState>()},
        {"filter MagneticModel", 0x15, {0, 4, 8, 12, 16, 20, 22}, ops<fi::MagneticModel>()},
        {"filter GyroScaleFactor", 0x16, VECTOR, ops<fi::GyroScaleFactor>()},
        {"filter AccelScaleFactor", 0x17, VECTOR, ops<fi::AccelScaleFactor>()},
        {"filter GyroScaleFactorUncertainty", 0x18, VECTOR, ops<fi::GyroScaleFactorUncertainty>()},
        {"filter AccelScaleFactorUncertainty", 0x19, VECTOR,
         ops<fi::AccelScaleFactorUncertainty>()},
        {"filter MagBias", 0x1A, VECTOR, ops<fi::MagBias>()},
        {"filter MagBiasUncertainty", 0x1B, VECTOR, ops<fi::MagBiasUncertainty>()},
        {"filter CompAccel", 0x1C, VECTOR, ops<fi::CompAccel>()},
        {"filter StandardAtmosphere",
         0x20,
         {0, 4, 8, 12, 16, 20, 22},
         ops<fi::StandardAtmosphere>()},
        {"filter PressureAltitude", 0x21, SCALAR, ops<fi::PressureAltitude>()},
        {"filter DensityAltitude", 0x22, SCALAR, ops<fi::DensityAltitude>()},
        {"filter MagnetometerOffset", 0x25, VECTOR, ops<fi::MagnetometerOffset>()},
        {"filter MagnetometerMatrix", 0x26, MATRIX, ops<fi::MagnetometerMatrix>()},
        {"filter MagnetometerOffsetUncertainty", 0x28, VECTOR,
         ops<fi::MagnetometerOffsetUncertainty>()},
        {"filter MagnetometerMatrixUncertainty", 0x29, MATRIX,
         ops<fi::MagnetometerMatrixUncertainty>()},
        {"filter MagnetometerCovarianceMatrix", 0x2A, MATRIX,
         ops<fi::MagnetometerCovarianceMatrix>()},
        {"filter MagnetometerResidualVector", 0x2C, VECTOR, ops<fi::MagnetometerResidualVector>()},
        {"filter AntennaOffsetCorrection", 0x30, VECTOR, ops<fi::AntennaOffsetCorrection>()},
        {"filter AntennaOffsetCorrectionUncertainty", 0x31, VECTOR,
         ops<fi::AntennaOffsetCorrectionUncertainty>()},
        {"filter ClockCorrection", 0x32, {0, 1, 5, 9, 11}, ops<fi::ClockCorrection>()},
        {"filter ClockCorrectionUncertainty",
         0x33,
         {0, 1, 5, 9, 11},
         ops<fi::ClockCorrectionUncertainty>()},
        {"filter MultiAntennaOffsetCorrection",
         0x34,
         {0, 1, 13, 15},
         ops<fi::MultiAntennaOffsetCorrection>()},
        {"filter MultiAntennaOffsetCorrectionUncertainty",
         0x35,
         {0, 1, 13, 15},
         ops<fi::MultiAntennaOffsetCorrectionUncertainty>()},
        {"filter EcefPosUncertainty", 0x36, VECTOR, ops<fi::EcefPosUncertainty>()},
        {"filter EcefVelUncertainty", 0x37, VECTOR, ops<fi::EcefVelUncertainty>()},
        {"filter EcefPos", 0x40, {0, 24, 26}, ops<fi::EcefPos>()},
        {"filter EcefVel", 0x41, VECTOR, ops<fi::EcefVel>()},
        {"filter RelPosNed", 0x42, {0, 24, 26}, ops<fi::RelPosNed>()},
        {"filter GnssPosAidStatus", 0x43, join({{0, 1, 5}, steps(7, 16, 1)}),
         ops<fi::GnssPosAidStatus>()},
        {"filter GnssAttAidStatus", 0x44, join({{0, 4}, steps(6, 15, 1)}),
         ops<fi::GnssAttAidStatus>()},
        {"filter HeadAidStatus", 0x45, {0, 4, 5, 9, 13}, ops<fi::HeadAidStatus>()},
        {"filter AidingMeasurementSummary",
         0x46,
         {0, 4, 5, 6, 7},
         ops<fi::AidingMeasurementSummary>()},
        {"filter OdometerScaleFactorError", 0x47, SCALAR, ops<fi::OdometerScaleFactorError>()},
        {"filter OdometerScaleFactorErrorUncertainty", 0x48, SCALAR,
         ops<fi::OdometerScaleFactorErrorUncertainty>()},
        {"filter GnssDualAntennaStatus",
         0x49,
         {0, 4, 8, 12, 13, 15, 17},
         ops<fi::GnssDualAntennaStatus>()},
    };
}

TEST(FieldStructs, DescriptorAndWireSizeMatchTheTables) {
    for (const FieldCase& c : all_fields()) {
        EXPECT_EQ(c.ops.own_descriptor, c.descriptor) << c.name;
        EXPECT_EQ(c.ops.default_bytes().size(), c.items.back()) << c.name;
    }
}

TEST(FieldStructs, EveryPayloadByteBelongsToAMember) {
    for (const FieldCase& c : all_fields()) {
        const Bytes payload = pattern(c.items.back());
        // A byte that extract skips or insert leaves out shows up as a difference. Two members of
        // one size swapped alike in both would still pass; which member sits where is the subject
        // of field_examples_test.cpp.
        EXPECT_EQ(c.ops.reinsert(payload), payload) << c.name;
    }
}

TEST(FieldStructs, SurplusPayloadBytesAreIgnored) {
    for (const FieldCase& c : all_fields()) {
        const Bytes payload = pattern(c.items.back());
        Bytes longer = payload;
        // 0x7E does not occur in the pattern, whose largest byte is 125 = 0x7D, so a surplus byte
        // taken into a member would stand out.
        longer.insert(longer.end(), {0x7E, 0x7E, 0x7E, 0x7E, 0x7E});
        EXPECT_EQ(c.ops.reinsert(longer), payload) << c.name;
    }
}

TEST(FieldStructs, ShortPayloadFillsOnlyTheItemsThatFitWhole) {
    // For every cut length, the items that end inside the cut are read and everything from the
    // first item that does not fit keeps its default value.
    for (const FieldCase& c : all_fields()) {
        const size_t size = c.items.back();
        const Bytes full = pattern(size);
        const Bytes defaults = c.ops.default_bytes();
        // Both ends are included: a cut of 0 must leave the struct at its defaults and a cut of
        // `size` must fill it completely.
        for (size_t cut = 0; cut <= size; ++cut) {
            size_t filled = 0;
            for (size_t boundary : c.items) {
                // The boundaries rise, so the last one assigned is the largest that fits. For {0,
                // 4, 8, 10} cut at 7 that is 4: the first item is read and the three loose bytes
                // of the second are not.
                if (boundary <= cut) filled = boundary;
            }
            // The first item that does not fit also stops the smaller ones behind it. GPS_TIME cut
            // at 3 has no room for its 8-byte item, and the 2-byte one after it must not take
            // those bytes instead, so `filled` is 0 and the whole struct stays at its defaults.
            Bytes expected(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(filled));
            expected.insert(expected.end(), defaults.begin() + static_cast<std::ptrdiff_t>(filled),
                            defaults.end());
            // A vector of exactly `cut` bytes, not a shorter length over `full`, so that reading
            // on would leave the vector instead of quietly finding the right bytes.
            const Bytes got = c.ops.reinsert(Bytes(full.begin(), full.begin() + cut));
            EXPECT_EQ(got, expected) << c.name << " cut at " << cut;
        }
    }
}

TEST(FieldStructs, RoundTripThroughAPacket) {
    for (const FieldCase& c : all_fields()) {
        EXPECT_TRUE(c.ops.packet_round_trip(pattern(c.items.back()))) << c.name;
    }
}

}  // namespace

// GPS and Galileo records share one wire layout but must stay apart: code that files or
// converts ephemerides tells the systems apart by type and by descriptor.
TEST(FieldStructs, GpsAndGalileoEphemeridesShareALayoutButNotAType) {
    namespace gn = zeb::data_gnss;
    static_assert(!std::is_same_v<gn::GpsEphemeris, gn::GalileoEphemeris>);
    // Equal sizes in memory say nothing about the wire; the two round trips below check that. Both
    // static_asserts act at compile time, so turning one type into an alias of the other stops the
    // build.
    static_assert(sizeof(gn::GpsEphemeris) == sizeof(gn::GalileoEphemeris));
    const Bytes payload = pattern(to_bytes(gn::GpsEphemeris{}).size());
    EXPECT_EQ(to_bytes(from_bytes<gn::GalileoEphemeris>(payload)), payload);
    EXPECT_EQ(to_bytes(from_bytes<gn::GpsEphemeris>(payload)), payload);
    EXPECT_EQ(gn::GpsEphemeris::FIELD_DESCRIPTOR, 0x61);
    EXPECT_EQ(gn::GalileoEphemeris::FIELD_DESCRIPTOR, 0x63);
}
