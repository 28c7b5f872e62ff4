/*
 * Checks RingBuffer in two ways: long random runs against a simple deque model, and short cases
 * whose contents are worked out by hand. In the random runs each operation is applied to the ring
 * and to ReferenceRing in the same step, and expect_same then compares size, push total, logical
 * order and newest element. The short cases cover overflow, copies of a wrapped ring, conversion
 * between capacities, clearing and refused access. The push total is a state of its own: dropping
 * or popping elements leaves it alone, while clearing or copying restarts it at the number of live
 * elements.
 */
#include "sim/navigation/ring_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <random>
#include <stdexcept>
#include <utility>

namespace {

// Reference: a deque that drops its front when a push would exceed the capacity.
struct ReferenceRing {
    std::size_t capacity;
    std::deque<int> elements;
    std::size_t total = 0;

    // Makes room before adding, so the deque does not grow past capacity. With capacity 2,
    // elements 1 and 2 and a total of 2, pushing 3 leaves 2 and 3 with a total of 3.
    void push_back(int value) {
        if (elements.size() == capacity) elements.pop_front();
        elements.push_back(value);
        ++total;
    }
};

template <std::size_t N>
void expect_same(const RingBuffer<int, N>& ring, const ReferenceRing& reference) {
    // Sizes are asserted first because the loop indexes the deque with ring positions; a longer
    // ring would read past the end of the deque.
    ASSERT_EQ(ring.size(), reference.elements.size());
    EXPECT_EQ(ring.total(), reference.total);
    for (std::size_t i = 0; i < ring.size(); ++i) {
        ASSERT_EQ(ring.at(i), reference.elements[i]) << "logical index " << i;
    }
    // back() throws on an empty ring, so it is compared only when something is live.
    if (!ring.empty()) {
        EXPECT_EQ(ring.back(), reference.elements.back());
    }
}

// Drives a ring and the reference through the same random operations, copying and assigning
// rings whose head has wrapped.
template <std::size_t N>
void run_against_reference(unsigned seed) {
    std::mt19937 random(seed);
    RingBuffer<int, N> ring;
    ReferenceRing reference{N, {}, 0};
    // Each pushed value is new, so a stale slot or a wrong order cannot pass by showing an equal
    // number.
    int next_value = 1;
    for (int step = 0; step < 2000; ++step) {
        // Out of 100 draws, 55 push, 16 pop, 3 clear, 14 copy or assign, 8 swap and 4 self-assign.
        // Pushes outnumber pops by more than three to one, so the rings fill up and wrap.
        const int operation = std::uniform_int_distribution<int>(0, 99)(random);
        if (operation < 55) {
            ring.push_back(next_value);
            reference.push_back(next_value);
            ++next_value;
        } else if (operation < 63) {
            // Both pops report whether there was an element to remove. On an empty ring they
            // return false and change nothing.
            EXPECT_EQ(ring.pop_front(), !reference.elements.empty());
            if (!reference.elements.empty()) reference.elements.pop_front();
        } else if (operation < 71) {
            EXPECT_EQ(ring.pop_back(), !reference.elements.empty());
            if (!reference.elements.empty()) reference.elements.pop_back();
        } else if (operation < 74) {
            ring.clear();
            reference.elements.clear();
            reference.total = 0;
        } else if (operation < 82) {
            // A copy restarts the push total at the number of live elements.
            RingBuffer<int, N> copy(ring);
            ring = RingBuffer<int, N>();  // the original is gone, only the copy remains
            ring = copy;
            reference.total = reference.elements.size();
        } else if (operation < 88) {
            // With N of 1 or 2 the three pushes overflow this target as well, so the assignment
            // replaces a ring that has already dropped elements.
            RingBuffer<int, N> other;
            for (int k = 0; k < 3; ++k) other.push_back(-k);  // stale contents to overwrite
            other = ring;
            ring = other;
            reference.total = reference.elements.size();
        } else if (operation < 96) {
            // The upper bound size - 1 would wrap round for an empty ring, so the size is tested
            // first. i and j may be equal, which leaves both sides unchanged.
            if (ring.size() >= 2) {
                const std::size_t i = std::uniform_int_distribution<std::size_t>(0, ring.size() - 1)(random);
                const std::size_t j = std::uniform_int_distribution<std::size_t>(0, ring.size() - 1)(random);
                ring.swap_positions(i, j);
                std::swap(reference.elements[i], reference.elements[j]);
            }
        } else {
            // Self-assignment must keep the push total, unlike a copy from another ring, so the
            // reference total is not adjusted here.
            const RingBuffer<int, N>& self = ring;
            ring = self;
        }
        expect_same(ring, reference);
        // An ASSERT inside expect_same returns only from that function. Without this check the
        // loop would go on with a ring and a reference that already differ.
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(RingBuffer, FollowsReferenceModelThroughRandomOperations) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
        run_against_reference<1>(seed);
        run_against_reference<2>(seed);
        run_against_reference<5>(seed);
        run_against_reference<8>(seed);
    }
}

TEST(RingBuffer, OverflowDropsTheOldestElement) {
    RingBuffer<int, 4> ring;
    for (int value = 1; value <= 5; ++value) ring.push_back(value);
    EXPECT_EQ(ring.size(), 4u);
    EXPECT_EQ(ring.at(0), 2);
    EXPECT_EQ(ring.back(), 5);
    EXPECT_EQ(ring.total(), 5u);
}

TEST(RingBuffer, CopyOfWrappedFullRingKeepsLogicalOrderAndRestartsTotal) {
    RingBuffer<int, 3> ring;
    // Slots hold 5, 6 and 7 after this. The copies below report a total of 3, not 7, because only
    // the live elements count towards it.
    for (int value = 1; value <= 7; ++value) ring.push_back(value);  // head has wrapped
    RingBuffer<int, 3> copy(ring);
    RingBuffer<int, 3> assigned;
    assigned = ring;
    for (const RingBuffer<int, 3>* result : {&copy, &assigned}) {
        ASSERT_EQ(result->size(), 3u);
        EXPECT_EQ(result->total(), 3u);
        EXPECT_EQ(result->at(0), 5);
        EXPECT_EQ(result->at(1), 6);
        EXPECT_EQ(result->at(2), 7);
    }
    // The copy is independent of its source and overwrites its own oldest element next.
    copy.push_back(8);
    EXPECT_EQ(copy.at(0), 6);
    EXPECT_EQ(ring.at(0), 5);
}

TEST(RingBuffer, AssigningAnEmptyRingEmptiesTheTarget) {
    RingBuffer<int, 8> target;
    for (int value = 0; value < 5; ++value) target.push_back(value);
    target = RingBuffer<int, 8>();
    EXPECT_EQ(target.size(), 0u);
    EXPECT_EQ(target.total(), 0u);
    EXPECT_EQ(target.capacity(), 8u);
    target.push_back(42);
    EXPECT_EQ(target.at(0), 42);
}

TEST(RingBuffer, SelfAssignmentKeepsTheElements) {
    RingBuffer<int, 4> ring;
    for (int value = 1; value <= 6; ++value) ring.push_back(value);
    RingBuffer<int, 4>& alias = ring;
    ring = alias;
    ASSERT_EQ(ring.size(), 4u);
    EXPECT_EQ(ring.at(0), 3);
    EXPECT_EQ(ring.back(), 6);
}

TEST(RingBuffer, ConversionToAnotherCapacityKeepsTheNewestElements) {
    RingBuffer<int, 6> source;
    for (int value = 1; value <= 9; ++value) source.push_back(value);  // holds 4..9
    // Capacity 2 takes the last two of 4..9, while capacity 10 takes all six and starts its total
    // at 6 rather than 9.
    const RingBuffer<int, 2> smaller(source);
    ASSERT_EQ(smaller.size(), 2u);
    EXPECT_EQ(smaller.at(0), 8);
    EXPECT_EQ(smaller.at(1), 9);
    const RingBuffer<int, 10> larger(source);
    ASSERT_EQ(larger.size(), 6u);
    EXPECT_EQ(larger.at(0), 4);
    EXPECT_EQ(larger.total(), 6u);
}

TEST(RingBuffer, ClearRestartsAtTheFirstSlot) {
    RingBuffer<int, 3> ring;
    // The fourth push wraps the ring before the clear, so the push of 10 afterwards shows that no
    // old offset is left.
    for (int value = 1; value <= 4; ++value) ring.push_back(value);
    ring.clear();
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.total(), 0u);
    ring.push_back(10);
    EXPECT_EQ(ring.size(), 1u);
    EXPECT_EQ(ring.at(0), 10);
    EXPECT_EQ(ring.capacity(), 3u);
}

