// Given a solution whose summary ring has wrapped, when the adapter forms the output series'
// list, then it holds the ring's entries, oldest first, with every field carried over. Given a
// run of outputs while updates keep pushing entries, when the output is written to a recording
// and read back, then every entry that was still in the ring at an output appears exactly once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "sim/brantel_gnss_ins/adapter/brantel_simulation.h"
#include "sim/brantel_gnss_ins/adapter/output_translation.h"

namespace brantel_gnss_ins {
namespace {

AidingSummaryEntry numbered_entry(int i) {
    AidingSummaryEntry e;
    e.time_of_week = 345600.0F + 0.2F * static_cast<float>(i);
    e.source = static_cast<std::uint8_t>(i % 2 == 0 ? 6 : 0);
    e.type = static_cast<std::uint8_t>(i);
    e.indicator = static_cast<std::uint8_t>(i == 7 ? 0x07 : 0x03);
    return e;
}

// What an update does to the solution: one more entry in the ring and in the count.
void push(NavSolution& solution, int i) {
    solution.aiding_summary.push_back(numbered_entry(i));
    ++solution.aiding_summary_count;
}

TEST(AidingSummaryOutput, ListsTheRingOldestFirstWithEveryField) {
    NavSolution solution;
    EXPECT_TRUE(aiding_summary_output(solution).empty());

    // Twelve attempts into a ring of ten: the first two are gone.
    for (int i = 0; i < 12; ++i) push(solution, i);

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

TEST(AidingSummaryOutput, AFilterThatStartedOverListsItsWholeRingAgain) {
    NavSolution solution;
    for (int i = 0; i < 5; ++i) push(solution, i);
    std::uint64_t written = 0;
    EXPECT_EQ(new_aiding_summary_output(solution, written).size(), 5U);
    EXPECT_TRUE(new_aiding_summary_output(solution, written).empty());

    // The ring is cleared between epochs: the count goes on, so nothing old comes back.
    solution.aiding_summary.clear();
    push(solution, 5);
    auto list = new_aiding_summary_output(solution, written);
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list[0].type, 5);

    solution = NavSolution{};
    push(solution, 9);
    list = new_aiding_summary_output(solution, written);
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list[0].type, 9);
    EXPECT_EQ(written, 1U);
}

class OutputOnly : public BrantelSimulation {
  public:
    using BrantelSimulation::filter_;
    using BrantelSimulation::sim_time;
    using BrantelSimulation::translate_filter_output_data;
};

TEST(AidingSummaryOutput, ARecordingReadBackHoldsEachEntryOnce) {
    auto owned = std::make_unique<OutputOnly>();  // too large for the stack
    OutputOnly& sim = *owned;
    sim.initialize();
    ZEB_Data out;

    // Entries pushed before each of six outputs; the fourth interval overflows the ring, so its
    // two oldest entries never reach an output.
    const int pushed_before_output[] = {3, 0, 4, 12, 1, 2};
    int next = 0;
    std::vector<int> expected;
    const double first_output = 2300.0 * 604800.0 + 345600.0;
    for (int k = 0; k < 6; ++k) {
        const int n = pushed_before_output[k];
        for (int j = 0; j < n; ++j) {
            if (j >= n - 10) expected.push_back(next);
            push(sim.filter_.solution, next++);
        }
        sim.sim_time = first_output + 0.2 * k;
        ASSERT_TRUE(sim.translate_filter_output_data(out));
        // No clock model is fitted here; the stamp the reader times each packet by is given.
        *out.filter_gps_timestamp.value_at_index(static_cast<std::uint64_t>(k)) =
            zeb::data_shared::GpsTimestamp{345600.0 + 0.2 * k, 2300, 3};
    }

    const std::string path = (std::filesystem::temp_directory_path() /
                              ("aiding_summary_" + std::to_string(::getpid()) + ".bin"))
                                 .string();
    ASSERT_TRUE(out.save_binary_file(path, nullptr));
    ZEB_Data back;
    const bool loaded = back.load_binary_file(path, nullptr);
    std::filesystem::remove(path);
    ASSERT_TRUE(loaded);

    ASSERT_EQ(back.filter_status.size(), 6U);
    std::vector<int> read;
    for (std::uint64_t s = 0; s < back.filter_aiding_measurement_summary.size(); ++s) {
        for (const auto& e : *back.filter_aiding_measurement_summary.value_at_index(s)) {
            EXPECT_EQ(e.time_of_week, numbered_entry(e.type).time_of_week);
            read.push_back(e.type);
        }
    }
    EXPECT_EQ(read, expected);
    // Outputs with nothing new carry no summary.
    EXPECT_EQ(back.filter_aiding_measurement_summary.size(), 5U);
}

}  // namespace
}  // namespace brantel_gnss_ins
