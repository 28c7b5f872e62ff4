// A live calibration run against the simulated device: the device streams a generated drive from
// its own thread, the host's thread dispatches its packets, the calibration worker configures the
// device, calibrates and puts the device back. Its run files then replay to the same estimate.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "antcal/api/antcal_api.h"
#include "antcal/commands/device_commands.h"
#include "antcal/engine/engine.h"
#include "antcal/engine/record_access.h"
#include "antcal_fixtures.h"
#include "calibration_drive.h"
#include "harlow/simulated_device/device_connection.h"
#include "harlow/simulated_device/simulated_device.h"

namespace AntCal {
namespace {

using Settings = AntLeverCal::Settings;

record::Snapshot wait_finished(Settings& s, double timeout_s = 300.0) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const record::Snapshot snap = record::read_snapshot(s);
        if (snap.finished != 0) return snap;
        if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(timeout_s))
            record::store(s.stop, uint8_t{1});
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The files of a run folder by kind: "run" (.bin), "order" (.bin.txt), "priors" (.bin.cfg),
// "live" (.live.bin), "solution" (.solution.bin), "stop" (.bin.stop).
std::map<std::string, std::string> run_files(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        const std::string path = e.path().string();
        if (name.ends_with(".solution.bin"))
            files["solution"] = path;
        else if (name.ends_with(".live.bin"))
            files["live"] = path;
        else if (name.ends_with(".bin.txt"))
            files["order"] = path;
        else if (name.ends_with(".bin.cfg"))
            files["priors"] = path;
        else if (name.ends_with(".bin.stop"))
            files["stop"] = path;
        else if (name.ends_with(".bin"))
            files["run"] = path;
    }
    return files;
}

// A device whose every drive packet is one tick of its set's base rate (IMU 100 Hz, receivers
// 2.5 Hz, device filter 10 Hz).
harlow::DeviceModel drive_device_model() {
    harlow::DeviceModel model;
    model.streams[0].base_rate_hz = 100;
    model.streams[1].base_rate_hz = model.streams[2].base_rate_hz = 2;
    model.streams[3].base_rate_hz = 100;
    return model;
}

// Streams the device's drive at eight times its pace. The device waits idle for the
// calibration's configuration, so that the drive starts with the calibration's formats however
// long the worker takes to get there.
void stream_fast(zeb::Device& host, harlow::SimulatedDevice& device) {
    ASSERT_EQ(setIdle(&host), 0);
    harlow::StreamOptions stream;
    stream.time_scale = 8.0;
    device.start_streaming(stream);
}

