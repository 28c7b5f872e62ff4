// The packet building calls against a plain model of a packet (a list of fields), and the
// checking and walking calls against arbitrary bytes. Both use a fixed seed, so every run sees
// the same cases.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "zeb/add_field.h"
#include "zeb/field_view.h"
#include "zeb/fields.h"
#include "zeb/packet.h"

namespace {

// The model copies each payload, so later writes to the packet cannot change what it expects.
struct ModelField {
    uint8_t descriptor;
    std::vector<uint8_t> payload;
    bool operator==(const ModelField&) const = default;
};

// Each field costs two bytes on top of its payload, for its length and its descriptor. Fields with
// 3 and 0 payload bytes give 5 + 2 = 7, the value the packet's length byte must hold.
size_t model_payload_length(const std::vector<ModelField>& fields) {
    size_t n = 0;
    for (const auto& f : fields) n += f.payload.size() + 2;
    return n;
}

std::vector<ModelField> walk(const zeb_packet_view& packet) {
    std::vector<ModelField> fields;
    for (zeb_field_view f = field_first(packet); field_is_valid(f); field_next(f)) {
        fields.push_back(
            {field_descriptor(f), {field_payload(f), field_payload(f) + field_payload_length(f)}});
    }
    return fields;
}

TEST(PacketModel, RandomBuildingMatchesTheModel) {
    std::mt19937 random(20261214);
    for (int round = 0; round < 2000; ++round) {
        const size_t capacity = 6 + random() % 262;  // 6 to 267: some above the 261 limit
        std::vector<uint8_t> buffer(capacity + 8, 0xEE);
        zeb_packet_view packet = make_packet_view(buffer.data(), capacity, 0x80);
        const size_t limit = std::min<size_t>(capacity, 261);
        std::vector<ModelField> model;
        // Payload address of the newest field. A cancel sets it to null, which forces the next
        // step to add a field, because the address of the field before is not kept.
        uint8_t* last = nullptr;

        for (int op = 0; op < 40; ++op) {
            // Header and checksum take 6 bytes. A capacity of 30 with one 4-byte payload leaves 30
            // - 6 - 6 = 18. The sums are signed because a shrinking field gives a negative growth.
            const int space =
                static_cast<int>(limit) - 6 - static_cast<int>(model_payload_length(model));
            const unsigned kind = random() % 3;
            if (kind == 0 || last == nullptr) {
                const size_t length = random() % 260;
                const auto descriptor = static_cast<uint8_t>(1 + random() % 255);
                uint8_t* payload = nullptr;
                const int result = packet_alloc_field(packet, descriptor, length, &payload);
                const bool fits = length <= 253 && static_cast<int>(length + 2) <= space;
                ASSERT_EQ(result >= 0, fits) << round << "/" << op;
                if (fits) {
                    EXPECT_EQ(result, space - static_cast<int>(length + 2));
                    for (size_t i = 0; i < length; ++i) payload[i] = static_cast<uint8_t>(random());
                    model.push_back({descriptor, {payload, payload + length}});
                    last = payload;
                } else {
                    EXPECT_EQ(payload, nullptr);
                }
            } else if (kind == 1) {
                const size_t length = random() % 260;
                // Only the payload difference counts, since the field's two header bytes are
                // already paid for: going from 10 to 4 gives -6, so the returned space rises by 6.
                const int grow =
                    static_cast<int>(length) - static_cast<int>(model.back().payload.size());
                const int result = packet_realloc_last_field(packet, last, length);
                const bool fits = length <= 253 && grow <= space;
                ASSERT_EQ(result >= 0, fits) << round << "/" << op;
                if (fits) {
                    EXPECT_EQ(result, space - grow);
                    // The test writes nothing into bytes gained by growth, so the model takes the
                    // field's present content from the packet; the walk then checks that later
                    // steps leave it alone.
                    model.back().payload.assign(last, last + length);
                }
            } else {
                EXPECT_EQ(packet_cancel_last_field(packet, last),
                          space + static_cast<int>(model.back().payload.size() + 2));
                model.pop_back();
                last = nullptr;
            }
            // This also runs after a refused call, which must leave the payload length as it was.
            ASSERT_EQ(packet_payload_length(packet), model_payload_length(model));
        }
        packet_finalize(packet);
        ASSERT_TRUE(packet_is_valid(packet));
        EXPECT_EQ(walk(packet), model);
        // Nothing was written beyond the capacity that the view uses.
        for (size_t i = limit; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << round;
    }
}

// The value read is thrown away; what counts is that the read stays inside the payload, even when
// it is shorter than T needs.
template <class T>
void extract_one(const zeb_field_view& field) {
    T value;
    velkor::Serializer s{field_payload(field), field_payload_length(field), 0};
    value.extract(s);
}

template <class... Structs>
void extract_all(const zeb_field_view& field) {
    (extract_one<Structs>(field), ...);
}

TEST(PacketModel, ArbitraryBytesAreCheckedAndWalkedWithinTheirBuffer) {
    // Every buffer is its own heap block, so a read past its end shows under the sanitizers.
    std::mt19937 random(7);
    int valid = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> bytes(random() % 270);
        for (auto& b : bytes) b = static_cast<uint8_t>(random() % 4 == 0 ? random() % 8 : random());
        if (bytes.size() >= 6 && round % 2 == 0) {
            // Half the cases get a consistent header and checksum, so the walk sees real packets.
            bytes[0] = 0x75;
            bytes[1] = 0x65;
            bytes[2] = 0x82;
            // Leaves room for the 6 bytes around the payload: a 6-byte buffer gives a length of 0,
            // and 261 bytes or more give 0 to 255.
            bytes[3] = static_cast<uint8_t>(random() % (std::min<size_t>(bytes.size(), 261) - 5));
            zeb_packet_view p;
            packet_from_buffer(p, bytes.data(), bytes.size());
            packet_finalize(p);
        }
        std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), block.get());
        zeb_packet_view packet;
        packet_from_buffer(packet, block.get(), bytes.size());
        valid += packet_is_valid(packet) ? 1 : 0;
        int fields = 0;
        // The walk runs on packets that failed the validity check too, so its bounds must hold for
        // arbitrary length bytes.
        for (zeb_field_view f = field_first(packet); field_is_valid(f); field_next(f)) {
            ASSERT_GE(field_payload(f), block.get());
            ASSERT_LE(field_payload(f) + field_payload_length(f), block.get() + bytes.size());
            extract_all<zeb::data_gnss::GpsEphemeris, zeb::data_gnss::GloEphemeris,
                        zeb::data_gnss::Raw, zeb::commands_aiding::PosLlh,
                        zeb::data_filter::AttitudeDcm, zeb::data_system::BuiltInTest>(f);
            // A field takes at least 2 bytes and the payload at most 255, so 127 fields is the
            // maximum; a walk that stops advancing also fails here.
            ASSERT_LT(++fields, 128);
        }
    }
    EXPECT_GT(valid, 5000);
}

}  // namespace
