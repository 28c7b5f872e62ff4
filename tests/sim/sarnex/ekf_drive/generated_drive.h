#pragma once

// The example drive generated into a recording, with its truth at every IMU step, for the
// SARNEX drive tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/zeb_recording_writer.h"
#include "zebdata/zeb_data.h"

namespace sarnex_drive {

struct TruthCollector : drivegen::DriveSink {
    std::vector<drivegen::TruthRecord> truth;
    bool on_truth(const drivegen::TruthRecord& r) override {
        truth.push_back(r);
        return true;
    }
};

// Fills in and truth from examples/scenarios/<scenario>; gtest failures on any error.
inline void generate(const std::string& scenario, const std::string& tag, ZEB_Data& in,
                     TruthCollector& truth) {
    const drivegen::ScenarioLoad load =
        drivegen::load_scenario_file(std::string(ZEB_SCENARIO_DIR) + "/" + scenario);
    ASSERT_TRUE(load.ok) << load.error;
    const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) /
                                       (tag + "_" + std::to_string(::getpid()) + ".bin");
    {
        drivegen::ZebRecordingWriter writer(path.string());
        std::string error;
        ASSERT_TRUE(drivegen::generate_drive(load.scenario, {&writer, &truth}, &error)) << error;
        ASSERT_TRUE(writer.close()) << writer.error();
    }
    ASSERT_TRUE(in.load_binary_file(path.string(), {}));
    std::filesystem::remove(path);
}

}  // namespace sarnex_drive
