// Writes a few small recordings as the fuzz target's seeds: a slice of a recorded drive with its
// damage, the same drive as the writer lays it out, and one packet of every set.
//   zebdata_fuzz_seeds <folder>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/recording_builder.h"
#include "zeb/fields.h"
#include "zebdata/drive_fixture.h"
#include "zebdata/zeb_data.h"

namespace {

// Each seed file is cut to this many bytes by the limit that goes to write_bytes.
constexpr size_t kSeedBytes = 4096;

// Creates or truncates the file and writes the smaller of limit and the vector's size, so a
// recording shorter than the limit goes out whole. A file that can't be opened ends the program
// through the exception.
void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                 size_t limit) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot write " + path.string());
    std::fwrite(bytes.data(), 1, std::min(bytes.size(), limit), f);
    std::fclose(f);
}

// Sizes the buffer from the file's length before opening it, and treats a read of fewer bytes as a
// failure.
std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
    std::vector<uint8_t> out(std::filesystem::file_size(path));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr || std::fread(out.data(), 1, out.size(), f) != out.size())
        throw std::runtime_error("cannot read");
    std::fclose(f);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zebdata_fuzz_seeds <folder>\n");
        return 1;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    DriveFixture drive = make_drive_fixture(1);
    const auto& recorded = drive.recording.bytes();
    write_bytes(folder / "drive_start.bin", recorded, kSeedBytes);
    // The start iterator lies 4096 bytes before the end, so the recording must be at least that
    // long.
    write_bytes(folder / "drive_end.bin", {recorded.end() - kSeedBytes, recorded.end()},
                kSeedBytes);

    const auto loaded_path = folder / "drive_full.tmp";
    // The limit here is the full size, because the store has to load the whole drive before it can
    // write it again.
    write_bytes(loaded_path, recorded, recorded.size());
    ZEB_Data store;
    store.load_binary_file(loaded_path.string(), nullptr);
    // Saving replaces the file just loaded, so the read below returns the writer's layout.
    store.save_binary_file(loaded_path.string(), nullptr);
    write_bytes(folder / "drive_rewritten.bin", read_bytes(loaded_path), kSeedBytes);
    // Leaves no temporary recording among the seeds.
    std::filesystem::remove(loaded_path);

    zeb::test_support::RecordingBuilder sets;
    const auto stamp = zeb::test_support::shared_gps_timestamp(2200, 1.0);
    // The chain ends with four loose bytes that form no complete packet, so this seed also ends in
    // damage.
    sets.packet(0x80, stamp, zeb::data_sensor::ScaledAccel{})
        .packet(0x95, stamp, zeb::data_gnss::PosLlh{})
        .packet(0x82, zeb::data_filter::Timestamp{}, zeb::data_filter::ClockCorrection{})
        .packet(0xA0, zeb::data_system::TimeSyncStatus{})
        .packet(0x13, zeb::commands_aiding::HeadingTrue{},
                zeb::test_support::RawField{0xF1, {1, 3}})
        .packet(0x01, zeb::test_support::RawField{0x01, {}})
        .garbage({0x75, 0x65, 0x80, 0xF0});
    write_bytes(folder / "every_set.bin", sets.bytes(), kSeedBytes);
    return 0;
}
