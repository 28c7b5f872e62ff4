#pragma once

// Hand-built recordings for the store tests: packets assembled field by field, raw bytes where a
// test needs damage, and a temporary file to load them from.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "zeb/add_field.h"
#include "zeb/packet.h"
#include "zebdata/zeb_data.h"

class PacketBytes {
  public:
    explicit PacketBytes(uint8_t descriptor_set) {
        packet_ = make_packet_view(buffer_, sizeof buffer_, descriptor_set);
    }

    template <class T>
    PacketBytes& field(const T& value, uint8_t descriptor = 0) {
        if (!zeb::add_field(packet_, value, descriptor))
            throw std::runtime_error("field does not fit");
        return *this;
    }
    // A field with a payload given byte by byte (short or foreign fields).
    PacketBytes& raw_field(uint8_t descriptor, const std::vector<uint8_t>& payload) {
        uint8_t* out = nullptr;
        if (packet_alloc_field(packet_, descriptor, payload.size(), &out) < 0)
            throw std::runtime_error("no room");
        std::copy(payload.begin(), payload.end(), out);
        return *this;
    }
    std::vector<uint8_t> bytes() {
        packet_finalize(packet_);
        return {buffer_, buffer_ + packet_total_length(packet_)};
    }

  private:
    uint8_t buffer_[ZEB_PACKET_MAX_LENGTH] = {};
    zeb_packet_view packet_;
};

class RecordingBytes {
  public:
    RecordingBytes& add(const std::vector<uint8_t>& bytes) {
        data.insert(data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    RecordingBytes& add(PacketBytes& packet) { return add(packet.bytes()); }
    std::vector<uint8_t> data;
};

// A file in the temporary directory, removed when the object goes.
class TempFile {
  public:
    explicit TempFile(const std::string& stem = "recording") {
        static int counter = 0;
        path = (std::filesystem::temp_directory_path() /
                ("zebdata_" + stem + "_" + std::to_string(::getpid()) + "_" +
                 std::to_string(counter++) + ".bin"))
                   .string();
    }
    ~TempFile() { std::filesystem::remove(path); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void write(const std::vector<uint8_t>& bytes) const {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) throw std::runtime_error("cannot create " + path);
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::vector<uint8_t> read() const {
        std::vector<uint8_t> out;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) return out;
        uint8_t block[4096];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0)
            out.insert(out.end(), block, block + n);
        std::fclose(f);
        return out;
    }
    std::string path;
};

// A store loaded from these bytes through a file, the way a recording is loaded. The store is
// large, so it lives on the heap.
inline std::unique_ptr<ZEB_Data> load_recording(const std::vector<uint8_t>& bytes) {
    TempFile file;
    file.write(bytes);
    auto store = std::make_unique<ZEB_Data>();
    if (!store->load_binary_file(file.path, nullptr))
        throw std::runtime_error("cannot load " + file.path);
    return store;
}
