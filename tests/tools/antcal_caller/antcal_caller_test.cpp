// The calibration caller as a user runs it: on a generated figure-8 drive, and on one table of
// the mistakes and accidents it must survive and name (damaged recordings, files that are no
// files, absurd options, Ctrl-C at a chosen phase), each with the exit code and the words it
// must print.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/case_name.h"
#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/zeb_recording_writer.h"
#include "zebdata/zeb_data.h"

namespace {

using case_name::PrintTo;

namespace fs = std::filesystem;

struct Outcome {
    int exit_code = -1;
    bool ended = true;  // false: it had to be killed
    std::string out, err;
};

std::string file_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A program that hangs must not hang the suite: after this long it is killed and the case
// fails as "did not end". Nothing is measured against it.
constexpr auto kHangGuard = std::chrono::seconds(240);

// Runs `arguments` (the program first) with standard output on a pipe, read line by line; when
// `stop_at` is set, SIGINT goes to the program once a line holds it, as Ctrl-C would, or, with
// StopBy::broken_pipe, the pipe's reading end is closed then (at once when `stop_at` is empty),
// as `| head -1` does once it has its line.
enum class StopBy { interrupt, broken_pipe };
Outcome run(const std::vector<std::string>& arguments, const std::string& stop_at = "",
            StopBy stop_by = StopBy::interrupt) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, STDERR_FILENO);
        signal(SIGPIPE, SIG_DFL);  // as from a shell, whatever the test runner does
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    Outcome o;
    bool stop_sent = false;
    const auto guard = std::chrono::steady_clock::now() + kHangGuard;
    for (;;) {
        if (stop_by == StopBy::broken_pipe && stop_at.empty()) break;
        pollfd p{pipe_ends[0], POLLIN, 0};
        if (poll(&p, 1, 200) > 0) {
            char chunk[4096];
            const ssize_t n = read(pipe_ends[0], chunk, sizeof chunk);
            if (n <= 0) break;
            o.out.append(chunk, static_cast<size_t>(n));
        }
        if (!stop_at.empty() && !stop_sent && o.out.find(stop_at) != std::string::npos) {
            stop_sent = true;
            if (stop_by == StopBy::broken_pipe) break;
            kill(pid, SIGINT);
        }
        if (std::chrono::steady_clock::now() > guard) {
            kill(pid, SIGKILL);
            o.ended = false;
            break;
        }
    }
    close(pipe_ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.err = file_text("stderr.txt");
    return o;
}

std::vector<std::string> caller(const std::string& library, const std::string& arguments) {
    std::vector<std::string> argv = {ANTCAL_CALLER_PROGRAM, "--library", library};
    std::istringstream words(arguments);
    for (std::string w; words >> w;) argv.push_back(w);
    return argv;
}

// --- generated drives -------------------------------------------------------------------------

enum class Drive {
    none,
    figure8,        // half a minute at rest, a straight stretch, one figure-8; receivers at 2.5 Hz
    nan_all,        // every IMU increment NaN
    nan_some,       // every 100th IMU increment NaN
    fast_gnss,      // receivers at their 5 Hz
    no_gnss,        // no receiver solutions
    no_filter,      // no output of the device's own filter
    nan_gnss,       // every receiver solution with a position that is not a number
    nan_gnss_late,  // likewise from 55 s of the 64-s drive on
    nan_gnss_mid,   // likewise from 40 s on, 10 s into the calibration
    no_gnss2,       // receiver 2 silent
    tow_604800,     // every time of week 604800 (a device whose clock was never set)
    nan_filter_attitude,  // the device filter's attitude not a number
    no_rest,              // the first 33 s left out: it starts moving, at 1.25 m/s
    pulls_away,           // the first 32 s left out: it pulls away gently from its first sample
};

// The drive starts at time of week 200000 s.
constexpr std::int64_t kDriveStart_ms = 200000 * 1000;

std::string scenario_text() {
    return R"({
  "name": "caller drive", "seed": 3201,
  "start": {"latitude_deg": 47.3769, "longitude_deg": 8.5417, "height_m": 410.0,
            "heading_deg": 30.0, "gps_week": 2300, "time_of_week_s": 200000.0},
  "segments": [
    {"type": "static", "duration_s": 32},
    {"type": "accelerate", "duration_s": 4, "target_speed_m_s": 5},
    {"type": "constant_speed", "duration_s": 4},
    {"type": "figure_eight", "duration_s": 24}],
  "imu": {"gyro_noise_rad_per_sqrt_s": 5.0e-5, "accel_noise_m_s_per_sqrt_s": 1.0e-3},
  "gnss": {"antennas": [{"lever_arm_m": [1.2, -0.5, -1.6]}, {"lever_arm_m": [-0.9, 0.6, -1.5]}],
           "horizontal_noise_m": 0.05, "vertical_noise_m": 0.08, "velocity_noise_m_s": 0.03,
           "satellites": 14}
})";
}

constexpr std::int64_t kWeekEnd_ms = 604800000;

