#include "zebdata/running_checksum.h"

std::uint16_t RunningChecksum::of(const std::uint8_t* bytes, std::uint64_t position,
                                  std::size_t count) {
    const std::uint64_t end = position + count;
    // The sums must be unbroken up to the position; a jump past them starts afresh there.
    if (!started_ || position > next_) {
        started_ = true;
        next_ = position;
        sum_[slot(position)] = 0;
        weighted_[slot(position)] = 0;
    }
    std::uint8_t sum = sum_[slot(next_)];
    std::uint8_t weighted = weighted_[slot(next_)];
    for (std::uint64_t i = next_; i < end; ++i) {
        const std::uint8_t x = bytes[i - position];
        sum = static_cast<std::uint8_t>(sum + x);
        weighted = static_cast<std::uint8_t>(weighted + static_cast<std::uint8_t>(i) * x);
        sum_[slot(i + 1)] = sum;
        weighted_[slot(i + 1)] = weighted;
    }
    if (end > next_) next_ = end;
    // The checksum's running sums over the stretch: a = sum of x_i, b = sum of (end - i)·x_i.
    const std::uint8_t a = static_cast<std::uint8_t>(sum_[slot(end)] - sum_[slot(position)]);
    const std::uint8_t weighted_stretch =
        static_cast<std::uint8_t>(weighted_[slot(end)] - weighted_[slot(position)]);
    const std::uint8_t b =
        static_cast<std::uint8_t>(static_cast<std::uint8_t>(end) * a - weighted_stretch);
    return static_cast<std::uint16_t>((a << 8) | b);
}
