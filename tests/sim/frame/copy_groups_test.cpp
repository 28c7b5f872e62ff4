// Given a loaded drive and an output store whose every series holds one marker sample, when
// groups are copied, then exactly the series of the chosen groups equal the input and every other
// series still holds its marker.

#include "sim/frame/copy_groups.h"

#include <gtest/gtest.h>

#include <concepts>
#include <memory>

#include "zebdata/drive_fixture.h"
#include "zebdata/recording_bytes.h"

namespace {

// only_marker recognises an untouched series by this key, so no fixture series may consist of a
// single sample at -5.0.
constexpr double kMarkerTime = -5.0;

std::unique_ptr<ZEB_Data> loaded_drive() {
    return load_recording(make_drive_fixture(1).recording.bytes());
}

// Every series gets one default-valued sample instead of staying empty, so an untouched series can
// be told from one replaced by an empty input: the latter has no sample and fails only_marker.
std::unique_ptr<ZEB_Data> marked_store() {
    auto store = std::make_unique<ZEB_Data>();
    store->for_each_series([](auto& s) {
        using T = typename std::decay_t<decltype(s.samples)>::value_type::second_type;
        s.add_entry(kMarkerTime, T{});
    });
    // The packet count and the name are not series; they get recognisable values so the test can
    // see that copying groups leaves them alone.
    store->statistics.valid_packets = 99;
    store->name = "output";
    return store;
}

template <class Series>
bool only_marker(const Series& s) {
    // Size is tested first, so samples[0] is never read from an empty series.
    return s.size() == 1 && s.samples[0].first == kMarkerTime;
}

// Sizes and times must match exactly, in order. Values are compared only where their type has ==;
// for other types equal times are enough.
template <class Series>
bool same_samples(const Series& a, const Series& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.samples.size(); ++i) {
        if (a.samples[i].first != b.samples[i].first) return false;
        if constexpr (requires { a.samples[i].second == b.samples[i].second; }) {
            if (!(a.samples[i].second == b.samples[i].second)) return false;
        }
    }
    return true;
}

TEST(CopyGroups, CopiesExactlyTheChosenGroups) {
    struct Case {
        bool sensor, gnss, filter, aiding;
        size_t copied;
    };
    // Group sizes: 9 sensor series, 22 per receiver for 5 receivers plus 2 RTK series, 56 filter
    // series, 4 aiding echoes.
    const Case cases[] = {
        {false, false, false, false, 0},  {true, false, false, false, 9},
        {false, true, false, false, 112}, {false, false, true, false, 56},
        {false, false, false, true, 4},   {true, true, true, true, 181},
    };
    auto input = loaded_drive();
    for (const Case& c : cases) {
        // A fresh store for each case, so series replaced in one case cannot be counted in the
        // next.
        auto output = marked_store();
        copy_groups(*input, *output, c.sensor, c.gnss, c.filter, c.aiding);
        size_t copied = 0;
        ZEB_Data::for_each_series_of(
            [&](const auto& in, const auto& out) {
                // A series still holding its marker was not copied. The others are counted and
                // compared with the input, so with all groups on the count must be 9 + 112 + 56 +
                // 4 = 181.
                if (only_marker(out)) return;
                ++copied;
                EXPECT_TRUE(same_samples(in, out));
            },
            std::as_const(*input), std::as_const(*output));
        EXPECT_EQ(copied, c.copied);
        EXPECT_EQ(output->statistics.valid_packets, 99u);
        EXPECT_EQ(output->name, "output");
        // These series belong to none of the four groups and must keep their marker even when
        // every switch is on.
        for (bool kept :
             {only_marker(output->reference_timestamp), only_marker(output->comp_euler_angles),
              only_marker(output->temperature_abs), only_marker(output->system_gps_timestamp),
              only_marker(output->system_built_in_test),
              only_marker(output->system_time_sync_status), only_marker(output->command_packets),
              only_marker(output->reply_packets)}) {
            EXPECT_TRUE(kept);
        }
    }
}

TEST(CopySeries, ReplacesWhatTheOutputHeldAndCopiesListRecords) {
    Timeseries<std::vector<int>> in, out;
    in.add_entry(1.0, {1, 2, 3});
    in.add_entry(2.0, {4});
    // One old entry shares time 1.0 with the input and the other precedes it: a merge would leave
    // times 0.5, 1.0 and 2.0, not the two entries expected.
    out.add_entry(1.0, {9});
    out.add_entry(0.5, {8});
    copy_series(in, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(*out.value_at_index(0), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(out.time_at_index(1), 2.0);
    // Clearing the output before reading the input would empty both here, as they are the same
    // object.
    copy_series(in, in);  // onto itself: nothing lost
    EXPECT_EQ(in.size(), 2u);
}

}  // namespace
