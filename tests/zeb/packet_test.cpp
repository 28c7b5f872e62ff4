/*
 * Checks how packets are laid out, built, measured and checked, mostly on small byte arrays whose
 * expected content is written out. A packet is four header bytes (0x75, 0x65, descriptor set,
 * payload length), the fields, and two checksum bytes, so 255 payload bytes make the largest size
 * of 261. The usual path is to create a view over a buffer, add or resize fields through it,
 * finalize to write the checksum, and then test validity. The last tests cover PacketBuffer, whose
 * view must point into its own storage after a copy.
 */
#include "zeb/packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the packet with its checksum; surplus buffer behind it is left out, so the result
// compares directly with a literal.
Bytes packet_bytes(const zeb_packet_view& packet) {
    return Bytes(packet.buffer, packet.buffer + packet_total_length(packet));
}

TEST(Checksum, PingPacketGetsE0C6) {
    // Set 0x01 with one field of length 2, descriptor 0x01 and no payload: sums worked by hand,
    // a = 0x75+0x65+0x01+0x02+0x02+0x01 = 0xE0, b = 0x75+0xDA+0xDB+0xDD+0xDF+0xE0 (mod 256) = 0xC6.
    std::array<uint8_t, 8> buffer{0x75, 0x65, 0x01, 0x02, 0x02, 0x01, 0, 0};
    zeb_packet_view packet;
    packet_from_buffer(packet, buffer.data(), buffer.size());
    packet_finalize(packet);
    EXPECT_EQ(buffer[6], 0xE0);
    EXPECT_EQ(buffer[7], 0xC6);
    EXPECT_TRUE(packet_is_valid(packet));
}

TEST(Checksum, SumsWrapAt256NotAt255) {
    // 0xFF + 0x01 is 0x00 when the sums wrap at 256; a modulo-255 sum would give 0x01.
    const uint8_t bytes[] = {0xFF, 0x01};
    EXPECT_EQ(zeb_checksum(bytes, 2), (0x00 << 8) | 0xFF);
    const uint8_t big[] = {0xFF, 0xFF, 0xFF};  // a: FF, FE, FD; b: FF, FD, FA
    EXPECT_EQ(zeb_checksum(big, 3), (0xFD << 8) | 0xFA);
}

TEST(PacketCreate, BuildsThePingPacketThroughTheBuildingCalls) {
    std::array<uint8_t, 300> buffer{};
    zeb_packet_view packet = make_packet_view(buffer.data(), buffer.size(), 0x01);
    EXPECT_EQ(packet.buffer_length, 261);
    uint8_t* payload = nullptr;
    // The call returns the space still free: 261 less 6 for header and checksum, less 2 for a
    // field without payload, is 253.
    EXPECT_EQ(packet_alloc_field(packet, 0x01, 0, &payload), 261 - 8);
    EXPECT_EQ(payload, buffer.data() + 6);
    packet_finalize(packet);
    EXPECT_EQ(packet_bytes(packet), (Bytes{0x75, 0x65, 0x01, 0x02, 0x02, 0x01, 0xE0, 0xC6}));
}

TEST(PacketCreate, ASmallBufferIsLeftUntouchedAndHoldsNoPacket) {
    std::array<uint8_t, 5> buffer{9, 9, 9, 9, 9};
    zeb_packet_view packet;
    packet_create(packet, buffer.data(), buffer.size(), 0x80);
    EXPECT_EQ(packet.buffer, buffer.data());
    EXPECT_EQ(packet.buffer_length, 5);
    EXPECT_EQ(buffer, (std::array<uint8_t, 5>{9, 9, 9, 9, 9}));

    // Starting from a non-null pointer shows that a refused call sets it to null.
    uint8_t* payload = buffer.data();
    EXPECT_LT(packet_alloc_field(packet, 0x04, 0, &payload), 0);
    EXPECT_EQ(payload, nullptr);
    EXPECT_FALSE(packet_is_valid(packet));
    EXPECT_EQ(packet_total_length(packet), 0);
    packet_finalize(packet);
    packet_reset(packet, 0x80);
    EXPECT_EQ(buffer, (std::array<uint8_t, 5>{9, 9, 9, 9, 9}));
    EXPECT_EQ(packet_total_length(zeb_packet_view{}), 0);
    EXPECT_EQ(packet_payload(zeb_packet_view{}), nullptr);
}