class DriveVariant : public drivegen::DriveSink {
  public:
    DriveVariant(drivegen::ZebRecordingWriter& w, Drive d) : w_(w), d_(d) {}
    bool on_truth(const drivegen::TruthRecord& r) override {
        if (left_out(r.time.time_of_week_ms)) return true;
        drivegen::TruthRecord copy = r;
        if (d_ == Drive::nan_filter_attitude)
            for (auto& row : copy.state.body_to_ned.m) row.fill(std::nan(""));
        if (d_ == Drive::tow_604800) copy.time.time_of_week_ms = kWeekEnd_ms;
        return w_.on_truth(copy);
    }
    bool on_sensor(const drivegen::SensorRecord& r) override {
        if (left_out(r.time.time_of_week_ms)) return true;
        drivegen::SensorRecord copy = r;
        if (d_ == Drive::tow_604800) copy.time.time_of_week_ms = kWeekEnd_ms;
        ++imu_;
        if (d_ == Drive::nan_all || (d_ == Drive::nan_some && imu_ % 100 == 0)) {
            copy.imu.increment.delta_velocity_m_s.x = std::nan("");
            copy.imu.increment.delta_theta_rad.z = std::nan("");
            ++nan_;
        }
        return w_.on_sensor(copy);
    }
    bool on_gnss(const drivegen::GnssSolution& g) override {
        if (d_ == Drive::no_gnss || left_out(g.time_of_week_ms)) return true;
        // The initialisation's ring wants 2 s in 8 solutions: every other 5-Hz one.
        if (d_ != Drive::fast_gnss && (g.time_of_week_ms / 200) % 2 != 0) return true;
        if (d_ == Drive::no_gnss2 && g.receiver == 2) return true;
        drivegen::GnssSolution copy = g;
        const bool late = g.time_of_week_ms >= kDriveStart_ms + 55000;
        const bool mid = g.time_of_week_ms >= kDriveStart_ms + 40000;
        if (d_ == Drive::nan_gnss || (d_ == Drive::nan_gnss_late && late) ||
            (d_ == Drive::nan_gnss_mid && mid))
            copy.position_ecef_m.x = std::nan("");
        if (d_ == Drive::tow_604800) copy.time_of_week_ms = kWeekEnd_ms;
        return w_.on_gnss(copy);
    }
    long imu_ = 0, nan_ = 0;

  private:
    bool left_out(std::int64_t time_of_week_ms) const {
        if (d_ == Drive::no_rest) return time_of_week_ms < kDriveStart_ms + 33000;
        return d_ == Drive::pulls_away && time_of_week_ms < kDriveStart_ms + 32000;
    }
    drivegen::ZebRecordingWriter& w_;
    Drive d_;
};

struct WrittenDrive {
    long imu_samples = 0, nan_samples = 0;
};

WrittenDrive write_drive(Drive d, const std::string& path) {
    const drivegen::ScenarioLoad load = drivegen::parse_scenario_text(scenario_text());
    if (!load.ok) throw std::runtime_error(load.error);
    drivegen::Scenario scenario = load.scenario;
    scenario.gnss.raw.enabled = false;
    drivegen::ZebRecordingWriter writer(path);
    if (d != Drive::no_filter) writer.write_device_filter(10.0);
    DriveVariant sink(writer, d);
    std::string error;
    if (!drivegen::generate_drive(scenario, {&sink}, &error) || !writer.close())
        throw std::runtime_error("cannot write the drive: " + error + writer.error());
    return {sink.imu_, sink.nan_};
}

// --- the table --------------------------------------------------------------------------------

enum class Extra {
    none,
    options_fifo,        // options.json is a FIFO
    recording_fifo,      // drive.bin is a FIFO
    run_folder_blocked,  // a file named AntLeverCal where the run folder would go
    cfg_garbage,         // drive.bin.cfg: 192 bytes of 0xFF (every value NaN)
    cfg_fifo,            // drive.bin.cfg is a FIFO
    txt_garbage,         // drive.bin.txt: text, not an order log
    txt_eight_bytes,     // drive.bin.txt: 8 bytes, less than one record
    scenario_fifo,       // scenario.json is a FIFO
    scenario_link,       // link.json is a symlink to scenario.json
    stop_note,           // drive.bin.stop: the note of a run stopped on request
};

// copied_caller: antcal_caller copied out of the build tree, run without --library.
enum class Program { caller, scripted_caller, demo_drive, copied_caller };

struct Setup {
    Drive drive = Drive::none;  // written as drive.bin
    Extra extra = Extra::none;
    const char* options = nullptr;  // written as options.json
    bool scenario = false;          // scenario_text() written as scenario.json
};

struct Command {
    const char* arguments;
    Program program = Program::caller;
    const char* stop_at = nullptr;  // Ctrl-C once standard output shows this
};

struct Case {
    const char* name;
    Setup setup;
    Command command;
    int exit_code;
    std::vector<std::string> out_has;
    std::vector<std::string> err_has;  // "{refused}" and "{imu}": the drive's counts
};

void prepare(const Setup& c, WrittenDrive& drive) {
    if (c.drive != Drive::none) drive = write_drive(c.drive, "drive.bin");
    if (c.options != nullptr) std::ofstream("options.json") << c.options;
    if (c.scenario) std::ofstream("scenario.json") << scenario_text();
    switch (c.extra) {
        case Extra::options_fifo:
            ASSERT_EQ(mkfifo("options.json", 0644), 0);
            break;
        case Extra::recording_fifo:
            ASSERT_EQ(mkfifo("drive.bin", 0644), 0);
            break;
        case Extra::run_folder_blocked:
            std::ofstream("AntLeverCal") << "in the way";
            break;
        case Extra::cfg_garbage:
            std::ofstream("drive.bin.cfg", std::ios::binary) << std::string(192, '\xff');
            break;
        case Extra::cfg_fifo:
            ASSERT_EQ(mkfifo("drive.bin.cfg", 0644), 0);
            break;
        case Extra::txt_garbage:
            std::ofstream("drive.bin.txt") << "notes of the drive: antennas on the roof rack\n";
            break;
        case Extra::txt_eight_bytes:
            std::ofstream("drive.bin.txt", std::ios::binary) << "antenna\n";
            break;
        case Extra::scenario_fifo:
            ASSERT_EQ(mkfifo("scenario.json", 0644), 0);
            break;
        case Extra::scenario_link:
            fs::create_symlink("scenario.json", "link.json");
            break;
        case Extra::stop_note:
            std::ofstream("drive.bin.stop") << "stopped on request after 50.00 s of drive\n";
            break;
        case Extra::none:
            break;
    }
}

