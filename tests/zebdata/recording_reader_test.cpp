// Packet search, checks, resynchronisation after damage and progress of load_binary_file.

#include "zebdata/recording_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>

#include "recording_bytes.h"
#include "zeb/fields.h"
#include "zebdata/zeb_data.h"

namespace {

std::vector<uint8_t> sensor_packet(double tow) {
    zeb::data_shared::GpsTimestamp stamp;
    stamp.week_number = 2100;
    stamp.tow = tow;
    zeb::data_sensor::ScaledAccel accel;
    accel.scaled_accel = {0.0f, 0.0f, -1.0f};
    PacketBytes p(0x80);
    return p.field(stamp).field(accel).bytes();  // 34 bytes
}

struct Loaded {
    std::unique_ptr<ZEB_Data> store = std::make_unique<ZEB_Data>();
    bool result = false;
    std::vector<double> progress;
};

Loaded load(const std::vector<uint8_t>& bytes) {
    TempFile file;
    file.write(bytes);
    Loaded out;
    out.result =
        out.store->load_binary_file(file.path, [&](double p) { out.progress.push_back(p); });
    return out;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> repeated(const std::vector<uint8_t>& bytes, int times) {
    std::vector<uint8_t> out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

TEST(RecordingReader, EmptyFile) {
    Loaded l = load({});
    EXPECT_TRUE(l.result);
    EXPECT_EQ(l.store->statistics.file_size, 0u);
    EXPECT_EQ(l.store->statistics.bytes_skipped, 0u);
    EXPECT_EQ(l.store->statistics.valid_packets, 0u);
    EXPECT_TRUE(l.progress.empty());
}

TEST(RecordingReader, FileThatCannotBeOpenedLeavesTheStoreAlone) {
    ZEB_Data store;
    store.statistics.valid_packets = 7;
    store.scaled_accel.add_entry(1.0, {});
    EXPECT_FALSE(store.load_binary_file("/nonexistent/dir/file.bin", nullptr));
    EXPECT_FALSE(store.load_binary_file(std::filesystem::temp_directory_path().string(), nullptr));
    EXPECT_EQ(store.statistics.valid_packets, 7u);
    EXPECT_EQ(store.scaled_accel.size(), 1u);
}

// Each case: the file, then how many packets are decoded, how many bytes are skipped and how many
// sensor packets fail their check.
TEST(RecordingReader, FramingOfDamagedFiles) {
    const auto a = sensor_packet(1.0);
    const auto b = sensor_packet(2.0);
    auto bad_checksum = sensor_packet(3.0);
    bad_checksum.back() ^= 0xFF;
    // The length byte of a packet flipped to 250: it would swallow the packets behind it.
    auto bad_length = sensor_packet(4.0);
    bad_length[3] = 250;
    const std::vector<uint8_t> cut = {a.begin(), a.begin() + 20};

    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        uint32_t decoded;
        uint32_t skipped;
        uint32_t bad;
    };
    const Case cases[] = {
        {"clean", concat({a, b}), 2, 0, 0},
        {"three bytes before", concat({{1, 2, 3}, a}), 1, 3, 0},
        {"sync byte alone", concat({{0x75}, a, {0x75, 0x00}, b}), 2, 3, 0},
        {"bad checksum", concat({a, bad_checksum, b}), 2, 34, 1},
        {"bad length", concat({a, bad_length, b, sensor_packet(5.0)}), 3, 34, 1},
        {"cut-off tail", concat({a, b, cut}), 2, 0, 0},
        {"garbage tail", concat({a, {9, 9, 9}}), 1, 3, 0},
        {"false start before the end", concat({a, {0x75, 0x65, 0x80, 0xF0}, b}), 2, 4, 1},
        {"lone sync at the end", concat({a, {0x75}}), 1, 0, 0},
        {"only garbage", std::vector<uint8_t>(1000, 0x42), 0, 1000, 0},
        // Each start claims 255 payload bytes and so overlaps the next 65 starts: all fail,
        // the last 65 run past the end (a cut-off tail, counted nowhere) ...
        {"repeated packet starts", repeated({0x75, 0x65, 0x80, 0xFF}, 1000), 0, 4 * 935, 935},
        // ... unless a good packet behind them shows that they were damage.
        {"repeated packet starts before a packet",
         concat({repeated({0x75, 0x65, 0x80, 0xFF}, 1000), a}), 1, 4000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l = load(c.file);
        const DataStatistics& s = l.store->statistics;
        EXPECT_TRUE(l.result) << c.name;
        EXPECT_EQ(s.file_size, c.file.size()) << c.name;
        EXPECT_EQ(s.valid_packets, c.decoded) << c.name;
        EXPECT_EQ(s.sensor_valid_packets, c.decoded) << c.name;
        EXPECT_EQ(l.store->scaled_accel.size(), c.decoded) << c.name;
        EXPECT_EQ(s.bytes_skipped, c.skipped) << c.name;
        EXPECT_EQ(s.sensor_bad_packets, c.bad) << c.name;
    }
}

// Given a file larger than the reader's window (1 MiB) whose good packets are interleaved with
// false packet starts, when it is read, then every packet is found and every false start is
// one bad packet of four skipped bytes, across every refill of the window.
TEST(RecordingReader, FalseStartsBetweenThePacketsOfALargeFile) {
    std::vector<uint8_t> file;
    constexpr int packets = 40000;  // 34 bytes each: 1.36 MB
    for (int i = 0; i < packets; ++i) {
        const auto p = sensor_packet(1.0 + i * 0.01);
        file.insert(file.end(), p.begin(), p.end());
        if (i % 100 == 0) file.insert(file.end(), {0x75, 0x65, 0x80, 0xFF});
    }
    Loaded l = load(file);
    const DataStatistics& s = l.store->statistics;
    EXPECT_EQ(s.valid_packets, static_cast<uint32_t>(packets));
    EXPECT_EQ(l.store->scaled_accel.size(), static_cast<std::size_t>(packets));
    EXPECT_EQ(s.sensor_bad_packets, packets / 100U);
    EXPECT_EQ(s.bytes_skipped, 4U * (packets / 100U));
}

TEST(RecordingReader, BadPacketsAreCountedPerSet) {
    auto damaged = [](uint8_t set) {
        PacketBytes p(set);
        auto bytes = p.raw_field(0x01, {1, 2, 3}).bytes();
        bytes.back() ^= 0x01;
        return bytes;
    };
    Loaded l = load(concat({damaged(0x80), damaged(0x91), damaged(0x94), damaged(0x82),
                            damaged(0xA0), damaged(0x13), damaged(0x01)}));
    const DataStatistics& s = l.store->statistics;
    EXPECT_EQ(s.sensor_bad_packets, 1u);
    EXPECT_EQ(s.gnss_bad_packets[0], 1u);
    EXPECT_EQ(s.gnss_bad_packets[3], 1u);
    EXPECT_EQ(s.filter_bad_packets, 1u);
    EXPECT_EQ(s.system_bad_packets, 1u);
    EXPECT_EQ(s.aiding_bad_packets, 1u);
    EXPECT_EQ(s.bytes_skipped, 7u * 11u);
    EXPECT_EQ(s.valid_packets, 0u);
}

// A packet cut off by the end of the file, and whatever damage lies behind its start, counts
// nowhere; only a good packet found behind it turns them into skipped bytes and bad packets.
TEST(RecordingReader, BadPacketInsideACutOffTailIsNotCounted) {
    auto bad = sensor_packet(3.0);
    bad.back() ^= 0xFF;
    Loaded l = load(concat({sensor_packet(1.0), {0x75, 0x65, 0x80, 0xF0}, bad}));
    EXPECT_EQ(l.store->statistics.sensor_bad_packets, 0u);
    EXPECT_EQ(l.store->statistics.bytes_skipped, 0u);
}

TEST(RecordingReader, LoadingAddsToWhatTheStoreHolds) {
    TempFile first, second;
    first.write(sensor_packet(1.0));
    second.write(concat({sensor_packet(1.0), sensor_packet(2.0)}));
    ZEB_Data store;
    ASSERT_TRUE(store.load_binary_file(first.path, nullptr));
    ASSERT_TRUE(store.load_binary_file(second.path, nullptr));
    EXPECT_EQ(store.gps_timestamp.size(), 2u);
    EXPECT_EQ(store.statistics.valid_packets, 3u);
    EXPECT_EQ(store.statistics.file_size, 68u);
}

TEST(RecordingReader, ProgressRisesByWholePercentsAtMostAHundredTimes) {
    std::vector<uint8_t> file;
    for (int i = 0; i < 500; ++i) {
        const auto p = sensor_packet(i);
        file.insert(file.end(), p.begin(), p.end());
    }
    Loaded l = load(file);
    ASSERT_FALSE(l.progress.empty());
    EXPECT_LE(l.progress.size(), 100u);
    EXPECT_GE(l.progress.front(), 1.0);
    for (size_t i = 1; i < l.progress.size(); ++i)
        EXPECT_GE(l.progress[i] - l.progress[i - 1], 1.0);
    EXPECT_DOUBLE_EQ(l.progress.back(), 100.0);
    EXPECT_EQ(l.store->gps_timestamp.size(), 500u);
}

TEST(ZebData, ClearEmptiesEverySeriesAndCounter) {
    TempFile file;
    file.write(concat({{1, 2}, sensor_packet(1.0)}));
    ZEB_Data store;
    store.name = "kept";
    ASSERT_TRUE(store.load_binary_file(file.path, nullptr));
    store.system_time_sync_status.add_entry(1.0, {});
    store.clear();
    size_t series = 0;
    store.for_each_series([&](const auto& s) {
        ++series;
        EXPECT_EQ(s.size(), 0u);
        EXPECT_EQ(s.read_index, 0u);
    });
    EXPECT_EQ(series, 12u + 22u * 5u + 2u + 56u + 3u + 4u + 2u);
    EXPECT_EQ(store.statistics.valid_packets, 0u);
    EXPECT_EQ(store.statistics.bytes_skipped, 0u);
    EXPECT_EQ(store.statistics.file_size, 0u);
    EXPECT_EQ(store.name, "kept");
}

TEST(ZebData, ReceiverAccessorsReachTheArraysAndRefuseOtherIndices) {
    ZEB_Data store;
    EXPECT_EQ(&store.gnss_raw_of(2), &store.gnss_raw[2]);
    EXPECT_EQ(&store.gnss_galileo_iono_corr_of(4), &store.gnss_galileo_iono_corr[4]);
    EXPECT_THROW(store.gnss_raw_of(5), std::out_of_range);
    EXPECT_THROW(store.gnss_pos_llh_of(-1), std::out_of_range);
}

// Progress is measured against the whole 64-bit size (the counter keeps only its low 32 bits),
// so a recording past 4 GiB never reports more than 100 or divides by zero. Reading a real
// 4 GiB file takes too long for a test; the size is handed over as load_binary_file does.
TEST(RecordingReader, ProgressUsesTheWholeSize) {
    std::vector<uint8_t> bytes = concat({sensor_packet(1.0), sensor_packet(2.0)});
    for (uint64_t size : {uint64_t{bytes.size()}, (uint64_t{1} << 32) + bytes.size()}) {
        std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
        ASSERT_NE(f, nullptr);
        ZEB_Data store;
        std::vector<double> progress;
        read_recording(store, f, size, [&](double p) { progress.push_back(p); });
        std::fclose(f);
        EXPECT_EQ(store.statistics.valid_packets, 2u);
        if (size == bytes.size()) {
            EXPECT_EQ(progress, (std::vector<double>{50.0, 100.0}));
        } else {
            EXPECT_TRUE(progress.empty());
        }
    }
}

// A time of week that passed the checksum but cannot be a time (damage the checksum did not
// catch): the packet is counted bad and none of its fields becomes a sample, so no span or key
// is ever computed from it.
TEST(RecordingReader, PacketsWithImpossibleTimesAreBadPacketsAndNeverKeys) {
    const double impossible[] = {1e300,
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN(),
                                 -0.5,
                                 604800.5};
    RecordingBytes recording;
    recording.add(sensor_packet(100.0));
    for (double tow : impossible) recording.add(sensor_packet(tow));
    zeb::data_shared::GpsTimestamp gnss_stamp;
    gnss_stamp.week_number = 2100;
    gnss_stamp.tow = 1e300;
    PacketBytes gnss(0x81);
    recording.add(gnss.field(gnss_stamp).field(zeb::data_gnss::PosLlh{}));
    zeb::data_filter::Timestamp filter_time;
    filter_time.week_number = 2100;
    filter_time.tow = std::numeric_limits<double>::infinity();
    PacketBytes filter(0x82);
    recording.add(filter.field(filter_time).field(zeb::data_filter::PositionLlh{}));
    recording.add(sensor_packet(100.01));

    Loaded l = load(recording.data);

    ASSERT_TRUE(l.result);
    const DataStatistics& s = l.store->statistics;
    EXPECT_EQ(s.sensor_valid_packets, 2u);
    EXPECT_EQ(s.sensor_bad_packets, std::size(impossible));
    EXPECT_EQ(s.gnss_valid_packets[0], 0u);
    EXPECT_EQ(s.gnss_bad_packets[0], 1u);
    EXPECT_EQ(s.filter_valid_packets, 0u);
    EXPECT_EQ(s.filter_bad_packets, 1u);
    EXPECT_EQ(s.valid_packets, 2u);
    EXPECT_EQ(s.bytes_skipped, 0u);
    ASSERT_EQ(l.store->gps_timestamp.size(), 2u);
    EXPECT_EQ(l.store->scaled_accel.size(), 2u);
    EXPECT_EQ(l.store->gnss_pos_llh[0].size(), 0u);
    EXPECT_EQ(l.store->filter_position_llh.size(), 0u);
    EXPECT_DOUBLE_EQ(l.store->gps_timestamp.samples.back().first, 2100 * 604800.0 + 100.01);
}

// Times that run backwards (a recording written in reverse, or joined from pieces) load into
// the same store as the same packets in time order, repeated times keeping the first to arrive.
TEST(RecordingReader, TimesRunningBackwardsLoadAsInOrder) {
    RecordingBytes in_order;
    RecordingBytes backwards;
    std::vector<std::vector<uint8_t>> packets;
    for (int i = 0; i < 300; ++i) packets.push_back(sensor_packet(100.0 + 0.01 * i));
    for (const auto& p : packets) in_order.add(p);
    for (auto it = packets.rbegin(); it != packets.rend(); ++it) backwards.add(*it);
    // A repeated time: in time order it arrives second and is refused; backwards it arrives
    // first and stays.
    zeb::data_shared::GpsTimestamp stamp;
    stamp.week_number = 2100;
    stamp.tow = 101.0;
    zeb::data_sensor::ScaledAccel other;
    other.scaled_accel = {5.0f, 0.0f, 0.0f};
    PacketBytes repeat(0x80);
    const auto repeated = repeat.field(stamp).field(other).bytes();
    in_order.add(repeated);
    RecordingBytes backwards_with_repeat;
    backwards_with_repeat.add(repeated);
    backwards_with_repeat.data.insert(backwards_with_repeat.data.end(), backwards.data.begin(),
                                      backwards.data.end());

    Loaded forward = load(in_order.data);
    Loaded reverse = load(backwards_with_repeat.data);

    const auto& f = forward.store->scaled_accel.samples;
    const auto& r = reverse.store->scaled_accel.samples;
    ASSERT_EQ(f.size(), 300u);
    ASSERT_EQ(r.size(), 300u);
    for (std::size_t i = 0; i < f.size(); ++i) {
        EXPECT_EQ(r[i].first, f[i].first) << i;
        if (i != 100) {
            EXPECT_EQ(r[i].second, f[i].second) << i;
        }
    }
    EXPECT_FLOAT_EQ(f[100].second.scaled_accel.x, 0.0f);
    EXPECT_FLOAT_EQ(r[100].second.scaled_accel.x, 5.0f);
    EXPECT_TRUE(std::is_sorted(r.begin(), r.end(),
                               [](const auto& a, const auto& b) { return a.first < b.first; }));
    // The store is an ordinary one afterwards: ordered inserts work on it.
    EXPECT_FALSE(reverse.store->scaled_accel.add_entry(r[5].first, {}));
    EXPECT_TRUE(reverse.store->scaled_accel.add_entry(r[5].first + 0.001, {}));
    EXPECT_LT(reverse.store->scaled_accel.samples[5].first,
              reverse.store->scaled_accel.samples[6].first);
}

}  // namespace
