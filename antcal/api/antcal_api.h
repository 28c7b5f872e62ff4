#pragma once
// The calibration's public face: a caller fills one settings record, starts a run with
// `AntCalBegin` and polls the same record (through record_access.h) for state, progress, texts
// and results; it stops a run by setting the record's `stop`. Each run is one detached worker.

#include <thread>

#include "antcal/engine/settings.h"

namespace AntCal {

// Exported from the plug-in; everything else of it stays hidden.
class __attribute__((visibility("default"))) AntLeverCal {
  public:
    using Settings = AntLeverCalSettings;

    // Starts a run; false, changing nothing, while the record is busy. The record reads busy
    // (`started` set, `finished` clear) from before this returns until the run has ended.
    bool AntCalBegin(Settings& settings);
    // The busy test: a run on this record has not finished yet. Neither stops nor waits.
    bool AntCalEnd(Settings& settings);

    std::thread thread;
};

// The worker body (exposed for tests): runs the phases on the record and returns the final code.
int AntCalWorker(AntLeverCal_Internal_Settings* settings);

// Final texts.
inline constexpr const char* kTextStopped = "CALIBRATION COMPLETE: Calibration stopped.";
inline constexpr const char* kTextStreamEnded = "CALIBRATION COMPLETE: Data stream ended.";
inline constexpr const char* kTextNoEngine = "STREAM ERROR: Failed to load data stream, try again.";
inline constexpr const char* kTextNotReady =
    "STREAM ERROR: Failed to initialize data stream, try again.";
inline constexpr const char* kTextInitCancelled =
    "INITIALIZATION ERROR: Initialization cancelled, try again.";
inline constexpr const char* kTextNoReceivers =
    "INITIALIZATION ERROR: GNSS receivers not detected.";
inline constexpr const char* kTextInitInsufficient =
    "INITIALIZATION ERROR: Insufficient data for initialization.";
// The same, with what cut the data short or what it lacked: a device that dropped off the link
// or stopped sending, a drive that ended while the levelling waited for the vehicle to stand
// still.
inline constexpr const char* kTextInitDisconnected =
    "INITIALIZATION ERROR: Insufficient data for initialization. Device disconnected; try again.";
inline constexpr const char* kTextInitStalled =
    "INITIALIZATION ERROR: Insufficient data for initialization. Device stopped sending; try "
    "again.";
inline constexpr const char* kTextInitNoRest =
    "INITIALIZATION ERROR: Insufficient data for initialization. No rest to level at: start "
    "standing still.";
// A drive that stood still at its start, but not until the levelling could run: how long it
// stood (s) and how long from the start it had to (s). A shorter stand than this is no rest.
inline constexpr const char* kTextInitRestTooShort =
    "INITIALIZATION ERROR: Insufficient data for initialization. Rest too short to level at: "
    "%.1f s, needs %.1f s.";
inline constexpr double kShortestRestNamed_s = 1.0;
// The device's time ran backwards while the calibration initialised.
inline constexpr const char* kTextInitTimeReversed =
    "INITIALIZATION ERROR: Recording time ran backwards, no valid result; try again.";
inline constexpr const char* kTextStalled =
    "CALIBRATION ERROR: Device recording stalled, check connection and try again.";
inline constexpr const char* kTextUnexpected = "CALIBRATION ERROR: Unexpected failure, try again.";
// The filter's estimate or covariance stopped being finite or positive definite: whatever it
// gave is no result.
inline constexpr const char* kTextDiverged =
    "CALIBRATION ERROR: Estimate diverged, no valid result; try again.";
// The receivers gave no usable solution for longer than the IMU data the calibration holds:
// the inertial solution cannot bridge such a gap.
inline constexpr const char* kTextGnssLost =
    "CALIBRATION ERROR: No usable GNSS solution for too long, try again.";
// The recording's time ran backwards: two drives joined, or a device clock reset.
inline constexpr const char* kTextTimeReversed =
    "CALIBRATION ERROR: Recording time ran backwards, no valid result; try again.";
// Most epochs closed without an update: the arms rest on a fraction of the drive.
inline constexpr const char* kTextFewUpdates =
    "CALIBRATION ERROR: Most epochs had no usable GNSS update, no valid result; try again.";
inline constexpr const char* kTextRecordOnly =
    "CALIBRATION COMPLETE: Recorded data without running calibration.";

}  // namespace AntCal