std::string with_counts(std::string text, const WrittenDrive& d) {
    for (auto [key, value] : {std::pair<std::string, long>{"{refused}", d.nan_samples},
                              std::pair<std::string, long>{"{imu}", d.imu_samples}}) {
        const size_t at = text.find(key);
        if (at != std::string::npos) text.replace(at, key.size(), std::to_string(value));
    }
    return text;
}

const char* const kRecording = "drive.bin";
const char* const kWithOptions = "--options options.json drive.bin";

// 100,000 nested objects: a tree that deep overflows the stack when the JSON library copies it.
std::string deeply_nested() {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "{\"a\": ";
    return text + "1" + std::string(100000, '}');
}
const std::string kDeepJson = deeply_nested();

// clang-format off
const Case kCases[] = {
    // Damaged recordings.
    {"NanSensorValuesAreRefusedAndCounted", {.drive = Drive::nan_all}, {kRecording}, 4,
     {"INITIALIZATION ERROR"},
     {"drive.bin: {refused} of {imu} IMU samples refused: values that are not finite numbers"}},
    {"SomeNanSensorValuesAreLeftOutAndTheRunCompletes", {.drive = Drive::nan_some}, {kRecording}, 0,
     {"CALIBRATION COMPLETE: Data stream ended."},
     {"drive.bin: {refused} of {imu} IMU samples refused"}},
    {"NanReceiverSolutionsAreRefusedAndCounted", {.drive = Drive::nan_gnss}, {kRecording}, 4,
     {"INITIALIZATION ERROR"},
     {"GNSS 1 solutions refused: values that are not finite numbers",
      "GNSS 2 solutions refused: values that are not finite numbers"}},
    {"AbsentReceiverInUseIsNamed", {.drive = Drive::no_gnss2}, {kRecording}, 4,
     {"INITIALIZATION ERROR"},
     {"drive.bin: no solutions of GNSS receiver 2, which the settings use (gnss2)"}},
    {"ClockThatNeverRanIsNamed", {.drive = Drive::tow_604800}, {kRecording}, 4,
     {"INITIALIZATION ERROR"},
     {"every IMU sample carries the same time stamp (week 2300, time of week 604800.000 s)"}},
    {"NanDeviceAttitudeIsNamed",
     {Drive::nan_filter_attitude, Extra::none, R"({"init_mode": "device_attitude"})"},
     {kWithOptions}, 4, {"INITIALIZATION ERROR"},
     {"device-filter samples carry an attitude that is not a finite number"}},
    {"ReceiversWithoutNumbersForMostOfTheCalibrationFailIt",
     {.drive = Drive::nan_gnss_mid}, {kRecording}, 5,
     {"CALIBRATION ERROR: Most epochs had no usable GNSS update", "no estimates"},
     {"epochs had a GNSS update (the last GNSS update at 40.0 s)",
      "GNSS 1 solutions refused: values that are not finite numbers"}},
    {"ReceiversWithoutNumbersLateInTheDriveLeaveAResultThatSaysSo",
     {.drive = Drive::nan_gnss_late}, {kRecording}, 0,
     {"CALIBRATION COMPLETE: Data stream ended.", " without an update (0 refused by the filter)"},
     {"the estimates rest on the drive up to 5", "no GNSS update came after that"}},
    {"NanProgressShowsAsAnEmptyBar", {},
     {"nan-progress", Program::scripted_caller, "initialising"}, 6,
     {"initialising [..............................]   0%"}, {}},
    {"RecordingWithoutReceiversIsNamed", {.drive = Drive::no_gnss}, {kRecording}, 3,
     {"STREAM ERROR: Failed to initialize data stream, try again."},
     {"drive.bin: cannot be replayed: it holds no solutions of GNSS receiver 1 or 2"}},
    {"RecordingWithoutDeviceFilterIsNamed", {.drive = Drive::no_filter}, {kRecording}, 3,
     {"STREAM ERROR"},
     {"drive.bin: cannot be replayed: it holds no output of the device's own filter"}},
    {"ADriveWithoutARestAtTheStartNamesWhatTheLevellingNeeds", {.drive = Drive::no_rest},
     {kRecording}, 4,
     {"INITIALIZATION ERROR: Insufficient data for initialization. No rest to level at: start "
      "standing still."},
     {"the levelling needs the vehicle standing still", "\"init_mode\": \"device_attitude\""}},
    // Its receivers stay below the rest's speed for its first half second, and their solutions
    // come in a period and a latency after the motion: no rest is there to name.
    {"ADriveThatPullsAwayFromItsFirstSampleHasNoRest", {.drive = Drive::pulls_away},
     {kRecording}, 4,
     {"INITIALIZATION ERROR: Insufficient data for initialization. No rest to level at: start "
      "standing still."},
     {}},
    {"ADriveWithoutARestAtTheStartCalibratesOnTheDeviceAttitude",
     {Drive::no_rest, Extra::none, R"({"init_mode": "device_attitude"})"}, {kWithOptions}, 0,
     {"CALIBRATION COMPLETE: Data stream ended."}, {}},
    {"ReceiversFasterThan4HzAreNamedAsTheCause", {.drive = Drive::fast_gnss}, {kRecording}, 4,
     {"INITIALIZATION ERROR: Insufficient data for initialization."},
     {"GNSS receiver 1 reports every 0.200 s (5.0 Hz)", "faster than 4 Hz never passes it",
      "GNSS receiver 2 reports every 0.200 s"}},
    // Files that are no recording.
    {"MissingRecordingIsNamed", {}, {"missing.bin"}, 3,
     {"STREAM ERROR: Failed to initialize data stream, try again."},
     {"missing.bin: No such file or directory"}},
    {"FolderAsRecordingIsNamed", {}, {"."}, 3,
     {"STREAM ERROR"}, {"AntLeverCal .: is a folder, not a file"}},
    {"DevNullAsRecordingIsNamed", {}, {"/dev/null"}, 3,
     {"STREAM ERROR"}, {"/dev/null: is not a regular file"}},
    {"FifoAsRecordingIsRefused", {.extra = Extra::recording_fifo}, {kRecording}, 3,
     {"STREAM ERROR"}, {"drive.bin: is not a regular file"}},
    // Files beside the recording.
    {"GarbageTuningBlockIsNamed",
     {Drive::figure8, Extra::cfg_garbage, R"({"load_priors": true})"}, {kWithOptions}, 4, {},
     {"drive.bin.cfg: not a tuning block: lever arm 1 x is NaN, not a finite number"}},
    {"FifoAsTuningBlockIsRefused",
     {Drive::figure8, Extra::cfg_fifo, R"({"load_priors": true})"}, {kWithOptions}, 3,
     {"STREAM ERROR"}, {"drive.bin.cfg: is not a regular file"}},
    {"MissingTuningBlockIsSaid",
     {Drive::figure8, Extra::none, R"({"load_priors": true})"}, {kWithOptions}, 0,
     {"CALIBRATION COMPLETE"},
     {"drive.bin.cfg: no tuning block beside the recording; the priors of the settings are used"}},
    {"TheRecordingOfAStoppedRunSaysThatItEndsAtTheStop",
     {Drive::figure8, Extra::stop_note}, {kRecording}, 0,
     {"CALIBRATION COMPLETE: Data stream ended."},
     {"drive.bin: the recording ends where the run that wrote it was stopped on request "
      "(drive.bin.stop), not where the drive did"}},
    {"GarbageOrderLogIsNamed",
     {Drive::figure8, Extra::txt_garbage, R"({"ordered_replay": true})"}, {kWithOptions}, 3,
     {"STREAM ERROR"}, {"drive.bin.txt: not an order log: record 1 holds"}},
    // A few bytes are no order log cut short: asked for, the replay cannot follow them; not
    // asked for, they are left aside and that is said.
    {"EightByteOrderLogIsNoOrderLog",
     {Drive::figure8, Extra::txt_eight_bytes, R"({"ordered_replay": true})"}, {kWithOptions}, 3,
     {"STREAM ERROR"},
     {"drive.bin.txt: not an order log: holds 8 bytes, less than one record of 34 bytes"}},
    {"EightByteOrderLogIsLeftAsideWithoutOrderedReplay",
     {Drive::figure8, Extra::txt_eight_bytes}, {kRecording}, 0,
     {"CALIBRATION COMPLETE"},
     {"drive.bin.txt: not an order log: holds 8 bytes, less than one record of 34 bytes; left "
      "aside"}},
    {"BlockedRunFolderIsNamed",
     {Drive::figure8, Extra::run_folder_blocked, R"({"record_run_files": true})"},
     {kWithOptions}, 2,
     {"STREAM ERROR: Failed to load data stream"},
     {"create_directory: AntLeverCal/: not a directory",
      "its run folder (record_run_files) could not be made under AntLeverCal/"}},
    // The options file.
    {"FolderAsOptionsIsNamed", {.drive = Drive::figure8}, {"--options . drive.bin"}, 1,
     {}, {"antcal_caller: .: is a folder, not a file"}},
    {"FifoAsOptionsIsRefused", {Drive::figure8, Extra::options_fifo}, {kWithOptions}, 1,
     {}, {"antcal_caller: options.json: is not a regular file"}},
    {"DeviceAsOptionsIsRefused", {.drive = Drive::figure8}, {"--options /dev/zero drive.bin"}, 1,
     {}, {"antcal_caller: /dev/zero: is not a regular file"}},
    {"UnknownOptionIsNamed",
     {.options = R"({"arm3_prior_m": [0, 0, 0]})"}, {"--options options.json missing.bin"}, 1,
     {}, {"options.json: unknown option \"arm3_prior_m\""}},
    // Options that are not JSON: the file, the key path and the problem in the program's words.
    {"DeeplyNestedOptionsAreRefused", {.options = kDeepJson.c_str()},
     {"--options options.json missing.bin"}, 1,
     {}, {"antcal_caller: options.json: nested deeper than 64 levels (line 1, column 385)"}},
    {"OptionNumberTooLargeNamesItsKey", {.options = R"({"arm1_prior_m": [0, 1e999, 0]})"},
     {"--options options.json missing.bin"}, 1,
     {}, {"antcal_caller: options.json: arm1_prior_m[1]: the number 1e999 is too large (beyond "
          "the range of a double)"}},
    // The reader would keep the last of the two without a word.
    {"OptionGivenTwiceIsRefused", {.options = R"({"gnss1": true, "gnss1": false})"},
     {"--options options.json missing.bin"}, 1,
     {}, {"antcal_caller: options.json: the key \"gnss1\" is given twice at the top level"}},
    {"OptionsInUtf16AreNamedAsSuch", {.options = "\xFF\xFE{"},
     {"--options options.json missing.bin"}, 1,
     {}, {"antcal_caller: options.json: not valid JSON: a UTF-16 text (byte-order mark FF FE)"}},
    {"OptionsThatAreNotJsonAreNamed", {.options = "{\"gnss1\": true,\n \"gnss2\": yes}"},
     {"--options options.json missing.bin"}, 1,
     {}, {"antcal_caller: options.json: not valid JSON: parse error at line 2, column 11: "
          "syntax error while parsing value", "(in gnss2)"}},
    {"HugeLeverArmIsRefused",
     {Drive::figure8, Extra::none, R"({"arm1_prior_m": [1e308, 0, 0]})"}, {kWithOptions}, 1,
     {}, {"options.json: arm1_prior_m: x is 1e+308; it must lie between -200 and 200 m"}},
    {"PriorsBeyondTheBaselineLimitAreRefused",
     {Drive::figure8, Extra::none,
      R"({"arm1_prior_m": [-2, 1, -2], "arm2_prior_m": [3, -1, -2.5]})"},
     {kWithOptions}, 1, {},
     {"options.json: arm1_prior_m, arm2_prior_m: lever arms 5.41 m apart, beyond the 5 m "
      "baseline limit"}},
    {"APriorBeyondTheArmLengthLimitIsRefused",
     {Drive::figure8, Extra::none, R"({"arm1_prior_m": [10, 1, 0], "gnss2": false})"},
     {kWithOptions}, 1, {},
     {"lever arm 1 10.05 m long, beyond the 10 m arm length limit"}},
    // Just beyond a limit: the digits that show it, never a value rounded onto the limit.
    {"PriorsJustBeyondTheBaselineLimitShowIt",
     {.options = R"({"arm1_prior_m": [0, 0, 0], "arm2_prior_m": [5.004, 0, 0]})"},
     {"--options options.json missing.bin"}, 1, {},
     {"options.json: arm1_prior_m, arm2_prior_m: lever arms 5.004 m apart, beyond the 5 m "
      "baseline limit"}},
    {"APriorJustBeyondTheArmLengthLimitShowsIt",
     {.options = R"({"arm1_prior_m": [0, 10.004, 0], "gnss2": false})"},
     {"--options options.json missing.bin"}, 1, {},
     {"lever arm 1 10.004 m long, beyond the 10 m arm length limit"}},
    {"APriorJustBeyondItsBoundShowsIt",
     {.options = R"({"arm1_prior_m": [0, 0, -200.0000001]})"},
     {"--options options.json missing.bin"}, 1, {},
     {"arm1_prior_m: z is -200.0000001; it must lie between -200 and 200 m"}},
    {"ASigmaJustUnderItsFloorShowsIt",
     {.options = R"({"arm1_prior_sigma_m": [0.5, 0.5, 0.00009999999]})"},
     {"--options options.json missing.bin"}, 1, {},
     {"arm1_prior_sigma_m: z is 9.999999e-05; a sigma must lie between 0.0001 and 100 m"}},
    {"NegativeHugeLeverArmIsRefused",
     {Drive::figure8, Extra::none, R"({"arm2_prior_m": [0, -1e308, 0]})"}, {kWithOptions}, 1,
     {}, {"arm2_prior_m: y is -1e+308"}},
    {"HugeBiasSigmaIsRefused",
     {Drive::figure8, Extra::none, R"({"accel_bias_prior_sigma_m_s2": [1e300, 0.05, 0.05]})"},
     {kWithOptions}, 1,
     {}, {"accel_bias_prior_sigma_m_s2: x is 1e+300; a sigma must lie between 1e-06 and 10 m/s2"}},
    {"ArmSigmaBelowTheFloorIsRefused",
     {Drive::figure8, Extra::none, R"({"arm1_prior_sigma_m": [1e-6, 0.5, 0.5]})"}, {kWithOptions},
     1, {}, {"arm1_prior_sigma_m: x is 1e-06; a sigma must lie between 0.0001 and 100 m (the "
             "calibration keeps no smaller sigma for this state)"}},
    {"ZeroSigmaIsRefused",
     {Drive::figure8, Extra::none, R"({"arm1_prior_sigma_m": [0.5, 0, 0.5]})"}, {kWithOptions}, 1,
     {}, {"arm1_prior_sigma_m: y is 0; a sigma must lie between"}},
    {"NegativeSigmaIsRefused",
     {Drive::figure8, Extra::none, R"({"gyro_bias_prior_sigma_rad_s": [0.0005, 0.0005, -0.0005]})"},
     {kWithOptions}, 1,
     {}, {"gyro_bias_prior_sigma_rad_s: z is -0.0005"}},
    {"VanishingSigmaIsRefused",
     {Drive::figure8, Extra::none, R"({"arm2_prior_sigma_m": [1e-200, 0.5, 0.5]})"},
     {kWithOptions}, 1,
     {}, {"arm2_prior_sigma_m: x is 1e-200"}},
    {"AttitudeOutOfRangeIsRefused",
     {Drive::figure8, Extra::none,
      R"({"init_mode": "user_attitude", "user_attitude_deg": [0, 95, 0]})"},
     {kWithOptions}, 1,
     {}, {"user_attitude_deg: pitch is 95; it must lie between -90 and 90 deg"}},
    {"SavePriorsWithoutRunFilesIsRefused",
     {Drive::figure8, Extra::none, R"({"save_priors": true})"}, {kWithOptions}, 1,
     {}, {"save_priors: needs record_run_files"}},
    {"ArrivalOrderWithoutRunFilesIsRefused",
     {Drive::figure8, Extra::none, R"({"arrival_order": true})"}, {kWithOptions}, 1,
     {}, {"arrival_order: needs record_run_files"}},
    {"RecordOnlyWithoutRunFilesIsRefused",
     {Drive::figure8, Extra::none, R"({"init_mode": "record_only"})"}, {kWithOptions}, 1,
     {}, {"init_mode: record_only needs record_run_files"}},
    {"RunFolderAndFixTypesArePrinted",
     {Drive::figure8, Extra::none, R"({"record_run_files": true})"}, {kWithOptions}, 0,
     {"run files in AntLeverCal/AntLeverCal ", "GNSS 1: fix type 0 (3D fix)",
      "drive time "}, {}},
    // A recorded run passes its phases faster than the caller looks: each still has its line.
    {"ARecordedRunShowsEachPhaseItWentThrough", {.drive = Drive::figure8}, {kRecording}, 0,
     {"loading      [", "\ninitialising [",
      "\ncalibrating  ["},
     {}},
    {"NoReceiverAtAllIsRefused",
     {Drive::figure8, Extra::none, R"({"gnss1": false, "gnss2": false})"}, {kWithOptions}, 1,
     {}, {"gnss1, gnss2: at least one receiver must be used"}},
    // Ctrl-C.
    {"StopWhileCalibratingHasItsOwnCode", {},
     {"stop-while-calibrating", Program::scripted_caller, "calibrating"}, 6,
     {"final state 0: CALIBRATION COMPLETE: Calibration stopped."},
     {"stopped on request before the recording ended"}},
    {"StopWhileLoadingIsNoFailedInitialisation", {},
     {"stop-while-loading", Program::scripted_caller, "loading"}, 6,
     {"final state -3: INITIALIZATION ERROR: Initialization cancelled, try again."},
     {"stopped on request before the calibration began"}},
    // The command lines.
    {"ExtraArgumentIsRefused", {.drive = Drive::figure8}, {"drive.bin extra"}, 1,
     {}, {"unexpected argument \"extra\""}},
    {"HelpPrintsUsage", {}, {"drive.bin --help"}, 0,
     {"usage: antcal_caller [--library PATH] [--options FILE] RECORDING"}, {}},
    {"OptionWithoutValueIsRefused", {}, {"drive.bin --options"}, 1,
     {}, {"--options needs a value"}},
    // The options file given with "=" is read as when it is given apart.
    {"OptionJoinedByEqualsIsRead",
     {Drive::figure8, Extra::none, R"({"save_priors": true})"}, {"--options=options.json drive.bin"},
     1, {}, {"save_priors: needs record_run_files"}},
    {"UnloadableLibraryIsNamed", {}, {"--library ./nothing.so drive.bin"}, 1,
     {}, {"./nothing.so: No such file or directory"}},
    // A copy of the program outside the build tree finds no plug-in beside it.
    {"CopiedCallerNamesWhereItLookedForThePlugIn", {.drive = Drive::figure8},
     {kRecording, Program::copied_caller}, 1,
     {}, {"libvantrel.so: cannot load: ", "looked for at ", "copied_caller/libvantrel.so, ",
          "on the loader's search path", "give the plug-in with --library PATH"}},
    {"DemoDriveHelpPrintsUsage", {}, {"--help", Program::demo_drive}, 0,
     {"usage: antcal_demo_drive SCENARIO.json RECORDING.bin"}, {}},
    {"DemoDriveExtraArgumentIsRefused", {}, {"a.json b.bin c", Program::demo_drive}, 1,
     {}, {"unexpected argument \"c\""}},
    {"DemoDriveUnknownOptionIsRefused", {}, {"--seed 3 a.json b.bin", Program::demo_drive}, 1,
     {}, {"antcal_demo_drive: unknown option \"--seed\"", "usage: antcal_demo_drive"}},
    // A number no double holds, in a scenario (here the file options.json): named, not aborted.
    {"DemoDriveNumberTooLargeIsNamed",
     {Drive::none, Extra::none, R"({"segments": [{"type": "static", "duration_s": 1e999}]})"},
     {"options.json b.bin", Program::demo_drive}, 1,
     {}, {"segments[0].duration_s: the number 1e999 is too large"}},
    {"DemoDriveKeyGivenTwiceIsRefused",
     {Drive::none, Extra::none, R"({"segments": [{"type": "static", "duration_s": 5, "duration_s": 9}]})"},
     {"options.json b.bin", Program::demo_drive}, 1,
     {}, {"antcal_demo_drive: options.json: the key \"duration_s\" is given twice in segments[0]"}},
    {"DemoDriveDeeplyNestedScenarioIsRefused", {.options = kDeepJson.c_str()},
     {"options.json b.bin", Program::demo_drive}, 1,
     {}, {"antcal_demo_drive: options.json: nested deeper than 64 levels"}},
    {"DemoDriveScenarioThatIsNotJsonIsNamed", {.options = "segments: none"},
     {"options.json b.bin", Program::demo_drive}, 1,
     {}, {"antcal_demo_drive: options.json: not valid JSON: parse error at line 1, column 1"}},
    {"DemoDriveHelpSaysWhatItWrites", {}, {"--help", Program::demo_drive}, 0,
     {"Writes RECORDING.bin", "the device filter's own output at 10 Hz",
      "Receivers faster than 4 Hz keep only the solutions that are 250 ms or more apart"}, {}},
    // The demo drive's scenario and recording.
    {"DemoDriveRefusesToOverwriteItsScenario", {.scenario = true},
     {"scenario.json scenario.json", Program::demo_drive}, 1,
     {}, {"antcal_demo_drive: scenario.json: the recording would overwrite the scenario"}},
    {"DemoDriveRefusesItsScenarioSpeltAnotherWay", {.scenario = true},
     {"scenario.json ./scenario.json", Program::demo_drive}, 1,
     {}, {"./scenario.json: the recording would overwrite the scenario"}},
    {"DemoDriveRefusesItsScenarioThroughALink",
     {.extra = Extra::scenario_link, .scenario = true},
     {"scenario.json link.json", Program::demo_drive}, 1,
     {}, {"link.json: the recording would overwrite the scenario"}},
    {"DemoDriveRefusesADeviceAsScenario", {}, {"/dev/zero drive.bin", Program::demo_drive}, 1,
     {}, {"/dev/zero: cannot open the scenario file (is not a regular file"}},
    {"DemoDriveRefusesARandomDeviceAsScenario", {},
     {"/dev/urandom drive.bin", Program::demo_drive}, 1,
     {}, {"/dev/urandom: cannot open the scenario file (is not a regular file"}},
    {"DemoDriveRefusesAFifoAsScenario", {.extra = Extra::scenario_fifo},
     {"scenario.json drive.bin", Program::demo_drive}, 1,
     {}, {"scenario.json: cannot open the scenario file (is not a regular file"}},
    // Standard output is a pipe here: the kernel's link names no file, and the true lever arms
    // would run into the recording.
    {"DemoDriveRefusesItsOwnStandardOutputAsRecording", {.scenario = true},
     {"scenario.json /dev/stdout", Program::demo_drive}, 1,
     {}, {"antcal_demo_drive: /dev/stdout: cannot create the recording (is this program's "
          "standard output, a pipe: "}},
    {"DemoDriveNamesTheOutputInAMissingFolder", {.scenario = true},
     {"scenario.json missing/drive.bin", Program::demo_drive}, 1,
     {}, {"antcal_demo_drive: missing/drive.bin: cannot create the recording (the folder "
          "missing cannot be used: No such file or directory)"}},
};
// clang-format on

