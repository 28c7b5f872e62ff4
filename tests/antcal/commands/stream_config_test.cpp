/*
 * Tests the stream configuration steps, which read, write, idle, resume and poll a device's
 * message sets through whichever command family it supports. `equip` declares the supported
 * commands, a responder such as FormatDevice answers them, and the tests check the results and the
 * commands recorded in `sent`. Sets are indexed 0 to 3 (sensor, GNSS 1, GNSS 2, filter) and
 * reported as bits in `attempted` and `succeeded`. Those masks carry over between calls, so a test
 * that starts a new step on the same device clears them first.
 */
#include "antcal/commands/stream_config.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "antcal/link/scripted_device.h"

namespace {

using AntCal::DescriptorRate;
using AntCal::DescriptorRateSet;
using link_test::ScriptedDevice;
using link_test::ScriptedReply;
using link_test::SentCommand;

// Command lists of the two families, and the GNSS commands that tell how many receivers there
// are.
const std::pair<uint8_t, uint8_t> base_commands[] = {{0x01, 0x02}, {0x01, 0x06}};
// By the field numbers of the wrappers, 01 to 03 are the polls, 06, 07 and 0B the base rates, and
// 08 to 0A the formats, with a separate command for sensor, GNSS and filter.
const std::pair<uint8_t, uint8_t> legacy_commands[] = {{0x0C, 0x01}, {0x0C, 0x02}, {0x0C, 0x03},
                                                       {0x0C, 0x06}, {0x0C, 0x07}, {0x0C, 0x08},
                                                       {0x0C, 0x09}, {0x0C, 0x0A}, {0x0C, 0x0B}};
// Poll, base rate and format again, but with one command each that carries the set in its payload.
const std::pair<uint8_t, uint8_t> generic_commands[] = {{0x0C, 0x0D}, {0x0C, 0x0E}, {0x0C, 0x0F}};

// Selects which of the two command lists `equip` declares; a device here never has both.
enum class Family { legacy, generic };
// Expressed to the device through one GNSS command: 0x0D/0x13 for one receiver, 0x0D/0x54 for two,
// and neither for none.
enum class Receivers { none, one, two };

// Stream control (0x0C/0x11) is a separate switch because it goes with either family. Without it,
// the steps send no stream-flag commands.
void equip(ScriptedDevice& fake, Family family, Receivers receivers, bool stream_control) {
    for (auto [set, field] : base_commands) fake.device.setSupported(set, field);
    if (family == Family::legacy)
        for (auto [set, field] : legacy_commands) fake.device.setSupported(set, field);
    else
        for (auto [set, field] : generic_commands) fake.device.setSupported(set, field);
    if (stream_control) fake.device.setSupported(0x0C, 0x11);
    if (receivers == Receivers::one) fake.device.setSupported(0x0D, 0x13);
    if (receivers == Receivers::two) fake.device.setSupported(0x0D, 0x54);
}

// A device that keeps one format and stream flag per set and answers reads and writes of
// both families from them. The legacy GNSS commands share receiver 1's format.
struct FormatDevice {
    // Keyed by set (0x80 sensor, 0x91 and 0x92 GNSS, 0x82 filter). operator[] creates a missing
    // entry, so a set that was never written reads back as an empty format with count 0.
    std::map<uint8_t, std::vector<DescriptorRate>> formats;
    // A set that was never written reads as 0, again through operator[].
    std::map<uint8_t, uint8_t> enabled;

