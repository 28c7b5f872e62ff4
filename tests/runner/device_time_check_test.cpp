// The device's stamps against the receivers' GPS time: one table of receiver epochs (5 Hz, each
// with the offset at which it came in) and spans, and whether the span is refused and why.
#include "runner/device_time_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/time_span.h"

namespace {

using runner::ReceiverArrival;

struct OffsetCase {
    const char* name;
    std::vector<double> offsets_s;  // device stamp minus GPS time, epoch by epoch
    double start_s;
    double stop_s;
    const char* refusal;  // nullptr when the span runs
};

// Epoch i of receiver 1 at GPS 1000 + 0.2 i s.
std::vector<ReceiverArrival> arrivals(const std::vector<double>& offsets) {
    std::vector<ReceiverArrival> a;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const double gps = 1000.0 + 0.2 * static_cast<double>(i);
        a.push_back({1, gps, gps + offsets[i]});
    }
    return a;
}

std::vector<double> stepped(double before, double after, std::size_t at, std::size_t count) {
    std::vector<double> offsets(count, before);
    for (std::size_t i = at; i < count; ++i) offsets[i] = after;
    return offsets;
}

const std::vector<OffsetCase> cases = {
    {"latency_that_wanders", {0.05, 0.12, 0.03, 0.2, 0.08, 0.15, 0.01, 0.1}, 0, 2000, nullptr},
    {"one_late_epoch", {0.05, 0.05, 0.05, 0.9, 0.05, 0.05, 0.05}, 0, 2000, nullptr},
    {"the_last_epoch_late", {0.05, 0.05, 0.05, 0.05, 0.9}, 0, 2000, nullptr},
    {"step_of_0_3_s_within_the_span", stepped(0.05, 0.35, 5, 10), 0, 2000,
     "the device's time stamps step 0.3 s ahead of the receivers' GPS time between GPS "
     "1000.85 s and GPS 1001.35 s (GNSS receiver 1's epoch of GPS 1001 s came in under the "
     "device's stamp of GPS 1001.35 s), and the span from GPS 0 s to GPS 2000 s crosses the step"},
    {"step_back", stepped(0.05, -0.45, 5, 10), 0, 2000, "step 0.5 s behind the receivers'"},
    {"span_after_the_step", stepped(0.0, 2.0, 5, 10), 1002.5, 2000,
     "and the span from GPS 1002.5 s to GPS 2000 s lies after it"},
    {"span_before_the_step", stepped(0.0, 2.0, 5, 10), 0, 1000.9, nullptr},
    {"stepped_and_back_before_the_span", {0, 0, 0.5, 0.5, 0.5, 0, 0, 0, 0}, 1001.4, 2000, nullptr},
};

class DeviceTimeCheck : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(DeviceTimeCheck, RefusesOnlyASpanWhoseStampsSteppedAway) {
    const OffsetCase& c = GetParam();
    try {
        runner::refuse_stepped_device_time(arrivals(c.offsets_s), c.start_s, c.stop_s);
        EXPECT_EQ(c.refusal, nullptr) << "the span ran";
    } catch (const runner::RecordingError& e) {
        ASSERT_NE(c.refusal, nullptr) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceTimeCheck, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
