/*
 * Checks that a protocol struct can be appended to a packet as one field, whole or not at all. The
 * tests build a packet view over a local buffer, append fields to it and compare raw bytes,
 * lengths and free space. Where the packet is read back, it must be finalized first, since that
 * completes it for the validity check. The sizes rest on a packet having four header bytes, up to
 * 255 payload bytes and two checksum bytes, and on each field adding two bytes of its own.
 */
#include "zeb/add_field.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "zeb/data_gnss.h"
#include "zeb/data_shared.h"
#include "zeb/field_view.h"

namespace {

using Bytes = std::vector<uint8_t>;

zeb::data_shared::GpsTimestamp week_2174() {
    zeb::data_shared::GpsTimestamp t;
    t.tow = 480000.0;
    t.week_number = 2174;
    t.valid_flags = 3;
    return t;
}

// 480000.0 is 0x411D4C0000000000 as a double; 2174 is 0x087E.
const Bytes WEEK_2174_PAYLOAD = {0x41, 0x1D, 0x4C, 0, 0, 0, 0, 0, 0x08, 0x7E, 0x00, 0x03};

Bytes payload_of(const zeb_packet_view& packet) {
    return Bytes(packet_payload(packet), packet_payload(packet) + packet_payload_length(packet));
}

TEST(AddField, AppendsUnderTheStructsOwnDescriptor) {
    std::array<uint8_t, 261> buffer{};
    zeb_packet_view packet = make_packet_view(buffer.data(), buffer.size(), 0x80);
    EXPECT_TRUE(zeb::add_field(packet, week_2174()));
    // The length byte counts the field's own header: 2 + 12 payload bytes = 14 = 0x0E. The
    // struct's own descriptor, 0xD3, follows it.
    Bytes expected = {0x0E, 0xD3};
    expected.insert(expected.end(), WEEK_2174_PAYLOAD.begin(), WEEK_2174_PAYLOAD.end());
    EXPECT_EQ(packet_payload_length(packet), 14);
    EXPECT_EQ(payload_of(packet), expected);
}

TEST(AddField, AGivenDescriptorReplacesTheOwnOne) {
    std::array<uint8_t, 261> buffer{};
    zeb_packet_view packet = make_packet_view(buffer.data(), buffer.size(), 0x80);
    EXPECT_TRUE(zeb::add_field(packet, week_2174(), 0x12));
    // The packet header takes bytes 0 to 3, so the first field starts at byte 4 with its length,
    // then its descriptor.
    EXPECT_EQ(buffer[4], 0x0E);
    EXPECT_EQ(buffer[5], 0x12);
}

TEST(AddField, NeedsRoomForHeaderAndWholePayload) {
    // Capacity − 6 − 14 already used leaves exactly `left` bytes for the 14-byte field.
    struct Case {
        int left;
        bool appended;
        int space_after;
    };
    // The cases sit around the exact fit: 14 bytes are just enough, 13 are one short, and 20 leave
    // 20 - 14 = 6. A refused field must leave the free space as it was.
    for (const Case c : {Case{14, true, 0}, Case{13, false, 13}, Case{1, false, 1},
                         Case{0, false, 0}, Case{20, true, 6}}) {
        std::array<uint8_t, 100> buffer{};
        // Six bytes go to the packet header and checksum and ten to the filler, 8 payload bytes
        // plus its two-byte header. With left = 14 the capacity is 30.
        const size_t capacity = 6 + 10 + static_cast<size_t>(c.left);
        zeb_packet_view packet = make_packet_view(buffer.data(), capacity, 0x80);
        uint8_t* filler = nullptr;
        // The allocation returns the space that remains after it, which confirms the setup before
        // the real check.
        ASSERT_EQ(packet_alloc_field(packet, 0x01, 8, &filler), c.left);
        // The copy covers packet header and filler, so a refused append that had already changed
        // the stored length would show.
        const Bytes before(buffer.begin(), buffer.begin() + 4 + 10);

        EXPECT_EQ(zeb::add_field(packet, week_2174()), c.appended) << c.left;
        EXPECT_EQ(static_cast<int>(capacity) - packet_payload_length(packet) - 6, c.space_after);
        if (!c.appended) {
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4 + 10), before) << c.left;
        }
        // A packet left as it was can be finalized and read: one field, the filler.
        packet_finalize(packet);
        EXPECT_TRUE(packet_is_valid(packet));
        zeb_field_view field = field_first(packet);
        EXPECT_EQ(field_descriptor(field), 0x01);
        // Moving on succeeds only if a second field follows the filler, which is the case just
        // when the append went through.
        EXPECT_EQ(field_next(field), c.appended);
    }
}

TEST(AddField, EphemerisFitsOnlyIntoAnEmptyPacket) {
    zeb::data_gnss::GpsEphemeris ephemeris;
    ephemeris.satellite_id = 7;
    std::array<uint8_t, 261> buffer{};
    zeb_packet_view packet = make_packet_view(buffer.data(), buffer.size(), 0x91);
    EXPECT_TRUE(zeb::add_field(packet, ephemeris));
    EXPECT_EQ(packet_payload_length(packet), 220);

    // Resetting empties the packet, so the same buffer can be used for the second half.
    packet_reset(packet, 0x91);
    uint8_t* filler = nullptr;
    // 34 payload bytes and the two-byte field header use 36, which makes the ephemeris exceed the
    // payload limit by a single byte.
    packet_alloc_field(packet, 0x01, 34, &filler);
    ASSERT_EQ(packet_payload_length(packet), 36);
    EXPECT_FALSE(zeb::add_field(packet, ephemeris));  // 36 + 220 > 255
    EXPECT_EQ(packet_payload_length(packet), 36);
}

TEST(AddField, RefusedOnAViewThatHoldsNoPacket) {
    // Five bytes are fewer than the six that even an empty packet needs, so nothing may be
    // written, not even a header.
    std::array<uint8_t, 5> buffer{1, 2, 3, 4, 5};
    zeb_packet_view packet = make_packet_view(buffer.data(), buffer.size(), 0x80);
    EXPECT_FALSE(zeb::add_field(packet, week_2174()));
    EXPECT_EQ(buffer, (std::array<uint8_t, 5>{1, 2, 3, 4, 5}));
    zeb_packet_view null_view;
    EXPECT_FALSE(zeb::add_field(null_view, week_2174()));
}

TEST(AddField, FillsAPacketFieldByFieldUntilFull) {
    // 261-byte packet: 255 payload bytes hold 18 fields of 14 bytes (252), the 19th is refused,
    // and the packet stays valid and walkable after finalize.
    std::array<uint8_t, 261> buffer{};
    zeb_packet_view packet = make_packet_view(buffer.data(), buffer.size(), 0x80);
    int appended = 0;
    while (zeb::add_field(packet, week_2174())) ++appended;
    // After 18 fields only 255 - 252 = 3 bytes are left, and the refusal is what ends the loop.
    EXPECT_EQ(appended, 18);
    EXPECT_EQ(packet_payload_length(packet), 252);
    packet_finalize(packet);
    ASSERT_TRUE(packet_is_valid(packet));
    int walked = 0;
    for (zeb_field_view f = field_first(packet); field_is_valid(f); field_next(f)) {
        zeb::data_shared::GpsTimestamp t;
        velkor::Serializer s{field_payload(f), field_payload_length(f), 0};
        t.extract(s);
        EXPECT_EQ(t, week_2174());
        ++walked;
    }
    EXPECT_EQ(walked, 18);
}

}  // namespace