// Waits until the run has calibrated over `drive_s` seconds of the drive (or has finished).
void wait_elapsed(Settings& s, double drive_s) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < until) {
        const record::Snapshot snap = record::read_snapshot(s);
        if (snap.finished != 0 || (snap.state == 3 && snap.elapsed_time >= drive_s)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the run did not calibrate over " << drive_s << " s of the drive in 2 minutes";
}

// The drive's packets up to `drive_s` after its first timed one; the time from the first to
// the last IMU packet kept in `imu_span_s`.
std::vector<harlow::DrivePacket> drive_cut_at(const std::string& path, double drive_s,
                                              double& imu_span_s) {
    std::vector<harlow::DrivePacket> packets;
    std::string error;
    EXPECT_TRUE(harlow::load_drive_packets(path, packets, error)) << error;
    double first = 0.0, first_imu = -1.0, last_imu = 0.0;
    size_t kept = 0;
    for (; kept < packets.size(); ++kept) {
        const harlow::DrivePacket& p = packets[kept];
        if (p.gps_time_s <= 0.0) continue;
        if (first == 0.0) first = p.gps_time_s;
        if (p.gps_time_s > first + drive_s) break;
        if (packet_descriptor_set(p.packet.view) != 0x80) continue;
        if (first_imu < 0.0) first_imu = p.gps_time_s;
        last_imu = p.gps_time_s;
    }
    packets.resize(kept);
    imu_span_s = last_imu - first_imu;
    return packets;
}

// Half an IMU period: the calibration's newest minor cycle is the newest IMU sample's.
constexpr double kLastSampleTolerance_s = 0.005;

class LiveRun : public ::testing::Test {
  protected:
    antcal_test::ScopedWorkingDirectory directory;
    antcal_test::ScopedFixedClock clock{platform::LocalTime{2026, 12, 14, 15, 0, 0}};
    antcal_test::DebugCapture debug;
    AntLeverCal api;
};

TEST_F(LiveRun, CalibratesRestoresTheDeviceAndItsRunFilesReplayToTheSameEstimate) {
    // Given a simulated device with the figure-8 drive behind it, each drive packet one tick of
    // its set's base rate (IMU 100 Hz, receivers 2.5 Hz, device filter 10 Hz),
    const antcal_test::CalibrationDrive& drive = antcal_test::calibration_drive(4);
    zeb::Device host;
    harlow::SimulatedDevice device(drive_device_model());
    harlow::DeviceConnection connection(host, device);
    std::string error;
    ASSERT_TRUE(device.load_drive(drive.path, error)) << error;
    const harlow::StreamConfigurations saved = device.configurations();

    // when a live run with run files calibrates while the device streams the drive at eight
    // times its pace, and is stopped once the drive is over,
    Settings live = antcal_test::settings_near_the_drive();
    live.live = 1;
    live.source = &host;
    live.record_run_files = 1;
    live.save_priors = 1;
    stream_fast(host, device);
    ASSERT_TRUE(api.AntCalBegin(live));
    double imu_span_s = 0.0;
    drive_cut_at(drive.path, 1e9, imu_span_s);
    ASSERT_TRUE(device.wait_drive_finished(std::chrono::minutes(5)));
    // The engine has taken what was staged once it has worked up to the last IMU sample.
    wait_elapsed(live, imu_span_s - kLastSampleTolerance_s);
    record::store(live.stop, uint8_t{1});
    const record::Snapshot snap = wait_finished(live);

    // then the run ends cleanly with both arms within a few centimetres of the truth,
    ASSERT_EQ(snap.state, 0) << snap.status_text << debug.text();
    EXPECT_STREQ(snap.status_text, kTextStopped);
    ASSERT_EQ(snap.arm_valid[0], 1);
    ASSERT_EQ(snap.arm_valid[1], 1);
    const double* truth[2] = {&drive.scenario.gnss.antennas[0].lever_arm_m.x,
                              &drive.scenario.gnss.antennas[1].lever_arm_m.x};
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(snap.arm[k][i], truth[k][i], 0.05) << "antenna " << k + 1 << " axis " << i;
    // the device has its own formats, rates and stream flags back, and streams again,
    EXPECT_EQ(device.configurations(), saved);
    EXPECT_FALSE(device.idle());
    // and the run folder holds the run's recording, order log and priors, what was received,
    // and the note that the run was stopped after all of the drive it took.
    const std::map<std::string, std::string> files = run_files(directory.path());
    for (const char* kind : {"run", "order", "priors", "live", "stop"})
        ASSERT_EQ(files.count(kind), 1u) << kind;
    char stop_note[64];
    std::snprintf(stop_note, sizeof stop_note, "stopped on request after %.2f s of drive\n",
                  snap.elapsed_time);
    const std::vector<unsigned char> note = antcal_test::file_bytes(files.at("stop"));
    EXPECT_EQ(std::string(note.begin(), note.end()), stop_note);
    ZEB_Data received;
    ASSERT_TRUE(received.load_binary_file(files.at("live"), nullptr));
    EXPECT_GT(received.delta_theta.size(), 13000u);
    EXPECT_GT(received.gnss_pos_ecef[1].size(), 300u);

    // Replayed in the logged order with its priors, the run's recording gives the same estimate.
    Settings ordered = antcal_test::settings_near_the_drive();
    ordered.source = files.at("run").c_str();
    ordered.ordered_replay = 1;
    ordered.load_priors = 1;
    ASSERT_TRUE(api.AntCalBegin(ordered));
    const record::Snapshot again = wait_finished(ordered);
    ASSERT_EQ(again.state, 0) << again.status_text;
    // The replay, whose data ends there, says that its recording ends where the run was stopped.
    EXPECT_NE(debug.text().find(files.at("run") +
                                ": the recording ends where the run that wrote it was stopped "
                                "on request"),
              std::string::npos)
        << debug.text();
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(again.arm[k][i], snap.arm[k][i], 1e-9)
                << "antenna " << k + 1 << " axis " << i;
            EXPECT_NEAR(again.arm_sigma[k][i], snap.arm_sigma[k][i], 1e-9);
        }

    // The recording of what was received replays by time to the truth as well.
    Settings by_time = antcal_test::settings_near_the_drive();
    by_time.source = files.at("live").c_str();
    ASSERT_TRUE(api.AntCalBegin(by_time));
    const record::Snapshot replayed = wait_finished(by_time);
    ASSERT_EQ(replayed.state, 0) << replayed.status_text;
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(replayed.arm[k][i], truth[k][i], 0.05);
}