class InWorkingFolder {
  public:
    explicit InWorkingFolder(const std::string& name) : previous_(fs::current_path()) {
        folder_ = fs::temp_directory_path() /
                  ("antcal_caller_" + std::to_string(::getpid()) + "_" + name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::current_path(folder_);
    }
    ~InWorkingFolder() {
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }

  private:
    fs::path previous_, folder_;
};

class CallerCase : public ::testing::TestWithParam<Case> {};

TEST_P(CallerCase, EndsWithItsCodeAndNamesTheCause) {
    const Case& c = GetParam();
    InWorkingFolder here(c.name);
    WrittenDrive drive;
    prepare(c.setup, drive);
    std::vector<std::string> argv;
    if (c.command.program == Program::demo_drive) {
        argv = {ANTCAL_DEMO_DRIVE_PROGRAM};
        std::istringstream words(c.command.arguments);
        for (std::string w; words >> w;) argv.push_back(w);
    } else if (c.command.program == Program::copied_caller) {
        fs::create_directory("copied_caller");
        fs::copy_file(ANTCAL_CALLER_PROGRAM, "copied_caller/antcal_caller");
        argv = {fs::absolute("copied_caller/antcal_caller").string(), c.command.arguments};
    } else {
        const bool scripted = c.command.program == Program::scripted_caller;
        argv = caller(scripted ? SCRIPTED_LIBRARY : VANTREL_LIBRARY, c.command.arguments);
    }
    const Outcome o = run(argv, c.command.stop_at != nullptr ? c.command.stop_at : "");
    ASSERT_TRUE(o.ended) << "did not end\n" << o.out << o.err;
    EXPECT_EQ(o.exit_code, c.exit_code) << o.out << o.err;
    for (const std::string& text : c.out_has)
        EXPECT_NE(o.out.find(with_counts(text, drive)), std::string::npos)
            << "standard output lacks: " << with_counts(text, drive) << "\n"
            << o.out;
    for (const std::string& text : c.err_has)
        EXPECT_NE(o.err.find(with_counts(text, drive)), std::string::npos)
            << "standard error lacks: " << with_counts(text, drive) << "\n"
            << o.err;
    // A run that did not complete has no result: nothing is printed as if it were one.
    const bool ended_in_state = o.out.find("final state") != std::string::npos;
    if (ended_in_state && o.out.find("final state 0:") == std::string::npos) {
        EXPECT_NE(o.out.find("no estimates: the run did not complete"), std::string::npos) << o.out;
        EXPECT_EQ(o.out.find("sigma"), std::string::npos) << o.out;
    }
    // A refused run leaves its inputs as they were.
    if (c.setup.scenario && c.setup.extra != Extra::scenario_fifo) {
        EXPECT_EQ(file_text("scenario.json"), scenario_text());
    }
    // No error reaches a user in the JSON library's own tagged words.
    EXPECT_EQ(o.err.find("json.exception"), std::string::npos) << o.err;
    // No estimate or bar is ever printed from a value that is not a number.
    EXPECT_EQ(o.out.find(" nan"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("-nan"), std::string::npos) << o.out;
}

INSTANTIATE_TEST_SUITE_P(Table, CallerCase, ::testing::ValuesIn(kCases), case_name::ByName());

TEST(CallerRun, CalibratesAGeneratedFigureEightDrive) {
    InWorkingFolder here("figure8");
    const std::string make =
        std::string(ANTCAL_DEMO_DRIVE_PROGRAM) + " " + ANTCAL_SCENARIO + " drive.bin > truth.txt";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const Outcome o =
        run(caller(VANTREL_LIBRARY, "--options " + std::string(ANTCAL_OPTIONS) + " drive.bin"));
    EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("final state 0: CALIBRATION COMPLETE: Data stream ended."),
              std::string::npos)
        << o.out;
    // Both arms estimated: the first near (1.2, -0.5, -1.6).
    const size_t at = o.out.find("lever arm 1 ");
    ASSERT_NE(at, std::string::npos) << o.out;
    double x = 0.0, y = 0.0;
    ASSERT_EQ(std::sscanf(o.out.c_str() + at, "lever arm 1 %lf %lf", &x, &y), 2);
    EXPECT_NEAR(x, 1.2, 0.05);
    EXPECT_NEAR(y, -0.5, 0.05);
    EXPECT_NE(o.out.find("lever arm 2 "), std::string::npos);
    // The biases in milli-g and degrees per hour, near the scenario's (0.02, -0.015, 0.03) m/s2
    // and (1, -0.8, 0.6) x 1e-4 rad/s.
    const double accel_truth_mg[3] = {2.0394, -1.5296, 3.0591};
    const double gyro_truth_deg_h[3] = {20.6265, -16.5012, 12.3759};
    double accel[6] = {}, gyro[6] = {};
    const size_t a = o.out.find("accel bias ");
    const size_t g = o.out.find("gyro bias ");
    ASSERT_NE(a, std::string::npos) << o.out;
    ASSERT_NE(g, std::string::npos) << o.out;
    ASSERT_EQ(std::sscanf(o.out.c_str() + a, "accel bias %lf %lf %lf mg sigma %lf %lf %lf",
                          &accel[0], &accel[1], &accel[2], &accel[3], &accel[4], &accel[5]),
              6)
        << o.out;
    ASSERT_EQ(std::sscanf(o.out.c_str() + g, "gyro bias %lf %lf %lf deg/h sigma %lf %lf %lf",
                          &gyro[0], &gyro[1], &gyro[2], &gyro[3], &gyro[4], &gyro[5]),
              6)
        << o.out;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(accel[i], accel_truth_mg[i], 0.5) << "axis " << i;
        EXPECT_NEAR(gyro[i], gyro_truth_deg_h[i], 3.0 * gyro[3 + i]) << "axis " << i;
        EXPECT_GT(gyro[3 + i], 0.5) << "a sigma that reads as a number, axis " << i;
    }
    // Which phases the progress lines show depends on when the caller polls a run this short,
    // so only the final lines are checked here.
}

