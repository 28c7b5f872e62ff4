// Timeseries checked against a std::map as reference model, plus the cursor behaviour that the
// writer and the plug-ins depend on.

#include "zebdata/timeseries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "zeb/add_field.h"
#include "zeb/data_shared.h"

namespace {

// Drops the values, so a test can compare the stored order alone.
std::vector<double> times_of(const Timeseries<int>& s) {
    std::vector<double> out;
    for (const auto& [t, v] : s.samples) out.push_back(t);
    return out;
}

TEST(Timeseries, InsertsInOrderFromAnyArrivalOrder) {
    struct Case {
        std::vector<double> arrivals;
        std::vector<double> stored;
    };
    const Case cases[] = {
        {{1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}},
        {{3.0, 1.0, 2.0}, {1.0, 2.0, 3.0}},
        {{2.0, 3.0, -1.0}, {-1.0, 2.0, 3.0}},
        {{5.0, 4.0, 3.0, 2.0}, {2.0, 3.0, 4.0, 5.0}},
        {{1.0, 3.0, 2.0, 2.5, 0.5, 4.0}, {0.5, 1.0, 2.0, 2.5, 3.0, 4.0}},
    };
    for (const Case& c : cases) {
        Timeseries<int> s;
        // Each value is ten times its time (2.5 carries 25), so the last loop notices an insert
        // that shifts the times but not the values beside them.
        for (double t : c.arrivals) EXPECT_TRUE(s.add_entry(t, static_cast<int>(t * 10)));
        EXPECT_EQ(times_of(s), c.stored);
        for (const auto& [t, v] : s.samples) EXPECT_EQ(v, static_cast<int>(t * 10));
    }
}

TEST(Timeseries, RefusesAnEqualTimeAndKeepsTheFirstValue) {
    Timeseries<int> s;
    for (double t : {1.0, 2.0, 3.0}) s.add_entry(t, 1);
    EXPECT_FALSE(s.add_entry(2.0, 99));
    EXPECT_EQ(s.size(), 3u);
    EXPECT_EQ(*s.value_at_index(1), 1);
}

TEST(Timeseries, RefusesATimeThatIsNotANumber) {
    Timeseries<int> s;
    // NaN is neither less than, equal to nor greater than any number, so it has no place in an
    // ordered series. The empty series is tried on its own because it holds no time to compare
    // with.
    EXPECT_FALSE(s.add_entry(std::nan(""), 1));
    s.add_entry(1.0, 1);
    EXPECT_FALSE(s.add_entry(std::nan(""), 2));
    EXPECT_EQ(s.size(), 1u);
}

TEST(Timeseries, OutOfRangeIndexThrowsInvalidVectorSubscript) {
    Timeseries<int> s;
    s.add_entry(1.0, 5);
    // EXPECT_THROW would check the type alone; the message text matters here too. Index 1 is the
    // first one past a single sample.
    try {
        s.time_at_index(1);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector subscript");
    }
    EXPECT_THROW(s.value_at_index(7), std::out_of_range);
    EXPECT_EQ(s.time_at_index(0), 1.0);
}

TEST(Timeseries, ClearEmptiesAndResetsTheCursor) {
    Timeseries<int> s;
    for (double t : {1.0, 2.0, 3.0}) s.add_entry(t, 1);
    // Moves the cursor to index 2; without this the check for 0 after clear() would pass even if
    // nothing had been reset.
    find_sample_at(3.0, &s);
    s.clear();
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.read_index, 0u);
    EXPECT_TRUE(s.add_entry(7.0, 7));
    EXPECT_TRUE(s.add_entry(6.0, 6));
    EXPECT_EQ(times_of(s), (std::vector<double>{6.0, 7.0}));
}

