// The device's stamps against the receivers' GPS time: one table of receiver epochs (5 Hz, each
// with the offset at which it came in) and spans, and whether the span is refused and why.
#include "runner/device_time_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "runner/time_span.h"
#include "support/case_name.h"
#include "support/recording_builder.h"
#include "zebdata/zeb_data.h"

namespace {

using case_name::PrintTo;

using runner::ReceiverArrival;

struct OffsetCase {
    const char* name;
    std::vector<double> offsets_s;  // device stamp minus GPS time, epoch by epoch
    double start_s;
    double stop_s;
    const char* refusal;  // nullptr when the span runs
    double period_s = 0.2;
};

// Epoch i of receiver 1 at GPS 1000 + period i, behind sensor packets every 10 ms of device
// time since the epoch before (a step back leaves stamps both sides of the new one).
std::vector<ReceiverArrival> arrivals(const std::vector<double>& offsets, double period_s = 0.2) {
    std::vector<ReceiverArrival> a;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const double gps = 1000.0 + period_s * static_cast<double>(i);
        const double device = gps + offsets[i];
        const double after_last = i == 0 ? device : a.back().device_s + 0.01;
        a.push_back({1, gps, device, std::min(after_last, device), std::max(after_last, device)});
    }
    return a;
}

std::vector<double> stepped(double before, double after, std::size_t at, std::size_t count) {
    std::vector<double> offsets(count, before);
    for (std::size_t i = at; i < count; ++i) offsets[i] = after;
    return offsets;
}

// 10-Hz epochs on time but for two that come in 0.25 s late, the two behind them waiting their
// turn (as on a busy link), at 1 s and again at 2 s.
std::vector<double> late_on_a_busy_link() {
    std::vector<double> offsets(40, 0.0);
    for (std::size_t at : {10, 20}) {
        offsets[at] = offsets[at + 1] = 0.25;
        offsets[at + 2] = 0.15;
        offsets[at + 3] = 0.05;
    }
    return offsets;
}

const std::vector<OffsetCase> cases = {
    {"latency_that_wanders", {0.05, 0.12, 0.03, 0.2, 0.08, 0.15, 0.01, 0.1}, 0, 2000, nullptr},
    {"latency_of_a_few_hundred_ms", std::vector<double>(20, 0.35), 0, 2000, nullptr},
    // The band's earliest edge, -0.1 s, as GPS seconds near 1e9 give it (a few hundred
    // nanoseconds below): inside the band, from the start and throughout.
    {"offset_at_the_bands_earliest_edge", stepped(-0.1 - 3e-7, 0.0, 5, 15), 0, 2000, nullptr},
    {"offset_at_the_bands_edge_throughout", std::vector<double>(20, -0.1 - 3e-7), 0, 2000, nullptr},
    {"one_late_epoch", {0.05, 0.05, 0.05, 0.9, 0.05, 0.05, 0.05}, 0, 2000, nullptr},
    {"the_last_epoch_late", {0.05, 0.05, 0.05, 0.05, 0.9}, 0, 2000, nullptr},
    {"the_first_epoch_late", {0.9, 0.05, 0.05, 0.05, 0.05}, 0, 2000, nullptr},
    {"epochs_late_on_a_busy_link_at_10_hz", late_on_a_busy_link(), 0, 2000, nullptr, 0.1},
    {"step_of_0_3_s_within_the_latencies", stepped(0.05, 0.35, 5, 10), 0, 2000,
     "the device's time stamps step 0.300 s ahead of the receivers' GPS time between GPS "
     "1000.85 s (0.8 s into the recording, week 0, time of week 1000.85 s) and GPS 1001.35 s (1.3 "
     "s into "
     "the recording, week 0, time of week 1001.35 s), more than the 0.2 s by which a receiver's "
     "latency "
     "wanders (GNSS receiver 1's epoch of GPS 1001 s came in under the device's stamp of GPS "
     "1001.35 s), and the span from GPS 0 s to GPS 2000 s crosses the step"},
    {"step_just_beyond_the_wander", stepped(0.05, 0.2504, 5, 10), 0, 2000,
     "step 0.200400 s ahead of the receivers' GPS time"},
    {"span_after_a_step_within_the_latencies", stepped(0.05, 0.35, 5, 10), 1001.4, 2000, nullptr},
    {"step_back", stepped(0.05, -0.45, 5, 10), 0, 2000,
     "step 0.500 s behind the receivers' GPS time between GPS 1000.85 s (0.8 s into the "
     "recording, week 0, time of week 1000.85 s) and GPS 1000.55 s (0.5 s into the recording, week "
     "0, time of "
     "week 1000.55 s) and stay so to the recording's end"},
    {"span_after_the_step", stepped(0.0, 2.0, 5, 10), 1002.5, 2000,
     "and the span from GPS 1002.5 s to GPS 2000 s takes stamps of it: every build would take "
     "the stamps for GPS time, 2.000 s off the receivers' solutions, and give out wrong "
     "solutions as valid; simulate the part before it (\"Start Time\": 0 and a \"Stop Time\" at "
     "or before GPS 1002.6 s) on its own"},
    {"span_before_the_step", stepped(0.0, 2.0, 5, 10), 0, 1000.9, nullptr},
    {"stepped_and_back_before_the_span", {0, 0, 0.5, 0.5, 0.5, 0, 0, 0, 0}, 1001.4, 2000, nullptr},
    // A clock off from the first epoch has no first epoch to trust.
    {"clock_off_from_the_start", std::vector<double>(20, 2.0), 0, 2000,
     "the device's time stamps run 2.000 s ahead of the receivers' GPS time throughout the "
     "recording (GNSS receiver 1's epoch of GPS 1000 s came in under the device's stamp of GPS "
     "1002 s), and the span from GPS 0 s to GPS 2000 s takes stamps of it: every build would "
     "take the stamps for GPS time, 2.000 s off the receivers' solutions, and give out wrong "
     "solutions as valid; no part of the recording keeps to GPS time: set the device's clock to "
     "GPS time before recording"},
    {"clock_behind_from_the_start", std::vector<double>(20, -1.5), 0, 2000,
     "run 1.500 s behind the receivers' GPS time throughout the recording"},
    // Set to GPS time at epoch 10 (GPS 1002 s): the stamps before it reached GPS 1003.8 s.
    {"clock_synchronised_the_part_after_it", stepped(2.0, 0.0, 10, 30), 1003.9, 2000, nullptr},
    {"clock_synchronised_a_span_into_the_part_before", stepped(2.0, 0.0, 10, 30), 1003, 2000,
     "the device's time stamps run 2.000 s ahead of the receivers' GPS time from the recording's "
     "start up to the stamp GPS 1003.81 s (1.81 s into the recording, week 0, time of week 1003.81 "
     "s) "
     "(GNSS receiver 1's epoch of GPS 1000 s came in under the device's stamp of GPS 1002 s), "
     "and the span from GPS 1003 s to GPS 2000 s takes stamps of it: every build would take "
     "the stamps for GPS time, 2.000 s off the receivers' solutions, and give out wrong "
     "solutions as valid; simulate the part after it (a \"Start Time\" after GPS 1003.81 s) on "
     "its own"},
};

