#include "zebdata/byte_window.h"

#include <cstring>

ByteWindow::ByteWindow(std::FILE* file, size_t capacity) : file_(file), buffer_(capacity) {}

bool ByteWindow::ensure(uint64_t position, size_t count) {
    if (position + count <= base_ + filled_) return true;
    if (at_end_ || count > buffer_.size()) return false;
    // Bytes before the position are never needed again.
    const size_t keep_from = position > base_ + filled_ ? filled_ : static_cast<size_t>(position - base_);
    std::memmove(buffer_.data(), buffer_.data() + keep_from, filled_ - keep_from);
    filled_ -= keep_from;
    base_ += keep_from;
    while (!at_end_ && position + count > base_ + filled_) {
        const size_t got = std::fread(buffer_.data() + filled_, 1, buffer_.size() - filled_, file_);
        filled_ += got;
        // A read error ends the data like the end of the file does.
        if (got == 0) at_end_ = true;
    }
    return position + count <= base_ + filled_;
}
