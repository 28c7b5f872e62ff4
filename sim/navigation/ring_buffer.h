#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace Navigation {

// Fixed-capacity circular buffer held entirely inside its owner, so that filters and
// simulations stay plain objects that copy member by member and never touch the heap on
// the 100-Hz path. A push into a full ring silently drops the oldest element.
//
// Elements are reached through a slot table rather than directly: the estimator reorders
// its variables by exchanging two table entries, which is O(1) however large a row is.
template <class T, std::size_t N>
class RingBuffer {
    static_assert(N > 0, "a ring needs at least one slot");
    static_assert(N <= UINT32_MAX, "slot numbers are stored in 32 bits");

  public:
    using value_type = T;

    // Nothing of the storage is written here: a ring of half a million debug rows would cost
    // every run tens of megabytes of zeroing and page faults for slots it may never use. Slots
    // are handed out, with their table entry, as pushes first reach them; nothing reads a slot
    // outside the live range.
    RingBuffer() {}

    // A copy is rebuilt from the live elements, oldest first, so it always starts at slot 0
    // and never carries the source's stale slots or slot permutation.
    RingBuffer(const RingBuffer& other) : RingBuffer() { append_all(other); }

    // Short key and pointer lists are built from longer lists this way; a smaller ring keeps
    // the newest elements.
    template <std::size_t M>
    explicit RingBuffer(const RingBuffer<T, M>& other) : RingBuffer() {
        append_all(other);
    }

    // Assignment keeps this ring's slot table and storage; only the live range is rebuilt.
    RingBuffer& operator=(const RingBuffer& other) {
        // Rebuilding from ourselves after emptying would lose every element.
        if (this == &other) return *this;
        restart_counts();
        append_all(other);
        return *this;
    }

    void push_back(const T& element) {
        if (tail_ == fresh_) slot_[fresh_++] = static_cast<std::uint32_t>(tail_);
        data_[slot_[tail_]] = element;
        tail_ = next(tail_);
        if (count_ < N) {
            ++count_;
        } else {
            head_ = next(head_);
        }
        ++total_;
    }

    // Logical index 0 is the oldest element. Reading outside the live range is refused rather
    // than handing out a stale slot or memory beyond the storage.
    T& at(std::size_t index) { return data_[slot_[checked_position(index)]]; }
    const T& at(std::size_t index) const { return data_[slot_[checked_position(index)]]; }

    T& back() { return at(last_index()); }
    const T& back() const { return at(last_index()); }

    // Removal leaves the element in its slot; nothing reads it until a push overwrites it.
    bool pop_front() {
        if (count_ == 0) return false;
        head_ = next(head_);
        --count_;
        return true;
    }

    bool pop_back() {
        if (count_ == 0) return false;
        tail_ = tail_ == 0 ? N - 1 : tail_ - 1;
        --count_;
        return true;
    }

    // Elements keep their contents; only the bookkeeping restarts, so the next push goes to
    // the first slot of the table.
    void clear() { restart_counts(); }

    // Exchanges which slots hold logical elements i and j without moving either element.
    void swap_positions(std::size_t i, std::size_t j) {
        std::swap(slot_[checked_position(i)], slot_[checked_position(j)]);
    }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == N; }
    static constexpr std::size_t capacity() { return N; }
    // Pushes since construction or the last clear; a copy restarts it at the copied count.
    std::size_t total() const { return total_; }

  private:
    template <class U, std::size_t M>
    friend class RingBuffer;

    template <std::size_t M>
    void append_all(const RingBuffer<T, M>& other) {
        for (std::size_t i = 0; i < other.size(); ++i) push_back(other.at(i));
    }

    void restart_counts() {
        head_ = 0;
        tail_ = 0;
        count_ = 0;
        total_ = 0;
    }

    static std::size_t next(std::size_t position) { return position + 1 == N ? 0 : position + 1; }

    std::size_t checked_position(std::size_t index) const {
        if (index >= count_) throw std::out_of_range("ring index beyond the live elements");
        const std::size_t position = head_ + index;
        return position >= N ? position - N : position;
    }

    std::size_t last_index() const {
        if (count_ == 0) throw std::out_of_range("ring is empty");
        return count_ - 1;
    }

    std::size_t head_ = 0;
    std::size_t tail_ = 0;
    std::size_t count_ = 0;
    std::size_t total_ = 0;
    // Table entries and slots from here on have never been reached; each entry starts as its own
    // position, so the first pushes fill the slots in order. Below it the table is a permutation
    // of the positions (swaps exchange live positions only), kept across clear and assignment.
    std::size_t fresh_ = 0;
    std::array<std::uint32_t, N> slot_;
    std::array<T, N> data_;
};

}  // namespace Navigation