TEST(FindSampleAt, WalksFromTheReadIndex) {
    // The template argument is spelt out because it cannot be deduced from nullptr.
    EXPECT_EQ(find_sample_at<int>(1.0, nullptr), nullptr);
    Timeseries<int> s;
    EXPECT_EQ(find_sample_at(1.0, &s), nullptr);
    for (double t : {1.0, 2.0, 3.0}) s.add_entry(t, static_cast<int>(t));

    // The steps share one series, so each starts from the index the one before left, and their
    // order is part of the test.
    struct Step {
        double t;
        int found;  // 0: not found
        uint64_t read_index_after;
    };
    // From index 0, 2.0 is found at 1. 2.5 moves on to 3.0 at index 2, which is already too late,
    // so nothing is found and the index stays there. 0.5 lies before the first sample and leaves
    // the index at 0.
    const Step steps[] = {
        {2.0, 2, 1}, {2.5, 0, 2}, {9.0, 0, 2},  // running off the end keeps the index
        {3.0, 3, 2}, {1.0, 1, 0},               // an earlier time walks back
        {0.5, 0, 0},
    };
    for (const Step& step : steps) {
        const int* v = find_sample_at(step.t, &s);
        if (step.found == 0) {
            EXPECT_EQ(v, nullptr) << step.t;
        } else {
            ASSERT_NE(v, nullptr) << step.t;
            EXPECT_EQ(*v, step.found);
        }
        EXPECT_EQ(s.read_index, step.read_index_after) << step.t;
    }
}

// Mostly ascending times with repeats and stragglers, as a recording delivers them.
TEST(Timeseries, AgreesWithAnOrderedMapOverRandomUse) {
    std::mt19937 rng(20261214);
    // Steps average 3.5, so time climbs on the whole; a step of 0 repeats a time and a negative
    // one goes back.
    std::uniform_int_distribution<int> step(-3, 10);
    std::uniform_int_distribution<int> pick(0, 9);
    Timeseries<int> s;
    std::map<double, int> model;
    int base = 0;
    for (int i = 0; i < 5000; ++i) {
        base += step(rng);
        // Multiplying an integer gives the same double whenever base returns to a value, so
        // repeats are exactly equal. Adding up 0.01 would let them drift apart by rounding.
        const double t = base * 0.01;
        // About seven turns in ten insert and the rest look up, so inserts happen with the cursor
        // at many different places.
        if (pick(rng) < 7) {
            // emplace leaves an existing key and its value alone and reports false, which is the
            // rule add_entry has to follow.
            const bool inserted = model.emplace(t, i).second;
            ASSERT_EQ(s.add_entry(t, i), inserted) << "t=" << t;
        } else {
            const int* found = find_sample_at(t, &s);
            const auto it = model.find(t);
            if (it == model.end()) {
                ASSERT_EQ(found, nullptr);
            } else {
                ASSERT_NE(found, nullptr);
                ASSERT_EQ(*found, it->second);
            }
        }
        // The cursor must stay on a stored sample after every insert and lookup; the 1 lets index
        // 0 pass while the series is empty.
        ASSERT_LT(s.read_index, std::max<uint64_t>(s.size(), 1));
    }
    ASSERT_EQ(s.size(), model.size());
    size_t k = 0;
    for (const auto& [t, v] : model) {
        EXPECT_EQ(s.time_at_index(k), t);
        EXPECT_EQ(*s.value_at_index(k), v);
        ++k;
    }
}

