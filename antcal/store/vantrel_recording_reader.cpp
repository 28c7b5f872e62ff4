// The calibration plug-in's recording reader: the store's reader, started behind the
// configuration section that the recording probe finds, with the section's length kept in the
// statistics.

#include <sys/stat.h>

#include <cstdio>

#include "antcal/probe/recording_probe.h"
#include "zebdata/recording_reader.h"
#include "zebdata/zeb_data.h"

bool ZEB_Data::load_binary_file(std::string file_name, ProgressFunction progress) {
    uint64_t data_offset = 0;
    probe_binary_file(file_name.c_str(), nullptr, &data_offset);
    std::FILE* file = std::fopen(file_name.c_str(), "rb");
    if (file == nullptr) return false;
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
        std::fclose(file);
        return false;
    }
    const uint64_t size = S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
    statistics.file_size = static_cast<uint32_t>(size);
    if (data_offset > size || fseeko(file, static_cast<off_t>(data_offset), SEEK_SET) != 0)
        data_offset = 0;
    if (data_offset == 0) std::rewind(file);
    statistics.data_offset = static_cast<uint32_t>(data_offset);
    statistics.bytes_skipped += static_cast<uint32_t>(data_offset);
    read_recording(*this, file, size - data_offset, progress);
    std::fclose(file);
    return true;
}
