// The device's stamps against the receivers' GPS time: one table of receiver epochs (5 Hz, each
// with the offset at which it came in) and spans, and whether the span is refused and why.
#include "runner/device_time_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runner/time_span.h"
#include "zebdata/zeb_data.h"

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

// The packets are found as the reader finds them: bytes full of sync pairs and cut-off
// packets give no arrival, and a recording rebuilt from a store (sensor set first, then the
// receivers) gives none either, since its order says nothing of when an epoch came in.
TEST(DeviceTimeArrivals, NoneFromDamagedBytesOrARebuiltRecording) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("device_time_arrivals_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string bytes(65536, '\0');
    std::uint32_t x = 99;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        x = x * 1664525U + 1013904223U;
        const auto r = static_cast<char>(x >> 24);
        bytes[i] = (i % 7 == 0) ? '\x75' : (i % 7 == 1) ? '\x65' : (i % 7 == 2) ? '\x80' : r;
    }
    std::ofstream(dir / "damaged.bin", std::ios::binary) << bytes;
    EXPECT_TRUE(runner::receiver_arrivals((dir / "damaged.bin").string()).empty());

    ZEB_Data store;
    for (int k = 0; k < 100; ++k) {
        const double tow = 1000.0 + 0.01 * k;
        zeb::data_shared::GpsTimestamp stamp;
        stamp.tow = tow;
        stamp.week_number = 2300;
        stamp.valid_flags = 0x3;
        store.gps_timestamp.add_entry(2300 * 604800.0 + tow, stamp);
        store.delta_theta.add_entry(2300 * 604800.0 + tow, zeb::data_sensor::DeltaTheta{});
        if (k % 20 != 0) continue;
        zeb::data_gnss::GpsTime own;
        own.tow = tow;
        own.week_number = 2300;
        own.valid_flags = 0x3;
        store.gnss_gps_time[0].add_entry(2300 * 604800.0 + tow, own);
    }
    ASSERT_TRUE(store.save_binary_file((dir / "rebuilt.bin").string(), nullptr));
    EXPECT_TRUE(runner::receiver_arrivals((dir / "rebuilt.bin").string()).empty());
    EXPECT_THROW(runner::receiver_arrivals((dir / "missing.bin").string()), runner::RecordingError);
    std::filesystem::remove_all(dir);
}

}  // namespace
