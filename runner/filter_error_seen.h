#pragma once

// The filter's own error against its sigma, as the two receivers see it together. Each receiver's
// solution minus the filter's output at its antenna is the receiver's noise less the filter's
// error; the noises of two receivers are their own, the filter's error is the same in both. So
// the spread of the two residuals' sum holds four times the filter's error besides both noises,
// the spread of their difference the noises alone: a quarter of the one less the other is the
// filter's error, whatever the receivers claim. Taken over a window of solutions about each
// epoch, robustly (medians), so that a jump both receivers share or an outage's first fixes do
// not decide it.

#include <array>
#include <optional>
#include <vector>

#include "runner/antenna_residuals.h"
#include "zebdata/zeb_data.h"

namespace runner {

// Whether the filter's error lies filter_error_ratio_limit or more of its own sigmas off about
// one epoch both receivers solved. Nothing where too few epochs lie about it to judge.
struct FilterErrorAt {
    double time_s = 0.0;
    std::optional<bool> positions_beyond;
    std::optional<bool> velocities_beyond;
    // Whether the verdict came of the raw observations a group rests on (Resting below): no
    // receivers' spread told it, so without them the outputs about the epoch stay flagged.
    bool positions_on_raw = false;
    bool velocities_on_raw = false;
    // The first solution of either receiver after this epoch. Until then nothing reached the
    // filter (an outage): its error there is the one this epoch judged, carried on by the IMU
    // while its sigmas grow by the IMU's own noise, so this epoch's verdict reaches that far,
    // and where the sigmas outgrow what the claims can have left here, the claims no longer
    // decide (runner/outgrown_claims.h). A row stands at the last solution before every silence
    // of both receivers, whether or not both solved it.
    double silent_until_s = 0.0;
    // Whether the receivers' first epoch after that silence (of one alone where the other is
    // silent) saw the filter's error within
    // silence_exit_limit of its sigmas on every axis of the group, before the filter took them:
    // where its sigmas fall short of what the IMU added (an IMU worse than the build's priors),
    // the error the silence left shows there, at its largest.
    bool positions_within_after_silence = true;
    bool velocities_within_after_silence = true;
};

// The error an outage leaves, as the first epoch after it sees it, in the filter's sigmas: beyond
// three an output misleads. The receivers' own noise adds to what the epoch sees, which only
// flags.
inline constexpr double silence_exit_limit = 3.0;

// A filter whose error is this many of its sigmas (root mean square) puts a tenth of its outputs
// beyond three of them on some axis: its sigmas no longer say what they claim. Honest receivers
// about an honest filter gave at most 1.2 over any 30-s window of the condition matrix.
inline constexpr double filter_error_ratio_limit = 1.5;

// The window about each epoch: long enough to hold tens of solutions of a 1-Hz receiver, short
// enough to follow a filter that drifts off its sigmas for a while and comes back. Where the
// receivers' noise is so much larger than the filter's sigma that a window cannot tell the
// filter's error apart from it, longer windows about the epoch are asked in turn, and the first
// sure of it decides; where none is, the whole run's epochs decide.
inline constexpr double filter_error_window_s = 30.0;
// Four and sixteen times the window: a filter that keeps to its sigmas behind receivers a few
// times noisier than its sigma (SARNEX's velocities behind 1-Hz receivers) shows it over minutes,
// not over 30 s.
inline constexpr std::array<double, 2> longer_filter_error_windows_s = {120.0, 480.0};
// Fewer epochs than this in a window leave it unjudged.
inline constexpr std::size_t least_epochs_in_window = 20;

// A filter error the window's epochs share (a bias a start left in the position) that keeps the
// error within filter_error_ratio_limit of its sigmas with an honest sigma's worth beside it:
// sqrt(1.5² - 1) of its sigmas.
inline constexpr double common_error_limit = 1.118;
// The windows that tell the shared error, in turn, as for the spread: the first sure decides.
inline constexpr std::array<double, 3> common_error_windows_s = {
    filter_error_window_s, longer_filter_error_windows_s[0], longer_filter_error_windows_s[1]};

// The groups whose filter error rests on raw observations that hold to their claims, weighed by
// those claims and not the solutions'. Where no window can tell their error through the
// receivers' noise: velocities resting on them are taken as within, since nothing in them leans
// on the solutions' claims; positions resting on them are judged by the error their window
// shares, since a start that took the solutions' positions at their claims leaves a bias in them
// that the ranges wear down only over minutes.
struct Resting {
    bool positions_on_raw = false;
    bool velocities_on_raw = false;
    // The groups above rest on the raw observations only where both receivers' hold to their
    // claims. Where one receiver solves an epoch alone, its own are the only ones that reach the
    // filter: receiver 1's and 2's groups resting on them there, where its own hold whatever the
    // other's read (a receiver heard only through a braking start, whose pairs of epochs miss
    // the vehicle's jerk).
    struct Alone {
        bool positions_on_raw = false;
        bool velocities_on_raw = false;
    };
    std::array<Alone, 2> alone{};
};

// Every epoch both receivers solved in [start_s, stop_s] with the filter's error over its sigma
// about it, and the last solution before each silence of both; `antennas_m` and
// `position_sigmas` as for FilterAtAntenna.
std::vector<FilterErrorAt> filter_error_seen(const ZEB_Data& in, const ZEB_Data& out,
                                             double start_s, double stop_s,
                                             const std::array<NedVector, 2>& antennas_m,
                                             double position_sigmas, Resting resting = {});

}  // namespace runner
