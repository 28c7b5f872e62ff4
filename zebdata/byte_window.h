#pragma once

// A forward-only window over a file: bytes from the current parse position onwards are kept in
// one reusable buffer, refilled block by block, so a recording of any size streams through a
// fixed amount of memory. Positions are absolute offsets into the file.

#include <cstdint>
#include <cstdio>
#include <vector>

class ByteWindow {
public:
    explicit ByteWindow(std::FILE* file, size_t capacity = size_t{1} << 20);

    // Makes `count` bytes from `position` available; false when the file ends before that.
    // `position` must not lie before the position of any earlier call.
    bool ensure(uint64_t position, size_t count);

    // Valid after a successful ensure that covered the byte.
    uint8_t* at(uint64_t position) { return buffer_.data() + (position - base_); }

    // Offset of the file's end; known once ensure has failed.
    uint64_t end_position() const { return base_ + filled_; }

private:
    std::FILE* file_;
    std::vector<uint8_t> buffer_;
    uint64_t base_ = 0;  // file offset of buffer_[0]
    size_t filled_ = 0;
    bool at_end_ = false;
};
