#pragma once
// Carves the rings of a container out of one allocation, each at its type's alignment, in the
// order they are added. The element types are plain records for which zero bytes are a valid
// value, so a zeroed block holds valid empty rings.

#include <cstddef>
#include <type_traits>

namespace AntCal {

class BlockLayout {
  public:
    template <class T>
    size_t add(size_t count) {
        static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
        size_ = (size_ + alignof(T) - 1) / alignof(T) * alignof(T);
        const size_t offset = size_;
        size_ += sizeof(T) * count;
        return offset;
    }
    template <class T>
    static T* at(void* block, size_t offset) {
        return reinterpret_cast<T*>(static_cast<std::byte*>(block) + offset);
    }
    size_t size() const { return size_ == 0 ? 1 : size_; }

  private:
    size_t size_ = 0;
};

}  // namespace AntCal
