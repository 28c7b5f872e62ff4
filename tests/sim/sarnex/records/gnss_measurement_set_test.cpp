#include "sim/sarnex/records/gnss_measurement_set.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <type_traits>

#include "sim/sarnex/records/ephemeris_tables.h"
#include "sim/sarnex/records/gnss_receiver_input.h"
#include "sim/sarnex/records/ionosphere_parameters.h"

namespace sarnex {
namespace {

// The adapter and the engine share these records by copying them whole.
static_assert(std::is_trivially_copyable_v<GnssMeasurementSet>);
static_assert(std::is_trivially_copyable_v<GnssReceiverInput>);
static_assert(std::is_trivially_copyable_v<BroadcastEphemerisTable>);
static_assert(std::is_trivially_copyable_v<GlonassEphemerisTable>);
static_assert(std::is_trivially_copyable_v<IonosphereParameters>);
static_assert(std::is_same_v<ReceiverMeasurementSet, DualAntennaSolution>);

// The engine writes the dual-antenna heading by name; the adapter copies it into the simulation
// output as four doubles, the flag being the first byte of the fourth.
TEST(GnssMeasurementSet, HeadingRecordTravelsAsFourDoubles) {
    DualAntennaMeasurementSet written{};
    written.course.time = 1000.5;
    written.course.course = -0.75;
    written.course.half_speed = 0.01;
    written.course.valid = 1;
    static_assert(sizeof(GnssCourseRecord) == 4 * sizeof(double));
    std::array<double, 4> copied{};
    std::memcpy(copied.data(), &written.course, sizeof(copied));
    EXPECT_EQ(copied[0], 1000.5);
    EXPECT_EQ(copied[1], -0.75);
    EXPECT_EQ(copied[2], 0.01);
    std::uint8_t flag = 0;
    std::memcpy(&flag, &copied[3], 1);
    EXPECT_EQ(flag, 1);

    DualAntennaSolution read{};
    std::memcpy(&read, &written, sizeof(read));
    EXPECT_EQ(read.course.course, -0.75);
}

// The adapter fills the ionosphere record with alpha after one unused double; the engine reads
// alpha and beta by name.
TEST(IonosphereParameters, AlphaAndBetaFollowTheTimeAndOneSpareDouble) {
    IonosphereParameters p{};
    p.alpha = {1, 2, 3, 4};
    p.beta = {5, 6, 7, 8};
    std::array<double, 11> slots{};
    static_assert(sizeof(IonosphereParameters) == sizeof(slots));
    std::memcpy(slots.data(), &p, sizeof(p));
    EXPECT_EQ(slots[2], 1.0);
    EXPECT_EQ(slots[9], 8.0);
}

}  // namespace
}  // namespace sarnex
