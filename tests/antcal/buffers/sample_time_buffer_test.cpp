/*
 * Checks the two lookups on a ring of sample times against a small ring whose contents can be
 * worked out by hand. AntCalSampleTimeBufferInterpolate turns a time into the slot whose interval
 * holds it and the fraction of that interval passed, while AntCalSampleTimeBufferFindEpoch gives
 * the newest entry in a span. Both must refuse times that the ring no longer holds or does not
 * hold yet.
 */
#include "antcal/buffers/sample_time_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace AntCal {
namespace {

// A ring of capacity 8 holding samples every 0.125 s from 100.0, `pushed` of them (times
// exact in binary, so the cases can name them).
struct TimeRing {
    // The buffer points into this vector, so the vector must not be resized, and a copied TimeRing
    // would still point at the entries of the first.
    std::vector<AntCalSampleTime> entries = std::vector<AntCalSampleTime>(8);
    AntCalSampleTimeBuffer buffer;
    explicit TimeRing(int pushed) {
        buffer.data = entries.data();
        buffer.capacity = 8;
        // The first entry therefore spans 0 to 100.0, which is why t = 50.0 gives slot 0 and
        // fraction 0.5 in a ring not yet full.
        double previous = 0.0;
        for (int k = 0; k < pushed; ++k) {
            const double time = 100.0 + 0.125 * k;
            entries[static_cast<size_t>(k % 8)] = {previous, time, 0.0};
            previous = time;
            // The count runs on past the capacity: after 12 pushes it is 12, and pushes 8 to 11
            // have replaced slots 0 to 3.
            buffer.count += 1;
        }
    }
};

struct InterpolateCase {
    const char* name;
    int pushed;
    double t;
    // Furthest distance before the newest entry that may be looked up; 0 sets no limit beyond what
    // the ring holds.
    double window;
    bool found;
    uint64_t slot;
    double fraction;
};

TEST(AntCalSampleTimeBufferInterpolateTest, CasesFromTheRingsEdges) {
    // 12 samples pushed: slots hold 100.5 .. 101.375, newest 101.375 in slot 3, oldest 100.5 in
    // slot 4 whose time_prev is 100.375.
    const InterpolateCase cases[] = {
        {"empty ring", 0, 100.0, 0.0, false, 0, 0.0},
        {"newest time: newest slot, fraction 1", 12, 101.375, 0.0, true, 3, 1.0},
        {"one microsecond beyond the newest", 12, 101.375 + 1e-6, 0.0, false, 0, 0.0},
        {"inside the newest interval", 12, 101.34375, 0.0, true, 3, 0.75},
        {"lower bound: time_prev of the oldest", 12, 100.375, 0.0, true, 4, 0.0},
        {"below the lower bound", 12, 100.375 - 1e-6, 0.0, false, 0, 0.0},
        {"inside an older interval", 12, 100.6875, 0.0, true, 6, 0.5},
        {"0.6 s before the newest with a 0.5-s window", 12, 100.775, 0.5, false, 0, 0.0},
        {"0.4375 s before the newest with a 0.5-s window", 12, 100.9375, 0.5, true, 0, 0.5},
        {"window wider than the ring", 12, 100.4375, 10.0, true, 4, 0.5},
        {"ring not yet full, first entry from 0", 3, 50.0, 0.0, true, 0, 0.5},
    };
    // The fraction is (t - time_prev) / (time - time_prev): 101.34375 lies in 101.25 to 101.375,
    // so 0.09375 / 0.125 = 0.75.
    for (const InterpolateCase& c : cases) {
        SCOPED_TRACE(c.name);
        TimeRing ring(c.pushed);
        AntCalSampleTimeBufferInterpolateInfo info;
        ASSERT_EQ(AntCalSampleTimeBufferInterpolate(info, ring.buffer, c.t, c.window), c.found);
        if (!c.found) continue;
        EXPECT_EQ(info.index, c.slot);
        EXPECT_EQ(info.time, c.t);
        EXPECT_NEAR(info.fraction, c.fraction, 1e-9);
    }
}

TEST(AntCalSampleTimeBufferInterpolateTest, AnEntryWithoutLengthGivesFractionOne) {
    TimeRing ring(2);
    // Ends the first entry before 100.0, so that only the entry without length can match. Its
    // fraction would be 0 / 0, hence the fixed value 1.
    ring.entries[0].time = 99.0;
    ring.entries[1] = {100.0, 100.0, 0.0};  // zero interval at 100.0
    AntCalSampleTimeBufferInterpolateInfo info;
    ASSERT_TRUE(AntCalSampleTimeBufferInterpolate(info, ring.buffer, 100.0, 0.0));
    EXPECT_EQ(info.index, 1u);
    EXPECT_EQ(info.fraction, 1.0);
}

struct EpochCase {
    const char* name;
    int pushed;
    double t0;
    double t1;
    bool found;
    uint64_t slot;
};

TEST(AntCalSampleTimeBufferFindEpochTest, NewestEntryInsideTheHalfOpenSpan) {
    // The span leaves out t0 and includes t1. From 100.45 to 100.95 it holds 100.5, 100.625,
    // 100.75 and 100.875, and the last of these is in slot 7.
    const EpochCase cases[] = {
        {"empty ring", 0, 0.0, 1e9, false, 0},
        {"every entry before the span", 12, 101.375, 102.0, false, 0},
        {"overwritten entries are gone", 12, 90.0, 100.4, false, 0},
        {"span holding several: the newest", 12, 100.45, 100.95, true, 7},
        {"upper end included", 12, 100.8, 100.875, true, 7},
        {"lower end excluded", 12, 100.875, 100.9, false, 0},
    };
    for (const EpochCase& c : cases) {
        SCOPED_TRACE(c.name);
        TimeRing ring(c.pushed);
        // 99 is no slot of this ring, so a lookup that reports success without setting the slot
        // fails the comparison.
        uint64_t slot = 99;
        ASSERT_EQ(AntCalSampleTimeBufferFindEpoch(ring.buffer, c.t0, c.t1, slot), c.found);
        if (c.found) {
            EXPECT_EQ(slot, c.slot);
        }
    }
}

}  // namespace
}  // namespace AntCal
