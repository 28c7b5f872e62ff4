#include "zebdata/running_checksum.h"

namespace {

// Entries kept behind the oldest position still asked for, before they are dropped at once.
constexpr std::uint64_t kept_behind = 1 << 16;

}  // namespace

void RunningChecksum::restart_at(std::uint64_t position) {
    origin_ = position;
    sum_.assign(1, 0);
    weighted_.assign(1, 0);
}

void RunningChecksum::extend_to(const std::uint8_t* bytes, std::uint64_t position,
                                std::uint64_t end) {
    std::uint64_t i = origin_ + sum_.size() - 1;
    std::uint8_t sum = sum_.back();
    std::uint8_t weighted = weighted_.back();
    for (; i < end; ++i) {
        const std::uint8_t x = bytes[i - position];
        sum = static_cast<std::uint8_t>(sum + x);
        weighted = static_cast<std::uint8_t>(weighted + static_cast<std::uint8_t>(i) * x);
        sum_.push_back(sum);
        weighted_.push_back(weighted);
    }
}

void RunningChecksum::drop_before(std::uint64_t position) {
    const std::uint64_t drop = position - origin_;
    if (drop < kept_behind) return;
    sum_.erase(sum_.begin(), sum_.begin() + static_cast<std::ptrdiff_t>(drop));
    weighted_.erase(weighted_.begin(), weighted_.begin() + static_cast<std::ptrdiff_t>(drop));
    origin_ = position;
}

std::uint16_t RunningChecksum::of(const std::uint8_t* bytes, std::uint64_t position,
                                  std::size_t count) {
    const std::uint64_t end = position + count;
    // The sums must be unbroken up to the position; a jump past them starts afresh there.
    if (sum_.empty() || position < origin_ || position > origin_ + sum_.size() - 1) {
        restart_at(position);
    }
    extend_to(bytes, position, end);
    drop_before(position);
    // The checksum's running sums: a = sum of x_i, b = sum of (end - i)·x_i over the stretch.
    const std::uint8_t a = static_cast<std::uint8_t>(sum_[end - origin_] - sum_[position - origin_]);
    const std::uint8_t weighted =
        static_cast<std::uint8_t>(weighted_[end - origin_] - weighted_[position - origin_]);
    const std::uint8_t b = static_cast<std::uint8_t>(static_cast<std::uint8_t>(end) * a - weighted);
    return static_cast<std::uint16_t>((a << 8) | b);
}