TEST(RingBuffer, AccessOutsideTheLiveElementsIsRefused) {
    RingBuffer<int, 4> ring;
    EXPECT_THROW(ring.back(), std::out_of_range);
    EXPECT_THROW(ring.at(0), std::out_of_range);
    // Swapping a position with itself would change nothing, but the index must still name a live
    // element.
    EXPECT_THROW(ring.swap_positions(0, 0), std::out_of_range);
    ring.push_back(1);
    ring.push_back(2);
    EXPECT_THROW(ring.at(2), std::out_of_range);
    // This is the largest size_t. Any offset added to it before the bounds check would wrap to a
    // small, plausible index.
    EXPECT_THROW(ring.at(static_cast<std::size_t>(-1)), std::out_of_range);
    EXPECT_NO_THROW(ring.at(1));
    RingBuffer<int, 2> empty;
    EXPECT_FALSE(empty.pop_back());
}

// Measurement groups hold a ring of their own; copying the outer ring must rebuild the inner
// rings, not share or lose them.
struct Group {
    long long epoch = 0;
    RingBuffer<int, 3> samples;
};

TEST(RingBuffer, ElementsHoldingRingsCopyTheirInnerRings) {
    RingBuffer<Group, 2> groups;
    // The outer ring keeps groups 1 and 2. Group 1 received 10..14 and holds 12, 13 and 14;
    // pushing -1 into the copy's group 1 drops the 12 there, and the source must still end in 14.
    for (int g = 0; g < 3; ++g) {
        Group group;
        group.epoch = g;
        for (int s = 0; s < 4 + g; ++s) group.samples.push_back(10 * g + s);
        groups.push_back(group);
    }
    RingBuffer<Group, 2> copy(groups);
    copy.at(0).samples.push_back(-1);
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy.at(1).epoch, 2);
    EXPECT_EQ(copy.at(1).samples.at(0), 23);  // 20..25 pushed, the newest three kept
    EXPECT_EQ(copy.at(1).samples.back(), 25);
    EXPECT_EQ(groups.at(0).samples.back(), 14);  // the source is untouched
    EXPECT_EQ(copy.at(0).samples.back(), -1);
}

}  // namespace
