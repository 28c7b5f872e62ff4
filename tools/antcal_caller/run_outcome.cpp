#include "tools/antcal_caller/run_outcome.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "antcal/calibration/imu_turn.h"
#include "tools/antcal_caller/init_receiver_window.h"
#include "tools/antcal_caller/result_lines.h"

namespace antcal_caller {
namespace {

bool text_is(const RunEnd& end, const char* text) {
    return std::strcmp(end.snapshot.status_text, text) == 0;
}

bool text_starts(const RunEnd& end, const char* start) {
    return std::strncmp(end.snapshot.status_text, start, std::strlen(start)) == 0;
}

// The start of the text of a run that ended on an IMU turned in the vehicle (its angle follows).
constexpr const char* kTextImuTurnedStart = "CALIBRATION ERROR: IMU turned in the vehicle (";
// The start of the text of a run that ended on an IMU whose x axis stands near the vertical.
constexpr const char* kTextImuPitchedStart =
    "CALIBRATION ERROR: IMU turned in the vehicle (x axis pitched ";

// A stop request ends the run complete in the calibration phase and cancelled in the
// initialisation; only the data's own end (or a failure the request did not cause) is not a
// stop. The record-only text hides which, so the request decides there.
bool stopped_on_request(const RunEnd& end) {
    if (!end.stop_sent) return false;
    if (end.snapshot.state == 0) return !text_is(end, AntCal::kTextStreamEnded);
    if (end.snapshot.state == -3)
        return text_is(end, AntCal::kTextInitCancelled) || text_is(end, AntCal::kTextRecordOnly);
    return false;
}

// A drive whose start held no rest for the levelling: what to record, or which mode runs it.
void explain_missing_rest(std::vector<std::string>& lines) {
    lines.emplace_back(
        "the levelling needs the vehicle standing still (below 0.5 m/s) at the start of the "
        "recording and found no such rest: record a drive that starts standing still, or give "
        "the attitude another way: \"init_mode\": \"device_attitude\" takes the device filter's "
        "attitude, \"user_attitude\" with \"user_roll_pitch\" yours");
}

// A drive that stood still at its start, but moved off before the levelling could run.
constexpr const char* kTextRestTooShortStart =
    "INITIALIZATION ERROR: Insufficient data for initialization. Rest too short to level at: ";

void explain_short_rest(std::vector<std::string>& lines) {
    lines.emplace_back(
        "the levelling runs once the initialisation has 30 s of IMU data and 2 s of receiver "
        "solutions, on the vehicle standing still (below 0.5 m/s) then: the drive moved off "
        "before (the text gives how long it stood and how long it had to); record a drive that "
        "stands still that long at its start, or give the attitude another way: \"init_mode\": "
        "\"device_attitude\" takes the device filter's attitude, \"user_attitude\" with "
        "\"user_roll_pitch\" yours");
}

constexpr unsigned char kFixNone = 3;  // the fix type of a receiver not in use

void explain_fast_receivers(const RunEnd& end, std::vector<std::string>& lines) {
    const AntCal::record::Snapshot& s = end.snapshot;
    for (int k = 0; k < 2; ++k) {
        const double interval_s = s.gnss_interval_mean[k];
        if (s.gnss_fix_type[k] == kFixNone || !(interval_s > 0.0) ||
            interval_s * kInitRingSamples >= kInitSpan_s)
            continue;
        char line[400];
        std::snprintf(line, sizeof line,
                      "GNSS receiver %d reports every %.3f s (%.1f Hz): the initialisation needs "
                      "%.0f s of solutions in its ring of %d, so a receiver faster than %.0f Hz "
                      "never passes it; record the solutions at %.0f Hz or slower, or leave the "
                      "receiver out (\"gnss%d\": false)",
                      k + 1, interval_s, 1.0 / interval_s, kInitSpan_s, kInitRingSamples,
                      kInitRingSamples / kInitSpan_s, kInitRingSamples / kInitSpan_s, k + 1);
        lines.emplace_back(line);
    }
}

// A turn the drive shows below this (deg) moves an arm of 2.5 m by under 5 cm, within what the
// calibration itself gives on a good drive: not said. The drive shows the turn to a tenth of a
// degree, so an IMU mounted straight stays silent.
constexpr double kTurnSaid_deg = 1.0;

// Arms in the IMU's axes of an IMU turned within the check's limit complete, but they are not the
// vehicle's: the turn carries each arm's part across the ground through its angle.
void explain_turn_within_limit(const AntCal::record::Snapshot& s, std::vector<std::string>& lines) {
    if (!(std::abs(s.imu_turn) >= kTurnSaid_deg)) return;
    const double chord = 2.0 * std::sin(std::abs(s.imu_turn) * M_PI / 360.0);
    double apart_m[2] = {0.0, 0.0};
    for (int k = 0; k < 2; ++k) apart_m[k] = chord * std::hypot(s.arm[k][0], s.arm[k][1]);
    char line[600];
    std::snprintf(line, sizeof line,
                  "the drive shows the IMU turned %.1f deg about the vertical in the vehicle (from "
                  "the driving direction to its x axis, positive to the right), within the "
                  "calibration's %.0f-deg limit: the lever arms are in the IMU's axes, and in the "
                  "vehicle's axes arm 1 lies %.2f m and arm 2 %.2f m from where they read; turn "
                  "them by the mounting before giving them to a build that takes the vehicle's "
                  "axes, or mount the IMU with its x axis forward",
                  s.imu_turn, AntCal::kMountingTurnLimitDeg, apart_m[0], apart_m[1]);
    lines.emplace_back(line);
}

// A complete run whose updates ended this long before the data did rests on part of it.
constexpr double kUnusedTail_s = 5.0;

std::string seconds_text(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", s);
    return text;
}

// Why the calibration phase failed, or what a complete run left out, when its record tells.
void explain_updates(const RunEnd& end, std::vector<std::string>& lines) {
    const AntCal::record::Snapshot& s = end.snapshot;
    const std::string last = s.epoch_updates > 0
                                 ? "the last GNSS update at " + seconds_text(s.last_update_time)
                                 : "no GNSS update at all";
    if (text_is(end, AntCal::kTextGnssLost)) {
        lines.push_back(
            "no usable GNSS solution for longer than the calibration can bridge on "
            "the IMU alone (" +
            last +
            "): the receivers had no fix, flagged their solutions invalid or sent "
            "values that are not numbers");
    } else if (text_is(end, AntCal::kTextFewUpdates)) {
        lines.push_back(std::to_string(s.epoch_updates) + " of " + std::to_string(s.epochs_due) +
                        " epochs had a GNSS update (" + last +
                        "): the receivers had no fix, lost packets or stopped, or the filter "
                        "refused their updates (" +
                        std::to_string(s.refused_updates) + ")");
    } else if (text_is(end, AntCal::kTextStalled)) {
        lines.push_back("the GNSS solutions stopped coming while the IMU data went on (" + last +
                        ")");
    } else if (s.imu_gap_length > 0.0) {
        // In the drive line's words, which give the hole to the hundredth.
        lines.push_back("the IMU data stopped for " + imu_gap_text(s) +
                        " (a pause of the link or the logger, or time stamps stepped forward): the "
                        "inertial solution cannot be carried across motion that was not measured, "
                        "so no result is given (" +
                        last + ")");
    } else if (text_starts(end, kTextImuPitchedStart)) {
        lines.push_back(
            "the levelling at rest found the IMU's x axis pitched nearer the vertical than the "
            "level (by the angle in the text), and the vehicle drives along the IMU axis the text "
            "names: the calibration takes the IMU's axes as the vehicle's, so it gives no result; "
            "mount the IMU with its x axis forward");
    } else if (text_starts(end, kTextImuTurnedStart)) {
        lines.push_back(
            "the drive shows the IMU turned about the vertical in the vehicle (by the angle in the "
            "text, from the driving direction to the IMU's x axis, positive to the right): the "
            "calibration takes the IMU's axes as the vehicle's, so it gives no result; mount the "
            "IMU with its x axis forward");
    } else if (s.arm_limits != 0) {
        lines.push_back(
            "the lever arms ended on the calibration's limits (antennas at most 5 m apart, each "
            "at most 10 m from the IMU): the antennas lie beyond what it can estimate, and the "
            "arms shown are the limit's, not the drive's");
    } else if (text_is(end, AntCal::kTextTimeReversed) ||
               text_is(end, AntCal::kTextInitTimeReversed)) {
        lines.push_back(
            "the device's time ran backwards during the run (two sessions joined or "
            "its clock reset), or stepped back by part of an IMU period so that a sample came "
            "too soon: no result is given for such data");
    } else if (s.state == 0 && s.epochs_due > 0 &&
               s.elapsed_time - s.last_update_time > kUnusedTail_s) {
        lines.push_back("the estimates rest on the drive up to " +
                        seconds_text(s.last_update_time) + " of the " +
                        seconds_text(s.elapsed_time) + " recorded: no GNSS update came after that");
    }
}

}  // namespace

std::string update_summary(const AntCal::record::Snapshot& s) {
    if (s.epochs_due == 0 && s.epoch_updates == 0 && s.failed_updates == 0) return {};
    char line[200];
    std::snprintf(line, sizeof line,
                  "epochs: %u due, %u updated, %u without an update (%u refused by the filter); ",
                  s.epochs_due, s.epoch_updates, s.failed_updates, s.refused_updates);
    if (s.epoch_updates == 0) return std::string(line) + "no update";
    char last[64];
    std::snprintf(last, sizeof last, "last update at %.2f s", s.last_update_time);
    return line + std::string(last);
}

int exit_code(const RunEnd& end) {
    if (stopped_on_request(end)) return exit_stopped;
    switch (end.snapshot.state) {
        case 0:
            return exit_complete;
        case -1:
            return exit_no_engine;
        case -2:
            return exit_stream_not_ready;
        case -3:
            return exit_init_failed;
        default:
            return exit_calibration_failed;
    }
}

std::vector<std::string> explanation(const RunEnd& end) {
    std::vector<std::string> lines;
    if (stopped_on_request(end)) {
        lines.emplace_back(end.snapshot.state == 0
                               ? "stopped on request before the recording ended: the estimates "
                                 "are those reached at the stop"
                               : "stopped on request before the calibration began: nothing was "
                                 "estimated");
        return lines;
    }
    switch (end.snapshot.state) {
        case -1:
            // One run per process: no other run can hold the engine here.
            lines.emplace_back(end.record_run_files
                                   ? "no calibration engine: its run folder (record_run_files) "
                                     "could not be made under AntLeverCal/ in the working folder " +
                                         end.working_folder
                                   : "no calibration engine could be made");
            break;
        case -3:
            if (text_is(end, AntCal::kTextInitInsufficient)) explain_fast_receivers(end, lines);
            if (text_is(end, AntCal::kTextInitNoRest)) explain_missing_rest(lines);
            if (text_starts(end, kTextRestTooShortStart)) explain_short_rest(lines);
            if (end.snapshot.imu_gap_length > 0.0 || text_is(end, AntCal::kTextInitTimeReversed))
                explain_updates(end, lines);
            break;
        case 0:
            explain_updates(end, lines);
            if (end.snapshot.arm_valid[0] != 0 || end.snapshot.arm_valid[1] != 0)
                explain_turn_within_limit(end.snapshot, lines);
            break;
        default:
            explain_updates(end, lines);
            break;
    }
    return lines;
}

}  // namespace antcal_caller