// Arrivals taken in and ordered once give what ordered inserts give, repeated times keeping the
// first value, and latest() is the sample with the greatest time all along.
TEST(Timeseries, ArrivalsOrderedOnceAgreeWithOrderedInserts) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> time(0, 400);
    Timeseries<int> ordered;
    Timeseries<int> arrivals;
    // Both series hold a sample before the arrivals begin, so ordering must merge with what is
    // already stored, and a later 50.0 must not replace the -1.
    ordered.add_entry(50.0, -1);
    arrivals.add_entry(50.0, -1);
    arrivals.begin_arrivals();
    double greatest = 50.0;
    for (int i = 0; i < 2000; ++i) {
        const double t = time(random) * 0.5;
        ordered.add_entry(t, i);
        // Repeated times are accepted here too, unlike in the ordered series; the comparison after
        // finish_arrivals() shows that they have been dropped by then.
        EXPECT_TRUE(arrivals.add_entry(t, i));
        greatest = std::max(greatest, t);
        ASSERT_EQ(arrivals.latest().first, greatest);
        // A repeat of the greatest time must not change the value that latest() gives: the first
        // one counts.
        ASSERT_EQ(arrivals.latest().second, ordered.samples.back().second);
    }
    EXPECT_FALSE(arrivals.add_entry(std::nan(""), 0));
    arrivals.finish_arrivals();
    EXPECT_EQ(arrivals.samples, ordered.samples);
    // Addresses are compared, not values: once finished, latest() must refer to the stored sample
    // itself.
    EXPECT_EQ(&arrivals.latest(), &arrivals.samples.back());
}

TEST(Timeseries, ArrivalsTellWhetherTheirTimeRanBackwardsOrRepeated) {
    struct Case {
        std::vector<double> times;
        bool ran_backwards;
        bool repeated;  // a time equal to the latest before it: one of the two is dropped
    };
    // A repeated time is a repeat, not a step back; only a time earlier than one before is.
    const Case cases[] = {{{1.0, 2.0, 3.0}, false, false},
                          {{1.0, 2.0, 2.0, 3.0}, false, true},
                          {{1.0, 3.0, 2.0, 4.0}, true, false},
                          {{1.0, 3.0, 1.0, 4.0}, true, false},
                          {{5.0, 6.0, 1.0, 2.0}, true, false}};
    // In {1.0, 3.0, 1.0, 4.0} the second 1.0 comes after 3.0, so it is a step back. It equals an
    // earlier time but not the latest one, so it does not count as repeated.
    for (const Case& c : cases) {
        Timeseries<int> s;
        s.begin_arrivals();
        for (double t : c.times) s.add_entry(t, 0);
        s.finish_arrivals();
        EXPECT_EQ(s.arrivals_ran_backwards(), c.ran_backwards) << c.times.size();
        EXPECT_EQ(s.arrivals_repeated_a_time(), c.repeated) << c.times.size();
        // The next arrivals are judged on their own.
        s.begin_arrivals();
        s.add_entry(10.0, 0);
        s.finish_arrivals();
        EXPECT_FALSE(s.arrivals_ran_backwards());
        EXPECT_FALSE(s.arrivals_repeated_a_time());
    }
}

TEST(Timeseries, WholePacketSampleKeepsItsOwnCopy) {
    Timeseries<zeb::PacketBuffer> s;
    uint8_t bytes[ZEB_PACKET_MAX_LENGTH];
    zeb_packet_view packet = make_packet_view(bytes, sizeof bytes, 0x01);
    zeb::data_shared::GpsTimestamp stamp;
    stamp.tow = 12.5;
    ASSERT_TRUE(zeb::add_field(packet, stamp));
    packet_finalize(packet);
    // Taken before the source bytes are overwritten, as the reference for the kept sample.
    const std::vector<uint8_t> original(bytes, bytes + packet_total_length(packet));

    ASSERT_TRUE(s.add_entry(1.0, packet));
    // A sample that merely pointed at bytes would now read 0xAA.
    std::fill(std::begin(bytes), std::end(bytes), uint8_t{0xAA});
    for (int i = 0; i < 20; ++i) s.add_entry(2.0 + i, packet);  // storage grows, samples move

    const zeb::PacketBuffer& kept = *s.value_at_index(0);
    // The view has to follow its sample when storage moves; a plain memberwise copy would leave it
    // pointing at the old place.
    EXPECT_EQ(kept.view.buffer, kept.data);
    EXPECT_TRUE(packet_is_valid(kept.view));
    EXPECT_EQ(std::vector<uint8_t>(kept.data, kept.data + packet_total_length(kept.view)),
              original);
}

}  // namespace
