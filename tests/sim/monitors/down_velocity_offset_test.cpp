// The down velocity's error the receivers' residuals show, against hand-computed means and
// standard errors of residuals laid out so that the noise's own mean is known.
#include "sim/monitors/down_velocity_offset.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

namespace {

using case_name::PrintTo;
using Navigation::DownVelocityOffset;

struct OffsetCase {
    const char* name;
    double error_m_s;   // the filter's down velocity off by this (the residuals' mean, negated)
    double noise_m_s;   // residuals alternate by this either side of it
    double rate_hz;
    double seconds;
    double expected_m_s;
    double tolerance_m_s;
};

// Residuals alternating +-noise about the error: their weighted mean lies within the noise over
// the count of epochs of the error, their spread is the noise. One epoch a second for 60 s counts
// as some 39 residuals (the weights over 20 s: (1/(1-e^-0.05))^2 / (1/(1-e^-0.1)) = 39.0), so
// two standard errors of 0.08 m/s noise are 0.026 m/s.
const OffsetCase kOffsetCases[] = {
    {"shown_at_1_hz", 0.055, 0.08, 1.0, 60.0, 0.055, 0.003},
    {"shown_at_20_hz", -0.03, 0.08, 20.0, 60.0, 0.03, 0.001},
    {"within_two_standard_errors", 0.02, 0.08, 1.0, 60.0, 0.0, 0.0},
    {"noise_alone", 0.0, 0.08, 1.0, 60.0, 0.0, 0.0},
    {"too_few_residuals", 0.055, 0.0, 1.0, 8.0, 0.0, 0.0},
};

class DownVelocityOffsetShown : public testing::TestWithParam<OffsetCase> {};

TEST_P(DownVelocityOffsetShown, IsTheResidualsMeanBeyondTwoOfItsStandardErrors) {
    const OffsetCase& c = GetParam();
    DownVelocityOffset offset;
    int k = 0;
    for (double t = 0.0; t < c.seconds - 1e-9; t += 1.0 / c.rate_hz, ++k) {
        const double sign = k % 2 == 0 ? 1.0 : -1.0;
        offset.residual(100.0 + t, -c.error_m_s + sign * c.noise_m_s);
    }
    EXPECT_NEAR(offset.offset_m_s(), c.expected_m_s, c.tolerance_m_s);
}

INSTANTIATE_TEST_SUITE_P(Cases, DownVelocityOffsetShown, testing::ValuesIn(kOffsetCases),
                         case_name::ByName());

// Older residuals count less: an error the filter has shed 60 s ago (three memories) no longer
// shows once the residuals since have been at nil.
TEST(DownVelocityOffset, ForgetsAnErrorTheFilterHasShed) {
    DownVelocityOffset offset;
    for (int k = 0; k < 60; ++k) offset.residual(k, 0.06);
    EXPECT_NEAR(offset.offset_m_s(), 0.06, 1e-9) << "no spread: the mean itself";
    for (int k = 60; k < 120; ++k) offset.residual(k, k % 2 == 0 ? 0.02 : -0.02);
    EXPECT_EQ(offset.offset_m_s(), 0.0);
}

}  // namespace
