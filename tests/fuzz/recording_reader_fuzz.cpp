// Any byte sequence as a recording: the reader must neither crash, hang nor read out of bounds,
// must keep every series in strictly ascending time order and must account for no more bytes than
// it was given. Whatever it loads must also survive a write and a second read.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "zebdata/recording_reader.h"
#include "zebdata/recording_writer.h"
#include "zebdata/zeb_data.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void check_store(const ZEB_Data& store) {
    store.for_each_series([](const auto& series) {
        for (size_t i = 1; i < series.samples.size(); ++i) {
            require(series.samples[i - 1].first < series.samples[i].first);
        }
        require(series.read_index == 0 || series.read_index < series.size());
    });
}

void read_bytes(ZEB_Data& store, const uint8_t* data, size_t size) {
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    require(file != nullptr);
    double last = 0.0;
    read_recording(store, file, size, [&](double p) {
        require(p - last >= 1.0);
        last = p;
    });
    std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;  // fmemopen refuses an empty buffer
    ZEB_Data store;
    read_bytes(store, data, size);
    check_store(store);
    require(store.statistics.bytes_skipped <= size);

    char* written = nullptr;
    size_t written_size = 0;
    std::FILE* out = open_memstream(&written, &written_size);
    require(out != nullptr);
    require(RecordingWriter(store, out, ProgressFunction{}).write());
    std::fclose(out);
    // What the writer makes is whole: read back, nothing in it is skipped.
    if (written_size > 0) {
        ZEB_Data again;
        read_bytes(again, reinterpret_cast<const uint8_t*>(written), written_size);
        check_store(again);
        require(again.statistics.bytes_skipped == 0);
    }
    std::free(written);
    return 0;
}