TEST(PacketCreate, EmptyPacketIsSixBytes) {
    std::array<uint8_t, 261> buffer{};
    zeb_packet_view packet = make_packet_view(buffer.data(), buffer.size(), 0x80);
    EXPECT_EQ(packet_total_length(packet), 6);
    EXPECT_EQ(packet_descriptor_set(packet), 0x80);
    EXPECT_EQ(packet_payload_length(packet), 0);
    // The payload starts behind the four header bytes even when it is empty, so the pointer is
    // then the place of the checksum.
    EXPECT_EQ(packet_payload(packet), buffer.data() + 4);
    EXPECT_EQ(packet_buffer(packet), buffer.data());
}

TEST(PacketReset, DiscardsFieldsAndWritesTheNewSet) {
    std::array<uint8_t, 261> buffer{};
    zeb_packet_view packet = make_packet_view(buffer.data(), buffer.size(), 0x80);
    uint8_t* payload = nullptr;
    packet_alloc_field(packet, 0x04, 12, &payload);
    packet_reset(packet, 0x82);
    EXPECT_EQ(packet_descriptor_set(packet), 0x82);
    EXPECT_EQ(packet_payload_length(packet), 0);
    EXPECT_EQ(buffer[0], 0x75);
    EXPECT_EQ(buffer[1], 0x65);
}

TEST(PacketAllocField, FullPayloadThenNothingMoreFits) {
    std::array<uint8_t, 261> buffer{};
    zeb_packet_view packet = make_packet_view(buffer.data(), buffer.size(), 0x80);
    uint8_t* payload = nullptr;
    // 253 payload bytes and the 2-byte field header make 255, the most the length byte can hold,
    // and fill all 261 bytes.
    EXPECT_EQ(packet_alloc_field(packet, 0x04, 253, &payload), 0);
    EXPECT_EQ(packet_payload_length(packet), 255);
    EXPECT_EQ(buffer[4], 255);
    EXPECT_EQ(buffer[5], 0x04);

    const Bytes before(buffer.begin(), buffer.end());
    // Even an empty field needs 2 bytes and 0 are left, so the result is 0 - 2 = -2. The
    // comparison with the earlier copy shows that the refusal wrote nothing.
    EXPECT_EQ(packet_alloc_field(packet, 0x05, 0, &payload), -2);
    EXPECT_EQ(payload, nullptr);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), before);
}

TEST(PacketAllocField, PayloadLongerThanALengthByteCanTellIsRefused) {
    std::array<uint8_t, 261> buffer{};
    zeb_packet_view packet = make_packet_view(buffer.data(), buffer.size(), 0x80);
    // With its 2 header bytes a 254-byte payload would need a length of 256, which wraps to 0 in
    // one byte.
    for (size_t length : {254u, 255u, 256u, 1000u}) {
        uint8_t* payload = buffer.data();
        EXPECT_LT(packet_alloc_field(packet, 0x04, length, &payload), 0) << length;
        EXPECT_EQ(payload, nullptr);
        EXPECT_EQ(packet_payload_length(packet), 0);
    }
}

TEST(PacketAllocField, CancelRestoresLengthAndSpace) {
    std::array<uint8_t, 100> buffer{};
    zeb_packet_view packet = make_packet_view(buffer.data(), buffer.size(), 0x80);
    uint8_t* first = nullptr;
    const int space_before = packet_alloc_field(packet, 0x04, 12, &first);
    // 12 payload bytes make a 14-byte field, so 80 bytes remain. The second field takes 22 and
    // leaves 58, and cancelling it must bring back 80.
    ASSERT_EQ(space_before, 100 - 6 - 14);
    uint8_t* second = nullptr;
    EXPECT_EQ(packet_alloc_field(packet, 0x05, 20, &second), space_before - 22);
    EXPECT_EQ(packet_cancel_last_field(packet, second), space_before);
    EXPECT_EQ(packet_payload_length(packet), 14);

    // The cancelled field is gone: cancelling it again must not take bytes off the field before.
    EXPECT_LT(packet_cancel_last_field(packet, second), 0);
    EXPECT_LT(packet_realloc_last_field(packet, second, 4), 0);
    EXPECT_EQ(packet_payload_length(packet), 14);
}

