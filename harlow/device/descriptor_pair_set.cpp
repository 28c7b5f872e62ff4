/*
 * Lookups are binary searches over the sorted array, and insert and erase both look the pair up
 * first, so a duplicate or an absent pair leaves the array untouched. Changes shift the tail in
 * place or move to a new array, so a pointer from lower_bound holds only until the next insert,
 * erase or clear.
 */
#include "harlow/device/descriptor_pair_set.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace zeb {
namespace {

constexpr size_t MIN_CAPACITY = 16;

size_t capacity_for(size_t count) {
    // Counts 1 to 16 give 16, 17 gives 32, and 0 gives 0 because an empty set owns no array.
    return count == 0 ? 0 : std::max(MIN_CAPACITY, std::bit_ceil(count));
}

bool pair_less(const DescriptorPair& a, uint16_t key) {
    return descriptor_pair_key(a.descriptor_set, a.field_descriptor) < key;
}

}  // namespace

DescriptorPairSet::~DescriptorPairSet() { clear(); }

void DescriptorPairSet::clear() {
    delete[] head;
    head = nullptr;
    count = 0;
}

const DescriptorPair* DescriptorPairSet::lower_bound(uint8_t set, uint8_t field) const {
    if (count == 0) return nullptr;
    const DescriptorPair* it =
        std::lower_bound(head, head + count, descriptor_pair_key(set, field), pair_less);
    return it == head + count ? nullptr : it;
}

bool DescriptorPairSet::contains(uint8_t set, uint8_t field) const {
    const DescriptorPair* it = lower_bound(set, field);
    return it != nullptr && it->descriptor_set == set && it->field_descriptor == field;
}

bool DescriptorPairSet::insert(uint8_t set, uint8_t field) {
    if (contains(set, field)) return false;
    const uint16_t key = descriptor_pair_key(set, field);
    const size_t at = static_cast<size_t>(
        count == 0 ? 0 : std::lower_bound(head, head + count, key, pair_less) - head);
    // With 16 elements the array counts as full, and the 17th moves it to one of 32. After an
    // erase the real array may be larger than assumed here, which costs only an early
    // reallocation.
    if (count + 1 > capacity_for(count)) {
        auto* grown = new DescriptorPair[capacity_for(count + 1)];
        if (count != 0) std::memcpy(grown, head, count * sizeof(DescriptorPair));
        delete[] head;
        head = grown;
    }
    std::memmove(head + at + 1, head + at, (count - at) * sizeof(DescriptorPair));
    head[at] = DescriptorPair{set, field};
    ++count;
    return true;
}

bool DescriptorPairSet::erase(uint8_t set, uint8_t field) {
    if (!contains(set, field)) return false;
    const size_t at = static_cast<size_t>(lower_bound(set, field) - head);
    std::memmove(head + at, head + at + 1, (count - at - 1) * sizeof(DescriptorPair));
    --count;
    if (count == 0) clear();
    return true;
}

}  // namespace zeb