    // Reads and writes share a command and differ in the first payload byte: 2 reads, and anything
    // else is stored. Commands outside 0x0C and unknown fields get a default reply, status 0
    // without data.
    ScriptedReply answer(const SentCommand& c) {
        const auto& p = c.payload;
        // `echo` puts the set in front of the count, as the generic reply needs; the legacy
        // replies begin with the count.
        auto format_reply = [&](uint8_t set, uint8_t response, bool echo) {
            ScriptedReply r{0, response, {}, true};
            if (echo) r.response.push_back(set);
            r.response.push_back(static_cast<uint8_t>(formats[set].size()));
            for (const auto& e : formats[set])
                r.response.insert(r.response.end(),
                                  {e.descriptor, static_cast<uint8_t>(e.decimation >> 8),
                                   static_cast<uint8_t>(e.decimation)});
            return r;
        };
        // `at` is the index of the count byte: 1 in a legacy write, 2 in a generic one, where the
        // set comes first. Entry i starts at at + 1 + 3 * i, so the second entry of a generic
        // write is in bytes 6 to 8, and 01 2C there becomes a decimation of 300.
        auto store = [&](uint8_t set, size_t at) {
            formats[set].clear();
            for (size_t i = 0; i < p[at]; ++i)
                formats[set].push_back(
                    {p[at + 1 + 3 * i],
                     static_cast<uint16_t>(p[at + 2 + 3 * i] << 8 | p[at + 3 + 3 * i])});
            return ScriptedReply{};
        };
        if (c.descriptor_set != 0x0C) return {};
        switch (c.field_descriptor) {
            case 0x06:
                return {0, 0x83, {0x01, 0xF4}, true};
            case 0x07:
                return {0, 0x84, {0x00, 0x04}, true};
            case 0x0B:
                return {0, 0x8A, {0x00, 0x64}, true};
            case 0x0E:
                // The rate is made from the set itself, 0x91 giving 1, so a test can tell which
                // set's answer landed in which slot.
                return {0, 0x8E, {p[0], 0x00, static_cast<uint8_t>(p[0] & 0x0F)}, true};
            case 0x08:
                return p[0] == 2 ? format_reply(0x80, 0x80, false) : store(0x80, 1);
            case 0x09:
                // Legacy GNSS commands name no receiver, so they always end up in 0x91; 0x92 is
                // only reached by the generic commands.
                return p[0] == 2 ? format_reply(0x91, 0x81, false) : store(0x91, 1);
            case 0x0A:
                return p[0] == 2 ? format_reply(0x82, 0x82, false) : store(0x82, 1);
            case 0x0F:
                return p[0] == 2 ? format_reply(p[1], 0x8F, true) : store(p[1], 2);
            case 0x11:
                if (p[0] == 2) return {0, 0x85, {p[1], enabled[p[1]]}, true};
                enabled[p[1]] = p[2];
                return {};
            default:
                return {};
        }
    }
};

// The mask 0x0B is bits 0, 1 and 3: sensor, GNSS 1 and filter. Bit 2 stays clear because there is
// no second receiver, and this does not count as a failure.
TEST(StreamConfig, LegacyCommandsWithOneReceiverReadThreeSetsInOneCall) {
    ScriptedDevice fake;
    equip(fake, Family::legacy, Receivers::one, true);
    FormatDevice formats;
    formats.formats[0x80] = {{0xD3, 1}, {0x08, 1}};
    formats.formats[0x91] = {{0xD3, 4}};
    // Only the filter's flag is set, and it must arrive at index 3 although the filter is the
    // third set read.
    formats.enabled[0x82] = 1;
    fake.responder = [&](const SentCommand& c) { return formats.answer(c); };

    uint8_t attempted = 0, succeeded = 0;
    DescriptorRateSet out;
    bool ok[4] = {};
    EXPECT_TRUE(AntCal::stream_read_cfg(&fake.device, attempted, succeeded, out, ok));
    EXPECT_EQ(attempted, 0x0B);
    EXPECT_EQ(succeeded, 0x0B);
    EXPECT_TRUE(ok[0] && ok[1] && ok[3]);
    EXPECT_FALSE(ok[2]);
    EXPECT_EQ(out.descriptor_count[0], 2);
    EXPECT_EQ(out.descriptors[0][1], (DescriptorRate{0x08, 1}));
    EXPECT_EQ(out.descriptor_count[1], 1);
    EXPECT_EQ(out.stream_enabled[3], 1);
    // Format, then stream flag, per set: sensor, GNSS 1, filter.
    std::vector<std::pair<int, int>> wire;
    for (const auto& c : fake.sent) wire.emplace_back(c.field_descriptor, c.payload.at(0));
    EXPECT_EQ(wire, (std::vector<std::pair<int, int>>{
                        {0x08, 2}, {0x11, 2}, {0x09, 2}, {0x11, 2}, {0x0A, 2}, {0x11, 2}}));
}

TEST(StreamConfig, GenericCommandsWithTwoReceiversNameEachSet) {
    ScriptedDevice fake;
    equip(fake, Family::generic, Receivers::two, false);
    FormatDevice formats;
    fake.responder = [&](const SentCommand& c) { return formats.answer(c); };

    uint8_t attempted = 0, succeeded = 0;
    uint16_t rates[4] = {};
    bool ok[4] = {};
    EXPECT_TRUE(AntCal::stream_get_rates(&fake.device, attempted, succeeded, rates, ok));
    EXPECT_EQ(succeeded, 0x0F);
    // The scripted device answers each set with its low nibble as the rate.
    EXPECT_EQ(rates[0], 0);
    EXPECT_EQ(rates[1], 1);
    EXPECT_EQ(rates[2], 2);
    EXPECT_EQ(rates[3], 2);
    // Sets 0x92 and 0x82 both give a rate of 2, so the rates alone could not show a mix-up of
    // those two; the order of the sets on the wire does.
    std::vector<uint8_t> sets;
    for (const auto& c : fake.sent) sets.push_back(c.payload.at(0));
    EXPECT_EQ(sets, (std::vector<uint8_t>{0x80, 0x91, 0x92, 0x82}));
}

TEST(StreamConfig, WhatIsWrittenIsReadBackForBothFamiliesAndReceiverCounts) {
    for (Family family : {Family::legacy, Family::generic}) {
        for (Receivers receivers : {Receivers::none, Receivers::one, Receivers::two}) {
            // The trace number combines both loops: 12 is the generic family with two receivers.
            SCOPED_TRACE(static_cast<int>(family) * 10 + static_cast<int>(receivers));
            ScriptedDevice fake;
            equip(fake, family, receivers, true);
            FormatDevice formats;
            fake.responder = [&](const SentCommand& c) { return formats.answer(c); };

            DescriptorRateSet in;
            for (int s = 0; s < 4; ++s) {
                // Each set gets its own length (1 to 4 entries), descriptors and flag, so swapped
                // sets do not pass. Decimations start at 300 (01 2C) so that both bytes matter.
                in.descriptor_count[s] = static_cast<uint8_t>(s + 1);
                for (int k = 0; k <= s; ++k)
                    in.descriptors[s][k] = {static_cast<uint8_t>(0x10 * s + k),
                                            static_cast<uint16_t>(300 + k)};
                in.stream_enabled[s] = static_cast<uint8_t>(s % 2);
            }
            // The legacy family has one GNSS format: both receivers share it.
            if (family == Family::legacy) {
                // FormatDevice has one slot for both receivers here, so two different lists could
                // not both be read back.
                in.descriptor_count[2] = in.descriptor_count[1];
                std::copy(std::begin(in.descriptors[1]), std::end(in.descriptors[1]),
                          std::begin(in.descriptors[2]));
            }
            uint8_t attempted = 0, succeeded = 0;
            bool written[4] = {}, read[4] = {};
            EXPECT_TRUE(AntCal::stream_write_cfg(&fake.device, attempted, succeeded, in, written));
            const uint8_t expected_sets = receivers == Receivers::none  ? 0x09
                                          : receivers == Receivers::one ? 0x0B
                                                                        : 0x0F;
            EXPECT_EQ(succeeded, expected_sets);

            // Needed because a set whose `succeeded` bit is already set is skipped: without the
            // reset, nothing would be read and `out` would stay empty.
            attempted = succeeded = 0;
            DescriptorRateSet out;
            EXPECT_TRUE(AntCal::stream_read_cfg(&fake.device, attempted, succeeded, out, read));
            EXPECT_EQ(succeeded, expected_sets);
            for (int s = 0; s < 4; ++s) {
                // Sets of absent receivers were not written, so there is nothing to compare.
                if ((expected_sets & (1 << s)) == 0) continue;
                SCOPED_TRACE(s);
                ASSERT_EQ(out.descriptor_count[s], in.descriptor_count[s]);
                for (int k = 0; k < in.descriptor_count[s]; ++k)
                    EXPECT_EQ(out.descriptors[s][k], in.descriptors[s][k]);
                // The legacy stream flag is still per set.
                EXPECT_EQ(out.stream_enabled[s], in.stream_enabled[s]);
            }
        }
    }
}

TEST(StreamConfig, ARepetitionAsksOnlyForTheSetsThatFailed) {
    // Given a device that refuses the filter's format once.
    ScriptedDevice fake;
    // With stream control off, a set costs exactly one command, which makes the count of the
    // second round easy to check.
    equip(fake, Family::legacy, Receivers::one, false);
    int filter_reads = 0;
    // The && keeps filter_reads counting filter commands only, so just the first of them is
    // refused with status 3. Other replies carry a zero count, an empty format, under the matching
    // response number: field 0x09 gives 0x81.
    fake.responder = [&](const SentCommand& c) {
        if (c.field_descriptor == 0x0A && filter_reads++ == 0) return ScriptedReply{3, 0, {}, true};
        return ScriptedReply{
            0, static_cast<uint8_t>(0x80 + (c.field_descriptor - 0x08)), {0}, true};
    };
    uint8_t attempted = 0, succeeded = 0;
    DescriptorRateSet out;
    bool ok[4] = {};
    // When the step runs twice.
    EXPECT_FALSE(AntCal::stream_read_cfg(&fake.device, attempted, succeeded, out, ok));
    EXPECT_EQ(attempted, 0x0B);
    // Bits 0 and 1: the filter's refusal does not undo the two sets that were read before it.
    EXPECT_EQ(succeeded, 0x03);
    EXPECT_FALSE(ok[3]);
    const size_t first_round = fake.sent.size();
    EXPECT_TRUE(AntCal::stream_read_cfg(&fake.device, attempted, succeeded, out, ok));
    // Then the second run sends the filter's command only.
    ASSERT_EQ(fake.sent.size(), first_round + 1);
    EXPECT_EQ(fake.sent.back().field_descriptor, 0x0A);
    EXPECT_TRUE(ok[3]);
    EXPECT_EQ(succeeded, 0x0B);
}

TEST(StreamConfig, ADeviceWithoutTheCommandsFailsEverySetOnEveryRepetition) {
    ScriptedDevice fake;
    // The device only shows that it has two receivers. All four sets are therefore due, but
    // neither family offers a command for them.
    fake.device.setSupported(0x0D, 0x54);
    uint8_t attempted = 0, succeeded = 0;
    uint16_t rates[4] = {};
    // Starting from true shows that the step itself writes false for a set it could not read.
    bool ok[4] = {true, true, true, true};
    // The second pass makes sure that sets already attempted are not taken for done when the step
    // is repeated.
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(AntCal::stream_get_rates(&fake.device, attempted, succeeded, rates, ok));
    EXPECT_EQ(attempted, 0x0F);
    EXPECT_EQ(succeeded, 0x00);
    EXPECT_FALSE(ok[0] || ok[1] || ok[2] || ok[3]);
    EXPECT_TRUE(fake.sent.empty());
}

TEST(StreamConfig, AnOversizedSavedFormatFailsItsSetButItsStreamFlagIsStillRestored) {
    // Given a saved filter format of 84 entries (which one command cannot carry).
    ScriptedDevice fake;
    equip(fake, Family::generic, Receivers::none, true);
    DescriptorRateSet saved;
    // With the set in front this would take 3 + 84 * 3 = 255 payload bytes, above the 253 that a
    // command can carry.
    saved.descriptor_count[3] = 84;
    saved.stream_enabled[3] = 1;
    uint8_t attempted = 0, succeeded = 0;
    bool ok[4] = {};
    // When it is written back.
    EXPECT_FALSE(AntCal::stream_write_cfg(&fake.device, attempted, succeeded, saved, ok));
    // Then the filter set fails, no truncated format went out, and its stream flag did.
    EXPECT_EQ(attempted, 0x09);
    // Only the sensor set succeeded. The filter's bit stays clear although its stream flag went
    // out, because a set counts only if its format was written too.
    EXPECT_EQ(succeeded, 0x01);
    EXPECT_FALSE(ok[3]);
    for (const auto& c : fake.sent) {
        // In a generic format command the set is the second payload byte, behind the read or write
        // byte.
        if (c.field_descriptor == 0x0F) {
            EXPECT_NE(c.payload.at(1), 0x82);
        }
    }
    ASSERT_FALSE(fake.sent.empty());
    EXPECT_EQ(fake.sent.back().field_descriptor, 0x11);
    // Write, filter set, on. The filter comes last in the order of sets, so its flag is the last
    // command sent.
    EXPECT_EQ(fake.sent.back().payload, (std::vector<uint8_t>{0x01, 0x82, 0x01}));
}

// The fourth argument chooses the step: true idles, false resumes. Both use the same bit, 0x10, in
// the masks, apart from the bits of the four sets.
TEST(StreamConfig, IdleAndResumeAreOneStepEach) {
    ScriptedDevice fake;
    equip(fake, Family::legacy, Receivers::none, false);
    uint8_t attempted = 0, succeeded = 0;
    bool idle_ok = false, resumed = false;
    EXPECT_TRUE(AntCal::stream_idle(&fake.device, attempted, succeeded, true, idle_ok, resumed));
    EXPECT_TRUE(idle_ok);
    EXPECT_EQ(succeeded, 0x10);
    EXPECT_EQ(fake.sent.back().field_descriptor, 0x02);
    // Already succeeded: nothing is sent again.
    EXPECT_TRUE(AntCal::stream_idle(&fake.device, attempted, succeeded, false, idle_ok, resumed));
    EXPECT_EQ(fake.sent.size(), 1u);

    // Without clearing the shared bit, the resume below would be skipped as done and would return
    // true, as the call above did.
    attempted = succeeded = 0;
    // Withdrawing support for the resume command makes the step fail: it is marked as attempted,
    // but not as succeeded.
    fake.device.setSupported(0x01, 0x06, false);
    EXPECT_FALSE(AntCal::stream_idle(&fake.device, attempted, succeeded, false, idle_ok, resumed));
    EXPECT_FALSE(resumed);
    EXPECT_EQ(attempted, 0x10);
    EXPECT_EQ(succeeded, 0x00);
}

TEST(StreamConfig, PollingUsesPollDataOrTheOlderMessagePolls) {
    {
        ScriptedDevice fake;
        equip(fake, Family::generic, Receivers::two, false);
        EXPECT_TRUE(AntCal::stream_update_poll(&fake.device));
        ASSERT_EQ(fake.sent.size(), 4u);
        // Set, flag 0, count 5, then the bare descriptors. Index 1 is GNSS 1 and index 3 the
        // filter, the same order of sets as in the rate step.
        EXPECT_EQ(fake.sent[1].payload,
                  (std::vector<uint8_t>{0x91, 0x00, 0x05, 0xD3, 0x04, 0x06, 0x03, 0x05}));
        EXPECT_EQ(fake.sent[3].payload,
                  (std::vector<uint8_t>{0x82, 0x00, 0x0B, 0xD3, 0x40, 0x36, 0x41, 0x37, 0x01, 0x08,
                                        0x02, 0x09, 0x05, 0x0A}));
    }
    {
        ScriptedDevice fake;
        equip(fake, Family::legacy, Receivers::one, false);
        fake.reply(0x0C, 0x01, {5, 0, {}, true});  // statuses are not looked at
        EXPECT_TRUE(AntCal::stream_update_poll(&fake.device));
        ASSERT_EQ(fake.sent.size(), 3u);
        EXPECT_EQ(fake.sent[0].field_descriptor, 0x01);
        // The legacy poll has no set in its payload: flag 0, count 3, then three entries, each
        // with a zero decimation.
        EXPECT_EQ(fake.sent[0].payload, (std::vector<uint8_t>{0x00, 0x03, 0xD3, 0x00, 0x00, 0x08,
                                                              0x00, 0x00, 0x07, 0x00, 0x00}));
        EXPECT_EQ(fake.sent[1].field_descriptor, 0x02);
        EXPECT_EQ(fake.sent[2].field_descriptor, 0x03);
    }
}

}  // namespace