TEST(PacketReallocLastField, ShrinkAlwaysSucceedsAndGrowthIsBounded) {
    std::array<uint8_t, 40> buffer{};
    zeb_packet_view packet = make_packet_view(buffer.data(), buffer.size(), 0x80);
    uint8_t* payload = nullptr;
    const int space = packet_alloc_field(packet, 0x04, 20, &payload);
    ASSERT_EQ(space, 40 - 6 - 22);
    // The field shrinks from 20 to 5 payload bytes, so the free space grows from 12 to 27.
    EXPECT_EQ(packet_realloc_last_field(packet, payload, 5), space + 15);
    // The byte two before the payload is the field's length, which counts itself and the
    // descriptor: 5 + 2 = 7.
    EXPECT_EQ(payload[-2], 7);
    EXPECT_EQ(packet_payload_length(packet), 7);

    // Growing to exactly the capacity fits; one byte more is refused and changes nothing.
    EXPECT_EQ(packet_realloc_last_field(packet, payload, 32), 0);
    EXPECT_LT(packet_realloc_last_field(packet, payload, 33), 0);
    EXPECT_EQ(payload[-2], 34);
    EXPECT_EQ(packet_payload_length(packet), 34);
}

TEST(PacketReallocLastField, PointerThatIsNotTheLastFieldIsRefused) {
    std::array<uint8_t, 100> buffer{};
    zeb_packet_view packet = make_packet_view(buffer.data(), buffer.size(), 0x80);
    uint8_t* first = nullptr;
    uint8_t* second = nullptr;
    packet_alloc_field(packet, 0x04, 12, &first);
    packet_alloc_field(packet, 0x05, 4, &second);
    const Bytes before(buffer.begin(), buffer.end());

    uint8_t outside[4] = {};
    // In turn: an earlier field, null, two places in front of the first payload, the place where a
    // further field's payload would start, and memory outside the packet. The last has two bytes
    // in front of it, so a look at a field header there stays inside the array.
    for (uint8_t* wrong : {first, static_cast<uint8_t*>(nullptr), buffer.data(), buffer.data() + 5,
                           second + 6, outside + 2}) {
        EXPECT_LT(packet_realloc_last_field(packet, wrong, 2), 0);
        EXPECT_LT(packet_cancel_last_field(packet, wrong), 0);
    }
    EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), before);
}

struct ValidityCase {
    const char* name;
    Bytes bytes;
    size_t length;  // capacity handed to the view
    bool valid;
};

// The bytes come by value, so the checksum goes into a private copy; in the cases below it
// replaces the two trailing zeros.
Bytes finalized(Bytes bytes) {
    zeb_packet_view packet;
    packet_from_buffer(packet, bytes.data(), bytes.size());
    packet_finalize(packet);
    return bytes;
}

TEST(PacketIsValid, CasesInOrderOfTheChecks) {
    const Bytes ping = {0x75, 0x65, 0x01, 0x02, 0x02, 0x01, 0xE0, 0xC6};
    Bytes flipped = ping;
    flipped[5] ^= 0x10;
    Bytes bad_b = ping;
    bad_b[7] ^= 0x01;
    const std::vector<ValidityCase> cases = {
        {"ping", ping, 8, true},
        {"ping with surplus capacity", ping, 12, true},
        {"capacity below 6", ping, 5, false},
        {"capacity below N + 6", ping, 7, false},
        {"payload byte changed", flipped, 8, false},
        {"second checksum byte changed", bad_b, 8, false},
        {"descriptor set 0 with right checksum", finalized({0x75, 0x65, 0x00, 0x00, 0, 0}), 6,
         false},
        // The sync bytes are checksummed but not compared: finding them is the reader's work.
        {"other sync bytes with matching checksum", finalized({0x12, 0x34, 0x80, 0x00, 0, 0}), 6,
         true},
    };
    for (const auto& c : cases) {
        // The copy extends at least 4 bytes of 0xAA past the capacity, so the surplus case has
        // foreign bytes behind its checksum that must not matter. The too-small cases hold the
        // whole ping packet and differ in the capacity alone.
        Bytes copy = c.bytes;
        copy.resize(std::max(copy.size(), c.length) + 4, 0xAA);
        zeb_packet_view packet;
        packet_from_buffer(packet, copy.data(), c.length);
        EXPECT_EQ(packet_is_valid(packet), c.valid) << c.name;
    }
    zeb_packet_view null_view;
    EXPECT_FALSE(packet_is_valid(null_view));
}

TEST(PacketFromBuffer, ClampsTheCapacityAndReadsNothing) {
    std::array<uint8_t, 400> buffer{};
    zeb_packet_view packet;
    packet_from_buffer(packet, buffer.data(), buffer.size());
    EXPECT_EQ(packet.buffer_length, 261);
    packet_from_buffer(packet, buffer.data(), 70000);  // more than 16 bits can hold
    EXPECT_EQ(packet.buffer_length, 261);
}

