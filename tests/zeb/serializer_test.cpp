/*
 * Checks the serializer that moves values between memory and big-endian bytes. A Serializer holds
 * a buffer, its size and an offset; insert and extract move the offset by the value's size whether
 * or not it fits, and copy bytes when the item lies wholly inside the buffer. Since the offset
 * stays past the end after an item that did not fit, ok() can be asked once after a whole series.
 * A reader must take the items in the order in which they were written.
 */
#include "zeb/serializer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "zeb/value_types.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Cuts the result at the final offset, so its length is checked along with its content. The value
// must fit in 64 bytes, or the range would run past the area.
template <class T>
Bytes written(const T& value) {
    std::array<uint8_t, 64> area{};
    velkor::Serializer s{area.data(), area.size(), 0};
    velkor::insert(s, value);
    return Bytes(area.begin(), area.begin() + s.offset);
}

TEST(Serializer, WritesBigEndianBitPatterns) {
    // IEEE-754 patterns of 1.0 and -2.5 and the integers, most significant byte first.
    EXPECT_EQ(written(1.0f), (Bytes{0x3F, 0x80, 0x00, 0x00}));
    EXPECT_EQ(written(1.0), (Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(written(-2.5f), (Bytes{0xC0, 0x20, 0x00, 0x00}));
    EXPECT_EQ(written(uint16_t{0x1234}), (Bytes{0x12, 0x34}));
    EXPECT_EQ(written(uint32_t{0x01020304}), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(written(uint64_t{0x0102030405060708}), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(written(int8_t{-7}), (Bytes{0xF9}));
    EXPECT_EQ(written(int16_t{-2}), (Bytes{0xFF, 0xFE}));
}

TEST(Serializer, ValueTypesTravelInMemberOrder) {
    EXPECT_EQ(written(zeb::Vector3f{1.0f, -2.5f, 0.0f}),
              (Bytes{0x3F, 0x80, 0, 0, 0xC0, 0x20, 0, 0, 0, 0, 0, 0}));
    zeb::Vector4f q;
    q.v = {1.0f, 0.0f, 0.0f, -2.5f};
    EXPECT_EQ(written(q), (Bytes{0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20, 0, 0}));
    const Bytes d = written(zeb::Vector3d{0.0, 1.0, 0.0});
    ASSERT_EQ(d.size(), 24u);
    EXPECT_EQ(d[8], 0x3F);
    EXPECT_EQ(d[9], 0xF0);
    zeb::Matrix3d m;
    m(0, 1) = 1.0f;  // row-major: element 1 on the wire
    const Bytes mb = written(m);
    ASSERT_EQ(mb.size(), 36u);
    // Element 1 starts at byte 1 * 4, so 1.0 shows as 0x3F 0x80 at bytes 4 and 5 of the 36.
    EXPECT_EQ(mb[4], 0x3F);
    EXPECT_EQ(mb[5], 0x80);
    zeb::Time t;
    t.timebase = 2;
    t.nanoseconds = 0x0102030405060708;
    // The second byte written is a member the test leaves at its default, 1; the eight bytes of
    // nanoseconds follow it.
    EXPECT_EQ(written(t), (Bytes{2, 1, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(Serializer, ReadsBackWhatItWrote) {
    std::array<uint8_t, 64> area{};
    velkor::Serializer w{area.data(), area.size(), 0};
    velkor::insert_items(w, 3.25, -1.5f, uint16_t{0xBEEF}, int8_t{-7}, zeb::Vector3f{1, 2, 3});
    ASSERT_TRUE(w.ok());

    double d = 0;
    float f = 0;
    uint16_t u = 0;
    int8_t i = 0;
    zeb::Vector3f v;
    // The reader's size is exactly what was written, 8 + 4 + 2 + 1 + 12 = 27 bytes, so ending on
    // the last byte must still count as ok.
    velkor::Serializer r{area.data(), w.offset, 0};
    velkor::extract_items(r, d, f, u, i, v);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.offset, w.offset);
    EXPECT_EQ(d, 3.25);
    EXPECT_EQ(f, -1.5f);
    EXPECT_EQ(u, 0xBEEF);
    EXPECT_EQ(i, -7);
    EXPECT_EQ(v, (zeb::Vector3f{1, 2, 3}));
}

TEST(Serializer, AVectorThatDoesNotFitIsLeftWhole) {
    std::array<uint8_t, 11> area;
    area.fill(0x3F);
    zeb::Vector3f v{7, 8, 9};
    velkor::Serializer s{area.data(), area.size(), 0};
    // The vector is one 12-byte item and 11 bytes are there: no component changes, yet the offset
    // moves to 12, which makes ok() false.
    velkor::extract(s, v);
    EXPECT_EQ(v, (zeb::Vector3f{7, 8, 9}));
    EXPECT_EQ(s.offset, 12u);
    EXPECT_FALSE(s.ok());
}

TEST(Serializer, ShortReadFillsTheLeadingItemsOnly) {
    // A float64 and two 16-bit values from 10 bytes: the second 16-bit value stays as it was.
    const std::array<uint8_t, 10> area{0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x12, 0x34};
    double d = 5;
    uint16_t a = 5;
    uint16_t b = 5;
    velkor::Serializer s{const_cast<uint8_t*>(area.data()), area.size(), 0};
    velkor::extract_items(s, d, a, b);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(a, 0x1234);
    EXPECT_EQ(b, 5);
    EXPECT_FALSE(s.ok());
}

TEST(Serializer, OnceAnItemFailsNoLaterItemIsCopied) {
    // After a float64 that does not fit, a 1-byte item would still fit by size: it must not be
    // written, because the offset has already passed the end.
    std::array<uint8_t, 4> area{};
    velkor::Serializer s{area.data(), area.size(), 0};
    velkor::insert(s, uint8_t{0xAB});
    velkor::insert(s, 1.0);
    velkor::insert(s, uint8_t{0xCD});
    EXPECT_EQ(area, (std::array<uint8_t, 4>{0xAB, 0, 0, 0}));
    // The offset goes 1, 9, 10: the failed float64 still counts its 8 bytes.
    EXPECT_EQ(s.offset, 10u);
    EXPECT_FALSE(s.ok());
}

TEST(Serializer, MatrixIntoTooSmallAreaWritesNothing) {
    std::array<uint8_t, 35> area{};
    zeb::Matrix3d m;
    m.m.fill(1.0f);
    velkor::Serializer s{area.data(), area.size(), 0};
    velkor::insert(s, m);
    EXPECT_EQ(area, (std::array<uint8_t, 35>{}));
    EXPECT_EQ(s.offset, 36u);
    EXPECT_FALSE(s.ok());
}

TEST(Serializer, NullBufferCopiesNothingButCounts) {
    velkor::Serializer s{nullptr, 0, 0};
    EXPECT_TRUE(s.ok());
    uint32_t value = 42;
    EXPECT_FALSE(velkor::extract(s, value));
    EXPECT_EQ(value, 42u);
    EXPECT_EQ(velkor::insert(s, zeb::Vector3d{}), false);
    // 4 bytes for the integer and 24 for the three doubles are counted although both calls report
    // failure.
    EXPECT_EQ(s.offset, 28u);

    // A null buffer with a non-zero size is still never touched.
    velkor::Serializer sized{nullptr, 100, 0};
    // The result speaks of the size alone: 8 bytes fit in 100, so the call reports success without
    // storing anything.
    EXPECT_TRUE(velkor::insert(sized, 1.0));
    EXPECT_EQ(sized.offset, 8u);
}

TEST(Serializer, RunsReportTheirSizeInBytes) {
    std::array<uint8_t, 64> area{};
    velkor::Serializer s{area.data(), area.size(), 0};
    const float f[4] = {1, 2, 3, 4};
    const double d[3] = {1, 2, 3};
    EXPECT_EQ(velkor::insert(s, f, 4), 16u);
    EXPECT_EQ(velkor::insert(s, d, 3), 24u);
    EXPECT_EQ(s.offset, 40u);
}

TEST(Serializer, OffsetSaturatesInsteadOfWrapping) {
    std::array<uint8_t, 8> area{};
    // Adding 4 to this offset would wrap to 1, which looks like a place inside the 8-byte area;
    // holding it at the maximum keeps later items out as well.
    velkor::Serializer s{area.data(), area.size(), std::numeric_limits<uint64_t>::max() - 2};
    EXPECT_FALSE(velkor::insert(s, uint32_t{1}));
    EXPECT_EQ(s.offset, std::numeric_limits<uint64_t>::max());
    EXPECT_FALSE(velkor::insert(s, uint8_t{1}));
    EXPECT_EQ(area, (std::array<uint8_t, 8>{}));
}

TEST(Serializer, BooleanByteIsNotNormalised) {
    std::array<uint8_t, 1> area{0x02};
    uint8_t flag = 0;
    velkor::Serializer r{area.data(), area.size(), 0};
    velkor::extract(r, flag);
    EXPECT_EQ(flag, 0x02);
    area[0] = 0;
    velkor::Serializer w{area.data(), area.size(), 0};
    velkor::insert(w, flag);
    EXPECT_EQ(area[0], 0x02);
}

TEST(Serializer, NaNAndInfinityTravelBitForBit) {
    const uint32_t quiet_nan_with_payload = 0x7FC01234;
    const float nan = std::bit_cast<float>(quiet_nan_with_payload);
    EXPECT_EQ(written(nan), (Bytes{0x7F, 0xC0, 0x12, 0x34}));
    std::array<uint8_t, 4> area{0x7F, 0xC0, 0x12, 0x34};
    float back = 0;
    velkor::Serializer r{area.data(), area.size(), 0};
    velkor::extract(r, back);
    // A NaN does not compare equal to itself, so the bits are compared.
    EXPECT_EQ(std::bit_cast<uint32_t>(back), quiet_nan_with_payload);
    EXPECT_EQ(written(-std::numeric_limits<double>::infinity()),
              (Bytes{0xFF, 0xF0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
