/*
 * Turns typed arguments into command payloads, runs them over the device link and unpacks the
 * replies. Commands that return no data pass through send; reads go through ask, and read_rate or
 * read_format then interprets the bytes for all but the stream flag. The public functions differ
 * mainly in the field they address and the layout they choose: a generic read carries a descriptor
 * set and expects it back in byte 0 of the reply, a per-set read does neither. No state is kept
 * between calls, and a payload that overflowed becomes LOCAL_FAILURE before the link is used.
 */
#include "antcal/commands/device_commands.h"

namespace AntCal {
namespace {

namespace base = zeb::commands_base;
namespace orsk = zeb::commands_orsk;

// One code stands for a refused payload, a reply of the wrong length and a list too long for the
// caller's array, so the caller cannot tell from it whether the command was sent.
constexpr int LOCAL_FAILURE = ZEB_COMMAND_LOCAL_FAILURE;

// A command payload, one value at a time, big-endian. It never grows past one field's payload;
// a value that would is refused and the payload marked as not fitting, so that the command is
// not sent at all (its 8-bit length would otherwise wrap and cut the list).
class Payload {
  public:
    void u8(uint8_t value) {
        if (!room(1)) return;
        bytes_[length_++] = value;
    }
    void u16(uint16_t value) {
        // Room for both bytes is checked at once, so a value is never half written.
        if (!room(2)) return;
        // High byte first: 500 (0x01F4) goes out as 0x01, 0xF4.
        bytes_[length_++] = static_cast<uint8_t>(value >> 8);
        bytes_[length_++] = static_cast<uint8_t>(value);
    }
    void entries(size_t count, const DescriptorRate* list) {
        // A null list is accepted only with a count of 0, which adds nothing.
        if (count != 0 && list == nullptr) fits_ = false;
        if (!fits_) return;
        // Stops at the first entry that does not fit, however large count is. That entry may have
        // been cut after its descriptor, but fits_ is then false and both send and ask refuse the
        // payload.
        for (size_t i = 0; i < count && fits_; ++i) {
            u8(list[i].descriptor);
            u16(list[i].decimation);
        }
    }
    // A count that one length byte cannot tell.
    void count(size_t n) {
        // A count of 256 would be cast to 0, so the flag is cleared first; u8 then stores nothing.
        if (n > UINT8_MAX) fits_ = false;
        u8(static_cast<uint8_t>(n));
    }
    bool fits() const { return fits_; }
    const uint8_t* data() const { return bytes_; }
    size_t length() const { return length_; }