TEST_F(LiveRun, SolutionsThatAreNotNumbersAreRefusedAndADeviceClockSteppingBackEndsTheRun) {
    // Given a device streaming the figure-8 drive with one receiver-1 solution that is not a
    // number 50 s in, whose clock steps back 30 s at 68 s,
    antcal_test::DriveFaults faults;
    faults.nan_gnss1_at_s = 50.0;
    faults.time_jump_at_s = 68.0;
    faults.time_jump_s = -30.0;
    const antcal_test::CalibrationDrive& drive = antcal_test::calibration_drive(4, faults);
    zeb::Device host;
    harlow::SimulatedDevice device(drive_device_model());
    harlow::DeviceConnection connection(host, device);
    std::string error;
    ASSERT_TRUE(device.load_drive(drive.path, error)) << error;
    // when a live run calibrates on it,
    Settings live = antcal_test::settings_near_the_drive();
    live.live = 1;
    live.source = &host;
    live.record_run_files = 1;
    stream_fast(host, device);
    ASSERT_TRUE(api.AntCalBegin(live));
    const record::Snapshot snap = wait_finished(live, 120.0);
    // then the solution is refused and counted, and the calibration ends at the step back as a
    // failure that says so, without arms; the record's counts are those up to the step, and the
    // order log is closed with its trailer.
    EXPECT_EQ(snap.state, -4);
    EXPECT_STREQ(snap.status_text, kTextTimeReversed);
    EXPECT_EQ(snap.arm_valid[0], 0);
    EXPECT_EQ(snap.arm_valid[1], 0);
    EXPECT_NE(debug.text().find("live GNSS solutions refused: GNSS 1 1, GNSS 2 0"),
              std::string::npos)
        << debug.text();
    EXPECT_GT(snap.epoch_updates, 60u);
    EXPECT_GT(snap.elapsed_time, 60.0);
    EXPECT_LT(snap.elapsed_time, 69.0);
    EXPECT_GE(snap.epochs_due, snap.epoch_updates);
    EXPECT_LT(snap.epochs_due, snap.epoch_updates + 5);
    const std::map<std::string, std::string> files = run_files(directory.path());
    ASSERT_EQ(files.count("order"), 1u);
    const std::vector<unsigned char> log = antcal_test::file_bytes(files.at("order"));
    ASSERT_GE(log.size(), 41u);
    EXPECT_EQ((log.size() - 41) % 34, 0u) << log.size();
    EXPECT_EQ(log[log.size() - 41], 0);
    uint64_t records = 0;
    for (int b = 7; b >= 0; --b) records = records << 8 | log[log.size() - 40 + b];
    EXPECT_EQ(records, (log.size() - 41) / 34);
}