class DeviceTimeCheck : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(DeviceTimeCheck, RefusesOnlyASpanThatTakesStampsOffGpsTime) {
    const OffsetCase& c = GetParam();
    try {
        runner::refuse_stepped_device_time(arrivals(c.offsets_s, c.period_s), c.start_s, c.stop_s);
        EXPECT_EQ(c.refusal, nullptr) << "the span ran";
    } catch (const runner::RecordingError& e) {
        ASSERT_NE(c.refusal, nullptr) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceTimeCheck, ::testing::ValuesIn(cases), case_name::ByName());

// A run whose start was not asked for takes the stretch after a clock that was off, when its
// stamps keep to GPS time after it; and only then.
TEST(DeviceTimeStart, TheStretchAfterASynchronisation) {
    const auto synchronised = arrivals(stepped(2.0, 0.0, 10, 30));
    const auto faults = runner::device_clock_faults(synchronised);
    const runner::ClockFault* fault = runner::fault_to_start_after(faults, 1002.0, 1005.8);
    ASSERT_NE(fault, nullptr);
    EXPECT_DOUBLE_EQ(fault->to_s, 1003.81);
    EXPECT_EQ(
        runner::started_after_fault_warning(*fault, 1004.0, 1002.0),
        "the run starts at GPS 1004 s (2 s into the recording, week 0, time of week 1004 s), after "
        "the device's time stamps run 2.000 s ahead of the receivers' GPS time from the "
        "recording's start up to the stamp GPS 1003.81 s (1.81 s into the recording, week 0, time "
        "of "
        "week 1003.81 s): every build would have taken them for GPS time; a span that takes "
        "stamps up to GPS 1003.81 s is refused");
    const auto off_throughout = arrivals(std::vector<double>(20, 2.0));
    EXPECT_EQ(
        runner::fault_to_start_after(runner::device_clock_faults(off_throughout), 1002.0, 1006.0),
        nullptr);
    const auto stepped_ahead = arrivals(stepped(0.0, 2.0, 5, 10));
    EXPECT_EQ(
        runner::fault_to_start_after(runner::device_clock_faults(stepped_ahead), 1003.0, 1003.8),
        nullptr);
}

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

// IMU stamps in file order (milliseconds after GPS 2300 weeks + 1000 s): a step back by less
// than a period keeps them in order and is nothing; a repeated stamp, or one that goes back
// among the stamps before it, is a step back with the samples that overlap, and a span is
// refused only where it takes them.
TEST(DeviceTimeStampOrder, StepsBackThatTheStoreWouldReorderOrDrop) {
    struct Case {
        const char* name;
        std::vector<int> stamps_ms;
        std::size_t steps;
        double step_ms;  // of the first step
        std::size_t samples;
        const char* says = "";  // what the refusal says of the first step
        int changed_at = -1;    // the sample (index) whose angle increment differs from the others
    };
    const Case cases[] = {
        {"on the grid", {0, 10, 20, 30, 40, 50}, 0, 0.0, 0},
        {"4 ms back and 3 ms ahead, in order", {0, 10, 20, 26, 36, 49, 59}, 0, 0.0, 0},
        {"1 ms jitter", {0, 11, 19, 30, 41, 50, 59}, 0, 0.0, 0},
        // The same packet twice in a row is named as such, with the one stamp it carries.
        {"10 ms back: one packet repeats",
         {0, 10, 20, 20, 30, 40},
         1,
         10.0,
         1,
         "the sensor packet stamped GPS 1391041000.02 s (0.02 s into the recording, week 2300, "
         "time of week 1000.02 s) comes again right behind itself, byte for byte"},
        {"10 ms back: one stamp repeats over another sample",
         {0, 10, 20, 20, 30, 40},
         1,
         10.0,
         1,
         "the device's time stamps step 0.010 s back at GPS 1391041000.02 s (0.02 s into the "
         "recording, week 2300, time of week 1000.02 s): 1 IMU sample after the step is stamped "
         "at or before the latest stamp",
         3},
        {"15 ms back: stamps fall between",
         {0, 10, 20, 15, 25, 35},
         1,
         15.0,
         1,
         "step 0.015 s back between GPS 1391041000.02 s (0.02 s into the recording, week 2300, "
         "time of week 1000.02 s) and GPS 1391041000.015 s"},
        {"50 ms back",
         {0, 10, 20, 30, 40, 50, 10, 20, 30, 40, 50, 60, 70},
         1,
         50.0,
         5,
         "step 0.050 s back between"},
        {"two steps",
         {0, 10, 20, 20, 30, 40, 50, 45, 55},
         2,
         10.0,
         1,
         "the sensor packet stamped GPS 1391041000.02 s"},
    };
    const auto dir = std::filesystem::temp_directory_path() /
                     ("device_time_stamp_order_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const double base_s = 2300 * 604800.0 + 1000.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zeb::test_support::RecordingBuilder rec;
        for (std::size_t k = 0; k < c.stamps_ms.size(); ++k) {
            const int ms = c.stamps_ms[k];
            zeb::data_sensor::DeltaTheta theta;
            if (static_cast<int>(k) == c.changed_at) theta.delta_theta.x = 1e-5F;
            rec.packet(zeb::data_sensor::DESCRIPTOR_SET,
                       zeb::test_support::shared_gps_timestamp(2300, 1000.0 + ms * 1e-3), theta);
            // A packet of the sensor set without an IMU sample may share a stamp.
            rec.packet(zeb::data_sensor::DESCRIPTOR_SET,
                       zeb::test_support::shared_gps_timestamp(2300, 1000.0 + ms * 1e-3),
                       zeb::data_sensor::ScaledPressure{});
        }
        const auto path = dir / "stamps.bin";
        ASSERT_TRUE(rec.write_file(path));
        std::vector<runner::StampStepBack> steps;
        runner::receiver_arrivals(path.string(), &steps);
        ASSERT_EQ(steps.size(), c.steps);
        const double last_s = base_s + c.stamps_ms.back() * 1e-3;
        if (c.steps == 0) {
            EXPECT_NO_THROW(runner::refuse_stamps_stepping_back(steps, base_s, last_s, base_s));
            continue;
        }
        const runner::StampStepBack& step = steps.front();
        EXPECT_NEAR(step.step_s * 1e3, c.step_ms, 1e-3);
        EXPECT_EQ(step.samples, c.samples);
        // The parts on either side run; a span that takes the overlap is refused with the step.
        EXPECT_NO_THROW(
            runner::refuse_stamps_stepping_back(steps, base_s, step.lowest_s - 0.001, base_s));
        EXPECT_NO_THROW(
            runner::refuse_stamps_stepping_back({step}, step.latest_s + 0.001, last_s, base_s));
        try {
            runner::refuse_stamps_stepping_back(steps, base_s, last_s, base_s);
            ADD_FAILURE() << "a span across the step ran";
        } catch (const runner::RecordingError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
