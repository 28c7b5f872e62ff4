#pragma once
// One wrapper per device command the live calibration sends: it serialises the payload
// (big-endian), runs the command, checks the reply and returns the status of the device link:
// 0 acknowledged, the device's reply code, -5 slot busy, -6 local failure or a reply of the
// wrong length, -7 a reply that names another descriptor set than the one asked about. A value
// that a reply of the wrong length still carried may have been stored; nothing of a reply for
// another set is.
//
// The host matches a reply to the waiting command by command set and field only, so the late
// reply to an earlier read of another set (one that came after its command gave up waiting) is
// handed to the next read of the same command. The reads that name a set compare the set their
// reply echoes, and take no value from a reply for another one.
// A list that does not fit one command field is refused with -6 and nothing is sent: 83 format
// entries, 250 poll descriptors at most.
//
// Every wrapper takes the link's wait limits last (default: no limit of its own).

#include <cstddef>
#include <cstdint>

#include "antcal/link/run_command.h"
#include "zeb/commands_device.h"

namespace AntCal {

using zeb::commands_orsk::DescriptorRate;

// Largest list of each kind that one command field holds (a field carries 253 payload bytes).
inline constexpr size_t MAX_WRITTEN_FORMAT_ENTRIES = 83;
inline constexpr size_t MAX_POLLED_DESCRIPTORS = 250;
inline constexpr size_t REPLY_CAPACITY = 253;
inline constexpr int REPLY_FOR_ANOTHER_SET = -7;

int setIdle(zeb::Interface* device, const command_wait_limits& limits = {});
int resume(zeb::Interface* device, const command_wait_limits& limits = {});

// Base rates in Hz; `rate` is written whenever the reply holds one.
int imuGetBaseRate(zeb::Interface* device, uint16_t& rate, const command_wait_limits& limits = {});
int gnssGetBaseRate(zeb::Interface* device, uint16_t& rate, const command_wait_limits& limits = {});
int filterGetBaseRate(zeb::Interface* device, uint16_t& rate,
                      const command_wait_limits& limits = {});
int getBaseRate(zeb::Interface* device, uint8_t desc_set, uint16_t& rate,
                const command_wait_limits& limits = {});

// Message formats read into `descriptors` (room for `capacity` entries); `count` is what the
// device announced, 0 when that exceeds the capacity (then -6).
int readImuMessageFormat(zeb::Interface* device, uint8_t& count, DescriptorRate* descriptors,
                         size_t capacity, const command_wait_limits& limits = {});
int readGnssMessageFormat(zeb::Interface* device, uint8_t& count, DescriptorRate* descriptors,
                          size_t capacity, const command_wait_limits& limits = {});
int readFilterMessageFormat(zeb::Interface* device, uint8_t& count, DescriptorRate* descriptors,
                            size_t capacity, const command_wait_limits& limits = {});
int readMessageFormat(zeb::Interface* device, uint8_t desc_set, uint8_t& count,
                      DescriptorRate* descriptors, size_t capacity,
                      const command_wait_limits& limits = {});

int writeImuMessageFormat(zeb::Interface* device, size_t count, const DescriptorRate* descriptors,
                          const command_wait_limits& limits = {});
int writeGnssMessageFormat(zeb::Interface* device, size_t count, const DescriptorRate* descriptors,
                           const command_wait_limits& limits = {});
int writeFilterMessageFormat(zeb::Interface* device, size_t count,
                             const DescriptorRate* descriptors,
                             const command_wait_limits& limits = {});
int writeMessageFormat(zeb::Interface* device, uint8_t desc_set, size_t count,
                       const DescriptorRate* descriptors, const command_wait_limits& limits = {});

// The stream flag of one data set.
int readDatastreamControl(zeb::Interface* device, uint8_t desc_set, uint8_t& enabled,
                          const command_wait_limits& limits = {});
int writeDatastreamControl(zeb::Interface* device, uint8_t desc_set, uint8_t enable,
                           const command_wait_limits& limits = {});

// One packet of the given fields, now.
int pollImuMessage(zeb::Interface* device, uint8_t suppress_ack, size_t count,
                   const DescriptorRate* descriptors, const command_wait_limits& limits = {});
int pollGnssMessage(zeb::Interface* device, uint8_t suppress_ack, size_t count,
                    const DescriptorRate* descriptors, const command_wait_limits& limits = {});
int pollFilterMessage(zeb::Interface* device, uint8_t suppress_ack, size_t count,
                      const DescriptorRate* descriptors, const command_wait_limits& limits = {});
int pollData(zeb::Interface* device, uint8_t desc_set, uint8_t suppress_ack, size_t count,
             const uint8_t* descriptors, const command_wait_limits& limits = {});

}  // namespace AntCal
