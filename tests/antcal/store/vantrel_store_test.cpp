/*
 * Compares the store that has the extra data_offset counter with the plain one, first by memory
 * layout, then by what each reads from the same temporary recording. The plain side's figures come
 * through plain_store, because this source can see just one definition of DataStatistics.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "plain_store_layout.h"
#include "support/recording_builder.h"
#include "zebdata/zeb_data.h"

namespace {

using zeb::test_support::RawField;
using zeb::test_support::RecordingBuilder;
using zeb::test_support::shared_gps_timestamp;

TEST(VantrelStoreLayoutTest, OneMoreCounterBehindTheOtherBuildsStatistics) {
    EXPECT_EQ(ZEB_Data{}.statistics.data_offset, 0u);
    EXPECT_EQ(sizeof(DataStatistics), plain_store::statistics_size() + sizeof(uint32_t));
    EXPECT_EQ(offsetof(DataStatistics, bytes_skipped), plain_store::bytes_skipped_offset());
    EXPECT_EQ(offsetof(DataStatistics, file_size), plain_store::file_size_offset());
    // The new counter starts where the plain struct ends, so it takes up the four bytes added in
    // the size check.
    EXPECT_EQ(offsetof(DataStatistics, data_offset), plain_store::statistics_size());
}

struct Recording {
    // The process id keeps test programs running at the same time from overwriting each other's
    // file.
    std::string path = (std::filesystem::temp_directory_path() /
                        ("antcal_store_" + std::to_string(getpid()) + ".bin"))
                           .string();
    // Runs also when a failed ASSERT leaves the test early, so the file does not stay behind.
    ~Recording() { std::filesystem::remove(path); }
};

TEST(VantrelStoreReaderTest, ReadingStartsBehindTheConfigurationSectionAndCountsIt) {
    RecordingBuilder rec;
    const std::vector<uint8_t> header(12, 0);
    rec.packet(0x01, RawField{0x7A, header});
    rec.packet(0x0C, RawField{0x01, std::vector<uint8_t>(22, 0x11)});
    rec.packet(0x01, RawField{0x7A, header});
    for (int k = 0; k < 5; ++k) rec.packet(0x80, shared_gps_timestamp(2300, 1000.0 + 0.01 * k));
    Recording file;
    ASSERT_TRUE(rec.write_file(file.path));

    ZEB_Data store;
    ASSERT_TRUE(store.load_binary_file(file.path, nullptr));
    // Each of these packets is 8 bytes longer than its vector: 12 + 8 = 20 and 22 + 8 = 30, so 20
    // + 30 + 20 = 70. The second header counts too.
    EXPECT_EQ(store.statistics.data_offset, 70u);  // headers of 20, section packet of 30
    EXPECT_EQ(store.statistics.bytes_skipped, 70u);
    EXPECT_EQ(store.statistics.file_size, rec.bytes().size());
    EXPECT_EQ(store.gps_timestamp.size(), 5u);
    EXPECT_EQ(store.command_packets.size(), 0u);  // the section is not read as data

    // The other builds read the same file from its start, section and all.
    const plain_store::Loaded plain = plain_store::load(file.path);
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(plain.sensor_timestamps, 5u);
    EXPECT_GT(plain.command_packets, 0u);
    EXPECT_EQ(plain.bytes_skipped, 0u);

    // A cleared store must not carry the old offset into its next use.
    store.clear();
    EXPECT_EQ(store.statistics.data_offset, 0u);
}

TEST(VantrelStoreReaderTest, ARecordingWithoutASectionIsReadWhole) {
    RecordingBuilder rec;
    for (int k = 0; k < 3; ++k) rec.packet(0x80, shared_gps_timestamp(2300, 10.0 + k));
    Recording file;
    ASSERT_TRUE(rec.write_file(file.path));
    ZEB_Data store;
    ASSERT_TRUE(store.load_binary_file(file.path, nullptr));
    EXPECT_EQ(store.statistics.data_offset, 0u);
    EXPECT_EQ(store.gps_timestamp.size(), 3u);
    EXPECT_FALSE(store.load_binary_file(file.path + ".missing", nullptr));
}

}  // namespace
