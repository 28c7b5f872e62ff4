/*
 * Exercises what surrounds a calibration run: naming and creating its folder, writing its files,
 * and guarding the single engine slot. Many tests construct a FrameEngine directly, which leaves
 * that slot alone; the slot tests go through ctor, instance and dtor. With recording on,
 * construction makes the folder and opens the order log, get_settings fills the priors that
 * write_run_priors_file saves, and close_run_files or destruction completes the log. Settings are
 * adjusted before an engine is built from them.
 */
#include "antcal/engine/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "antcal/engine/debug_print.h"
#include "antcal_fixtures.h"

namespace AntCal {
namespace {

namespace fs = std::filesystem;
using antcal_test::default_settings;
using antcal_test::file_bytes;

// Month, day, hour, minute and second are single digits, so missing zero padding would show in the
// expected 20260307 090504.
const platform::LocalTime kMorning{2026, 3, 7, 9, 5, 4};

// An engine without a data source, for the frame's own behaviour.
class FrameEngine : public AntLeverCal_Internal {
  public:
    explicit FrameEngine(AntLeverCal_Internal_Settings* s) : AntLeverCal_Internal(s) {}
    // The stream hooks do nothing and report false, which leaves only the base class's behaviour
    // to observe. The using-declaration below makes run_folder_ok callable from the tests.
    bool stream_active() override { return false; }
    bool stream_buffer_init() override { return false; }
    bool stream_buffer_cal() override { return false; }
    using AntLeverCal_Internal::run_folder_ok;
};

// Fixture members outlive the locals of a test body, so an engine closes its files while the
// working directory and the fixed clock are still in place.
class EngineFrameTest : public ::testing::Test {
  protected:
    antcal_test::ScopedWorkingDirectory directory;
    antcal_test::ScopedFixedClock clock{kMorning};
    AntLeverCalSettings settings = default_settings();
};

TEST_F(EngineFrameTest, RunFolderAndFileNamesFollowTheClockReading) {
    settings.record_run_files = 1;
    {
        FrameEngine engine(&settings);
        EXPECT_EQ(engine.date_text, "20260307");
        EXPECT_EQ(engine.datetime_text, "20260307 090504");
        EXPECT_EQ(engine.run_name, "AntLeverCal 20260307 090504");
        EXPECT_EQ(engine.run_path, "AntLeverCal/AntLeverCal 20260307/AntLeverCal 20260307 090504/");
        EXPECT_EQ(engine.output, engine.store);
        EXPECT_TRUE(fs::is_regular_file(engine.run_path + engine.run_name + ".bin.txt"));
        // The engine is destroyed right after this explicit close, and that must not append a
        // second trailer: the log checked below is still 41 bytes long.
        EXPECT_TRUE(engine.close_run_files()) << engine.run_files_error();
    }
    const fs::path run = "AntLeverCal/AntLeverCal 20260307/AntLeverCal 20260307 090504";
    EXPECT_TRUE(fs::is_regular_file(run / "AntLeverCal 20260307 090504.bin"));
    // No data: the order log is the trailer alone, a zero byte and five zero counters.
    EXPECT_EQ(file_bytes(run / "AntLeverCal 20260307 090504.bin.txt"),
              std::vector<unsigned char>(41, 0));
}

// Formerly the date and the date with time were read from the clock one after the other, so a
// run started at midnight could be named after the next day's date and the previous day's time.
TEST_F(EngineFrameTest, TheDateAndTheTimeComeFromOneClockReading) {
    int readings = 0;
    // The first reading is the last second of the 14th and later ones fall on the 15th. An engine
    // that read the clock twice could pair 20261214 with 000000, and the count would be 2.
    platform::set_clock_source([&readings] {
        ++readings;
        return readings == 1 ? platform::ClockReading{{}, {2026, 12, 14, 23, 59, 59}}
                             : platform::ClockReading{{}, {2026, 12, 15, 0, 0, 0}};
    });
    FrameEngine engine(&settings);
    EXPECT_EQ(engine.date_text, "20261214");
    EXPECT_EQ(engine.datetime_text, "20261214 235959");
    EXPECT_EQ(readings, 1);
}

TEST_F(EngineFrameTest, ExistingParentFoldersAreUsedAsTheyAre) {
    // The day folder is shared by the runs of one date, so finding it is normal. An existing run
    // folder is different and leads to a new name, as the next test shows.
    fs::create_directories("AntLeverCal/AntLeverCal 20260307");
    settings.record_run_files = 1;
    FrameEngine engine(&settings);
    EXPECT_TRUE(engine.run_folder_ok());
    EXPECT_TRUE(fs::is_directory(engine.run_path));
}

// Formerly a second run within the same second wrote into the first run's folder and replaced
// its files.
TEST_F(EngineFrameTest, ARunInTheSameSecondGetsAFolderOfItsOwn) {
    settings.record_run_files = 1;
    std::string first_log;
    {
        // There is no explicit close here: leaving the scope completes the log.
        FrameEngine first(&settings);
        first.order_counts[1] = 7;
        first_log = first.run_path + first.run_name + ".bin.txt";
    }
    const auto first_bytes = file_bytes(first_log);
    ASSERT_EQ(first_bytes.size(), 41u);
    // After one zero byte the counters take 8 bytes each, 1 + 5 x 8 = 41, so counter 1 starts at
    // byte 9. Finding the 7 there means the low byte is stored first.
    EXPECT_EQ(first_bytes[9], 7);
    {
        FrameEngine second(&settings);
        // The fixed clock repeats the same second, so the name is already taken. The suffix goes
        // into the folder and the file names alike.
        EXPECT_EQ(second.run_name, "AntLeverCal 20260307 090504_2");
        EXPECT_EQ(second.run_path,
                  "AntLeverCal/AntLeverCal 20260307/AntLeverCal 20260307 090504_2/");
        EXPECT_TRUE(fs::is_regular_file(second.run_path + second.run_name + ".bin.txt"));
    }
    EXPECT_EQ(file_bytes(first_log), first_bytes);
}

TEST_F(EngineFrameTest, WithoutRunFilesNoFolderAppears) {
    FrameEngine engine(&settings);
    EXPECT_EQ(engine.run_path, "");
    EXPECT_EQ(engine.output, nullptr);
    EXPECT_FALSE(engine.order_log.is_open());
    // With recording off there is nothing to write or close, and both calls count that as success.
    EXPECT_TRUE(engine.write_run_priors_file());
    EXPECT_TRUE(engine.close_run_files());
    EXPECT_TRUE(fs::is_empty(directory.path()));
}

// Formerly a run file that could not be written failed silently and the run ended complete.
TEST_F(EngineFrameTest, ARunFileThatCannotBeWrittenIsReported) {
    settings.record_run_files = 1;
    FrameEngine engine(&settings);
    // A folder where the recording should go: the recording cannot be created.
    fs::create_directory(engine.run_path + engine.run_name + ".bin");
    EXPECT_FALSE(engine.close_run_files());
    EXPECT_NE(engine.run_files_error().find(engine.run_name + ".bin: cannot write"),
              std::string::npos)
        << engine.run_files_error();
    // The order log is still completed.
    EXPECT_EQ(fs::file_size(engine.run_path + engine.run_name + ".bin.txt"), 41u);
}

TEST_F(EngineFrameTest, TheTuningBlockFileRoundTripsItsHundredAndNinetyTwoBytes) {
    settings.record_run_files = 1;
    settings.arm1_prior[0] = 1.25;
    settings.arm2_prior[2] = -1.5;
    settings.gyro_bias_prior_sigma[1] = 3e-4;
    FrameEngine engine(&settings);
    ASSERT_TRUE(engine.get_settings());
    ASSERT_TRUE(engine.write_run_priors_file());
    const fs::path file = engine.run_path + engine.run_name + ".bin.cfg";
    const auto bytes = file_bytes(file);
    // 192 bytes are 24 doubles in groups of three. The second arm starts at 24, so its z is at 24
    // + 16 = 40; the gyro bias sigmas are the last group, at 168, with y at 176.
    ASSERT_EQ(bytes.size(), 192u);
    double arm1_x = 0.0, arm2_z = 0.0, gyro_sigma_y = 0.0;
    std::memcpy(&arm1_x, bytes.data() + 0, 8);
    std::memcpy(&arm2_z, bytes.data() + 24 + 16, 8);
    std::memcpy(&gyro_sigma_y, bytes.data() + 168 + 8, 8);
    EXPECT_EQ(arm1_x, 1.25);
    EXPECT_EQ(arm2_z, -1.5);
    EXPECT_EQ(gyro_sigma_y, 3e-4);

    AntCalPriors read;
    std::string error;
    ASSERT_TRUE(read_priors_file(read, file.string(), error)) << error;
    EXPECT_EQ(std::memcmp(&read, &engine.priors, sizeof read), 0);
}

TEST_F(EngineFrameTest, AShortTuningBlockReplacesTheStartOfThePriors) {
    // Ten bytes: the first arm's x whole, two bytes of its y; everything after keeps its value.
    AntCalPriors written;
    written.arm1[0] = 1.25;
    written.arm1[1] = -7.0;
    std::string error;
    ASSERT_TRUE(write_priors_file(written, "whole.cfg", error)) << error;
    std::filesystem::resize_file("whole.cfg", 10);
    AntCalPriors priors;
    priors.arm1[1] = 0.5;
    priors.gyro_bias_sigma[2] = 3e-4;
    AntCalPriors expected = priors;
    // Builds the expected result by hand: ten bytes from the written block, the remainder from the
    // priors as they were before the read.
    std::memcpy(static_cast<void*>(&expected), &written, 10);
    std::size_t bytes = 0;
    // A short file counts as success, and the byte count is what tells a caller that the block was
    // not whole.
    ASSERT_TRUE(read_priors_file(priors, "whole.cfg", error, &bytes)) << error;
    EXPECT_EQ(bytes, 10u);
    EXPECT_EQ(std::memcmp(&priors, &expected, sizeof priors), 0);
    EXPECT_EQ(priors.arm1[0], 1.25);
    EXPECT_EQ(priors.gyro_bias_sigma[2], 3e-4);
    EXPECT_FALSE(read_priors_file(priors, "missing.cfg", error));
    EXPECT_EQ(error, "missing.cfg: cannot open the tuning block file");
}

TEST_F(EngineFrameTest, SettingsFillThePriorsOfEnabledReceiversOnly) {
    settings.gnss2_enabled = 0;
    settings.arm1_prior[1] = 0.7;
    settings.arm2_prior[1] = 0.9;
    settings.accel_bias_prior[2] = 0.02;
    FrameEngine engine(&settings);
    ASSERT_TRUE(engine.get_settings());
    EXPECT_EQ(engine.priors.arm1[1], 0.7);
    EXPECT_EQ(engine.priors.arm1_sigma[0], 0.5);
    // Receiver 2 is off, so its 0.9 is not taken over and the arm stays at 0.0 with sigma 0.1. The
    // biases do not belong to a receiver and are still copied.
    EXPECT_EQ(engine.priors.arm2[1], 0.0);
    EXPECT_EQ(engine.priors.arm2_sigma[0], 0.1);
    EXPECT_EQ(engine.priors.accel_bias[2], 0.02);
    EXPECT_EQ(engine.priors.gyro_bias_sigma[2], 0.001);
}

TEST_F(EngineFrameTest, OneEngineAtATimeAndOnlyItCanBeDestroyed) {
    settings.source = "no-such-recording.bin";
    // A recording that does not load still yields an engine, and that engine occupies the slot;
    // only ready() tells of the failure.
    AntLeverCal_Internal* engine = AntLeverCal_Internal::ctor(&settings);
    ASSERT_NE(engine, nullptr);
    EXPECT_FALSE(engine->ready());  // the recording does not load
    AntLeverCalSettings other = default_settings();
    other.source = "other.bin";
    EXPECT_EQ(AntLeverCal_Internal::ctor(&other), nullptr);
    FrameEngine stranger(&settings);
    // An engine outside the slot, or null, gives true and changes nothing. stranger is a local
    // object, so dtor must not delete it.
    EXPECT_TRUE(AntLeverCal_Internal::dtor(&stranger));
    EXPECT_TRUE(AntLeverCal_Internal::dtor(nullptr));
    EXPECT_EQ(AntLeverCal_Internal::instance(), engine);
    EXPECT_TRUE(AntLeverCal_Internal::dtor(engine));
    EXPECT_EQ(AntLeverCal_Internal::instance(), nullptr);
    AntLeverCal_Internal* next = AntLeverCal_Internal::ctor(&other);
    EXPECT_NE(next, nullptr);
    // The slot is shared by the whole process; left occupied, it would make ctor return null in a
    // later test.
    AntLeverCal_Internal::dtor(next);
}

TEST_F(EngineFrameTest, ARunFolderThatCannotBeMadeGivesNoEngineAndNamesTheOperation) {
    // The temporary stream closes at the end of this statement, so the file already blocks the top
    // folder's name when the engine starts.
    std::ofstream("AntLeverCal") << "a file in the way";
    antcal_test::DebugCapture debug;
    settings.record_run_files = 1;
    settings.source = "recording.bin";
    EXPECT_EQ(AntLeverCal_Internal::ctor(&settings), nullptr);
    // A failed construction must leave the slot empty, or no later run could start.
    EXPECT_EQ(AntLeverCal_Internal::instance(), nullptr);
    EXPECT_NE(debug.text().find("create_directory: AntLeverCal/"), std::string::npos)
        << debug.text();
}

// Formerly the slot of the one engine was read and written by concurrent workers unguarded.
TEST_F(EngineFrameTest, RunsStartingTogetherOnSeveralThreadsGetOneEngine) {
    constexpr int kRuns = 8;
    std::vector<AntLeverCalSettings> records(kRuns, default_settings());
    std::vector<AntLeverCal_Internal*> engines(kRuns, nullptr);
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int k = 0; k < kRuns; ++k) {
        records[k].source = "missing.bin";
        // Each worker writes its own element, so the vector needs no lock, and k is captured by
        // value because the loop changes it. The flag holds the workers back until the last is
        // started, which makes their ctor calls likely to overlap.
        workers.emplace_back([&, k] {
            while (!go.load()) std::this_thread::yield();
            engines[k] = AntLeverCal_Internal::ctor(&records[k]);
        });
    }
    go = true;
    for (auto& w : workers) w.join();
    int made = 0;
    for (AntLeverCal_Internal* e : engines) made += e != nullptr;
    EXPECT_EQ(made, 1);
    // All but one entry are null, which dtor accepts.
    for (AntLeverCal_Internal* e : engines) AntLeverCal_Internal::dtor(e);
    EXPECT_EQ(AntLeverCal_Internal::instance(), nullptr);
}

TEST(ConsolePrintDebugTest, FormatsIntoTheDebugOutputAndCutsLongTexts) {
    antcal_test::DebugCapture debug;
    EXPECT_EQ(console_print_debug("mask = %d", 36), 9);
    EXPECT_EQ(debug.text(), "mask = 36");
    antcal_test::DebugCapture long_debug;
    // Of the 2000 characters the first 1023 still reach the output, while the -1 reports the cut.
    // The second capture must hold this text alone, although the first is still in scope.
    const std::string text(2000, 'x');
    EXPECT_EQ(console_print_debug("%s", text.c_str()), -1);
    EXPECT_EQ(long_debug.text(), std::string(1023, 'x'));
}

}  // namespace
}  // namespace AntCal
