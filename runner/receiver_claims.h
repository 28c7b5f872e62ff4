#pragma once

// The receivers' solutions against the accuracy they claim with them. Every build weighs each
// solution (or raw observation) by the accuracy its receiver reports, so a receiver that claims
// better than it is leaves the filter's sigmas as much too small, and its outputs flagged valid
// several of their sigmas off, with nothing in the run to show it. What shows it is the
// receivers' own scatter: their solutions about the filter's track, which the IMU smooths, held
// in the sigmas they claim. A jump or an outage must not decide it, so the scatter is taken
// robustly, from the median of the residuals' sizes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runner/antenna_residuals.h"
#include "runner/filter_error_seen.h"
#include "zebdata/zeb_data.h"

namespace runner {

// How far one receiver's solutions of one kind scatter about the filter, in the sigmas the
// receiver claims: about 1 for a receiver that claims what it gives (less where the filter
// follows it), N for one N times noisier than it claims.
struct ClaimedScatter {
    std::size_t solutions = 0;  // solutions held against a valid filter output
    double ratio = 0.0;         // the residuals' robust spread over the claimed sigma
    double change_ratio = 0.0;  // the same of their changes between consecutive solutions

    bool judged() const;
};

// Receiver 1 or 2: its horizontal and vertical positions and its velocities.
struct ReceiverClaims {
    int receiver = 0;
    ClaimedScatter horizontal, vertical, velocity;
};

// Judged from this many solutions on: a minute of a 1-Hz receiver, 30 s of a 2-Hz one.
inline constexpr std::size_t least_solutions_judged = 60;

// Position residuals are held in no less than this sigma (the pairing's own error at speed), so
// that receivers claiming centimetres are judged by the decimetres they scatter, not below.
inline constexpr double least_position_sigma_m = 0.1;

// A receiver whose solutions scatter this many times the accuracy it claims, about the filter and
// from one solution to the next, has left the filter's sigmas too small for its outputs to stay
// within three of them. Honest receivers gave at most 1.2 on every row of the condition matrix
// (the larger of the two at most 1.2, a margin of 1.33), receivers twice as noisy as they claim
// 1.7-2.3 (brantel_dev's velocities then lay beyond three sigma in 22 % of its outputs), three
// times 2.4-3.5, five times 3.5-5.4.
inline constexpr double overclaimed_ratio = 1.6;

// Receivers 1 and 2 over [start_s, stop_s] against the filter's valid outputs; `antennas_m` as
// the settings place them, `position_sigmas` what the build's position uncertainty stands for.
std::array<ReceiverClaims, 2> receiver_claims(const ZEB_Data& in, const ZEB_Data& out,
                                              double start_s, double stop_s,
                                              const std::array<NedVector, 2>& antennas_m,
                                              double position_sigmas);

// What the receivers' overclaiming leaves without honest sigmas: the positions, the velocities,
// and with them the attitude of a build that takes it from the velocities alone.
struct Overclaimed {
    bool positions = false;
    bool velocities = false;
    bool attitude = false;
    // The status word's bits that say the attitude is flagged: `brantel_dev`'s attitude
    // warning, or the roll/pitch and heading warnings of a SARNEX-style word.
    std::uint16_t attitude_warning_bits = 0x40;
    // A bit raised besides on every output that held anything valid, where the word has one
    // for the cause (0: none).
    std::uint16_t cause_bits = 0;
    // How many of its sigmas the claims can have left the filter's error: the receivers'
    // largest scatter in their claims.
    double claims_ratio = overclaimed_ratio;
    // How many standard deviations the build's position uncertainty stands for.
    double position_sigmas = 1.0;
};
Overclaimed overclaimed(const std::array<ReceiverClaims, 2>& claims,
                        bool attitude_from_receiver_velocities);

// One warning per receiver whose positions or velocities scatter overclaimed_ratio or more
// times the accuracy it claims, saying what the run did about its outputs.
std::vector<std::string> overclaiming_warnings(const std::array<ReceiverClaims, 2>& claims,
                                               bool attitude_from_receiver_velocities);

// Each receiver whose positions scatter overclaimed_ratio or more times the accuracy it claims,
// as the cause of positions flagged invalid: "GNSS receiver 1's positions scatter 4.2 times the
// accuracy it claims".
std::vector<std::string> overclaimed_position_causes(const std::array<ReceiverClaims, 2>& claims);

// The outputs whose sigmas rest on the overclaimed accuracies flagged invalid, each with the
// status word's position or velocity warning raised; so too those a device clock's lag spoils
// (runner/clock_lag_flags.h).
void flag_overclaimed_outputs(ZEB_Data& out, const Overclaimed& what);
// The same with the positions flagged only where `positions_at` holds.
void flag_overclaimed_outputs(ZEB_Data& out, const Overclaimed& what,
                              const std::function<bool(double)>& positions_at);

// The outputs whose group stayed valid on a verdict of the raw observations it rests on
// (FilterErrorAt::positions_on_raw), where no receivers' spread told the filter's error: what a
// run kept on them, to be said with the figures.
struct KeptOnRaw {
    std::size_t positions = 0;
    std::size_t velocities = 0;
    // Their output times (GPS s): a later pass may flag them still, and what is said of them
    // counts those left valid at the end.
    std::vector<double> position_times_s, velocity_times_s;
};

// The same where both receivers see the filter's error (`seen`). A receiver's claims leave the
// filter's sigmas too small only where the filter's error rests on them: a build that weighs the
// raw ranges by their own noise keeps its sigmas honest however the solutions scatter. Only the
// outputs about an epoch whose filter error lies beyond its sigmas, and those no epoch judges (an
// outage, a receiver silent), are flagged; the rest stand, and so do those in an outage of both
// receivers whose sigmas have outgrown what the claims can have left before it
// (runner/outgrown_claims.h). Returns how many of those that stand did so on the raw
// observations.
KeptOnRaw flag_overclaimed_outputs(ZEB_Data& out, const Overclaimed& what,
                                   const std::vector<FilterErrorAt>& seen);

}  // namespace runner
