// Given a solution whose summary ring has wrapped, when the adapter forms the output series'
// list, then it holds the ring's entries, oldest first, with every field carried over.
#include <gtest/gtest.h>

#include "sim/brantel_gnss_ins/adapter/output_translation.h"

namespace brantel_gnss_ins {
namespace {

TEST(AidingSummaryOutput, ListsTheRingOldestFirstWithEveryField) {
    NavSolution solution;
    EXPECT_TRUE(aiding_summary_output(solution).empty());

    // Twelve attempts into a ring of ten: the first two are gone.
    for (int i = 0; i < 12; ++i) {
        AidingSummaryEntry e;
        e.time_of_week = 345600.0F + 0.2F * static_cast<float>(i);
        e.source = static_cast<std::uint8_t>(i % 2 == 0 ? 6 : 0);
        e.type = static_cast<std::uint8_t>(i);
        e.indicator = static_cast<std::uint8_t>(i == 7 ? 0x07 : 0x03);
        solution.aiding_summary.push_back(e);
    }

    const auto list = aiding_summary_output(solution);
    ASSERT_EQ(list.size(), 10U);
    for (std::size_t k = 0; k < list.size(); ++k) {
        const int i = static_cast<int>(k) + 2;
        EXPECT_EQ(list[k].time_of_week, 345600.0F + 0.2F * static_cast<float>(i));
        EXPECT_EQ(list[k].source, i % 2 == 0 ? 6 : 0);
        EXPECT_EQ(list[k].type, i);
        EXPECT_EQ(list[k].indicator, i == 7 ? 0x07 : 0x03);
    }
}

}  // namespace
}  // namespace brantel_gnss_ins
