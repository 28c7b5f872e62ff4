#include <gtest/gtest.h>

#include "sim/brantel_gnss_ins/filter/nav_state.h"
#include "sim/navigation/geodesy.h"

namespace brantel_gnss_ins {
namespace {

using Navigation::Vector3;

// The device turns a fix's sigma vector into the new frame's axes as it turns any vector, signs
// and all: at 0 deg N 0 deg E north is ECEF z, east ECEF y and down -x, so (1, 2, 3) m reads
// (3, 2, -1) m. Until the first update the outputs carry these sigmas (docs/validity.md, the
// gross outputs on its own IMU grade); a variance-correct spread would not be the device's.
TEST(NavStatePosition, AFixSigmaVectorIsTurnedIntoTheFrameAsTheDeviceTurnsIt) {
    Navigation::VectorEstimate<double, 3> fix = Navigation::llh_to_ecef(
        Navigation::llh_from_degrees(0.0, 0.0, 100.0, 1.0, 1.0, 1.0, true));
    fix.sigma = Vector3{1.0, 2.0, 3.0};
    NavState state;
    set_position_from_ecef(state, fix);
    const Vector3 expected_ned{3.0, 2.0, -1.0};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(state.position.sigma[k], expected_ned[k], 1e-9) << k;
    EXPECT_TRUE(state.position.valid);
}

}  // namespace
}  // namespace brantel_gnss_ins