TEST(PacketFinalize, HeaderClaimingMoreThanTheBufferWritesNothing) {
    // A foreign header that claims 200 payload bytes in a 10-byte buffer: the checksum would land
    // far outside the buffer, so finalize leaves everything alone.
    std::array<uint8_t, 16> storage{};
    std::fill(storage.begin(), storage.end(), 0x55);
    storage[0] = 0x75;
    storage[1] = 0x65;
    storage[2] = 0x80;
    storage[3] = 200;
    const auto before = storage;
    zeb_packet_view packet;
    // The view covers 10 of the 16 bytes, so the comparisons also see a write just behind its end.
    // The header asks for 200 + 6 = 206.
    packet_from_buffer(packet, storage.data(), 10);
    packet_finalize(packet);
    EXPECT_EQ(storage, before);
    EXPECT_FALSE(packet_is_valid(packet));
    uint8_t* payload = nullptr;
    // Adding even an empty field is refused, since the claimed payload already exceeds the
    // capacity.
    EXPECT_LT(packet_alloc_field(packet, 0x04, 0, &payload), 0);
    EXPECT_EQ(storage, before);
}

TEST(PacketBuffer, CopyOwnsItsPacket) {
    zeb::PacketBuffer original;
    packet_reset(original.view, 0x01);
    uint8_t* payload = nullptr;
    packet_alloc_field(original.view, 0x01, 0, &payload);
    packet_finalize(original.view);
    const Bytes ping = {0x75, 0x65, 0x01, 0x02, 0x02, 0x01, 0xE0, 0xC6};

    // The source is changed and freed before the copies are looked at. A copy whose view still
    // pointed to the source would show set 0x7F or read freed memory.
    auto* source = new zeb::PacketBuffer(original);
    zeb::PacketBuffer copy(*source);
    zeb::PacketBuffer assigned;
    assigned = *source;
    packet_reset(source->view, 0x7F);
    delete source;

    for (const zeb::PacketBuffer* p : {&copy, &assigned}) {
        // A copy must point its view at its own array; a memberwise copy would keep the address of
        // the source's.
        EXPECT_EQ(p->view.buffer, p->data);
        EXPECT_EQ(p->view.buffer_length, 261);
        EXPECT_EQ(packet_bytes(p->view), ping);
        EXPECT_TRUE(packet_is_valid(p->view));
    }
}

TEST(PacketBuffer, SurvivesTheMovesOfAGrowingVector) {
    // A series of whole packets keeps its samples in a vector; every reallocation copies them.
    std::vector<zeb::PacketBuffer> series;
    for (uint8_t set = 1; set <= 100; ++set) {
        zeb::PacketBuffer packet;
        packet_reset(packet.view, set);
        packet_finalize(packet.view);
        // When the vector grows, the stored packets move to new addresses, so each view must
        // follow its own array; the loop below checks this for each element.
        series.push_back(packet);
    }
    for (size_t i = 0; i < series.size(); ++i) {
        EXPECT_EQ(series[i].view.buffer, series[i].data);
        EXPECT_EQ(packet_descriptor_set(series[i].view), i + 1);
        EXPECT_TRUE(packet_is_valid(series[i].view));
    }
}

TEST(PacketBuffer, FromAViewCopiesTheWholePacketButNeverPastTheViewedBuffer) {
    std::array<uint8_t, 8> ping{0x75, 0x65, 0x01, 0x02, 0x02, 0x01, 0xE0, 0xC6};
    zeb_packet_view view;
    packet_from_buffer(view, ping.data(), ping.size());
    const zeb::PacketBuffer stored(view);
    EXPECT_EQ(stored.view.buffer, stored.data);
    EXPECT_EQ(packet_bytes(stored.view), Bytes(ping.begin(), ping.end()));

    // A header that claims more than the viewed buffer holds is copied only as far as it goes.
    std::array<uint8_t, 6> cut{0x75, 0x65, 0x80, 0xF0, 0x02, 0x01};
    packet_from_buffer(view, cut.data(), cut.size());
    const zeb::PacketBuffer partial(view);
    // The header claims 0xF0 = 240 payload bytes, 246 in total, but the view ends after 6. Those 6
    // are copied and the byte behind them stays 0.
    EXPECT_EQ(Bytes(partial.data, partial.data + 6), Bytes(cut.begin(), cut.end()));
    EXPECT_EQ(partial.data[6], 0);
    EXPECT_FALSE(packet_is_valid(partial.view));
}

}  // namespace
