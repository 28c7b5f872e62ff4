/*
 * Checks the command link from the bottom up: the linked list of dispatch handlers, the building
 * and reading of packets, the one-command queue, and run_command on top of them. The list and the
 * queue hold pointers to records owned by the caller, so the tests compare addresses and look at
 * what a refused call leaves behind. For run_command a ScriptedDevice stands in for the hardware:
 * it notes what was sent and answers from a script, while the update callback drives the wait.
 * Commands go from initialised to queued to a final status, and the slot has to be free again
 * before another can be queued.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "antcal/link/command_packet.h"
#include "antcal/link/command_queue.h"
#include "antcal/link/dispatch_handlers.h"
#include "antcal/link/run_command.h"
#include "antcal/link/scripted_device.h"
#include "antcal/probe/descriptor_tests.h"

namespace {

using link_test::ScriptedDevice;
using link_test::ScriptedReply;

// Fills the callback argument only; the tests that register it deliver no packets and look just at
// the links.
void ignore_field(void*, const zeb_field_view*, uint64_t) {}

// Stops after 16 records, so a list closed into a loop fails the comparison instead of hanging the
// test.
std::vector<zeb_dispatch_handler*> walk(zeb_dispatch_handler* head) {
    std::vector<zeb_dispatch_handler*> out;
    for (zeb_dispatch_handler* h = head; h != nullptr && out.size() < 16; h = h->next)
        out.push_back(h);
    return out;
}

TEST(DispatchHandlers, RegistrationAppendsBehindTheHostsRecordsInOrder) {
    zeb::Device device;
    zeb_dispatch_handler host_record{};
    device.dispatch_handlers = &host_record;
    zeb_dispatch_handler a, b, c;
    int user = 0;
    ASSERT_TRUE(register_field_callback(&device, &a, 0x80, 0xD3, ignore_field, &user));
    ASSERT_TRUE(register_field_callback(&device, &b, 0x80, 0x08, ignore_field, &user));
    ASSERT_TRUE(register_field_callback(&device, &c, 0x80, 0x07, ignore_field, &user));
    // The list links the caller's own records, not copies, so a record has to stay alive until it
    // is unlinked.
    EXPECT_EQ(walk(device.dispatch_handlers),
              (std::vector<zeb_dispatch_handler*>{&host_record, &a, &b, &c}));
    EXPECT_EQ(b.kind, 3);
    EXPECT_EQ(b.descriptor_set, 0x80);
    EXPECT_EQ(b.field_descriptor, 0x08);
    EXPECT_EQ(b.enabled, 1);
    EXPECT_EQ(b.user, &user);

    // Taking out a middle record must join its neighbours, a to c. The cleared next pointer leaves
    // b with no link into the list.
    unregister_field_callback(&device, &b);
    EXPECT_EQ(walk(device.dispatch_handlers),
              (std::vector<zeb_dispatch_handler*>{&host_record, &a, &c}));
    EXPECT_EQ(b.next, nullptr);

    zeb_dispatch_handler stranger{};
    // A record that is not in the list is a harmless argument: the walk finds no match and changes
    // nothing.
    unregister_field_callback(&device, &stranger);
    EXPECT_EQ(walk(device.dispatch_handlers),
              (std::vector<zeb_dispatch_handler*>{&host_record, &a, &c}));

    // The head has no predecessor to relink, so the function takes the address of the head pointer
    // and moves it on to a.
    dispatch_handler_remove(&device.dispatch_handlers, &host_record);
    EXPECT_EQ(walk(device.dispatch_handlers), (std::vector<zeb_dispatch_handler*>{&a, &c}));
}

TEST(DispatchHandlers, RegisteringALinkedRecordAgainIsRefusedAndKeepsTheListOpen) {
    // Refilling a linked record cut the list behind it, and linking the last record behind
    // itself closed the list into a loop that dispatch would walk forever.
    zeb::Device device;
    zeb_dispatch_handler a, b;
    ASSERT_TRUE(register_field_callback(&device, &a, 0x80, 0xD3, ignore_field, nullptr));
    ASSERT_TRUE(register_field_callback(&device, &b, 0x80, 0x08, ignore_field, nullptr));
    // The tail and the head are tried separately, because b has no successor and a has one;
    // neither may be accepted.
    EXPECT_FALSE(register_field_callback(&device, &b, 0x82, 0x01, ignore_field, nullptr));
    EXPECT_FALSE(register_field_callback(&device, &a, 0x82, 0x01, ignore_field, nullptr));
    EXPECT_EQ(walk(device.dispatch_handlers), (std::vector<zeb_dispatch_handler*>{&a, &b}));
    // The refusal has to come before the record is filled: a still carries 0x80, not the 0x82 of
    // the second call.
    EXPECT_EQ(a.descriptor_set, 0x80);
}

TEST(DispatchHandlers, RemovingFromAnEmptyListDoesNothing) {
    zeb_dispatch_handler* head = nullptr;
    zeb_dispatch_handler a{};
    dispatch_handler_remove(&head, &a);
    EXPECT_EQ(head, nullptr);
}

TEST(PacketAddField, TheLargestFieldFitsAndOneByteMoreLeavesThePacketUnchanged) {
    uint8_t payload[255];
    // Each byte holds its own index, so a shifted or shortened copy shows up in the check of the
    // last byte.
    for (int i = 0; i < 255; ++i) payload[i] = static_cast<uint8_t>(i);
    uint8_t buffer[ZEB_PACKET_MAX_LENGTH];
    zeb_packet_view packet;

    packet_create(packet, buffer, sizeof(buffer), 0x0C);
    // A field adds two bytes, length and descriptor, to its data: 253 + 2 = 255, the most that a
    // one-byte length can express.
    EXPECT_TRUE(packet_add_field(packet, 0x0F, payload, 253));
    EXPECT_EQ(packet_payload_length(packet), 255);
    EXPECT_EQ(buffer[4], 255);  // the field's length byte counts itself and the descriptor
    EXPECT_EQ(buffer[5], 0x0F);
    // Field data starts at index 6, behind four header bytes and the field's own two, so index 258
    // holds the last of the 253 bytes.
    EXPECT_EQ(buffer[6 + 252], 252);

    packet_create(packet, buffer, sizeof(buffer), 0x0C);
    // 254 + 2 = 256 no longer fits, and the payload length stays 0 rather than counting half a
    // field.
    EXPECT_FALSE(packet_add_field(packet, 0x0F, payload, 254));
    EXPECT_EQ(packet_payload_length(packet), 0);

    // Behind a first field, only what remains.
    packet_create(packet, buffer, sizeof(buffer), 0x0C);
    // The first field uses 12 of 255 bytes and leaves 243. Then 242 + 2 = 244 is refused, while
    // 241 + 2 = 243 fills the packet exactly.
    ASSERT_TRUE(packet_add_field(packet, 0x01, payload, 10));
    EXPECT_FALSE(packet_add_field(packet, 0x02, payload, 242));
    EXPECT_TRUE(packet_add_field(packet, 0x02, payload, 241));
    // 255 payload bytes plus six around them: four in front and two behind, counted even before
    // the packet is finalized.
    EXPECT_EQ(packet_total_length(packet), 261);
}

TEST(DescriptorClassification, DataSetsCommandsAndRepliesAreToldApart) {
    const struct {
        uint8_t value;
        // The values sit on both sides of each border: data sets run from 0x80 to 0xEF, command
        // fields end at 0x7F, and 0x00 is the one value here that is no valid field. From 0xF0 on
        // a value is neither a data set nor a command field.
        bool data_set, non_data_set, command_field, valid_field;
    } cases[] = {
        {0x00, false, true, true, false}, {0x01, false, true, true, true},
        {0x7F, false, true, true, true},  {0x80, true, false, false, true},
        {0xEF, true, false, false, true}, {0xF0, false, true, false, true},
        {0xF1, false, true, false, true}, {0xFF, false, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.value));
        EXPECT_EQ(is_data_descriptor_set(c.value), c.data_set);
        EXPECT_EQ(is_non_data_descriptor_set(c.value), c.non_data_set);
        EXPECT_EQ(is_command_field_descriptor(c.value), c.command_field);
        EXPECT_EQ(is_valid_field_descriptor(c.value), c.valid_field);
    }
}

TEST(FieldDescriptorSet, AFieldKnowsTheSetOfItsPacket) {
    uint8_t buffer[ZEB_PACKET_MAX_LENGTH];
    zeb_packet_view packet;
    packet_create(packet, buffer, sizeof(buffer), 0x91);
    const uint8_t payload[] = {1, 2};
    ASSERT_TRUE(packet_add_field(packet, 0x03, payload, 2));
    ASSERT_TRUE(packet_add_field(packet, 0x05, payload, 1));
    packet_finalize(packet);
    zeb_field_view field = field_first(packet);
    // Moves the same view on to the second field. The set is still 0x91 there, so it comes from
    // the packet and not from the field's position.
    ASSERT_TRUE(field_next(field));
    EXPECT_EQ(field_descriptor(field), 0x05);
    EXPECT_EQ(field_descriptor_set(field), 0x91);
}

TEST(CommandQueue, ASecondCommandFindsTheSlotOccupiedAndChangesNothing) {
    zeb::Device device;
    pending_command first, second;
    pending_command_init(&first, 0x0C, 0x0E, 0x8E, nullptr, 0);
    pending_command_init(&second, 0x01, 0x02, 0, nullptr, 0);
    // Status -1 means initialised and not queued, -2 queued, and -5 refused by a busy slot or
    // taken out unanswered.
    EXPECT_EQ(pending_command_status(&first), -1);
    EXPECT_TRUE(command_queue_enqueue(&device, &first));
    EXPECT_EQ(pending_command_status(&first), -2);
    EXPECT_FALSE(command_queue_enqueue(&device, &second));
    EXPECT_EQ(pending_command_status(&second), -5);
    EXPECT_EQ(device.pending_slot, &first);
    // The refused command is not counted.
    EXPECT_EQ(device.queued_command_count, 1);
    // Dequeuing checks the owner: a command that did not get the slot cannot push out the one that
    // holds it.
    EXPECT_FALSE(command_queue_dequeue(&device, &second));
    EXPECT_EQ(device.pending_slot, &first);
    EXPECT_TRUE(command_queue_dequeue(&device, &first));
    EXPECT_EQ(pending_command_status(&first), -5);
    EXPECT_EQ(device.pending_slot, nullptr);
}

// The wait goes on just for -1 to -3. Zero, the device's positive codes and the values from -4
// down end it, so -4 and 0 mark the borders.
TEST(CommandStatus, OnlyTheThreeWaitingStatesAreUnfinished) {
    const struct {
        int status;
        bool finished;
    } cases[] = {{0, true},  {-1, false}, {-2, false}, {-3, false}, {-4, true},
                 {-5, true}, {-6, true},  {1, true},   {3, true},   {255, true}};
    for (const auto& c : cases)
        EXPECT_EQ(command_status_finished(c.status), c.finished) << c.status;
}

// Every status a command can reach, from the device's reply or the link's own handling.
std::vector<int> host_saw;  // statuses in the slot as the host's update callback found them

TEST(RunCommand, EveryStatusIsReachedThroughItsCause) {
    enum class Setup {
        acknowledged,
        device_refuses,
        slot_busy,
        no_send,
        send_refused,
        no_update,
        update_fails,
        silent_device,
        payload_too_long,
        stopped,
        timed_out,
        host_reports_waiting
    };
    // The sent column is needed because -6 alone does not tell whether bytes went out: a refused
    // send and a silent device both end with it.
    const struct {
        const char* name;
        Setup setup;
        int status;
        bool sent;
    } cases[] = {
        {"acknowledged", Setup::acknowledged, 0, true},
        {"the device's refusal code", Setup::device_refuses, 3, true},
        {"the slot is busy: -5 and not sent", Setup::slot_busy, -5, false},
        {"no send callback", Setup::no_send, -6, false},
        {"send refused", Setup::send_refused, -6, false},
        {"no update callback", Setup::no_update, -6, true},
        {"update callback returns false", Setup::update_fails, -6, true},
        {"a device that never answers", Setup::silent_device, -6, true},
        {"a payload that does not fit: not sent", Setup::payload_too_long, -6, false},
        {"stop requested", Setup::stopped, -6, true},
        {"the wait limit passes", Setup::timed_out, -6, true},
        {"the host's waiting state (-3) keeps the wait going", Setup::host_reports_waiting, 0,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDevice fake;
        std::atomic<bool> stop{false};
        command_wait_limits limits;
        size_t payload_length = 1;
        pending_command other;
        pending_command_init(&other, 0x0C, 0x01, 0, nullptr, 0);
        switch (c.setup) {
            // The unchanged script accepts the send and acknowledges the command.
            case Setup::acknowledged:
                break;
            case Setup::device_refuses:
                // The reply lists the acknowledge code, the response field's descriptor, its data
                // and whether to answer at all. A nonzero code such as 3 becomes the command's
                // status as it is.
                fake.reply(0x01, 0x02, {3, 0, {}, true});
                break;
            case Setup::slot_busy:
                // Another command holds the slot before run_command starts, so it must give up
                // without sending and without evicting the holder.
                command_queue_enqueue(&fake.device, &other);
                break;
            case Setup::no_send:
                fake.device.send_callback = nullptr;
                break;
            case Setup::send_refused:
                fake.send_ok = false;
                break;
            case Setup::no_update:
                fake.device.update_callback = nullptr;
                break;
            case Setup::update_fails:
                fake.update_ok = false;
                break;
            case Setup::silent_device:
                fake.reply(0x01, 0x02, {0, 0, {}, false});
                break;
            case Setup::payload_too_long:
                // With its two leading bytes the field would need 256, one more than a packet can
                // carry.
                payload_length = 254;
                break;
            case Setup::stopped:
                fake.reply(0x01, 0x02, {0, 0, {}, false});
                // More than a billion updates keep the fake device from ending the wait first, so
                // the stop flag is what ends it.
                fake.updates_before_giving_up = 1 << 30;
                // Stop is already set when the command starts, yet the command is still sent: the
                // flag ends the wait, not the send.
                stop = true;
                limits.stop = &stop;
                break;
            case Setup::timed_out:
                fake.reply(0x01, 0x02, {0, 0, {}, false});
                fake.updates_before_giving_up = 1 << 30;
                // As above, the device does not give up by itself, so the 5 ms limit decides the
                // outcome.
                limits.timeout = std::chrono::milliseconds(5);
                break;
            case Setup::host_reports_waiting: {
                // The host marks the command as waiting on the first update; the reply
                // follows on the next one.
                fake.device.update_callback = [](zeb::Interface* d, uint64_t, bool) {
                    static int calls = 0;
                    if (d->pending_slot != nullptr) host_saw.push_back(d->pending_slot->status);
                    // The first update finds -2 and turns it into -3. The wait must treat -3 as
                    // unfinished, or the second update with the reply would not come.
                    if (d->pending_slot != nullptr && d->pending_slot->status == -2) {
                        d->pending_slot->status = -3;
                        calls = 0;
                        return true;
                    }
                    // The counter lets the reply go out once, on the first update after the change
                    // to -3.
                    if (++calls == 1) {
                        const auto reply = link_test::reply_packet(0x01, 0x02, ScriptedReply{});
                        static_cast<zeb::Device*>(d)->receive(reply.data(), reply.size());
                    }
                    return true;
                };
                break;
            }
        }
        uint8_t payload[254] = {0x05};
        const int status = run_command(&fake.device, 0x01, 0x02, payload, payload_length, limits);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(!fake.sent.empty(), c.sent);
        if (c.setup == Setup::host_reports_waiting) {
            // Queued when the host first looks, then in the host's own waiting state.
            EXPECT_EQ(host_saw, (std::vector<int>{-2, -3}));
        }
        if (c.setup == Setup::slot_busy) {
            EXPECT_EQ(fake.device.pending_slot, &other);  // the other command keeps the slot
            EXPECT_EQ(pending_command_status(&other), -2);
        } else {
            // Success or failure, the slot must be empty afterwards: a pointer left there would
            // make the next command end with -5.
            EXPECT_EQ(fake.device.pending_slot, nullptr);
        }
    }
}

TEST(RunCommand, TheWireCarriesOneFieldWithThePayloadAndTheReplyIsCopiedUpToTheCapacity) {
    ScriptedDevice fake;
    fake.reply(0x0C, 0x0E, {0, 0x8E, {0x80, 0x03, 0xE8}, true});
    const uint8_t payload[] = {0x80};
    uint8_t response[2] = {};
    // In and out: the capacity on entry, the number of bytes copied on return. The reply has three
    // bytes and the capacity is two, so 0xE8 is cut off and the status is still 0.
    uint8_t length = sizeof(response);
    EXPECT_EQ(
        run_command_with_response(&fake.device, 0x0C, 0x0E, payload, 1, 0x8E, response, &length),
        0);
    ASSERT_EQ(fake.sent.size(), 1u);
    EXPECT_EQ(fake.sent[0].descriptor_set, 0x0C);
    EXPECT_EQ(fake.sent[0].field_descriptor, 0x0E);
    EXPECT_EQ(fake.sent[0].payload, (std::vector<uint8_t>{0x80}));
    EXPECT_EQ(length, 2);
    EXPECT_EQ(response[0], 0x80);
    EXPECT_EQ(response[1], 0x03);
    // The count is a running total of queued commands, not the current occupancy: it stays 1 after
    // the command has ended.
    EXPECT_EQ(fake.device.queued_command_count, 1);
}

TEST(RunCommand, AReplyAfterTheCallerGaveUpIsDroppedNotWritten) {
    ScriptedDevice fake;
    fake.reply(0x0C, 0x0E, {0, 0, {}, false});
    // The device stays silent and the wait fails after three updates, so the caller returns before
    // the reply exists.
    fake.updates_before_giving_up = 3;
    uint8_t response[8] = {};
    uint8_t length = sizeof(response);
    EXPECT_EQ(
        run_command_with_response(&fake.device, 0x0C, 0x0E, nullptr, 0, 0x8E, response, &length),
        -6);
    // A failed command reports no data, although the capacity of 8 was passed in.
    EXPECT_EQ(length, 0);
    // Set and field match the abandoned command, so the empty slot is what keeps this reply from
    // being written to the caller's buffer. It is counted as unmatched instead.
    const auto late = link_test::reply_packet(0x0C, 0x0E, {0, 0x8E, {1, 2, 3}, true});
    fake.device.receive(late.data(), late.size());
    EXPECT_EQ(fake.device.parser_counts().unmatched_replies, 1u);
    EXPECT_EQ(response[0], 0);
    EXPECT_EQ(fake.device.pending_slot, nullptr);
}

}  // namespace
