#pragma once

#include <array>
#include <optional>
#include <string>

#include "sim/monitors/agreement_span.h"
#include "zebdata/zeb_data.h"

namespace runner {

// What the runner needs to hold a run's outputs against its first receiver's solutions: the
// receiver's antenna in the IMU's axes ("GNSS Antenna 1", forward, right, down, m) and how many
// standard deviations the build's position uncertainty output stands for.
struct ComebackJudge {
    std::array<double, 3> antenna_1_m{};
    double position_uncertainty_sigmas = 3.0;
    // The receivers held to their claims however they scatter (BuildFacts).
    bool receivers_held_to_their_claims = false;
    // What the span asks of the residuals besides their mean (BuildFacts).
    Navigation::SpanAsks span_asks = Navigation::SpanAsks::spread_within_sigmas;
    // The yaw held from the comeback until receiver 1's course confirms it (BuildFacts).
    bool yaw_held_until_confirmed = true;
};

// The receiver solutions must agree with the filter this long, without a break, before it
// counts as back.
inline constexpr double comeback_span_s = Navigation::agreement_span_s;

// Where a filter that came out of a gap off by more than its own uncertainty is back: the first
// time after `from_s` at which receiver 1's position and velocity solutions over the last
// comeback_span_s, the filter flagging its solution valid at each, leave residuals whose mean
// lies within three sigmas of that mean (the filter's own, the receivers' shrunk by their count)
// and each of which lies within three combined sigmas; where the judge's span asks for their
// spread (SpanAsks), also where their spread on each axis lies within what the combined sigmas
// give and the positions' mean within three of its standard errors. The combined sigmas: the
// filter's, from its outputs, and the receiver's: its own accuracy, or the scatter its
// solutions show over the last span where that is more than overclaimed_ratio times it
// (SuccessiveScatter), a receiver held so asked each residual within. A filter several
// of its own sigmas off keeps each solution within the receiver's wider ones, but not their
// mean. Asked to hold each of some 600 residuals a span at 5 Hz within three sigmas, receivers
// true to their claims broke the span on a lone one every few seconds beside a filter within
// its own (SARNEX after a 4.4-s gap at a stand of a campaign drive: 20 breaks over 190 s, each
// a lone residual of 3.1 to 4.2 sigmas, its right outputs withheld 214 s). Held at their claim,
// receivers 2.5-2.9 times noisier than they claim broke it every few seconds too (99 breaks in
// 1,667 solutions after a gap), which the scatter they show mends. The filter's output is moved
// to the antenna by its own attitude (the lever arm's velocity from the attitude's change
// between outputs). Nothing when the run ends before.
std::optional<double> filter_back_at(const ZEB_Data& in, const ZEB_Data& out, double from_s,
                                     const ComebackJudge& judge);

// Whether the filter starts after the gap from `from_s` to `to_s` rather than comes back from
// it: it flagged no output valid before the gap (the recorder paused while it still aligned, or
// had not begun), and the vehicle stood across it (receiver 1, or the first receiver with a
// velocity within a second of each edge, under standing_speed_m_s; before the first receiver
// epoch, the edge after the gap alone), so the bridged samples are what the IMU felt. Its
// outputs are then judged as those of any start, by its own flags. Held against its receivers
// instead, a filter that aligned after such a gap need not agree with them as the span's mean
// asks: on a campaign drive with a 3.3-s gap 1.9 s in at rest with 10-Hz receivers every build's
// outputs were flagged invalid to the end, while the same drive without the gap gives the same
// valid outputs. A gap in motion before the filter navigated is still judged: the bridge's
// straight line across braking spoils an alignment under way (SARNEX, 4.7 s 14.5 s into a drive
// started braking: 6,749 valid positions beyond three sigma where the drive without the gap
// gives 354).
inline constexpr double standing_speed_m_s = 0.5;
bool filter_starts_after_the_gap(const ZEB_Data& in, const ZEB_Data& out, double from_s,
                                 double to_s);

// Why the filter was not shown back after the gap that ends at `from_s` (filter_back_at gave
// nothing), in the words that follow "flagged invalid to the end of the run": receiver 1 gave no
// solution to hold the outputs against after it, the run (its last output) ended before
// comeback_span_s after it, receiver 1's solutions after it span less than that, or they never
// lay within three combined sigmas of the filter's that long. Places are said from
// `recording_start_s`.
std::string why_not_back(const ZEB_Data& in, const ZEB_Data& out, double from_s,
                         double recording_start_s);

}  // namespace runner
