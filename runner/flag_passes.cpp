#include "runner/flag_passes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "runner/antenna_residuals.h"
#include "runner/antenna_separation_check.h"
#include "runner/clock_lag_flags.h"
#include "runner/clock_lag_positions.h"
#include "runner/filter_comeback.h"
#include "runner/filter_error_seen.h"
#include "runner/raw_observation_claims.h"
#include "runner/raw_observation_groups.h"
#include "runner/raw_observations_line.h"
#include "runner/receiver_claims.h"
#include "runner/turned_imu_flags.h"
#include "runner/yaw_after_gap.h"

namespace runner {

namespace {

// What the build's recorded position sigmas stand for.
double position_sigmas_of(const Build& build) {
    return build.facts != nullptr ? build.facts->position_uncertainty_sigmas
                                  : ComebackJudge{}.position_uncertainty_sigmas;
}

// The first receiver's antenna as the settings place it, and how the build records its position
// sigmas: what the receivers' solutions are held against after a gap.
ComebackJudge comeback_judge(const RunnerSettings& settings, const Build& build) {
    ComebackJudge judge;
    judge.position_uncertainty_sigmas = position_sigmas_of(build);
    judge.antenna_1_m = antenna_arm_m(settings.simulation_settings, 1);
    judge.receivers_held_to_their_claims =
        build.facts != nullptr && build.facts->comeback_holds_receivers_to_their_claims;
    if (build.facts != nullptr && build.facts->comeback_asks_each_residual_within_sigmas)
        judge.span_asks = Navigation::SpanAsks::each_within_sigmas;
    judge.yaw_held_until_confirmed =
        build.facts == nullptr || !build.facts->comeback_gives_back_an_unconfirmed_yaw;
    return judge;
}

// The first gap too long for valid outputs that left the yaw off, whether the outputs after an
// earlier gap were valid again or not.
std::optional<YawLeftOffByGap> first_gap_leaving_the_yaw_off(const ZEB_Data& in,
                                                             const ZEB_Data& out,
                                                             const std::vector<SensorGap>& gaps,
                                                             const ComebackJudge& judge) {
    for (const SensorGap& gap : gaps) {
        if (gap.length_s() <= longest_gap_with_valid_outputs_s ||
            filter_starts_after_the_gap(in, out, gap.from_s, gap.to_s))
            continue;
        const std::optional<GapYawJump> jump = gap_yaw_jump(in, gap, judge.antenna_1_m);
        const std::optional<double> sigma_rad = yaw_sigma_after(out, gap.to_s);
        if (jump && sigma_rad && yaw_left_off(*jump, *sigma_rad))
            return YawLeftOffByGap{gap, *jump, *sigma_rad};
    }
    return std::nullopt;
}

// The outputs from such a gap are flagged invalid to the end of the run, and a warning says why
// and what a run started after the gap gives.
void flag_outputs_after_a_yaw_left_off(ZEB_Data& in, ZEB_Data& out, const YawLeftOffByGap& off,
                                       RunFindings& findings,
                                       std::vector<std::string>& said_after_the_run) {
    constexpr double deg_per_rad = 180.0 / std::numbers::pi;
    const std::int64_t start_ns = sensor_data_start_ns(in);
    flag_outputs_invalid_from(out, off.gap.from_s + 1.5 * off.gap.sample_period_s);
    const std::string where = place_in_recording(seconds_to_ns(off.gap.from_s), start_ns);
    char figures[160];
    std::snprintf(figures, sizeof figures,
                  "%.2f deg (+-%.2f deg) against the filter's yaw sigma of %.3f deg",
                  off.jump.jump_rad * deg_per_rad, off.jump.sigma_rad * deg_per_rad,
                  off.filter_yaw_sigma_rad * deg_per_rad);
    said_after_the_run.push_back(
        "the navigation outputs after the gap in the IMU data from " + where +
        " are flagged invalid to the end of the run: across it GNSS receiver 1's course turned "
        "off the yaw the bridged IMU data give by " +
        std::string(figures) +
        ", and the filter holds such a yaw error for minutes while its positions and velocities "
        "agree with the receivers; a run with \"Start Time\" after the gap starts the filter "
        "afresh there");
    findings.position_flag_causes.push_back("the gap in the IMU data from " + where +
                                            " left the yaw off by more than its sigma");
}

// Where the next gap too long for valid outputs after `back_s` begins; the run's end without one.
// A gap inside the stretch withheld until the filter is back is the comeback's own: the yaw is
// judged past it to the next gap after the comeback, or the yaw after such a pair is never judged.
double next_long_gap_s(const std::vector<SensorGap>& gaps, double back_s) {
    for (const SensorGap& later : gaps)
        if (later.from_s > back_s && later.length_s() > longest_gap_with_valid_outputs_s)
            return later.from_s;
    return std::numeric_limits<double>::infinity();
}

// A filter back after a gap by its positions and velocities may still hold its yaw off by more
// than its sigma (yaw_off_after_gap): those outputs are flagged invalid too, and said so.
void flag_outputs_while_the_yaw_is_off(ZEB_Data& in, ZEB_Data& out, const SensorGap& gap,
                                       double back_s, double until_s, const ComebackJudge& judge,
                                       std::vector<std::string>& said_after_the_run) {
    constexpr double deg_per_rad = 180.0 / std::numbers::pi;
    const double end_s = std::min(
        until_s, out.filter_status.samples.empty() ? back_s : out.filter_status.samples.back().first);
    const std::vector<YawOffSpan> spans = yaw_off_after_gap(
        in, out, gap, back_s, end_s, judge.antenna_1_m, judge.yaw_held_until_confirmed);
    if (spans.empty()) return;
    double seconds = 0.0;
    std::optional<YawChange> worst;
    for (const YawOffSpan& span : spans) {
        flag_outputs_invalid_between(out, span.from_s, span.to_s);
        seconds += span.to_s - span.from_s;
        if (span.worst &&
            (!worst || std::fabs(span.worst->change_rad) > std::fabs(worst->change_rad)))
            worst = span.worst;
    }
    const std::int64_t start_ns = sensor_data_start_ns(in);
    std::string why = ", where GNSS receiver 1's course less the filter's yaw over the last " +
                      gap_seconds(yaw_span_s) + " s ";
    if (worst) {
        char figures[160];
        std::snprintf(figures, sizeof figures, "%.2f deg (+-%.2f deg)",
                      worst->change_rad * deg_per_rad, worst->sigma_rad * deg_per_rad);
        why += "had moved from before the gap by up to " + std::string(figures) +
               ", beyond three sigmas with the filter's own yaw sigma";
    } else {
        why += "had not yet shown the yaw as before the gap (too few epochs at speed)";
    }
    said_after_the_run.push_back(
        "the navigation outputs after the gap in the IMU data from " +
        place_in_recording(seconds_to_ns(gap.from_s), start_ns) + " are flagged invalid for " +
        gap_seconds(seconds) + " s more, from " +
        place_in_recording(seconds_to_ns(spans.front().from_s), start_ns) + why);
}

// After each gap too long for valid outputs that the filter does not start after
// (filter_starts_after_the_gap), the navigation outputs are flagged invalid from the gap until
// the receivers' solutions show the filter back (filter_back_at), or to the end of the run; a
// warning says where they are valid again. Up to the gap that left the yaw off, if one did:
// the outputs from there are flagged by the gap's yaw jump.
void flag_outputs_until_the_filter_is_back(ZEB_Data& in, ZEB_Data& out,
                                           const std::vector<SensorGap>& gaps,
                                           const ComebackJudge& judge,
                                           const std::optional<YawLeftOffByGap>& left_off,
                                           RunFindings& findings,
                                           std::vector<std::string>& said_after_the_run) {
    const std::int64_t start_ns = sensor_data_start_ns(in);
    const double left_off_from_s =
        left_off ? left_off->gap.from_s : std::numeric_limits<double>::infinity();
    double valid_again_s = -std::numeric_limits<double>::infinity();
    for (const SensorGap& gap : gaps) {
        if (gap.length_s() <= longest_gap_with_valid_outputs_s || gap.to_s < valid_again_s)
            continue;
        if (gap.from_s >= left_off_from_s) break;
        if (filter_starts_after_the_gap(in, out, gap.from_s, gap.to_s)) {
            said_after_the_run.push_back(
                "the navigation outputs after the gap in the IMU data from " +
                place_in_recording(seconds_to_ns(gap.from_s), start_ns) +
                " keep the filter's own flags: it flagged no output valid before the gap, the "
                "vehicle stood across it, and the filter starts after it as at any start");
            continue;
        }
        const double from_s = gap.from_s + 1.5 * gap.sample_period_s;
        const std::optional<double> back = filter_back_at(in, out, gap.to_s, judge);
        valid_again_s = back.value_or(std::numeric_limits<double>::infinity());
        flag_outputs_invalid_between(out, from_s, valid_again_s);
        const std::string after = "the navigation outputs after the gap in the IMU data from " +
                                  place_in_recording(seconds_to_ns(gap.from_s), start_ns) +
                                  " are flagged invalid ";
        if (back && *back >= left_off_from_s) {
            said_after_the_run.push_back(
                after + "on: the gap from " +
                place_in_recording(seconds_to_ns(left_off_from_s), start_ns) +
                " follows before GNSS receiver 1's solutions show the filter back");
        } else if (back) {
            said_after_the_run.push_back(
                after + "up to " + place_in_recording(seconds_to_ns(*back), start_ns) +
                " and valid from there, where GNSS receiver 1's position and "
                "velocity solutions had lain within three combined sigmas of the "
                "filter's for " +
                gap_seconds(comeback_span_s) + " s");
            flag_outputs_while_the_yaw_is_off(in, out, gap, *back, next_long_gap_s(gaps, *back),
                                              judge, said_after_the_run);
        } else {
            said_after_the_run.push_back(after + "to the end of the run: " +
                                         why_not_back(in, out, gap.to_s, ns_to_seconds(start_ns)));
            findings.position_flag_causes.push_back(
                "the filter was not back after the gap in the IMU data from " +
                place_in_recording(seconds_to_ns(gap.from_s), start_ns));
        }
    }
}

// An IMU turned in the vehicle whose filter navigates on the vehicle's heading: the outputs are
// flagged where it does (yaw_on_the_vehicles_heading), and said so.
void flag_outputs_on_the_vehicles_heading(ZEB_Data& in, ZEB_Data& out, RunFindings& findings,
                                          std::vector<std::string>& said_after_the_run) {
    if (!findings.imu_turned_deg) return;
    const std::vector<TimeSpanS> spans =
        yaw_on_the_vehicles_heading(in, out, *findings.imu_turned_deg);
    if (spans.empty()) return;
    for (const TimeSpanS& span : spans) flag_outputs_invalid_between(out, span.from_s, span.to_s);
    const std::int64_t start_ns = sensor_data_start_ns(in);
    said_after_the_run.push_back(
        "the navigation outputs are flagged invalid in " + std::to_string(spans.size()) +
        " stretch(es) from " + place_in_recording(seconds_to_ns(spans.front().from_s), start_ns) +
        " on, where the filter's yaw followed GNSS receiver 1's course while the IMU lies " +
        readable_number(std::round(std::fabs(*findings.imu_turned_deg))) +
        "° turned in the vehicle: it integrates the IMU's accelerations that far off");
    findings.position_flag_causes.push_back(
        "the filter's yaw followed the vehicle's course while the IMU is turned in it");
}

// Receivers that claim better than they give leave the filter's sigmas as much too small: said,
// and the outputs that rest on those claims flagged invalid.
void flag_outputs_of_overclaiming_receivers(const RunnerSettings& settings, const Build& build,
                                            const ZEB_Data& in, ZEB_Data& out,
                                            const SettledSpan& span, RunFindings& findings,
                                            std::vector<std::string>& said_after_the_run,
                                            std::optional<RawObservationsSaying>& raw_saying) {
    const ComebackJudge judge = comeback_judge(settings, build);
    const std::array<NedVector, 2> antennas_m{judge.antenna_1_m,
                                            antenna_arm_m(settings.simulation_settings, 2)};
    const std::array<ReceiverClaims, 2> claims = receiver_claims(
        in, out, span.start_s, span.stop_s, antennas_m, judge.position_uncertainty_sigmas);
    const bool attitude_from_velocities =
        build.facts != nullptr && build.facts->attitude_from_receiver_velocities;
    for (std::string& line : overclaiming_warnings(claims, attitude_from_velocities))
        said_after_the_run.push_back(std::move(line));
    Overclaimed flagged = overclaimed(claims, attitude_from_velocities);
    flagged.position_sigmas = judge.position_uncertainty_sigmas;
    if (!flagged.positions && !flagged.velocities) return;
    if (flagged.positions) {
        for (std::string& cause : overclaimed_position_causes(claims))
            findings.position_flag_causes.push_back(std::move(cause));
    }
    // Only where the filter's error rests on the overclaimed accuracies: not where it rests on raw
    // observations that hold to their own (read from the recording only for a build that weighs
    // any).
    const Resting weighed = resting_on_raw_observations(settings, build.name);
    Resting resting = weighed;
    std::array<RawObservationClaims, 2> raw{};
    if (resting.positions_on_raw || resting.velocities_on_raw) {
        raw = raw_observation_claims(in, span.start_s, span.stop_s);
        resting = resting_on(weighed, raw);
    }
    const std::vector<FilterErrorAt> seen =
        filter_error_seen(in, out, span.start_s, span.stop_s, antennas_m,
                          judge.position_uncertainty_sigmas, resting);
    const KeptOnRaw kept = flag_overclaimed_outputs(out, flagged, seen);
    if (raw_observations_line(raw, build.name, weighed, resting, flagged, kept).empty()) return;
    raw_saying = RawObservationsSaying{said_after_the_run.size(), raw, weighed, resting, flagged,
                                       kept};
    said_after_the_run.emplace_back();
}

template <class Series>
std::size_t still_valid(const Series& series, const std::vector<double>& times_s) {
    std::size_t valid = 0;
    for (double t : times_s) {
        const auto& s = series.samples;
        const auto it = std::lower_bound(s.begin(), s.end(), t,
                                         [](const auto& x, double key) { return x.first < key; });
        if (it != s.end() && it->first == t && it->second.valid_flags != 0) ++valid;
    }
    return valid;
}

// The raw observations' line with the outputs kept on them that every pass left valid: a device
// clock's lag flags the velocities for the whole run after the receivers' claims kept them, and
// "stay valid" must not be said of outputs that went out flagged.
void say_what_stood_on_raw_observations(FlagPassRun& r) {
    if (!r.raw_observations_saying) return;
    RawObservationsSaying& saying = *r.raw_observations_saying;
    saying.kept.positions = still_valid(r.out.filter_position_llh, saying.kept.position_times_s);
    saying.kept.velocities = still_valid(r.out.filter_velocity_ned, saying.kept.velocity_times_s);
    r.said_after_the_run[saying.line_index] =
        raw_observations_line(saying.raw, r.build.name, saying.weighed, saying.resting,
                              saying.flagged, saying.kept);
}

// A device clock off GPS time leaves the outputs it spoils flagged valid far outside their
// sigmas: they are flagged invalid for the whole run, and said so; the BRANTEL builds' positions
// below the lag that spoils them throughout, where the lag carried them beyond their sigmas
// without receiver positions.
void flag_outputs_spoiled_by_clock_lag(const ImuTurnLag& lag, const Build& build,
                                       const ZEB_Data& in, ZEB_Data& out, RunFindings& findings,
                                       std::vector<std::string>& said_after_the_run) {
    const Overclaimed spoiled = spoiled_by_clock_lag(lag, build.name);
    std::vector<HeldSpan> carried;
    if (spoiled.velocities && !spoiled.positions)
        carried = positions_carried_by_lag(in, out, clock_lag_s(lag), position_sigmas_of(build));
    const std::string line = clock_lag_flags_line(lag, spoiled, carried.size());
    if (!line.empty()) said_after_the_run.push_back(line);
    if (spoiled.positions || !carried.empty())
        findings.position_flag_causes.push_back(clock_lag_cause(lag));
    if (carried.empty()) {
        flag_overclaimed_outputs(out, spoiled);
        return;
    }
    Overclaimed with_positions = spoiled;
    with_positions.positions = true;
    flag_overclaimed_outputs(out, with_positions, [&](double t) { return within(carried, t); });
}

// Antennas below the IMU by the settings put every build's positions off by twice their height,
// at sigmas that know nothing of it: flagged invalid for the whole run, as the warning before
// the run said.
void flag_outputs_spoiled_by_antenna_heights(const AntennaHeights& heights, const Build& build,
                                             ZEB_Data& out, RunFindings& findings) {
    const Overclaimed spoiled = spoiled_by_antennas_below_imu(heights, build.name);
    if (spoiled.positions) findings.position_flag_causes.push_back(antennas_below_imu_cause());
    flag_overclaimed_outputs(out, spoiled);
}

void flag_outputs_of_arms_left_at_zero(const Build& build, ZEB_Data& out, RunFindings& findings) {
    findings.position_flag_causes.push_back(
        "the antennas' lever arms left at zero in the settings");
    flag_overclaimed_outputs(out, spoiled_by_misplaced_arms(build.name));
}

// The passes as the list of rules applies them.

void pass_comeback_after_a_gap(FlagPassRun& r) {
    flag_outputs_until_the_filter_is_back(r.in, r.out, r.gaps, comeback_judge(r.settings, r.build),
                                          r.yaw_left_off, r.findings, r.said_after_the_run);
}

void pass_gap_yaw_jump(FlagPassRun& r) {
    if (r.yaw_left_off)
        flag_outputs_after_a_yaw_left_off(r.in, r.out, *r.yaw_left_off, r.findings,
                                          r.said_after_the_run);
}

void pass_turned_imu(FlagPassRun& r) {
    flag_outputs_on_the_vehicles_heading(r.in, r.out, r.findings, r.said_after_the_run);
}

void pass_receiver_claims(FlagPassRun& r) {
    flag_outputs_of_overclaiming_receivers(r.settings, r.build, r.in, r.out, r.span, r.findings,
                                           r.said_after_the_run, r.raw_observations_saying);
}

void pass_clock_lag(FlagPassRun& r) {
    flag_outputs_spoiled_by_clock_lag(r.clock_lag, r.build, r.in, r.out, r.findings,
                                      r.said_after_the_run);
}

void pass_antenna_heights(FlagPassRun& r) {
    flag_outputs_spoiled_by_antenna_heights(r.heights, r.build, r.out, r.findings);
}

void pass_arms_left_at_zero(FlagPassRun& r) {
    if (r.arms_apart) flag_outputs_of_arms_left_at_zero(r.build, r.out, r.findings);
}

}  // namespace

const std::vector<ValidityRule>& runner_flag_passes() {
    static const std::vector<ValidityRule> passes = {
        {"comeback_after_gap",
         "an IMU gap over 1.5 s, which the filter bridges on a straight line of IMU data",
         "position, velocity, attitude, biases from the gap",
         "once receiver 1's solutions lie within three combined sigmas of the outputs for 20 s "
         "and, from there, while its course less the yaw over the last 60 s has not moved from "
         "before the gap beyond three combined sigmas; never, if they do not by the end",
         "runner/filter_comeback.*, runner/yaw_after_gap.*", pass_comeback_after_a_gap},
        {"gap_yaw_jump", "receiver 1's course against the recorded gyros' yaw across each gap",
         "the same, from the first gap that left the yaw off beyond three combined sigmas and "
         "1.5 deg",
         "never: every build holds such a yaw error for minutes", "runner/gap_yaw_jump.*",
         pass_gap_yaw_jump},
        {"turned_imu",
         "an IMU the motion shows turned in the vehicle without its mounting given: the filter's "
         "yaw nearer the vehicle's course than the IMU's heading",
         "the outputs in full navigation where it is", "where the yaw is the IMU's again",
         "runner/turned_imu_flags.*", pass_turned_imu},
        {"receiver_claims",
         "the spread of receivers 1 and 2 about the outputs, and of its changes, against the "
         "accuracy they claim",
         "positions and velocities (with the attitude where the build takes it from the "
         "receivers' velocities), when both spreads reach 1.6 times the claims over 60 "
         "solutions or more, where the two receivers together see the filter's own error at 1.5 "
         "of its sigmas or more, or cannot tell it",
         "where the two receivers see the filter's error within 1.5 of its sigmas by a standard "
         "error, over 30 s about each epoch, or where those cannot tell it, over the first of 120 "
         "and 480 s about it that can; through an outage of both receivers, where the last epoch "
         "before it saw the group and the velocities within, or where the group's sigmas have "
         "outgrown what the claims can have left before it, and the first epoch after it sees "
         "the group within three of its sigmas",
         "runner/receiver_claims.*, runner/filter_error_seen.*, runner/outgrown_claims.*",
         pass_receiver_claims},
        {"clock_lag",
         "the lag of the IMU's turns behind the receivers' course, told apart from lever arms, "
         "or of its forward force behind their speed changes",
         "velocity and attitude of every build, SARNEX's positions, the BRANTEL builds' positions "
         "from 0.15 s, from a lag of 0.05 s; below 0.15 s, the BRANTEL builds' positions where "
         "the lag times the receivers' largest acceleration before a gap of their positions, "
         "times the time since, exceeds the position sigma",
         "never: for the whole run; the positions held in a gap 10 s after the receivers' "
         "positions come back",
         "runner/motion_time_check.*, runner/speed_change_lag.*, runner/clock_lag_flags.*, "
         "runner/clock_lag_positions.*",
         pass_clock_lag},
        {"antenna_heights", "every antenna set more than 0.5 m below the IMU",
         "position and velocity; the attitude too where the heights differ and the build takes "
         "its heading from the antennas",
         "never: for the whole run", "runner/antenna_heights_check.*", pass_antenna_heights},
        {"arms_left_at_zero",
         "receivers 1 and 2 standing apart at speed while the settings put both antennas at the "
         "IMU",
         "position, velocity and attitude", "never: for the whole run",
         "runner/antenna_separation_check.*", pass_arms_left_at_zero},
    };
    return passes;
}

FlagAttribution apply_flag_passes(const std::vector<ValidityRule>& rules, FlagPassRun& run,
                                  const std::vector<FilterWithholding>& filter_told) {
    run.yaw_left_off = first_gap_leaving_the_yaw_off(run.in, run.out, run.gaps,
                                                     comeback_judge(run.settings, run.build));
    FlagAttribution attribution;
    for (const auto& sample : run.out.filter_status.samples)
        attribution.output_times_s.push_back(sample.first);
    std::vector<unsigned> before = valid_groups(run.out);
    record_filter_rules(attribution, before, filter_told);
    for (const ValidityRule& rule : rules) {
        if (rule.pass == nullptr) continue;
        rule.pass(run);
        std::vector<unsigned> after = valid_groups(run.out);
        attribution.record(rule.key, before, after);
        before = std::move(after);
    }
    say_what_stood_on_raw_observations(run);
    return attribution;
}

}  // namespace runner
