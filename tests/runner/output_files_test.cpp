// The residual JSON and the debug CSV, byte for byte where their format is fixed.
#include "runner/output_files.h"

#include <gtest/gtest.h>

#include "runner/time_span.h"
#include "support/case_name.h"

namespace {

using case_name::PrintTo;

using brantel_gnss_ins::ResidualKey;
using brantel_gnss_ins::ResidualLog;
using brantel_gnss_ins::ResidualRecord;

// A log without a single key serialises to JSON null, not to an empty array.
TEST(ResidualJson, EmptyLogIsNull) {
    EXPECT_EQ(runner::residuals_json(ResidualLog{}).dump(4), "null");
}

// The keys go in as types 5, 5 and 2 with labels 7, 3 and 0, yet the output must start with type 2
// and then give label 3 before label 7. The label 0 of the first entry must not appear as a
// subgroup_label at all.
TEST(ResidualJson, EntriesFollowTheKeyOrderAndLeaveOutAZeroLabel) {
    ResidualLog log;
    ResidualRecord applied;
    applied.internal_timestamps_ns = 250;
    applied.external_timestamps_ns = -3;
    applied.active = true;
    applied.measurement_errors = {0.1F};
    applied.whitened_measurement_errors = {};
    applied.raw_residuals = {1.5F, -2.0F};
    applied.adaptive_residuals = {};
    ResidualRecord evaluated;
    // The same empty vectors are set here as in the applied record, but there they print as [] and
    // here as null. This record is also left inactive and has no residuals in it.
    evaluated.measurement_errors = {};
    evaluated.whitened_measurement_errors = {};
    evaluated.raw_residuals = {};
    evaluated.adaptive_residuals = {};
    log[ResidualKey{6, 5, 7}] = {applied};
    log[ResidualKey{6, 5, 3}] = {evaluated};
    // Two records under one key become columns: each field is an array with one element per
    // record, in the order logged, so index 1 is the evaluated record throughout.
    log[ResidualKey{6, 2, 0}] = {applied, evaluated};

    // The float 0.1F widens to double before printing, hence 0.10000000149011612.
    const std::string expected = R"([
    {
        "data": {
            "active": [
                1,
                0
            ],
            "adaptive_residuals": [
                [],
                null
            ],
            "external_timestamps_ns": [
                -3,
                0
            ],
            "internal_timestamps_ns": [
                250,
                0
            ],
            "measurement_errors": [
                [
                    0.10000000149011612
                ],
                null
            ],
            "raw_residuals": [
                [
                    1.5,
                    -2.0
                ],
                null
            ],
            "whitened_measurement_errors": [
                [],
                null
            ]
        },
        "source_id": 6,
        "type_id": 2
    },
    {
        "data": {
            "active": [
                0
            ],
            "adaptive_residuals": [
                null
            ],
            "external_timestamps_ns": [
                0
            ],
            "internal_timestamps_ns": [
                0
            ],
            "measurement_errors": [
                null
            ],
            "raw_residuals": [
                null
            ],
            "whitened_measurement_errors": [
                null
            ]
        },
        "source_id": 6,
        "subgroup_label": 3,
        "type_id": 5
    },)";
    const std::string text = runner::residuals_json(log).dump(4);
    // The expected text stops after the second entry, so only that much is compared byte for byte;
    // the third entry is checked just by its label 7 below.
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    EXPECT_NE(text.find(R"("subgroup_label": 7,)"), std::string::npos);
}

struct RowCase {
    const char* name;
    BrantelSimulation::DebugRow row;
    const char* line;
};

class DebugCsvRow : public ::testing::TestWithParam<RowCase> {};

// The time columns keep every digit of the stored seconds; the channels keep the stream's six
// significant digits.
TEST_P(DebugCsvRow, KeepsTheTimesWhole) {
    EXPECT_EQ(runner::debug_csv_row(GetParam().row), GetParam().line);
}

