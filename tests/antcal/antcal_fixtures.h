/*
 * Three scope guards change process-wide state (current directory, clock, debug sink) in their
 * constructors and undo it in their destructors, and two helpers build a settings record and read
 * a file whole. Because worker threads see the same state, a guard has to outlive the run it
 * serves.
 */
#pragma once
// Fixtures of the calibration tests: a fresh working directory (run folders are made relative
// to it), a fixed clock, a capture of the debug output and a settings record with defaults.

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "antcal/engine/settings.h"
#include "platform/clock.h"
#include "platform/debug_output.h"

namespace antcal_test {

class ScopedWorkingDirectory {
  public:
    ScopedWorkingDirectory() : previous_(std::filesystem::current_path()) {
        // Null outside a running test, so the guard must be built inside a test body or fixture.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ =
            std::filesystem::temp_directory_path() / ("antcal_" + std::to_string(getpid()) + "_" +
                                                      info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(path_);
        // A parameterised test's names contain slashes, as in Modes/InitModeRun, so the path can
        // be several levels deep.
        std::filesystem::create_directories(path_);
        std::filesystem::current_path(path_);
    }
    ~ScopedWorkingDirectory() {
        // Step out first, or the process would be left in a deleted directory.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(path_);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

class ScopedFixedClock {
  public:
    explicit ScopedFixedClock(platform::LocalTime local) {
        platform::fix_clock(platform::ClockReading{{}, local});
    }
    // No earlier reading is kept, so these guards do not nest.
    ~ScopedFixedClock() { platform::fix_clock(std::nullopt); }
};

class DebugCapture {
  public:
    DebugCapture() {
        previous_ = platform::set_debug_sink([this](std::string_view text) {
            // The sink may run on a worker thread while the test calls text().
            std::lock_guard<std::mutex> guard(lock_);
            text_.append(text);
        });
    }
    ~DebugCapture() { platform::set_debug_sink(previous_); }
    std::string text() const {
        std::lock_guard<std::mutex> guard(lock_);
        return text_;
    }

  private:
    platform::DebugSink previous_;
    mutable std::mutex lock_;
    std::string text_;
};

inline AntCal::AntLeverCalSettings default_settings() {
    AntCal::AntLeverCalSettings s;
    // Leaves the priors zero and source null; the caller sets the recording.
    std::memset(&s, 0, sizeof s);
    s.gnss1_enabled = 1;
    s.gnss2_enabled = 1;
    for (int i = 0; i < 3; ++i) {
        s.arm1_prior_sigma[i] = s.arm2_prior_sigma[i] = 0.5;
        s.accel_bias_prior_sigma[i] = 0.01;
        s.gyro_bias_prior_sigma[i] = 0.001;
    }
    return s;
}

inline std::vector<unsigned char> file_bytes(const std::filesystem::path& path) {
    // A file that cannot be opened yields an empty vector, just like an empty file.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace antcal_test
