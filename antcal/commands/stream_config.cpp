/*
 * Applies one stream operation at a time to the data sets a device has: reading base rates,
 * reading or writing message formats with their stream flags, and polling. Rates and formats run
 * through for_each_set, which records its progress in the caller's attempted and succeeded masks,
 * so a repeated call with the same masks retries only what failed. For each set the generic
 * command is preferred and the older per-set command is the fallback. Idling and resuming use the
 * same masks with a bit of their own, while polling keeps no record.
 */
#include "antcal/commands/stream_config.h"

namespace AntCal {
namespace {

namespace orsk = zeb::commands_orsk;
namespace base = zeb::commands_base;

// Returned by a step that sent nothing because the device lacks the command. It counts as a
// failure, so the set is marked attempted but not succeeded.
constexpr int NOT_SUPPORTED = -1;
// Positions in STREAM_SETS, STREAM_BITS and the callers' per-set arrays, so they must keep the
// order of those tables.
constexpr int SENSOR = 0, GNSS1 = 1, GNSS2 = 2, FILTER = 3;
constexpr uint8_t GNSS_COMMAND_SET = 0x0D;
constexpr uint8_t GNSS_TWO_RECEIVERS = 0x54;
constexpr uint8_t GNSS_ONE_RECEIVER = 0x13;

bool supports(const zeb::Device* device, uint8_t field) {
    return device->isSupported(orsk::DESCRIPTOR_SET, field);
}

// The first GNSS set exists if either descriptor is supported, the second only with the
// two-receiver one. The other sets are assumed present, and a missing command for them shows up
// later as NOT_SUPPORTED.
bool has_set(const zeb::Device* device, int index) {
    switch (index) {
        case GNSS1:
            return device->isSupported(GNSS_COMMAND_SET, GNSS_TWO_RECEIVERS) ||
                   device->isSupported(GNSS_COMMAND_SET, GNSS_ONE_RECEIVER);
        case GNSS2:
            return device->isSupported(GNSS_COMMAND_SET, GNSS_TWO_RECEIVERS);
        default:
            return true;
    }
}

bool generic_commands(const zeb::Device* device) {
    // Either field is enough to choose the generic commands for rates and formats alike; the
    // per-set ones are then not tried.
    return supports(device, orsk::GetBaseRate::FIELD_DESCRIPTOR) ||
           supports(device, orsk::MessageFormat::FIELD_DESCRIPTOR);
}

// Runs `step(index)` for every set the device has and that has not yet succeeded.
template <typename Step>
bool for_each_set(zeb::Device* device, uint8_t& attempted, uint8_t& succeeded, bool (&ok)[4],
                  Step step, uint8_t* other_set_replies = nullptr) {
    for (int index = 0; index < STREAM_SET_COUNT; ++index) {
        const uint8_t bit = STREAM_BITS[index];
        // A set skipped here keeps its ok entry and its mask bits from before, so results of an
        // earlier call survive a retry.
        if ((succeeded & bit) != 0 || !has_set(device, index)) continue;
        const int status = step(index);
        ok[index] = status == 0;
        // Noted separately so that the caller can tell a mixed-up reply from a refusal; the set
        // still counts as failed.
        if (status == REPLY_FOR_ANOTHER_SET && other_set_replies != nullptr)
            *other_set_replies |= bit;
        if (status == 0) succeeded |= bit;
        attempted |= bit;
    }
    // True once no attempted set is left without success. If four sets are tried and FILTER fails,
    // the masks differ and the result is false; the next call runs FILTER alone and returns true
    // if that succeeds.
    return attempted == succeeded;
}

// The first failure of two commands that both had to be acknowledged.
int both(int first, int second) { return first != 0 ? first : second; }

}  // namespace

bool stream_get_rates(zeb::Device* device, uint8_t& attempted, uint8_t& succeeded,
                      uint16_t (&base_rate)[STREAM_SET_COUNT],
                      bool (&rate_read_ok)[STREAM_SET_COUNT], const command_wait_limits& limits,
                      uint8_t* other_set_replies) {
    return for_each_set(device, attempted, succeeded, rate_read_ok, [&](int index) {
        // Bound by reference, so a reply that is too long can store a rate here even though
        // rate_read_ok becomes false.
        uint16_t& rate = base_rate[index];
        if (generic_commands(device)) return getBaseRate(device, STREAM_SETS[index], rate, limits);
        switch (index) {
            case SENSOR:
                return supports(device, orsk::ImuGetBaseRate::FIELD_DESCRIPTOR)
                           ? imuGetBaseRate(device, rate, limits)
                           : NOT_SUPPORTED;
            case FILTER:
                return supports(device, orsk::FilterGetBaseRate::FIELD_DESCRIPTOR)
                           ? filterGetBaseRate(device, rate, limits)
                           : NOT_SUPPORTED;
            // Serves both GNSS sets, as the per-set command has no argument to tell them apart.
            default:
                return supports(device, orsk::GnssGetBaseRate::FIELD_DESCRIPTOR)
                           ? gnssGetBaseRate(device, rate, limits)
                           : NOT_SUPPORTED;
        }
    }, other_set_replies);
}

bool stream_read_cfg(zeb::Device* device, uint8_t& attempted, uint8_t& succeeded,
                     DescriptorRateSet& out, bool (&format_read_ok)[STREAM_SET_COUNT],
                     const command_wait_limits& limits, uint8_t* other_set_replies) {
    return for_each_set(device, attempted, succeeded, format_read_ok, [&](int index) {
        // count and list refer straight into out, so a failed read may leave them partly updated;
        // format_read_ok tells whether they count.
        uint8_t& count = out.descriptor_count[index];
        DescriptorRate* list = out.descriptors[index];
        int status = NOT_SUPPORTED;
        if (generic_commands(device)) {
            status =
                readMessageFormat(device, STREAM_SETS[index], count, list, FORMAT_CAPACITY, limits);
        } else if (index == SENSOR) {
            if (supports(device, orsk::ImuMessageFormat::FIELD_DESCRIPTOR))
                status = readImuMessageFormat(device, count, list, FORMAT_CAPACITY, limits);
        } else if (index == FILTER) {
            if (supports(device, orsk::FilterMessageFormat::FIELD_DESCRIPTOR))
                status = readFilterMessageFormat(device, count, list, FORMAT_CAPACITY, limits);
        } else if (supports(device, orsk::GnssMessageFormat::FIELD_DESCRIPTOR)) {
            status = readGnssMessageFormat(device, count, list, FORMAT_CAPACITY, limits);
        }
        // Without a format command the stream flag is not read either, and its entry in out stays
        // as it was.
        if (status == NOT_SUPPORTED) return status;
        // The flag is read even if the format failed, because the call is an argument of both and
        // runs first. The set succeeds only if both commands do, and a retry repeats both. Without
        // this command the format alone decides.
        if (supports(device, orsk::DatastreamControl::FIELD_DESCRIPTOR))
            status = both(status, readDatastreamControl(device, STREAM_SETS[index],
                                                        out.stream_enabled[index], limits));
        return status;
    }, other_set_replies);
}

bool stream_write_cfg(zeb::Device* device, uint8_t& attempted, uint8_t& succeeded,
                      const DescriptorRateSet& in, bool (&format_written_ok)[STREAM_SET_COUNT],
                      const command_wait_limits& limits) {
    // No mask for replies of another set is passed, since that check is made only for reads that
    // name a set.
    return for_each_set(device, attempted, succeeded, format_written_ok, [&](int index) {
        const size_t count = in.descriptor_count[index];
        const DescriptorRate* list = in.descriptors[index];
        int status = NOT_SUPPORTED;
        if (generic_commands(device)) {
            status = writeMessageFormat(device, STREAM_SETS[index], count, list, limits);
        } else if (index == SENSOR) {
            if (supports(device, orsk::ImuMessageFormat::FIELD_DESCRIPTOR))
                status = writeImuMessageFormat(device, count, list, limits);
        } else if (index == FILTER) {
            if (supports(device, orsk::FilterMessageFormat::FIELD_DESCRIPTOR))
                status = writeFilterMessageFormat(device, count, list, limits);
        } else if (supports(device, orsk::GnssMessageFormat::FIELD_DESCRIPTOR)) {
            status = writeGnssMessageFormat(device, count, list, limits);
        }
        if (status == NOT_SUPPORTED) return status;
        // The format goes out before the flag, and the flag is sent even when the format was
        // refused; the earlier failure is the one reported.
        if (supports(device, orsk::DatastreamControl::FIELD_DESCRIPTOR))
            status = both(status, writeDatastreamControl(device, STREAM_SETS[index],
                                                         in.stream_enabled[index], limits));
        return status;
    });
}

bool stream_idle(zeb::Device* device, uint8_t& attempted, uint8_t& succeeded, bool idle,
                 bool& idle_ok, bool& resumed, const command_wait_limits& limits) {
    // Idle and resume share one bit. Once it is set the call sends nothing and leaves idle_ok and
    // resumed alone, so the caller must clear it before asking for the opposite state.
    if ((succeeded & STREAM_IDLE_BIT) == 0) {
        int status = NOT_SUPPORTED;
        if (idle) {
            if (device->isSupported(base::DESCRIPTOR_SET, base::SetIdle::FIELD_DESCRIPTOR))
                status = setIdle(device, limits);
            // Only the flag of the requested direction is written; resumed keeps its old value
            // here.
            idle_ok = status == 0;
        } else {
            if (device->isSupported(base::DESCRIPTOR_SET, base::Resume::FIELD_DESCRIPTOR))
                status = resume(device, limits);
            resumed = status == 0;
        }
        if (status == 0) succeeded |= STREAM_IDLE_BIT;
        attempted |= STREAM_IDLE_BIT;
    }
    return attempted == succeeded;
}

// Sends one poll per present set, without masks or retries. The statuses are dropped, so the
// result is true even if a poll failed.
bool stream_update_poll(zeb::Device* device, const command_wait_limits& limits) {
    struct SetPoll {
        int index;
        const uint8_t* descriptors;
        size_t count;
        // Signature shared by the three per-set poll functions, which lets the table below choose
        // one for each set.
        int (*legacy)(zeb::Interface*, uint8_t, size_t, const DescriptorRate*,
                      const command_wait_limits&);
        uint8_t legacy_field;
    };
    static constexpr uint8_t sensor[] = {0xD3, 0x08, 0x07};
    static constexpr uint8_t gnss[] = {0xD3, 0x04, 0x06, 0x03, 0x05};
    static constexpr uint8_t filter[] = {0xD3, 0x40, 0x36, 0x41, 0x37, 0x01,
                                         0x08, 0x02, 0x09, 0x05, 0x0A};
    // The counts are written by hand and must match the arrays above: 3, 5 and 11.
    const SetPoll polls[] = {
        {SENSOR, sensor, 3, pollImuMessage, orsk::PollImuMessage::FIELD_DESCRIPTOR},
        {GNSS1, gnss, 5, pollGnssMessage, orsk::PollGnssMessage::FIELD_DESCRIPTOR},
        {GNSS2, gnss, 5, pollGnssMessage, orsk::PollGnssMessage::FIELD_DESCRIPTOR},
        {FILTER, filter, 11, pollFilterMessage, orsk::PollFilterMessage::FIELD_DESCRIPTOR},
    };
    for (const SetPoll& poll : polls) {
        if (!has_set(device, poll.index)) continue;
        if (supports(device, orsk::PollData::FIELD_DESCRIPTOR)) {
            pollData(device, STREAM_SETS[poll.index], 0, poll.count, poll.descriptors, limits);
        } else if (supports(device, poll.legacy_field)) {
            // Sized for the longest list, the 11 filter descriptors; a longer list needs a larger
            // array.
            DescriptorRate entries[11];
            // The per-set polls take descriptor and rate pairs, so each descriptor is given a
            // decimation of 0.
            for (size_t i = 0; i < poll.count; ++i) entries[i] = {poll.descriptors[i], 0};
            poll.legacy(device, 0, poll.count, entries, limits);
        }
    }
    return true;
}

}  // namespace AntCal
