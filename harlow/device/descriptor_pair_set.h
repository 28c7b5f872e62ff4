#pragma once
// The ordered set of (descriptor set, field descriptor) pairs that a device supports, ordered by
// set × 256 + field. Its whole footprint is two words, a head pointer and the element count, as
// in the host's object: the elements are one sorted heap array whose capacity follows from the
// count (the next power of two, at least 16), so nothing else needs storing.

#include <cstddef>
#include <cstdint>

namespace zeb {

struct DescriptorPair {
    uint8_t descriptor_set;
    uint8_t field_descriptor;
};

inline constexpr uint16_t descriptor_pair_key(uint8_t set, uint8_t field) {
    return static_cast<uint16_t>(set * 256 + field);
}

struct DescriptorPairSet {
    DescriptorPair* head = nullptr;
    size_t count = 0;

    DescriptorPairSet() = default;
    ~DescriptorPairSet();
    DescriptorPairSet(const DescriptorPairSet&) = delete;
    DescriptorPairSet& operator=(const DescriptorPairSet&) = delete;

    // False when the pair was already there.
    bool insert(uint8_t set, uint8_t field);
    bool erase(uint8_t set, uint8_t field);
    void clear();
    bool contains(uint8_t set, uint8_t field) const;
    // The first element not ordered below (set, field); null when there is none.
    const DescriptorPair* lower_bound(uint8_t set, uint8_t field) const;
    const DescriptorPair* begin() const { return head; }
    const DescriptorPair* end() const { return head + count; }
};
static_assert(sizeof(DescriptorPairSet) == 16);

}  // namespace zeb
