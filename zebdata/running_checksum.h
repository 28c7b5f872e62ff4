#pragma once

// The packet checksum of any stretch of a byte stream in constant time, from running sums of the
// bytes seen so far. The reader tries a candidate packet at every sync pair and resumes one byte
// behind a failed one, so candidates overlap: summing each anew would cost up to 261 bytes per
// candidate, which a stream of repeated packet starts (0x75 0x65 0x80 0xFF ...) turns into 65
// sums per byte.

#include <cstddef>
#include <cstdint>
#include <vector>

class RunningChecksum {
  public:
    // The checksum of the `count` bytes at stream position `position`, laid out at `bytes`
    // (zeb_checksum of those bytes). Positions must not go back by more than what was asked
    // before: the stream is read forward.
    std::uint16_t of(const std::uint8_t* bytes, std::uint64_t position, std::size_t count);

  private:
    void restart_at(std::uint64_t position);
    void extend_to(const std::uint8_t* bytes, std::uint64_t position, std::uint64_t end);
    void drop_before(std::uint64_t position);

    // Entry k holds the sums of the bytes from origin_ to origin_ + k: the plain sum, and the
    // sum weighted by each byte's position, both mod 256, which is all the checksum keeps.
    std::uint64_t origin_ = 0;
    std::vector<std::uint8_t> sum_;
    std::vector<std::uint8_t> weighted_;
};
