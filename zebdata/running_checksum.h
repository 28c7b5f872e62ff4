#pragma once

// The packet checksum of any stretch of a byte stream in constant time, from running sums of the
// bytes seen so far. The reader tries a candidate packet at every sync pair and resumes one byte
// behind a failed one, so candidates overlap: summing each anew would cost up to 261 bytes per
// candidate, which a stream of repeated packet starts (0x75 0x65 0x80 0xFF ...) turns into 65
// sums per byte.

#include <array>
#include <cstddef>
#include <cstdint>

class RunningChecksum {
  public:
    // The checksum of the `count` bytes (at most kLongestStretch) at stream position
    // `position`, laid out at `bytes` (zeb_checksum of those bytes). Positions never go back:
    // the stream is read forward.
    std::uint16_t of(const std::uint8_t* bytes, std::uint64_t position, std::size_t count);

    static constexpr std::size_t kLongestStretch = 511;

  private:
    // The sums at a position are those of the bytes from the start of the unbroken stretch up
    // to it: the plain sum and the sum weighted by each byte's position, both mod 256, which is
    // all the checksum keeps. A ring twice the longest stretch holds every position a query can
    // reach back to.
    static constexpr std::size_t kRing = 1024;
    std::size_t slot(std::uint64_t position) const { return position & (kRing - 1); }

    bool started_ = false;
    std::uint64_t next_ = 0;  // the sums are known up to here
    std::array<std::uint8_t, kRing> sum_{};
    std::array<std::uint8_t, kRing> weighted_{};
};