  private:
    // The flag is only ever cleared: after one refusal each later value is refused too, even one
    // that would have fitted, so the bytes never hold a list with a gap. The payload may fill up
    // exactly: with 252 bytes held, u8 still passes and u16 is refused.
    bool room(size_t n) {
        if (length_ + n > REPLY_CAPACITY) fits_ = false;
        return fits_;
    }
    uint8_t bytes_[REPLY_CAPACITY] = {};
    size_t length_ = 0;
    bool fits_ = true;
};

int send(zeb::Interface* device, uint8_t set, uint8_t field, const Payload& payload,
         const command_wait_limits& limits) {
    if (!payload.fits()) return LOCAL_FAILURE;
    return run_command(device, set, field, payload.data(), payload.length(), limits);
}

// Runs a read; `reply` receives up to 253 bytes and `length` how many came.
int ask(zeb::Interface* device, uint8_t set, uint8_t field, const Payload& payload,
        uint8_t response_descriptor, uint8_t (&reply)[REPLY_CAPACITY], uint8_t& length,
        const command_wait_limits& limits) {
    // The link call takes the buffer size through this same variable, so it has to be set before
    // each run; 253 still fits in its 8 bits.
    length = static_cast<uint8_t>(REPLY_CAPACITY);
    if (!payload.fits()) {
        // Clears the preset size, so that a caller does not take the unfilled buffer for a reply
        // of 253 bytes.
        length = 0;
        return LOCAL_FAILURE;
    }
    return run_command_with_response(device, set, field, payload.data(), payload.length(),
                                     response_descriptor, reply, &length, limits);
}

// Needs two readable bytes, so callers check the reply length first. Each byte is promoted to int
// before the shift, which keeps the high one: 0x01, 0xF4 gives 256 + 244 = 500.
uint16_t big_endian_u16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// The descriptor set a reply of the generic commands echoes in its first byte; `NO_ECHO` for the
// per-set commands, whose replies echo none.
constexpr int NO_ECHO = -1;

bool echoes_another_set(const uint8_t* reply, uint8_t length, int desc_set) {
    // NO_ECHO is -1, which no byte can equal, and that is why the set is passed as an int. An
    // empty reply is not a mismatch here; the length checks in the callers turn it into
    // LOCAL_FAILURE.
    return desc_set != NO_ECHO && length >= 1 && reply[0] != desc_set;
}

// A rate at `offset` of the reply, which should end right behind it.
int read_rate(zeb::Interface* device, uint8_t field, uint8_t response_descriptor,
              const Payload& payload, size_t offset, int desc_set, uint16_t& rate,
              const command_wait_limits& limits) {
    // Starts uninitialised, so only bytes below length may be read.
    uint8_t reply[REPLY_CAPACITY];
    uint8_t length = 0;
    const int status = ask(device, orsk::DESCRIPTOR_SET, field, payload, response_descriptor, reply,
                           length, limits);
    if (status != 0) return status;
    // Has to come before the store, or the rate of another set would overwrite the caller's value.
    if (echoes_another_set(reply, length, desc_set)) return REPLY_FOR_ANOTHER_SET;
    // With offset 1 the rate sits in bytes 1 and 2 and the length must be 3. A reply of 5 bytes
    // still stores the rate but returns LOCAL_FAILURE; one of 2 bytes leaves rate untouched.
    if (length >= offset + 2) rate = big_endian_u16(reply + offset);
    return length == offset + 2 ? 0 : LOCAL_FAILURE;
}

// A format list whose count sits at `offset` of the reply, its entries behind it.
int read_format(zeb::Interface* device, uint8_t field, uint8_t response_descriptor,
                const Payload& payload, size_t offset, int desc_set, uint8_t& count,
                DescriptorRate* descriptors, size_t capacity, const command_wait_limits& limits) {
    uint8_t reply[REPLY_CAPACITY];
    uint8_t length = 0;
    int status = ask(device, orsk::DESCRIPTOR_SET, field, payload, response_descriptor, reply,
                     length, limits);
    if (status != 0) return status;
    if (echoes_another_set(reply, length, desc_set)) return REPLY_FOR_ANOTHER_SET;
    // A reply too short to hold the count byte gives 0 here, and the length check at the end then
    // fails it.
    count = length > offset ? reply[offset] : 0;
    // Checked before an entry is stored, so that a count above capacity cannot write past the
    // caller's array. A count of 0 is fine with a null list.
    if (count > capacity || (count != 0 && descriptors == nullptr)) {
        count = 0;
        return LOCAL_FAILURE;
    }
    for (size_t k = 0; k < count; ++k) {
        const size_t at = offset + 1 + orsk::DESCRIPTOR_RATE_WIRE_LENGTH * k;
        // An entry that the reply does not hold in full is skipped: its slot keeps what the caller
        // had there, although count still includes it. The list is therefore complete only when
        // the status is 0.
        if (at + orsk::DESCRIPTOR_RATE_WIRE_LENGTH > length) continue;
        descriptors[k].descriptor = reply[at];
        descriptors[k].decimation = big_endian_u16(reply + at + 1);
    }
    // With 3-byte entries, as Payload::entries writes them, offset 1 and count 2 need a length of
    // 1 + 1 + 6 = 8. At 7 the second entry was skipped, at 9 both were stored, and either way the
    // status is a failure.
    if (length != offset + 1 + orsk::DESCRIPTOR_RATE_WIRE_LENGTH * count) status = LOCAL_FAILURE;
    return status;
}

Payload read_request() {
    Payload p;
    p.u8(static_cast<uint8_t>(orsk::FunctionSelector::READ));
    return p;
}

// The order is selector, optional set, count, entries; a null desc_set gives the layout of the
// per-set commands. With a set, 83 entries take 3 + 249 = 252 bytes, while 84 would need 255 and
// are refused.
Payload format_write(const uint8_t* desc_set, size_t count, const DescriptorRate* descriptors) {
    Payload p;
    p.u8(static_cast<uint8_t>(orsk::FunctionSelector::WRITE));
    if (desc_set != nullptr) p.u8(*desc_set);
    p.count(count);
    p.entries(count, descriptors);
    return p;
}

// Polls carry neither a selector nor a set, because the field they are sent to already tells which
// data is meant.
Payload message_poll(uint8_t suppress_ack, size_t count, const DescriptorRate* descriptors) {
    Payload p;
    p.u8(suppress_ack);
    p.count(count);
    p.entries(count, descriptors);
    return p;
}

}  // namespace

int setIdle(zeb::Interface* device, const command_wait_limits& limits) {
    return send(device, base::DESCRIPTOR_SET, base::SetIdle::FIELD_DESCRIPTOR, Payload{}, limits);
}

int resume(zeb::Interface* device, const command_wait_limits& limits) {
    return send(device, base::DESCRIPTOR_SET, base::Resume::FIELD_DESCRIPTOR, Payload{}, limits);
}

int imuGetBaseRate(zeb::Interface* device, uint16_t& rate, const command_wait_limits& limits) {
    // The reply starts with the rate itself, hence offset 0, no echo to compare and a required
    // length of 2.
    return read_rate(device, orsk::ImuGetBaseRate::FIELD_DESCRIPTOR,
                     orsk::ImuGetBaseRate::RESPONSE_DESCRIPTOR, Payload{}, 0, NO_ECHO, rate,
                     limits);
}

int gnssGetBaseRate(zeb::Interface* device, uint16_t& rate, const command_wait_limits& limits) {
    return read_rate(device, orsk::GnssGetBaseRate::FIELD_DESCRIPTOR,
                     orsk::GnssGetBaseRate::RESPONSE_DESCRIPTOR, Payload{}, 0, NO_ECHO, rate,
                     limits);
}

int filterGetBaseRate(zeb::Interface* device, uint16_t& rate, const command_wait_limits& limits) {
    return read_rate(device, orsk::FilterGetBaseRate::FIELD_DESCRIPTOR,
                     orsk::FilterGetBaseRate::RESPONSE_DESCRIPTOR, Payload{}, 0, NO_ECHO, rate,
                     limits);
}

int getBaseRate(zeb::Interface* device, uint8_t desc_set, uint16_t& rate,
                const command_wait_limits& limits) {
    Payload p;
    // The set is used twice, here as the question and below as the echo to expect, so the two must
    // stay the same value.
    p.u8(desc_set);
    // The reply echoes the set ahead of the rate.
    return read_rate(device, orsk::GetBaseRate::FIELD_DESCRIPTOR,
                     orsk::GetBaseRate::RESPONSE_DESCRIPTOR, p, 1, desc_set, rate, limits);
}

int readImuMessageFormat(zeb::Interface* device, uint8_t& count, DescriptorRate* descriptors,
                         size_t capacity, const command_wait_limits& limits) {
    // The request is the bare selector, and the reply has its count in byte 0.
    return read_format(device, orsk::ImuMessageFormat::FIELD_DESCRIPTOR,
                       orsk::ImuMessageFormat::RESPONSE_DESCRIPTOR, read_request(), 0, NO_ECHO,
                       count, descriptors, capacity, limits);
}

int readGnssMessageFormat(zeb::Interface* device, uint8_t& count, DescriptorRate* descriptors,
                          size_t capacity, const command_wait_limits& limits) {
    return read_format(device, orsk::GnssMessageFormat::FIELD_DESCRIPTOR,
                       orsk::GnssMessageFormat::RESPONSE_DESCRIPTOR, read_request(), 0, NO_ECHO,
                       count, descriptors, capacity, limits);
}

int readFilterMessageFormat(zeb::Interface* device, uint8_t& count, DescriptorRate* descriptors,
                            size_t capacity, const command_wait_limits& limits) {
    return read_format(device, orsk::FilterMessageFormat::FIELD_DESCRIPTOR,
                       orsk::FilterMessageFormat::RESPONSE_DESCRIPTOR, read_request(), 0, NO_ECHO,
                       count, descriptors, capacity, limits);
}

int readMessageFormat(zeb::Interface* device, uint8_t desc_set, uint8_t& count,
                      DescriptorRate* descriptors, size_t capacity,
                      const command_wait_limits& limits) {
    Payload p = read_request();
    // Must follow the selector. The reply then holds the set in byte 0, the count in byte 1 and
    // the entries from byte 2.
    p.u8(desc_set);
    return read_format(device, orsk::MessageFormat::FIELD_DESCRIPTOR,
                       orsk::MessageFormat::RESPONSE_DESCRIPTOR, p, 1, desc_set, count, descriptors,
                       capacity, limits);
}

int writeImuMessageFormat(zeb::Interface* device, size_t count, const DescriptorRate* descriptors,
                          const command_wait_limits& limits) {
    return send(device, orsk::DESCRIPTOR_SET, orsk::ImuMessageFormat::FIELD_DESCRIPTOR,
                format_write(nullptr, count, descriptors), limits);
}

int writeGnssMessageFormat(zeb::Interface* device, size_t count, const DescriptorRate* descriptors,
                           const command_wait_limits& limits) {
    return send(device, orsk::DESCRIPTOR_SET, orsk::GnssMessageFormat::FIELD_DESCRIPTOR,
                format_write(nullptr, count, descriptors), limits);
}

int writeFilterMessageFormat(zeb::Interface* device, size_t count,
                             const DescriptorRate* descriptors, const command_wait_limits& limits) {
    return send(device, orsk::DESCRIPTOR_SET, orsk::FilterMessageFormat::FIELD_DESCRIPTOR,
                format_write(nullptr, count, descriptors), limits);
}

int writeMessageFormat(zeb::Interface* device, uint8_t desc_set, size_t count,
                       const DescriptorRate* descriptors, const command_wait_limits& limits) {
    // Pointing at the parameter is enough, since format_write copies the byte before it returns.
    return send(device, orsk::DESCRIPTOR_SET, orsk::MessageFormat::FIELD_DESCRIPTOR,
                format_write(&desc_set, count, descriptors), limits);
}

int readDatastreamControl(zeb::Interface* device, uint8_t desc_set, uint8_t& enabled,
                          const command_wait_limits& limits) {
    Payload p = read_request();
    p.u8(desc_set);
    uint8_t reply[REPLY_CAPACITY];
    uint8_t length = 0;
    const int status = ask(device, orsk::DESCRIPTOR_SET, orsk::DatastreamControl::FIELD_DESCRIPTOR,
                           p, orsk::DatastreamControl::RESPONSE_DESCRIPTOR, reply, length, limits);
    if (status != 0) return status;
    if (echoes_another_set(reply, length, desc_set)) return REPLY_FOR_ANOTHER_SET;
    // The flag sits behind the echoed set. A reply longer than 2 bytes still stores it but returns
    // LOCAL_FAILURE; a shorter one leaves enabled as the caller set it.
    if (length >= 2) enabled = reply[1];
    return length == 2 ? 0 : LOCAL_FAILURE;
}

int writeDatastreamControl(zeb::Interface* device, uint8_t desc_set, uint8_t enable,
                           const command_wait_limits& limits) {
    Payload p;
    p.u8(static_cast<uint8_t>(orsk::FunctionSelector::WRITE));
    p.u8(desc_set);
    p.u8(enable);
    return send(device, orsk::DESCRIPTOR_SET, orsk::DatastreamControl::FIELD_DESCRIPTOR, p, limits);
}

int pollImuMessage(zeb::Interface* device, uint8_t suppress_ack, size_t count,
                   const DescriptorRate* descriptors, const command_wait_limits& limits) {
    return send(device, orsk::DESCRIPTOR_SET, orsk::PollImuMessage::FIELD_DESCRIPTOR,
                message_poll(suppress_ack, count, descriptors), limits);
}

int pollGnssMessage(zeb::Interface* device, uint8_t suppress_ack, size_t count,
                    const DescriptorRate* descriptors, const command_wait_limits& limits) {
    return send(device, orsk::DESCRIPTOR_SET, orsk::PollGnssMessage::FIELD_DESCRIPTOR,
                message_poll(suppress_ack, count, descriptors), limits);
}

int pollFilterMessage(zeb::Interface* device, uint8_t suppress_ack, size_t count,
                      const DescriptorRate* descriptors, const command_wait_limits& limits) {
    return send(device, orsk::DESCRIPTOR_SET, orsk::PollFilterMessage::FIELD_DESCRIPTOR,
                message_poll(suppress_ack, count, descriptors), limits);
}

int pollData(zeb::Interface* device, uint8_t desc_set, uint8_t suppress_ack, size_t count,
             const uint8_t* descriptors, const command_wait_limits& limits) {
    // Not built by message_poll, because here the set comes first and the entries are bare
    // descriptors without a rate. Three leading bytes leave 253 - 3 = 250 for the list.
    Payload p;
    p.u8(desc_set);
    p.u8(suppress_ack);
    p.count(count);
    // Other lists get this check in Payload::entries; the loop below reads the array directly and
    // needs its own.
    if (count != 0 && descriptors == nullptr) return LOCAL_FAILURE;
    for (size_t i = 0; i < count && p.fits(); ++i) p.u8(descriptors[i]);
    return send(device, orsk::DESCRIPTOR_SET, orsk::PollData::FIELD_DESCRIPTOR, p, limits);
}

}  // namespace AntCal
