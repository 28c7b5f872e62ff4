#pragma once
// The per-set configuration steps of the live source: read the base rates, read and write the
// message formats and stream flags, idle and resume, poll. Each set uses the generic commands
// that name a descriptor set when the device lists them, else the older per-set commands; a set
// whose commands the device lacks fails with status -1. The GNSS receivers are handled only
// when the device has them: receiver 1 with either GNSS command 0x0D/0x54 or 0x0D/0x13,
// receiver 2 with 0x0D/0x54.
//
// A step keeps two masks across its repetitions, attempted and succeeded (bits below): a set
// already in succeeded is skipped, so repeating a step asks again only for the sets that failed.
// Each step returns attempted == succeeded. The reads also mark in `other_set_replies` (when
// given) the sets whose reply named another set: the late answer to an earlier read, not taken.

#include <cstddef>
#include <cstdint>

#include "antcal/commands/device_commands.h"
#include "harlow/device/device.h"

namespace AntCal {

// The four data sets in the order of every per-set array.
inline constexpr int STREAM_SET_COUNT = 4;
inline constexpr uint8_t STREAM_SETS[STREAM_SET_COUNT] = {0x80, 0x91, 0x92, 0x82};
inline constexpr uint8_t STREAM_BITS[STREAM_SET_COUNT] = {0x01, 0x02, 0x04, 0x08};
inline constexpr uint8_t STREAM_IDLE_BIT = 0x10;
inline constexpr size_t FORMAT_CAPACITY = 255;

// The streaming configuration of the four sets.
struct DescriptorRateSet {
    uint8_t stream_enabled[STREAM_SET_COUNT] = {};
    uint8_t descriptor_count[STREAM_SET_COUNT] = {};
    DescriptorRate descriptors[STREAM_SET_COUNT][FORMAT_CAPACITY] = {};
    uint16_t base_rate[STREAM_SET_COUNT] = {};
};

// Base rates into `base_rate`; `rate_read_ok` per set = (status == 0).
bool stream_get_rates(zeb::Device* device, uint8_t& attempted, uint8_t& succeeded,
                      uint16_t (&base_rate)[STREAM_SET_COUNT],
                      bool (&rate_read_ok)[STREAM_SET_COUNT],
                      const command_wait_limits& limits = {},
                      uint8_t* other_set_replies = nullptr);
// Formats (at most 255 entries each) and, where the device has DatastreamControl, stream flags.
bool stream_read_cfg(zeb::Device* device, uint8_t& attempted, uint8_t& succeeded,
                     DescriptorRateSet& out, bool (&format_read_ok)[STREAM_SET_COUNT],
                     const command_wait_limits& limits = {},
                     uint8_t* other_set_replies = nullptr);
// Writes each set's format and stream flag. Both are sent even when the first fails, so that a
// restore leaves the device as near to `in` as it allows. A format of more than 83 entries does
// not fit one command: that set fails with -6 and its format is not sent.
bool stream_write_cfg(zeb::Device* device, uint8_t& attempted, uint8_t& succeeded,
                      const DescriptorRateSet& in, bool (&format_written_ok)[STREAM_SET_COUNT],
                      const command_wait_limits& limits = {});
// SetIdle (idle true; sets `idle_ok`) or Resume (idle false; sets `resumed`).
bool stream_idle(zeb::Device* device, uint8_t& attempted, uint8_t& succeeded, bool idle,
                 bool& idle_ok, bool& resumed, const command_wait_limits& limits = {});
// Polls one packet of each set; statuses are not looked at.
bool stream_update_poll(zeb::Device* device, const command_wait_limits& limits = {});

}  // namespace AntCal