// 1234567.0 as a channel loses digits to 1.23457e+06, while 250 * 1e-9 as a time stays in fixed
// notation with the digits that tell its double from its neighbours.
INSTANTIATE_TEST_SUITE_P(
    Rows, DebugCsvRow,
    ::testing::Values(RowCase{"quarter_second",
                              {0.25, 1400000000.12, 12.34, -0.0123456789, 0.0, 0.0},
                              "0.25, 1400000000.12, 12.34, -0.0123457, 0, 0"},
                      RowCase{"minute_with_wide_channels",
                              {60.0, 1400000000.0, 1234567.0, 1e-7, -3.5, 0.0},
                              "60, 1400000000, 1.23457e+06, 1e-07, -3.5, 0"},
                      RowCase{"time_250_ns",
                              {250 * 1e-9, 1391385601.01, 0, 0, 0, 0},
                              "0.00000025000000000000004, 1391385601.01, 0, 0, 0, 0"}),
    case_name::ByName());

// Equality is exact on purpose: a third of a second past 1e9 has no short decimal, so a column
// printed with too few digits would read back as another double.
TEST(DebugCsvRow, TimesReadBackToTheStoredValue) {
    for (double t : {1391385601.01, 1391385659.94, 0.10000025000000001, 1e9 + 1.0 / 3.0}) {
        const std::string line = runner::debug_csv_row({t, t, 0, 0, 0, 0});
        EXPECT_EQ(std::stod(line.substr(0, line.find(','))), t) << line;
    }
}

TEST(TimeSpan, GpsTimeGrowsWithTheWeekNumber) {
    EXPECT_EQ(runner::gps_time_ns(0, 0.5), 500'000'000);
    EXPECT_EQ(runner::gps_time_ns(2300, 345600.25),
              2300LL * 604'800'000'000'000 + 345'600'250'000'000);
    // 15250 weeks are 9.2232e18 ns, just under the 64-bit limit of about 9.2234e18, so this week
    // must still come out exact and not saturated.
    EXPECT_EQ(runner::gps_time_ns(15250, 0.0), 15250LL * 604'800'000'000'000);
    EXPECT_LT(runner::gps_time_ns(15249, 604799.0), runner::gps_time_ns(15250, 0.0));
    // Beyond the 64-bit nanosecond range a stamp saturates rather than wrapping around.
    EXPECT_EQ(runner::gps_time_ns(65535, 604799.0), std::numeric_limits<std::int64_t>::max());
    // This count lies above 2^53 and has no exact double, yet the seconds must equal the literal
    // exactly.
    EXPECT_EQ(runner::ns_to_seconds(1'391'385'601'010'000'000), 1391385601.01);
}

// Digits past the nanosecond are dropped from the stop time: 12.1234567891234 becomes
// 12.123456789, while a start of 10.0 passes unchanged.
TEST(TimeSpan, StopTimeBeyondNanosecondsIsTruncated) {
    runner::TimeSpanKeys keys;
    keys.start_s = 10.0;
    keys.stop_s = 12.1234567891234;
    // Sensor data from 9 s to 13 s of week 0 covers the span.
    ZEB_Data in;
    // 401 samples 0.01 s apart run from 9.0 to 13.0 s; in week 0 the time of week is also the full
    // GPS time, so one value serves as both stamp and content.
    for (int k = 0; k <= 400; ++k) {
        const double tow = 9.0 + 0.01 * k;
        in.gps_timestamp.add_entry(tow, zeb::data_shared::GpsTimestamp{tow, 0, 3});
        in.delta_theta.add_entry(tow, zeb::data_sensor::DeltaTheta{});
    }
    std::vector<std::string> warnings;
    const runner::SettledSpan span = runner::settle_time_span(keys, in, warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(span.stop_s, 12.123456789);
    EXPECT_EQ(span.start_s, 10.0);
}

}  // namespace