// --- the demo drive's recording ---------------------------------------------------------------

// A scenario's receivers at `rate_hz`.
std::string scenario_at(int rate_hz, std::string text = scenario_text()) {
    const std::string key = "\"satellites\": 14";
    text.replace(text.find(key), key.size(), key + ", \"rate_hz\": " + std::to_string(rate_hz));
    return text;
}

std::vector<double> receiver_times(const ZEB_Data& recording, int receiver) {
    const auto& series = recording.gnss_pos_ecef[static_cast<size_t>(receiver)];
    std::vector<double> times;
    for (uint64_t i = 0; i < series.size(); ++i) times.push_back(series.time_at_index(i));
    return times;
}

struct Thinning {
    const char* name;
    int rate_hz;
    double kept_spacing_s;
};

class DemoDriveThinning : public ::testing::TestWithParam<Thinning> {};

// Receivers faster than 4 Hz are thinned on their own period's grid, slower ones kept whole:
// every kept solution of both receivers the same spacing apart.
TEST_P(DemoDriveThinning, KeepsSolutionsEvenlySpacedAndNoCloserThan250Ms) {
    const Thinning t = GetParam();
    InWorkingFolder here("thinning_" + std::to_string(t.rate_hz));
    std::ofstream("scenario.json") << scenario_at(t.rate_hz);
    const Outcome made = run({ANTCAL_DEMO_DRIVE_PROGRAM, "scenario.json", "drive.bin"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    ZEB_Data recording;
    ASSERT_TRUE(recording.load_binary_file("drive.bin", nullptr));
    for (int receiver = 0; receiver < 2; ++receiver) {
        const std::vector<double> times = receiver_times(recording, receiver);
        ASSERT_GT(times.size(), 100u);
        for (size_t i = 1; i < times.size(); ++i) {
            ASSERT_NEAR(times[i] - times[i - 1], t.kept_spacing_s, 1e-6)
                << "receiver " << receiver + 1 << " at " << times[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, DemoDriveThinning,
                         ::testing::Values(Thinning{"2Hz", 2, 0.5}, Thinning{"4Hz", 4, 0.25},
                                           Thinning{"5Hz", 5, 0.4}, Thinning{"10Hz", 10, 0.3},
                                           Thinning{"25Hz", 25, 0.28}),
                         case_name::ByName());

// The demo's drive with 2-Hz receivers was once thinned as if they reported at 5 Hz (0.5/1.5-s
// spacing) and its calibration stalled.
TEST(DemoDrive, ADriveWith2HzReceiversCalibrates) {
    const std::string demo_scenario = file_text(ANTCAL_SCENARIO);
    InWorkingFolder here("two_hz");
    std::ofstream("scenario.json") << scenario_at(2, demo_scenario);
    ASSERT_EQ(run({ANTCAL_DEMO_DRIVE_PROGRAM, "scenario.json", "drive.bin"}).exit_code, 0);
    const Outcome o = run(caller(VANTREL_LIBRARY, "drive.bin"));
    EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("final state 0: CALIBRATION COMPLETE: Data stream ended."),
              std::string::npos)
        << o.out;
}

// Given a run whose output goes into a pipe whose reader has gone (`antcal_caller drive.bin |
// head -1`, the line read), when it calibrates, then the run is stopped as Ctrl-C stops it, its run
// files written whole, instead of being cut off by SIGPIPE at its next line.
TEST(CallerPipe, AReaderThatHasGoneStopsTheRunAsCtrlCDoes) {
    InWorkingFolder here("broken_pipe");
    const Outcome o =
        run(caller(SCRIPTED_LIBRARY, "stop-while-calibrating"), "", StopBy::broken_pipe);
    ASSERT_TRUE(o.ended) << o.err;
    EXPECT_EQ(o.exit_code, 6) << o.err;
    EXPECT_NE(o.err.find("stopped on request before the recording ended"), std::string::npos)
        << o.err;
}

// An interrupted run leaves the earlier recording as it was and no file of its own.
TEST(DemoDrive, AnInterruptedRunLeavesTheEarlierRecording) {
    InWorkingFolder here("interrupted");
    std::string long_drive = scenario_text();
    const std::string rest = "{\"type\": \"static\", \"duration_s\": 32}";
    long_drive.replace(long_drive.find(rest), rest.size(),
                       "{\"type\": \"static\", \"duration_s\": 3600}");
    std::ofstream("scenario.json") << long_drive;
    std::ofstream("drive.bin") << "the earlier recording";
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(ANTCAL_DEMO_DRIVE_PROGRAM, ANTCAL_DEMO_DRIVE_PROGRAM, "scenario.json", "drive.bin",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // Interrupted once it has begun to write: a file beside the two, or the recording changed.
    auto writing = [] {
        int entries = 0;
        for (const auto& e : fs::directory_iterator(".")) ++entries, (void)e;
        return entries > 2 || file_text("drive.bin") != "the earlier recording";
    };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!writing() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "ended before the interrupt: make the drive longer";
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(file_text("drive.bin"), "the earlier recording");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(".")) left.push_back(e.path().filename().string());
    EXPECT_EQ(left.size(), 2u) << left.back();
}

}  // namespace
