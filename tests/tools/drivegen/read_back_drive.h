#pragma once
// Test helper: a scenario's drive written to a recording by drivegen's writer and loaded back by
// the reader the builds use, beside the records the generator produced.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tests/tools/drivegen/collected_drive.h"
#include "tools/drivegen/zeb_recording_writer.h"
#include "zebdata/zeb_data.h"

namespace drivegen::testing {

struct ReadBackDrive {
    CollectedDrive generated;
    std::unique_ptr<ZEB_Data> loaded = std::make_unique<ZEB_Data>();
};

// Fails the calling test (check HasFatalFailure) when the drive cannot be written or read.
inline void write_and_read_back(const Scenario& s, const std::string& file_name,
                                ReadBackDrive& out) {
    const std::string path = temp_path(file_name);
    {
        ZebRecordingWriter writer(path);
        ASSERT_TRUE(generate_drive(s, {&out.generated, &writer}));
        ASSERT_TRUE(writer.close()) << writer.error();
    }
    const bool loaded = out.loaded->load_binary_file(path, {});
    std::remove(path.c_str());
    ASSERT_TRUE(loaded);
}

}  // namespace drivegen::testing