// Waits until the status text holds `part` (or the run has finished).
void wait_status(Settings& s, const std::string& part) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < until) {
        const record::Snapshot snap = record::read_snapshot(s);
        if (snap.finished != 0 || std::string(snap.status_text).find(part) != std::string::npos)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The seconds of driving a disconnect ending names.
double driving_named(const std::string& text) {
    const std::string lead = "Device disconnected after ";
    const std::size_t at = text.find(lead);
    return at == std::string::npos ? -1.0 : std::stod(text.substr(at + lead.size()));
}

// One live run on the figure-8 drive streamed at eight times its pace.
struct LiveDevice {
    zeb::Device host;
    harlow::SimulatedDevice device;
    harlow::DeviceConnection connection{host, device};
    harlow::StreamConfigurations saved;

    explicit LiveDevice(const std::string& drive_path,
                        harlow::DeviceModel model = drive_device_model())
        : device(std::move(model)) {
        std::string error;
        EXPECT_TRUE(device.load_drive(drive_path, error)) << error;
        saved = device.configurations();
    }
    Settings settings() {
        Settings s = antcal_test::settings_near_the_drive();
        s.live = 1;
        s.source = &host;
        return s;
    }
};

TEST_F(LiveRun, ADeviceThatStopsSendingEndsTheRunWithTheStallError) {
    // Given a device that stops streaming 64 s into the figure-8 drive but stays on the link,
    LiveDevice d(antcal_test::calibration_drive(4).path);
    Settings live = d.settings();
    stream_fast(d.host, d.device);
    ASSERT_TRUE(api.AntCalBegin(live));
    wait_elapsed(live, 64.0);
    d.device.stop_streaming();
    // when nobody stops the run,
    const record::Snapshot snap = wait_finished(live, 60.0);
    // then it ends by itself with the stall error, as a recording whose data stops does, and the
    // device has its own formats back.
    EXPECT_EQ(snap.state, -4) << snap.status_text;
    EXPECT_STREQ(snap.status_text, kTextStalled);
    EXPECT_EQ(snap.arm_valid[0], 0);
    EXPECT_EQ(snap.arm_valid[1], 0);
    EXPECT_EQ(d.device.configurations(), d.saved);
    EXPECT_NE(debug.text().find("has sent nothing for too long"), std::string::npos);
}

TEST_F(LiveRun, AShortDisconnectEndsTheRunNamingItAndTheDeviceIsRestoredWhenItComesBack) {
    // Given a device that drops off the link once the run has taken 64 s of the drive (the
    // device has no more to send by then, so the point does not hang on how quickly the test
    // sees it) and is back a second later,
    const std::string& path = antcal_test::calibration_drive(4).path;
    LiveDevice d(path);
    double imu_span_s = 0.0;
    d.device.set_drive(drive_cut_at(path, 64.0, imu_span_s));
    Settings live = d.settings();
    stream_fast(d.host, d.device);
    ASSERT_TRUE(api.AntCalBegin(live));
    wait_elapsed(live, imu_span_s - kLastSampleTolerance_s);
    d.device.disconnect();
    wait_status(live, "Device disconnected: reconnect");
    EXPECT_EQ(record::read_snapshot(live).finished, 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    d.device.reconnect();
    const record::Snapshot snap = wait_finished(live, 60.0);
    // then the run fails naming the disconnect and how much of the drive it had, withdraws the
    // arms, and the device has its own formats and rates back and streams.
    EXPECT_EQ(snap.state, -4) << snap.status_text;
    EXPECT_NEAR(driving_named(snap.status_text), snap.elapsed_time, 0.5) << snap.status_text;
    EXPECT_GE(snap.elapsed_time, 63.0);
    EXPECT_LT(snap.elapsed_time, 80.0);
    EXPECT_EQ(std::string(snap.status_text).find("not restored"), std::string::npos);
    EXPECT_EQ(snap.arm_valid[0], 0);
    EXPECT_EQ(snap.arm_valid[1], 0);
    EXPECT_EQ(d.device.configurations(), d.saved);
    EXPECT_FALSE(d.device.idle());
}

TEST_F(LiveRun, ADeviceThatDoesNotComeBackIsNamedAsNotRestored) {
    // Given a device that drops off the link mid-drive and stays off, and a user who stops the
    // wait for it,
    LiveDevice d(antcal_test::calibration_drive(4).path);
    Settings live = d.settings();
    stream_fast(d.host, d.device);
    ASSERT_TRUE(api.AntCalBegin(live));
    wait_elapsed(live, 40.0);
    d.device.disconnect();
    wait_status(live, "Device disconnected: reconnect");
    record::store(live.stop, uint8_t{1});
    const record::Snapshot snap = wait_finished(live, 60.0);
    // then the ending names the disconnect and says that the device keeps the calibration's
    // settings and what to do.
    EXPECT_EQ(snap.state, -4) << snap.status_text;
    const std::string text = snap.status_text;
    EXPECT_GT(driving_named(text), 35.0) << text;
    EXPECT_NE(text.find("Device settings not restored: reload them."), std::string::npos) << text;
    EXPECT_EQ(snap.arm_valid[0], 0);
    d.device.reconnect();
    EXPECT_NE(d.device.configurations(), d.saved);
}

TEST_F(LiveRun, ARunStartedWithTheStopStillSetIsCancelledAndShowsNoEarlierResult) {
    // Given the record of a run that was stopped and completed, its stop still set,
    LiveDevice d(antcal_test::calibration_drive(4).path);
    Settings live = d.settings();
    record::store(live.state, int32_t{0});
    record::store(live.started, uint8_t{1});
    record::store(live.finished, uint8_t{1});
    record::store(live.progress, 1.0f);
    record::store(live.arm1_valid, uint8_t{1});
    record::store(live.arm2_valid, uint8_t{1});
    record::store(live.elapsed_time, 135.99);
    record::store(live.epochs_due, uint32_t{203});
    record::store(live.epoch_updates, uint32_t{203});
    record::store(live.last_update_time, 135.5);
    for (int i = 0; i < 3; ++i) {
        record::store(live.arm1[i], 1.2);
        record::store(live.arm2_sigma[i], 0.006);
    }
    std::strcpy(live.status_text, kTextStopped);
    record::store(live.stop, uint8_t{1});
    // when a second run starts on it,
    ASSERT_TRUE(api.AntCalBegin(live));
    const record::Snapshot starting = record::read_snapshot(live);
    const record::Snapshot snap = wait_finished(live, 30.0);
    // then nothing of the first run's ending, figures or results shows while it starts or once
    // it has ended, it ends as an initialisation the stop cancelled, and the device was never
    // changed.
    for (const record::Snapshot* shown : {&starting, &snap}) {
        EXPECT_EQ(shown->arm_valid[0], 0);
        EXPECT_EQ(shown->arm_valid[1], 0);
        EXPECT_EQ(shown->progress, 0.0f);
        EXPECT_EQ(shown->elapsed_time, 0.0);
        EXPECT_EQ(shown->epochs_due, 0u);
        EXPECT_EQ(shown->epoch_updates, 0u);
        EXPECT_EQ(shown->last_update_time, 0.0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(shown->arm[0][i], 0.0);
            EXPECT_EQ(shown->arm_sigma[1][i], 0.0);
        }
    }
    EXPECT_STRNE(starting.status_text, kTextStopped);
    EXPECT_NE(starting.state, 0);
    EXPECT_EQ(snap.state, -3);
    EXPECT_STREQ(snap.status_text, kTextInitCancelled);
    EXPECT_EQ(d.device.configurations(), d.saved);
}

// Waits until the run has taken `drive_s` seconds of the drive in either phase (or has
// finished).
void wait_drive_time(Settings& s, double drive_s) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < until) {
        const record::Snapshot snap = record::read_snapshot(s);
        if (snap.finished != 0 || (snap.state >= 2 && snap.elapsed_time >= drive_s)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the run did not take " << drive_s << " s of the drive in 2 minutes";
}

TEST_F(LiveRun, ADeviceClockSteppingBackEndsTheRunWithTheTimeError) {
    // Given devices whose clock steps back while they stream the figure-8 drive: by half (at
    // 100 s) and by nine tenths (at 60 s) of the IMU's 10-ms period while calibrating, so that
    // one sample comes 5 or 1 ms after the one before it with 10 ms of increments (the runs
    // that gave "complete" with arm 1 9 cm and 73 cm off), and by 10 s during an automatic
    // initialisation, while the vehicle stands at the start,
    struct Case {
        const char* name;
        double at_s, step_s;
        int state;
        const char* text;
    };
    const Case cases[] = {
        {"back 5 ms while calibrating", 100.0, -0.005, -4, kTextTimeReversed},
        {"back 9 ms while calibrating", 60.0, -0.009, -4, kTextTimeReversed},
        {"back 10 s while initialising", 15.0, -10.0, -3, kTextInitTimeReversed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        antcal_test::DriveFaults faults;
        faults.time_jump_at_s = c.at_s;
        faults.time_jump_s = c.step_s;
        LiveDevice d(antcal_test::calibration_drive(4, faults).path);
        Settings live = d.settings();
        if (c.state == -3) live.init_mode = Settings::InitMode::Automatic;
        stream_fast(d.host, d.device);
        ASSERT_TRUE(api.AntCalBegin(live));
        // when the user stops the run once it has gone 5 s past the step, if it goes on,
        wait_drive_time(live, c.at_s + 5.0);
        record::store(live.stop, uint8_t{1});
        const record::Snapshot snap = wait_finished(live, 60.0);
        std::printf("[ outcome  ] %s: state %d, %s; arm 1 %.3f m off (valid %d)\n", c.name,
                    snap.state, snap.status_text,
                    std::hypot(snap.arm[0][0] - 1.2, snap.arm[0][1] + 0.5, snap.arm[0][2] + 1.6),
                    snap.arm_valid[0]);
        // then it has ended by itself at the step with the time error, without arms, and the
        // device has its own formats back.
        EXPECT_EQ(snap.state, c.state) << snap.status_text;
        EXPECT_STREQ(snap.status_text, c.text);
        EXPECT_EQ(snap.arm_valid[0], 0);
        EXPECT_EQ(snap.arm_valid[1], 0);
        EXPECT_LT(snap.elapsed_time, c.at_s);
        EXPECT_EQ(d.device.configurations(), d.saved);
        d.device.stop_streaming();
    }
}

TEST_F(LiveRun, ADisconnectWhileInitialisingIsNamedInTheEnding) {
    // Given a device that drops off the link 10 s into an automatic initialisation, while the
    // vehicle stands, and either comes back a second later or stays off until the user stops the
    // wait for it,
    for (const bool back : {true, false}) {
        SCOPED_TRACE(back ? "back" : "stays off");
        LiveDevice d(antcal_test::calibration_drive(4).path);
        Settings live = d.settings();
        live.init_mode = Settings::InitMode::Automatic;
        stream_fast(d.host, d.device);
        ASSERT_TRUE(api.AntCalBegin(live));
        wait_drive_time(live, 10.0);
        ASSERT_EQ(record::read_snapshot(live).state, 2);
        d.device.disconnect();
        wait_status(live, "Device disconnected: reconnect");
        if (back) {
            d.device.reconnect();
        } else {
            record::store(live.stop, uint8_t{1});
        }
        const record::Snapshot snap = wait_finished(live, 60.0);
        // then the initialisation fails with the system's text and the disconnect as its cause,
        // and says whether the device has its own settings back.
        EXPECT_EQ(snap.state, -3) << snap.status_text;
        if (back) {
            EXPECT_STREQ(snap.status_text, kTextInitDisconnected);
            EXPECT_EQ(d.device.configurations(), d.saved);
        } else {
            EXPECT_STREQ(snap.status_text,
                         "INITIALIZATION ERROR: Insufficient data for initialization. Device "
                         "disconnected. Device settings not restored: reload them.");
            d.device.reconnect();
        }
        d.device.stop_streaming();
    }
}

// The child of the killed-host test: a live run with run files in the folder the environment
// names, on the figure-8 drive cut at kKilledRunDrive_s. Once the run has taken the whole cut
// drive, the child kills itself outright: what its run files hold at the kill is then fixed by
// the run's progress, not by how quickly a watching process reacts on a busy machine. (The
// device then keeps silent; the run would take some 5 s at this pace to end on the stall.)
constexpr const char* kChildFolder = "ANTCAL_KILLED_RUN_FOLDER";
constexpr double kKilledRunDrive_s = 90.0;

TEST(LiveRunChild, CalibratesWithRunFilesUntilKilled) {
    const char* folder = std::getenv(kChildFolder);
    if (folder == nullptr) GTEST_SKIP() << "run by LiveRun.AKilledHost... only";
    std::filesystem::current_path(folder);
    antcal_test::ScopedFixedClock clock{platform::LocalTime{2026, 12, 14, 15, 0, 0}};
    AntLeverCal api;
    LiveDevice d(antcal_test::calibration_drive(4).path);
    double imu_span_s = 0.0;
    d.device.set_drive(
        drive_cut_at(antcal_test::calibration_drive(4).path, kKilledRunDrive_s, imu_span_s));
    Settings live = d.settings();
    live.record_run_files = 1;
    live.save_priors = 1;
    stream_fast(d.host, d.device);
    ASSERT_TRUE(api.AntCalBegin(live));
    ASSERT_TRUE(d.device.wait_drive_finished(std::chrono::minutes(2)));
    // Taken whole once the calibration has worked up to the drive's last IMU sample: no more
    // comes, so nothing more reaches the run files before the run ends.
    wait_elapsed(live, imu_span_s - kLastSampleTolerance_s);
    // A run that never got there ends the child unkilled, which fails the parent.
    if (::testing::Test::HasFailure()) return;
    ASSERT_EQ(record::read_snapshot(live).finished, 0) << "the run ended before it was killed";
    kill(getpid(), SIGKILL);
}

// The sharding this program may run under (its cases split between processes) names the one
// case the child runs: in the other shard the child would run nothing and end unkilled.
bool is_sharding_variable(std::string_view variable) {
    for (std::string_view name :
         {"GTEST_TOTAL_SHARDS=", "GTEST_SHARD_INDEX=", "GTEST_SHARD_STATUS_FILE="})
        if (variable.starts_with(name)) return true;
    return false;
}

// Starts this test program again as the child above, its output thrown away. Everything the
// child needs is made before the fork: between fork and exec it may only make system calls.
pid_t start_killable_run(const std::filesystem::path& folder) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        if (!is_sharding_variable(*e)) environment.emplace_back(*e);
    environment.push_back(std::string(kChildFolder) + "=" + folder.string());
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string name = "antcal_live_run_test";
    std::string filter = "--gtest_filter=LiveRunChild.CalibratesWithRunFilesUntilKilled";
    char* argv[] = {name.data(), filter.data(), nullptr};
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execve("/proc/self/exe", argv, envp.data());
    _exit(127);
}

TEST_F(LiveRun, AKilledHostLeavesARunThatReplaysUpToTheKill) {
    // Given a host process calibrating live with run files, killed outright once it has taken
    // the first 90 s of the figure-8 drive,
    const antcal_test::CalibrationDrive& drive = antcal_test::calibration_drive(4);
    const pid_t child = start_killable_run(directory.path());
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child ended before it was killed (exit status "
        << (WIFEXITED(status) ? WEXITSTATUS(status) : -1)
        << "): its run ended early, or did not take the whole drive within its wait";

    // then its run folder holds the recording, what was received and the solution up to about
    // the kill,
    const std::map<std::string, std::string> files = run_files(directory.path());
    for (const char* kind : {"run", "order", "priors", "live", "solution"})
        ASSERT_EQ(files.count(kind), 1u) << kind;
    ZEB_Data run, received, solution;
    ASSERT_TRUE(run.load_binary_file(files.at("run"), nullptr));
    ASSERT_TRUE(received.load_binary_file(files.at("live"), nullptr));
    ASSERT_TRUE(solution.load_binary_file(files.at("solution"), nullptr));
    EXPECT_GT(run.delta_theta.size(), 7000u);
    EXPECT_GT(run.gnss_pos_ecef[1].size(), 140u);
    EXPECT_GT(received.delta_theta.size(), 7000u);
    EXPECT_GT(solution.filter_gps_timestamp.size(), 3000u);

    // and its recording replays in the logged order with its priors: the replay says that the
    // run was cut off and calibrates on what it holds.
    Settings ordered = antcal_test::settings_near_the_drive();
    ordered.source = files.at("run").c_str();
    ordered.ordered_replay = 1;
    ordered.load_priors = 1;
    ASSERT_TRUE(api.AntCalBegin(ordered));
    const record::Snapshot again = wait_finished(ordered);
    EXPECT_EQ(again.state, 0) << again.status_text << debug.text();
    EXPECT_NE(debug.text().find("ends without its trailer: the run that wrote it was cut off"),
              std::string::npos)
        << debug.text();
    // A killed host never saw a stop request: nothing says there was one.
    EXPECT_EQ(files.count("stop"), 0u);
    EXPECT_EQ(debug.text().find("stopped on request"), std::string::npos) << debug.text();
    EXPECT_GT(again.elapsed_time, 60.0);
    const double* truth[2] = {&drive.scenario.gnss.antennas[0].lever_arm_m.x,
                              &drive.scenario.gnss.antennas[1].lever_arm_m.x};
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(again.arm[k][i], truth[k][i], 0.05);
}

// One reply of a device without the stream-flag command comes late, after its read stopped
// waiting: the host hands it to the next read, which asks about the next set. Neither that read
// nor anything the run writes to the device takes a value from it.
TEST_F(LiveRun, ALateReplyToAConfigurationReadIsNotTakenForTheNextSets) {
    using Kind = harlow::ScriptedFault::Kind;
    constexpr uint8_t kRead = 0x02;
    struct Case {
        const char* read;
        uint8_t field;
        uint8_t function;  // first payload byte: the set for the base rate, else the selector
        int skip;          // reads of that kind let through before
    };
    const Case cases[] = {
        {"the sensor set's base rate", 0x0E, 0x80, 0},
        {"the sensor set's format", 0x0F, kRead, 0},
        {"the sensor set's format read back once written", 0x0F, kRead, 4},
        {"the sensor set's format read back once restored", 0x0F, kRead, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        const std::size_t debug_from = debug.text().size();
        harlow::DeviceModel model = drive_device_model();
        model.missing_commands = {{0x0C, 0x11}};
        LiveDevice d(antcal_test::calibration_drive(4).path, model);
        harlow::ScriptedFault late;
        late.kind = Kind::late_reply;
        late.descriptor_set = 0x0C;
        late.field_descriptor = c.field;
        late.function = c.function;
        late.skip = c.skip;
        d.device.add_fault(late);
        // When a run calibrates on it and is stopped 20 s into the drive,
        Settings live = d.settings();
        stream_fast(d.host, d.device);
        ASSERT_TRUE(api.AntCalBegin(live));
        wait_elapsed(live, 20.0);
        record::store(live.stop, uint8_t{1});
        const record::Snapshot snap = wait_finished(live, 60.0);
        // then it calibrated, its receivers at their own rate, the device has its own
        // formats back, and the debug output names the reply that was not taken.
        EXPECT_EQ(snap.state, 0) << snap.status_text << debug.text();
        EXPECT_STREQ(snap.status_text, kTextStopped);
        EXPECT_EQ(d.device.configurations(), d.saved);
        EXPECT_NE(debug.text().find("the reply named another set (a late reply to an earlier "
                                    "command); not taken",
                                    debug_from),
                  std::string::npos)
            << debug.text();
    }
}

// A device the calibration cannot configure: how the run ends.
struct RefusingDevice {
    const char* name;
    std::vector<std::pair<uint8_t, uint8_t>> missing;
    std::vector<harlow::ScriptedFault> faults;
    const char* step;  // named in the debug output
};

harlow::ScriptedFault fault(harlow::ScriptedFault::Kind kind, uint8_t set, uint8_t field, int times,
                            uint8_t function = 0) {
    harlow::ScriptedFault f;
    f.kind = kind;
    f.descriptor_set = set;
    f.field_descriptor = field;
    f.times = times;
    f.function = function;
    return f;
}

TEST_F(LiveRun, ADeviceThatCannotBeConfiguredEndsTheRunAsNotReady) {
    using Kind = harlow::ScriptedFault::Kind;
    const RefusingDevice cases[] = {
        {"no SetIdle", {{0x01, 0x02}}, {}, "idle, status -1"},
        {"SetIdle always refused", {}, {fault(Kind::nack, 0x01, 0x02, -1)}, "idle, status 3"},
        {"format writes always refused",
         {},
         {fault(Kind::nack, 0x0C, 0x0F, -1, 1)},
         "writing the message formats"},
        {"gone at the first command",
         {},
         {fault(Kind::disconnect, 0x01, 0x02, 1)},
         "idle, status -6"},
    };
    for (const RefusingDevice& c : cases) {
        SCOPED_TRACE(c.name);
        harlow::DeviceModel model;
        model.missing_commands = c.missing;
        zeb::Device host;
        harlow::SimulatedDevice device(model);
        harlow::DeviceConnection connection(host, device);
        for (const auto& f : c.faults) device.add_fault(f);
        const harlow::StreamConfigurations saved = device.configurations();
        Settings s = antcal_test::settings_near_the_drive();
        s.live = 1;
        s.source = &host;
        ASSERT_TRUE(api.AntCalBegin(s));
        const record::Snapshot snap = wait_finished(s, 60.0);
        EXPECT_EQ(snap.state, -2);
        EXPECT_STREQ(snap.status_text, kTextNotReady);
        EXPECT_NE(debug.text().find(std::string("device configuration failed: ") + c.step),
                  std::string::npos)
            << debug.text();
        EXPECT_EQ(device.configurations(), saved);
        EXPECT_EQ(AntLeverCal_Internal::instance(), nullptr);
    }
}

}  // namespace
}  // namespace AntCal
