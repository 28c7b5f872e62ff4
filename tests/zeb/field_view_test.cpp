/*
 * Checks how a walk over a packet's payload finds its fields, using packets written out byte by
 * byte. `walk` wraps a payload in a header and two checksum bytes, then goes from field_first
 * through field_next until the view is no longer valid, noting each field as a WalkedField to
 * compare with a list. A field opens with a length byte, which counts itself and the descriptor
 * byte after it. The views point into the tests' own vectors, which must outlive them.
 */
#include "zeb/field_view.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct WalkedField {
    uint8_t descriptor;
    // 2 for a first field, as its length and descriptor bytes come before it.
    uint8_t payload_offset;  // from the first payload byte of the packet
    uint8_t payload_length;
    uint8_t remaining_length;
    bool operator==(const WalkedField&) const = default;
};

// Walks the payload of a packet (checksum not needed by the walk) and lists the fields seen.
std::vector<WalkedField> walk(Bytes payload) {
    // The payload length is a single header byte, so `payload` must stay below 256 bytes.
    Bytes bytes = {0x75, 0x65, 0x80, static_cast<uint8_t>(payload.size())};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    bytes.insert(bytes.end(), {0, 0});
    zeb_packet_view packet;
    packet_from_buffer(packet, bytes.data(), bytes.size());
    std::vector<WalkedField> seen;
    zeb_field_view f = field_first(packet);
    EXPECT_EQ(f.descriptor_set, 0x80);
    while (field_is_valid(f)) {
        seen.push_back({field_descriptor(f),
                        static_cast<uint8_t>(field_payload(f) - bytes.data() - 4),
                        field_payload_length(f), f.remaining_length});
        field_next(f);
        EXPECT_EQ(f.descriptor_set, 0x80);
    }
    return seen;
}

TEST(FieldWalk, Cases) {
    struct Case {
        std::string name;
        Bytes payload;
        std::vector<WalkedField> fields;
    };
    // In "two fields" the length 4 covers its own two leading bytes plus AA BB, leaving 3 bytes
    // for the second field. A length of 9 with only 5 bytes present is cut to 3 payload bytes.
    const std::vector<Case> cases = {
        {"empty payload", {}, {}},
        {"one byte", {0x02}, {}},
        {"first length 0", {0x00, 0x04, 0x01}, {}},
        {"first length 1", {0x01, 0x04, 0x01}, {}},
        {"ping field", {0x02, 0x01}, {{0x01, 2, 0, 0}}},
        {"two fields",
         {0x04, 0x04, 0xAA, 0xBB, 0x03, 0x05, 0xCC},
         {{0x04, 2, 2, 3}, {0x05, 6, 1, 0}}},
        {"length cut to what remains", {0x09, 0x07, 1, 2, 3}, {{0x07, 2, 3, 0}}},
        {"second length below 2 ends the walk", {0x02, 0x01, 0x01, 0x05}, {{0x01, 2, 0, 2}}},
        {"one byte left after a field", {0x02, 0x01, 0x07}, {{0x01, 2, 0, 1}}},
        {"descriptor 0 ends the walk", {0x02, 0x01, 0x02, 0x00, 0x02, 0x03}, {{0x01, 2, 0, 4}}},
    };
    for (const Case& c : cases) EXPECT_EQ(walk(c.payload), c.fields) << c.name;
}

TEST(FieldWalk, NextReturnsWhetherAFieldFollows) {
    Bytes bytes = {0x75, 0x65, 0x80, 0x05, 0x09, 0x07, 1, 2, 3, 0, 0};
    zeb_packet_view packet;
    packet_from_buffer(packet, bytes.data(), bytes.size());
    zeb_field_view f = field_first(packet);
    EXPECT_EQ(f.payload_length, 3);
    EXPECT_EQ(f.remaining_length, 0);
    EXPECT_FALSE(field_next(f));
    EXPECT_FALSE(field_is_valid(f));
    EXPECT_EQ(f.payload, nullptr);
    EXPECT_FALSE(field_next(f));  // walking on from an empty view stays empty
}

TEST(FieldWalk, NeverReadsBeyondTheViewedBuffer) {
    // An unchecked header claims 200 payload bytes while the buffer holds 8 bytes in all; the
    // first field claims 100. The walk keeps to the 4 payload bytes in the buffer.
    std::vector<uint8_t> bytes = {0x75, 0x65, 0x80, 200, 100, 0x04, 0xAA, 0xBB};
    zeb_packet_view packet;
    packet_from_buffer(packet, bytes.data(), bytes.size());
    zeb_field_view f = field_first(packet);
    EXPECT_EQ(f.field_descriptor, 0x04);
    // Two of the 4 bytes are the field's length and descriptor, which leaves AA BB.
    EXPECT_EQ(f.payload_length, 2);
    EXPECT_EQ(f.remaining_length, 0);
    EXPECT_FALSE(field_next(f));

    zeb_packet_view tiny;
    // Two bytes cannot hold even the 4-byte header.
    packet_from_buffer(tiny, bytes.data(), 2);
    EXPECT_FALSE(field_is_valid(field_first(tiny)));
    zeb_packet_view null_view;
    EXPECT_FALSE(field_is_valid(field_first(null_view)));
}

}  // namespace
