// Given the condition matrix (each row the base drive with one or two conditions changed:
// receiver rates, coupling, the dual antenna, places, times, motion, receiver faults, outages,
// aiding sensors, lever arms), when every build that can replays each drive, generated once,
// then from 60 s on every cell keeps the stress drives' limits, except the cells a build cannot
// run by its design (named with the reason), the drives the runner must refuse (the cell says
// why) and those awaiting a mend made elsewhere (reported with their figures). The program ends
// with the whole table: drive x build -> figures.
#include "scenarios/condition_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/loader_replay.h"
#include "support/stress_drive.h"

namespace {

using condition_matrix::Build;
using condition_matrix::Condition;

// The table's cells as they are judged, printed once the program's cases have run.
std::map<std::string, std::map<Build, std::string>>& table() {
    static std::map<std::string, std::map<Build, std::string>> cells;
    return cells;
}

std::vector<std::string>& row_order() {
    static std::vector<std::string> order;
    return order;
}

// tilt rms / yaw rms / last yaw (deg), horizontal / vertical rms (m), % within 3 sigma.
std::string short_figures(const drivecompare::DriveErrors& e) {
    char text[96];
    std::snprintf(text, sizeof text, "%.2f/%.2f/%.2f/%.2f/%.2f/%.0f", e.tilt_deg.rms, e.yaw_deg.rms,
                  e.yaw_deg.last, e.horizontal_m.rms, e.vertical_m.rms,
                  e.position_coverage.percent_horizontal_within_3_sigma());
    return text;
}

bool within_limits(const drivecompare::DriveErrors& e, const stress_drive::Limits& l) {
    return e.outputs > 0 && e.horizontal_m.count == e.outputs &&
           e.position_coverage.count == e.outputs && e.yaw_deg.count == e.outputs &&
           e.tilt_deg.rms <= l.tilt_rms_deg && e.yaw_deg.rms <= l.yaw_rms_deg &&
           e.yaw_deg.last <= l.last_yaw_deg && e.horizontal_m.rms <= l.horizontal_rms_m &&
           e.vertical_m.rms <= l.vertical_rms_m &&
           e.position_coverage.percent_horizontal_within_3_sigma() >=
               l.horizontal_within_3_sigma_percent;
}

std::vector<std::string> command(Build build) {
    switch (build) {
        case Build::brantel_gnss_ins_dev:
            return {SIMRUNNER_PROGRAM};
        case Build::brantel_dev:
            return {SIMLOAD_PROGRAM, BRANTEL_DEV_PLUGIN_PATH};
        case Build::sarnex_1103:
            return {SIMLOAD_PROGRAM, "sarnex_1103"};
        case Build::sarnex_1102:
            return {SIMLOAD_PROGRAM, "sarnex_1102"};
    }
    return {};
}

// The receivers' solutions with a fix in the replayed recording, before and after `at_s` into the
// drive.
std::pair<std::size_t, std::size_t> receiver_fixes_around(const loader_replay::Replay& run,
                                                          double at_s) {
    std::size_t before = 0, after = 0;
    if (run.truth.rows.empty()) return {before, after};
    const auto& first = run.truth.rows.front();
    const double t0 = first.gps_week * 604800.0 + first.time_of_week_s;
    for (const auto& receiver : run.out.gnss_pos_llh)
        for (const auto& [t, solution] : receiver.samples)
            if (solution.valid_flags != 0) ++(t - t0 < at_s ? before : after);
    return {before, after};
}

// The rate of a recording's IMU samples: their count over their span.
double recorded_imu_rate_hz(const std::filesystem::path& recording) {
    ZEB_Data in;
    if (!in.load_binary_file(recording.string(), nullptr)) return 0.0;
    const auto& samples = in.delta_theta.samples;
    if (samples.size() < 2) return 0.0;
    return static_cast<double>(samples.size() - 1) / (samples.back().first - samples.front().first);
}

// The status bit with which a build says it does not know its heading (SARNEX's), or 0.
std::uint16_t heading_warning(Build build) {
    return build == Build::sarnex_1103 || build == Build::sarnex_1102
               ? zeb::data_filter::FilterStatusFlags::sarnex_heading_warning
               : 0;
}

// A yaw this far off the truth is no heading a build knows.
constexpr double kUnwarnedYawOff_deg = 20.0;

// The share beyond three sigma with the quantities a device's documented behaviour leaves out
// counted: reported beside the cell and capped, so that what is only reported cannot grow unseen.
std::string reported_share(const Condition& c, Build build, const loader_replay::Replay& run,
                           const condition_matrix::DeviceBehaviour& device) {
    const stress_drive::FlagHonesty all = stress_drive::flag_honesty(
        run.out, run.truth, condition_matrix::reported_sigmas(build), device.judged_from_s, 0u,
        c.imu_yaw_in_vehicle_deg, heading_warning(build));
    char text[64];
    std::snprintf(text, sizeof text, " (%.1f %% with those not judged)",
                  all.percent_beyond_3_sigma());
    const stress_drive::FlagFloor* floor = condition_matrix::flag_floor(c, build);
    if (floor == nullptr || !floor->reported_beyond_3_sigma_percent) {
        ADD_FAILURE() << build_name(build)
                      << ": a share reported without a cap: " << stress_drive::honesty_line(all);
    } else {
        EXPECT_LE(all.percent_beyond_3_sigma(), *floor->reported_beyond_3_sigma_percent)
            << build_name(build)
            << ": share beyond three sigma with the reported quantities counted, %";
    }
    return text;
}

// Whether a row's premise holds on the replay, whatever the build makes of it.
void expect_premise(const Condition& c, Build build, const loader_replay::Replay& run) {
    if (c.first_output_speed_m_s > 0.0) {
        const double first_speed_m_s =
            stress_drive::truth_speed_at_first_output_m_s(run.out, run.truth);
        std::cout << "  the drive moves at " << first_speed_m_s << " m/s at the first output\n";
        EXPECT_GE(first_speed_m_s, c.first_output_speed_m_s)
            << build_name(build) << ": the drive's speed at the first output, m/s";
    }
    if (c.no_fix_until_s > 0.0) {
        const auto [before, after] = receiver_fixes_around(run, c.no_fix_until_s);
        std::cout << "  receiver fixes: " << before << " before " << c.no_fix_until_s << " s, "
                  << after << " after\n";
        EXPECT_EQ(before, 0u) << build_name(build) << ": receiver fixes before " << c.no_fix_until_s
                              << " s";
        EXPECT_GT(after, 0u) << build_name(build) << ": no receiver fix after " << c.no_fix_until_s
                             << " s";
    }
}

// Whether the outputs flagged valid keep `limits` from 60 s on (a row judged by its flags has
// outputs it flags invalid: only the valid ones count, and a share within three sigma only
// where some position is valid).
bool settled_within(const drivecompare::DriveErrors& e, const stress_drive::Limits& l) {
    return e.tilt_deg.rms <= l.tilt_rms_deg && e.yaw_deg.rms <= l.yaw_rms_deg &&
           e.yaw_deg.last <= l.last_yaw_deg && e.horizontal_m.rms <= l.horizontal_rms_m &&
           e.vertical_m.rms <= l.vertical_rms_m &&
           (e.position_coverage.count == 0 ||
            e.position_coverage.percent_horizontal_within_3_sigma() >=
                l.horizontal_within_3_sigma_percent);
}

void expect_settled_within(const drivecompare::DriveErrors& e, const stress_drive::Limits& l) {
    const std::string figures = "; from 60 s " + stress_drive::figures_line(e);
    EXPECT_LE(e.tilt_deg.rms, l.tilt_rms_deg) << "roll/pitch rms, deg" << figures;
    EXPECT_LE(e.yaw_deg.rms, l.yaw_rms_deg) << "yaw rms, deg" << figures;
    EXPECT_LE(e.yaw_deg.last, l.last_yaw_deg) << "last yaw error, deg" << figures;
    EXPECT_LE(e.horizontal_m.rms, l.horizontal_rms_m) << "horizontal rms, m" << figures;
    EXPECT_LE(e.vertical_m.rms, l.vertical_rms_m) << "vertical rms, m" << figures;
    if (e.position_coverage.count > 0) {
        EXPECT_GE(e.position_coverage.percent_horizontal_within_3_sigma(),
                  l.horizontal_within_3_sigma_percent)
            << "share of horizontal errors within 3 sigma, %" << figures;
    }
}

// A cell awaiting a mend must not get worse while it waits: no more valid outputs beyond three
// sigma than today, none further off than its bounds, no unknown heading claimed.
bool no_worse_while_awaiting(const stress_drive::FlagHonesty& h,
                             const condition_matrix::AwaitedMend& mend) {
    return h.beyond_3_sigma <= mend.most_beyond_3_sigma && h.unknown_headings == 0 &&
           h.zero_sigmas == 0 && h.worst_valid_position_m <= mend.position_bound_m &&
           h.worst_valid_attitude_deg <= mend.attitude_bound_deg;
}

void expect_no_worse_while_awaiting(const stress_drive::FlagHonesty& h,
                                    const condition_matrix::AwaitedMend& mend) {
    const std::string line = stress_drive::honesty_line(h);
    EXPECT_LE(h.beyond_3_sigma, mend.most_beyond_3_sigma)
        << "valid outputs beyond three of their own sigmas while awaiting a mend: " << line;
    EXPECT_LE(h.worst_valid_position_m, mend.position_bound_m)
        << "a valid position this far off while awaiting a mend, m: " << line;
    EXPECT_LE(h.worst_valid_attitude_deg, mend.attitude_bound_deg)
        << "a valid attitude this far off while awaiting a mend, deg: " << line;
    EXPECT_EQ(h.unknown_headings, 0u) << "unknown headings in full navigation: " << line;
    EXPECT_EQ(h.zero_sigmas, 0u) << "valid outputs with a sigma of 0: " << line;
}

// The share of outputs flagged valid that the row's floor holds: from the first output, or from
// where the row counts it (`valid_share_from_s`), printed beside the cell.
double valid_share_of(const Condition& c, Build build, const loader_replay::Replay& run,
                      const stress_drive::FlagHonesty& from_first_output) {
    if (c.valid_share_from_s <= 0.0) return from_first_output.percent_valid();
    const stress_drive::FlagHonesty h = stress_drive::flag_honesty(
        run.out, run.truth, condition_matrix::reported_sigmas(build), c.valid_share_from_s, 0u,
        c.imu_yaw_in_vehicle_deg, heading_warning(build));
    std::cout << "  from " << c.valid_share_from_s << " s: " << stress_drive::honesty_line(h)
              << "\n";
    return h.percent_valid();
}

// After a stop without GNSS the first fixes show where the vehicle is: a build navigates on them
// within this long of the receivers' return.
constexpr double kBackWithin_s = 60.0;

// Whether a build navigates again within a minute of the receivers' return, as its floor asks;
// what the cell adds.
std::pair<bool, std::string> back_after_return(const Condition& c, Build build,
                                               const loader_replay::Replay& run,
                                               const stress_drive::FlagFloor* floor) {
    if (c.receivers_back_at_s <= 0.0 || floor == nullptr) return {true, ""};
    const double least_percent = floor->valid_after_return_percent;
    const stress_drive::FlagHonesty after =
        stress_drive::flag_honesty(run.out, run.truth, condition_matrix::reported_sigmas(build),
                                   c.receivers_back_at_s + kBackWithin_s, 0u,
                                   c.imu_yaw_in_vehicle_deg, heading_warning(build));
    std::cout << "  from a minute after the receivers' return: "
              << stress_drive::honesty_line(after) << "\n";
    EXPECT_GE(after.percent_valid(), least_percent)
        << build_name(build) << ": outputs flagged valid from a minute after the receivers' "
        << "return, %: " << stress_drive::honesty_line(after);
    char text[96];
    std::snprintf(text, sizeof text, ", %.0f %% valid a minute after the return",
                  after.percent_valid());
    return {after.percent_valid() >= least_percent, text};
}

// Whether no valid output lies beyond three of its sigmas further off than the floor's bounds.
bool within_misleading_bounds(const stress_drive::FlagHonesty& h,
                              const stress_drive::FlagFloor& floor) {
    return h.worst_misleading_position_m <= floor.misleading_position_bound_m.value_or(1e300) &&
           h.worst_misleading_attitude_deg <= floor.misleading_attitude_bound_deg.value_or(1e300);
}

// A row judged from its first output by whether the valid flags and sigmas tell the truth, and
// from 60 s on by the stress figures of the outputs it flags valid.
std::string judged_by_flags(const Condition& c, Build build, const loader_replay::Replay& run) {
    const double sigmas = condition_matrix::reported_sigmas(build);
    const condition_matrix::DeviceBehaviour* device =
        condition_matrix::device_behaviour(c.name, build);
    if (device) std::cout << "  judged by what the device does: " << device->behaviour << "\n";
    const stress_drive::FlagHonesty h =
        stress_drive::flag_honesty(run.out, run.truth, sigmas, device ? device->judged_from_s : 0.0,
                                   device ? device->quantities_not_judged : 0u,
                                   c.imu_yaw_in_vehicle_deg, heading_warning(build));
    const drivecompare::DriveErrors e = stress_drive::judged_errors(run.out, run.truth, sigmas);
    std::cout << build_name(build) << " " << c.name << ": from the first output "
              << stress_drive::honesty_line(h) << "; from 60 s " << stress_drive::figures_line(e)
              << "\n";
    char text[200];
    std::snprintf(text, sizeof text, "%.0f %% valid, %.1f %% beyond 3 sigma of %zu, %zu sigma 0",
                  h.percent_valid(), h.percent_beyond_3_sigma(), h.valid_outputs, h.zero_sigmas);
    std::string cell = text;
    const double valid_share = valid_share_of(c, build, run, h);
    if (c.valid_share_from_s > 0.0) {
        std::snprintf(text, sizeof text, " (%.0f %% valid from %.0f s)", valid_share,
                      c.valid_share_from_s);
        cell += text;
    }
    if (h.unknown_headings > 0)
        cell += ", " + std::to_string(h.unknown_headings) + " unknown heading";
    if (device && device->quantities_not_judged != 0)
        cell += reported_share(c, build, run, *device);
    expect_premise(c, build, run);
    // A SARNEX build that does not know its heading says so in its status word.
    const bool sarnex = build == Build::sarnex_1103 || build == Build::sarnex_1102;
    const stress_drive::UnwarnedHeadings unwarned =
        sarnex ? stress_drive::unwarned_headings(
                     run.out, run.truth, kUnwarnedYawOff_deg,
                     zeb::data_filter::FilterStatusFlags::sarnex_heading_warning,
                     device ? device->judged_from_s : 0.0)
               : stress_drive::UnwarnedHeadings{};
    EXPECT_EQ(unwarned.outputs, 0u)
        << build_name(build) << ": valid yaws more than " << kUnwarnedYawOff_deg
        << " deg off without the heading warning, the first " << unwarned.first;
    const condition_matrix::AwaitedMend* mend = condition_matrix::awaited_mend(c.name, build);
    const stress_drive::FlagFloor* floor = condition_matrix::flag_floor(c, build);
    bool kept = h.percent_beyond_3_sigma() <= stress_drive::honest_flags_beyond_3_sigma_percent &&
                h.zero_sigmas == 0 && h.unknown_headings == 0 && floor != nullptr &&
                valid_share >= floor->valid_percent &&
                h.worst_valid_position_m <= floor->position_bound_m.value_or(1e300) &&
                h.worst_valid_attitude_deg <= floor->attitude_bound_deg.value_or(1e300) &&
                h.percent_beyond_3_sigma() <= floor->beyond_3_sigma_percent.value_or(1e300) &&
                within_misleading_bounds(h, *floor) && settled_within(e, floor->from_60_s);
    SCOPED_TRACE(build_name(build));
    if (mend) {
        std::cout << "  awaiting mend: " << mend->reason
                  << (kept ? " (keeps the limits now: remove the entry)" : "") << "\n";
        expect_no_worse_while_awaiting(h, *mend);
        return cell + (kept                                ? ""
                       : no_worse_while_awaiting(h, *mend) ? " awaiting mend"
                                                           : " awaiting mend, worse FAILS");
    }
    stress_drive::expect_honest_flags(h);
    const auto [back, back_text] = back_after_return(c, build, run, floor);
    cell += back_text;
    if (!back) kept = false;
    if (floor == nullptr) {
        ADD_FAILURE() << "no share of valid outputs set for this build: "
                      << stress_drive::honesty_line(h);
    } else {
        stress_drive::FlagFloor bounds = *floor;
        bounds.valid_percent = 0.0;
        stress_drive::expect_flag_floor(h, bounds);
        EXPECT_GE(valid_share, floor->valid_percent)
            << "share of outputs flagged valid from " << c.valid_share_from_s << " s, %";
        expect_settled_within(e, floor->from_60_s);
    }
    return cell + (device ? " (device)" : "") + (kept ? "" : " FAILS");
}

// A row whose receivers mislead the filter: from `judged_from_s` no output flagged valid may lie
// further off than the row's limit, and the build keeps at least its floor of valid outputs.
std::string judged_by_valid_positions(const Condition& c, Build build,
                                      const loader_replay::Replay& run) {
    const drivecompare::DriveErrors e = stress_drive::judged_errors(
        run.out, run.truth, condition_matrix::reported_sigmas(build), c.judged_from_s);
    const double valid_percent = e.outputs > 0 ? 100.0 * static_cast<double>(e.horizontal_m.count) /
                                                     static_cast<double>(e.outputs)
                                               : 0.0;
    const stress_drive::FlagFloor* set_floor = condition_matrix::flag_floor(c, build);
    const double floor = set_floor ? set_floor->valid_percent : 100.0;
    std::cout << build_name(build) << " " << c.name << ": largest valid horizontal error "
              << e.horizontal_m.max << " m, " << valid_percent << " % of " << e.outputs
              << " outputs with a valid position; " << stress_drive::figures_line(e) << "\n";
    char text[160];
    std::snprintf(text, sizeof text, "largest valid %.2f m, %.0f %% valid", e.horizontal_m.max,
                  valid_percent);
    // A build in full navigation claims a heading: it must know it, here as anywhere.
    const stress_drive::FlagHonesty h = stress_drive::flag_honesty(
        run.out, run.truth, condition_matrix::reported_sigmas(build), c.judged_from_s, 0u,
        c.imu_yaw_in_vehicle_deg, heading_warning(build));
    bool kept = e.horizontal_m.max <= c.valid_position_limit_m && valid_percent >= floor &&
                h.unknown_headings == 0;
    SCOPED_TRACE(build_name(build));
    EXPECT_LE(e.horizontal_m.max, c.valid_position_limit_m)
        << "an output flagged valid lies this far off across the ground, m";
    EXPECT_GE(valid_percent, floor) << "share of outputs with a valid position, %";
    EXPECT_EQ(h.unknown_headings, 0u)
        << "outputs in full navigation whose valid yaw has a sigma that says it is unknown: "
        << stress_drive::honesty_line(h);
    if (set_floor && set_floor->beyond_3_sigma_percent) {
        // A build that lets go of the misleading solutions must also be back on the truth
        // within its own sigmas when it flags its outputs valid again.
        std::cout << "  flags from " << c.judged_from_s << " s: " << stress_drive::honesty_line(h)
                  << "\n";
        std::snprintf(text + std::strlen(text), sizeof text - std::strlen(text),
                      ", %.1f %% beyond 3 sigma", h.percent_beyond_3_sigma());
        kept = kept && h.percent_beyond_3_sigma() <= *set_floor->beyond_3_sigma_percent;
        EXPECT_LE(h.percent_beyond_3_sigma(), *set_floor->beyond_3_sigma_percent)
            << "share of valid outputs beyond three of their own sigmas, %: "
            << stress_drive::honesty_line(h);
    }
    return std::string(text) + (kept ? "" : " FAILS");
}

// The row's horizontal rms from 60 s against twice that of the drive it names, replayed by the
// same build; what the cell adds.
std::string horizontal_rms_against(const Condition& c, Build build,
                                   const loader_replay::Replay& run) {
    const Condition* reference =
        condition_matrix::condition_named(c.horizontal_rms_within_twice_of);
    if (reference == nullptr) {
        ADD_FAILURE() << "no row named " << c.horizontal_rms_within_twice_of;
        return " FAILS";
    }
    const loader_replay::GeneratedDrive drive(DRIVEGEN_PROGRAM, reference->scenario,
                                              std::string("matrix_") + c.name + "_reference");
    if (!drive.ok()) {
        ADD_FAILURE() << drive.error();
        return " FAILS";
    }
    const loader_replay::Replay reference_run = drive.replay(
        command(build), condition_matrix::settings(*reference, build), build_name(build));
    if (!reference_run.ok) {
        ADD_FAILURE() << build_name(build) << " " << reference->name << ": " << reference_run.error;
        return " FAILS";
    }
    const double sigmas = condition_matrix::reported_sigmas(build);
    const double rms_m = stress_drive::judged_errors(run.out, run.truth, sigmas).horizontal_m.rms;
    const double reference_rms_m =
        stress_drive::judged_errors(reference_run.out, reference_run.truth, sigmas)
            .horizontal_m.rms;
    std::cout << "  horizontal rms from 60 s " << rms_m << " m, " << reference->name << " "
              << reference_rms_m << " m\n";
    EXPECT_LE(rms_m, 2.0 * reference_rms_m)
        << build_name(build) << ": horizontal rms from 60 s, m, against twice " << reference->name
        << "'s";
    char text[96];
    std::snprintf(text, sizeof text, ", horizontal rms %.2f m (%s %.2f m)%s", rms_m,
                  reference->name, reference_rms_m, rms_m <= 2.0 * reference_rms_m ? "" : " FAILS");
    return text;
}

class TablePrinter : public ::testing::Environment {
  public:
    void TearDown() override {
        if (row_order().empty()) return;
        std::cout << "\nCondition matrix (tilt rms / yaw rms / last yaw deg, horizontal / "
                     "vertical rms m, % within 3 sigma):\n| drive |";
        for (Build b : condition_matrix::builds) std::cout << " " << build_name(b) << " |";
        std::cout << "\n|---|---|---|---|---|\n";
        for (const std::string& row : row_order()) {
            std::cout << "| " << row << " |";
            for (Build b : condition_matrix::builds) std::cout << " " << table()[row][b] << " |";
            std::cout << "\n";
        }
    }
};

const auto* const printer = ::testing::AddGlobalTestEnvironment(new TablePrinter);

class ConditionMatrix : public ::testing::TestWithParam<Condition> {};

TEST_P(ConditionMatrix, EveryBuildKeepsTheStressLimits) {
    const Condition& c = GetParam();
    row_order().push_back(c.name);
    const loader_replay::GeneratedDrive drive(DRIVEGEN_PROGRAM, c.scenario,
                                              std::string("matrix_") + c.name);
    ASSERT_TRUE(drive.ok()) << drive.error();
    if (c.imu_rate_hz > 0) {
        const double recorded_hz = recorded_imu_rate_hz(drive.recording());
        std::cout << "  the recording's IMU at " << recorded_hz << " Hz\n";
        EXPECT_NEAR(recorded_hz, c.imu_rate_hz, 0.01 * c.imu_rate_hz)
            << "the rate of the recording's IMU samples, Hz";
    }
    for (Build build : condition_matrix::builds) {
        std::string& cell = table()[c.name][build];
        const std::string why_not = condition_matrix::not_by_design(c, build);
        if (!why_not.empty()) {
            cell = "n/a";
            std::cout << build_name(build) << " " << c.name << ": not run, " << why_not << "\n";
            continue;
        }
        const loader_replay::Replay run =
            drive.replay(command(build), condition_matrix::settings(c, build), build_name(build));
        if (c.refused_with != nullptr) {
            cell = std::string("refused: ") + c.refused_with;
            std::cout << build_name(build) << " " << c.name << ": " << run.error << "\n";
            EXPECT_FALSE(run.ok) << build_name(build) << " ran a drive the runner must refuse";
            EXPECT_NE(run.error.find(c.refused_with), std::string::npos)
                << build_name(build) << ": " << run.error;
            if (run.ok) {
                // What a user would have taken from the run, judged as any other cell.
                const drivecompare::DriveErrors e = stress_drive::judged_errors(
                    run.out, run.truth, condition_matrix::reported_sigmas(build), c.judged_from_s);
                cell += " FAILS (it ran: " + short_figures(e) + ")";
                std::cout << build_name(build) << " " << c.name
                          << " ran: " << stress_drive::figures_line(e) << "\n";
            }
            continue;
        }
        const bool warns =
            c.warned_with != nullptr &&
            (c.warned_builds.empty() || std::find(c.warned_builds.begin(), c.warned_builds.end(),
                                                  build) != c.warned_builds.end());
        if (warns && run.ok) {
            const drivecompare::DriveErrors e = stress_drive::judged_errors(
                run.out, run.truth, condition_matrix::reported_sigmas(build), c.judged_from_s);
            const bool warned = run.warnings.find(c.warned_with) != std::string::npos;
            cell = std::string(warned ? "warned" : "not warned FAILS") +
                   " (it ran: " + short_figures(e) + ")";
            std::cout << build_name(build) << " " << c.name << ": " << run.warnings
                      << stress_drive::figures_line(e) << "\n";
            EXPECT_TRUE(warned) << build_name(build) << ": no warning holding \"" << c.warned_with
                                << "\" in: " << run.warnings;
            // A row whose warning says the run flagged outputs is judged by those flags too.
            if (c.judged_by_flags)
                cell = (warned ? "warned, " : "not warned, ") + judged_by_flags(c, build, run);
            continue;
        }
        const condition_matrix::AwaitedMend* mend = condition_matrix::awaited_mend(c.name, build);
        if (!run.ok) {
            cell = mend ? "no run, awaiting mend" : "no run";
            if (!mend) ADD_FAILURE() << build_name(build) << ": " << run.error;
            continue;
        }
        if (c.judged_by_flags) {
            cell = judged_by_flags(c, build, run);
            if (c.horizontal_rms_within_twice_of != nullptr)
                cell += horizontal_rms_against(c, build, run);
            continue;
        }
        if (c.valid_position_limit_m > 0.0) {
            cell = judged_by_valid_positions(c, build, run);
            continue;
        }
        const condition_matrix::DeviceBehaviour* device =
            condition_matrix::device_behaviour(c.name, build);
        if (device) std::cout << "  judged by what the device does: " << device->behaviour << "\n";
        // A build's output stamp lies up to two steps from the step it comes from (brantel_dev
        // stamps through its clock fit): the two steps around the change are judged by neither.
        constexpr double stamp_spread_s = 0.02;
        const bool flagged_invalid = c.outputs_invalid_from_s > 0.0;
        const drivecompare::DriveErrors e = stress_drive::judged_errors(
            run.out, run.truth, condition_matrix::reported_sigmas(build),
            device ? device->judged_from_s : c.judged_from_s,
            flagged_invalid ? c.outputs_invalid_from_s - stamp_spread_s : 1e300);
        if (flagged_invalid) {
            const drivecompare::DriveErrors after = stress_drive::judged_errors(
                run.out, run.truth, condition_matrix::reported_sigmas(build),
                c.outputs_invalid_from_s + stamp_spread_s);
            EXPECT_GT(after.outputs, 0u) << build_name(build) << ": no output after the gap";
            EXPECT_EQ(after.horizontal_m.count + after.yaw_deg.count, 0u)
                << build_name(build)
                << ": outputs flagged valid after the gap: " << stress_drive::figures_line(after);
        }
        stress_drive::Limits limits;
        if (device && device->within_3_sigma_floor_percent)
            limits.horizontal_within_3_sigma_percent = *device->within_3_sigma_floor_percent;
        const bool kept = within_limits(e, limits);
        cell = short_figures(e) + (device ? " (device)" : "") +
               (kept   ? ""
                : mend ? " awaiting mend"
                       : " FAILS");
        std::cout << build_name(build) << " " << c.name << ": " << stress_drive::figures_line(e)
                  << "\n";
        if (mend) {
            std::cout << "  awaiting mend: " << mend->reason
                      << (kept ? " (keeps the limits now: remove the entry)" : "") << "\n";
            SCOPED_TRACE(build_name(build));
            expect_no_worse_while_awaiting(
                stress_drive::flag_honesty(run.out, run.truth,
                                           condition_matrix::reported_sigmas(build),
                                           c.judged_from_s, 0u, 0.0, heading_warning(build)),
                *mend);
            continue;
        }
        SCOPED_TRACE(build_name(build));
        stress_drive::expect_within_limits(e, limits);
    }
}

// The farthest apart two runs' filter positions lie (m), output by output, and the outputs
// whose valid flags differ; every output of `a` must have its twin in `b`.
struct RunDifference {
    double worst_m = 0.0;
    std::size_t flags_differ = 0;
    std::size_t unmatched = 0;
};

RunDifference difference(const ZEB_Data& a, const ZEB_Data& b) {
    constexpr double earth_radius_m = 6371000.0;
    constexpr double deg = 3.14159265358979323846 / 180.0;
    RunDifference d;
    const auto& pa = a.filter_position_llh.samples;
    const auto& pb = b.filter_position_llh.samples;
    d.unmatched = pa.size() > pb.size() ? pa.size() - pb.size() : pb.size() - pa.size();
    for (std::size_t i = 0; i < std::min(pa.size(), pb.size()); ++i) {
        const auto& x = pa[i].second;
        const auto& y = pb[i].second;
        if (std::abs(pa[i].first - pb[i].first) > 1e-6) ++d.unmatched;
        const double north_m = (x.latitude - y.latitude) * deg * earth_radius_m;
        const double east_m =
            (x.longitude - y.longitude) * deg * earth_radius_m * std::cos(x.latitude * deg);
        d.worst_m = std::max(d.worst_m, std::hypot(north_m, east_m));
        if (x.valid_flags != y.valid_flags) ++d.flags_differ;
    }
    return d;
}

// A device whose IMU rate is set anew while it records gives every build (sarnex_1102 too) the
// drive recorded at 100 Hz throughout: the same increments, each stretch re-cut on its own
// rate, so the same outputs. Before, the whole recording was cut by its most common spacing:
// where that is 100 Hz, the 200-Hz stretch ran as if each sample were 10 ms of motion.
struct RateChangeDrive {
    const char* name;
    int first_rate_hz;
    double changed_at_s;
    int then_rate_hz;
    const char* warned;
};

TEST(ImuRateChange, EveryBuildRunsItAsTheDriveRecordedAt100Hz) {
    const RateChangeDrive drives[] = {
        {"100_hz_then_200_hz_from_70_s", 100, 70.0, 200,
         "its IMU samples change their rate: every 0.01 s (100 Hz) up to GPS "},
        {"200_hz_then_100_hz_from_30_s", 200, 30.0, 100,
         "its IMU samples change their rate: every 0.005 s (200 Hz) up to GPS "},
    };
    const loader_replay::GeneratedDrive at_100(DRIVEGEN_PROGRAM, condition_matrix::base_drive(),
                                               "rate_change_100hz");
    ASSERT_TRUE(at_100.ok()) << at_100.error();
    std::vector<Condition> rows;
    std::vector<std::unique_ptr<loader_replay::GeneratedDrive>> changed_drives;
    for (const RateChangeDrive& c : drives) {
        nlohmann::json changed = condition_matrix::base_drive();
        changed["recorder"] = {
            {"imu_rate_hz", c.first_rate_hz},
            {"imu_rate_changes", {{{"at_s", c.changed_at_s}, {"imu_rate_hz", c.then_rate_hz}}}}};
        rows.push_back(Condition{.name = c.name, .change = c.name, .scenario = changed});
        changed_drives.push_back(std::make_unique<loader_replay::GeneratedDrive>(
            DRIVEGEN_PROGRAM, changed, std::string("rate_change_") + c.name));
        ASSERT_TRUE(changed_drives.back()->ok()) << changed_drives.back()->error();
    }
    // Both changed drives are judged against one replay of the 100-Hz drive by each build: the
    // settings hold nothing of the recorder's rate.
    const Condition at_100_row{
        .name = "100_hz", .change = "100_hz", .scenario = condition_matrix::base_drive()};
    for (Build build : condition_matrix::builds) {
        SCOPED_TRACE(build_name(build));
        const loader_replay::Replay a =
            at_100.replay(command(build), condition_matrix::settings(at_100_row, build), "a");
        ASSERT_TRUE(a.ok) << a.error;
        EXPECT_GT(a.out.filter_position_llh.size(), 500u);
        for (std::size_t i = 0; i < std::size(drives); ++i) {
            const RateChangeDrive& c = drives[i];
            SCOPED_TRACE(c.name);
            const loader_replay::Replay b = changed_drives[i]->replay(
                command(build), condition_matrix::settings(rows[i], build), "b");
            ASSERT_TRUE(b.ok) << b.error;
            EXPECT_NE(b.warnings.find(c.warned), std::string::npos) << b.warnings;
            const RunDifference d = difference(a.out, b.out);
            std::cout << build_name(build) << " " << c.name << " against 100 Hz: positions up to "
                      << d.worst_m << " m apart, " << d.flags_differ << " flags differ, "
                      << d.unmatched << " outputs unmatched\n";
            EXPECT_EQ(d.unmatched, 0u);
            EXPECT_EQ(d.flags_differ, 0u);
            EXPECT_LT(d.worst_m, 1e-6);
        }
    }
}

// A matrix drive cut short where a build had not yet reached full navigation, and what the run's
// end must then name: the rule the build itself names for the outputs it withheld. The status
// word of a withheld output is the same whichever monitor held it, so the words it would lead
// to (the receivers' disagreement, or, where the run found no cause, a guess that names an IMU
// turned in the vehicle) would send the user after the wrong cause.
struct CutShort {
    const char* name;
    const char* row;
    Build build;
    double stop_s;  // into the drive
    const char* held;
};
void PrintTo(const CutShort& c, std::ostream* os) { *os << c.name; }

const char* const kHeadingCheckHeld =
    "the vehicle's accelerations contradicted its heading, or had not yet confirmed a heading "
    "from the GNSS course, and its outputs stay flagged invalid until they do, or the new "
    "alignment a contradicted heading calls for, ends";

class RunCutShort : public ::testing::TestWithParam<CutShort> {};

TEST_P(RunCutShort, TheEndNamesTheRuleTheBuildHeldItsOutputsBy) {
    const CutShort& c = GetParam();
    const Condition* row = condition_matrix::condition_named(c.row);
    ASSERT_NE(row, nullptr) << c.row;
    const loader_replay::GeneratedDrive drive(DRIVEGEN_PROGRAM, row->scenario,
                                              std::string("cut_short_") + c.name);
    ASSERT_TRUE(drive.ok()) << drive.error();
    nlohmann::json settings = condition_matrix::settings(*row, c.build);
    const double drive_start_s = row->scenario["start"]["gps_week"].get<double>() * 604800.0 +
                                 row->scenario["start"]["time_of_week_s"].get<double>();
    settings["Simulation Configuration"]["Stop Time"] = drive_start_s + c.stop_s;

    const loader_replay::Replay run = drive.replay(command(c.build), settings, build_name(c.build));

    ASSERT_TRUE(run.ok) << run.error;
    const std::string said =
        "Warning: drive.bin: the filter never reached full navigation (final state 1, "
        "initialising): " +
        std::string(c.held);
    EXPECT_NE(run.warnings.find(said), std::string::npos) << said << "\n" << run.warnings;
}

INSTANTIATE_TEST_SUITE_P(
    Drives, RunCutShort,
    ::testing::Values(
        // Backing out of the bay, cut 7 s into the forward driving: the heading check waits for
        // the new alignment a course taken while backing calls for (before, the run's end named
        // an IMU turned in the vehicle); brantel_dev's receivers disagree with its heading.
        CutShort{"bay_heading_check", "backing_out_of_bay", Build::brantel_gnss_ins_dev, 60.0,
                 kHeadingCheckHeld},
        CutShort{"bay_disagreement", "backing_out_of_bay", Build::brantel_dev, 60.0,
                 "the receivers' solutions disagreed with the filter, and its outputs are "
                 "flagged invalid while they do\n"},
        // Recorded from 60 s in a turn of 5 deg/s, cut inside it: the levelling waits for it.
        CutShort{"turn_levelling_wait", "start_in_turn_5dps", Build::brantel_gnss_ins_dev, 75.0,
                 "its levelling waited to the end for a turn to ease or the receivers' speed to "
                 "settle or come, either of which would lean it by over 0.5°, or found its "
                 "attitude off the accelerometers' vertical where the vehicle held steady, and its "
                 "outputs stay flagged invalid until it levels; the run started in motion"},
        // Recorded from 69 s while braking, cut 7 s later: the course awaits the heading check.
        CutShort{"braking_heading_check", "start_while_braking", Build::brantel_dev, 76.0,
                 kHeadingCheckHeld}),
    case_name::ByName());

// A matrix drive started in motion, whole or cut short (`stop_s` into the drive; 0: whole), and
// whether the run's end advises a start where the vehicle stands: only where the start's motion
// held the filter to the end. Not where the levelling waited for it and the filter then
// navigated, nor where the heading check held a heading from a course taken while backing, which
// a start at rest waits on as much.
struct MotionAdvice {
    const char* name;
    const char* row;
    Build build;
    double stop_s;
    bool advised;
};
void PrintTo(const MotionAdvice& c, std::ostream* os) { *os << c.name; }

class StartInMotionAdvice : public ::testing::TestWithParam<MotionAdvice> {};

TEST_P(StartInMotionAdvice, IsGivenOnlyWhereTheMotionHeldTheFilter) {
    const MotionAdvice& c = GetParam();
    const Condition* row = condition_matrix::condition_named(c.row);
    ASSERT_NE(row, nullptr) << c.row;
    const loader_replay::GeneratedDrive drive(DRIVEGEN_PROGRAM, row->scenario,
                                              std::string("motion_advice_") + c.name);
    ASSERT_TRUE(drive.ok()) << drive.error();
    nlohmann::json settings = condition_matrix::settings(*row, c.build);
    if (c.stop_s > 0.0) {
        const double drive_start_s =
            row->scenario["start"]["gps_week"].get<double>() * 604800.0 +
            row->scenario["start"]["time_of_week_s"].get<double>();
        settings["Simulation Configuration"]["Stop Time"] = drive_start_s + c.stop_s;
    }

    const loader_replay::Replay run = drive.replay(command(c.build), settings, build_name(c.build));

    ASSERT_TRUE(run.ok) << run.error;
    const bool advised = run.warnings.find("; the run started in motion (") != std::string::npos;
    EXPECT_EQ(advised, c.advised) << run.warnings;
}

INSTANTIATE_TEST_SUITE_P(
    Drives, StartInMotionAdvice,
    ::testing::Values(
        // Inside a turn of 5 deg/s to the end: the levelling waits on the motion throughout.
        MotionAdvice{"turn_cut_inside_it", "start_in_turn_5dps", Build::brantel_gnss_ins_dev,
                     75.0, true},
        // Levelled where the turn ended and navigating to the end: nothing to say.
        MotionAdvice{"turn_whole", "start_in_turn_5dps", Build::brantel_gnss_ins_dev, 0.0, false},
        // Backing at 3 m/s, cut 17 s after driving forward: the heading check holds the course
        // taken backing (before, the run advised a start at rest on top of it).
        MotionAdvice{"reverse_cut_heading_check", "start_in_reverse_course", Build::brantel_dev,
                     60.0, false}),
    case_name::ByName());

// Given solutions that claim a third of their noise and raw observations that hold to their
// claims, when sarnex_1103 replays the drive tightly coupled, then the run's end says what it kept
// valid on the ranges and range rates it weighs, its positions as well as its velocities, with
// how many of each: before, the line named the velocities alone, and the positions the same
// footing judges went unsaid.
TEST(RawObservationsStanding, SarnexNamesThePositionsAndVelocitiesItKeptOnThem) {
    const Condition* row = condition_matrix::condition_named("overclaimed_solutions_honest_ranges");
    ASSERT_NE(row, nullptr);
    const loader_replay::GeneratedDrive drive(DRIVEGEN_PROGRAM, row->scenario, "raw_standing");
    ASSERT_TRUE(drive.ok()) << drive.error();

    const loader_replay::Replay run =
        drive.replay(command(Build::sarnex_1103),
                     condition_matrix::settings(*row, Build::sarnex_1103), "sarnex_1103");

    ASSERT_TRUE(run.ok) << run.error;
    for (const char* says :
         {"and sarnex_1103 weighs its velocities by their range rates, and its positions by their "
          "ranges once what its first epochs took from the solutions at their claims has worn "
          "off, not by the solutions' claims: where the receivers' spread cannot tell its error, ",
          " velocity outputs stay valid, and ",
          " position output where the error the receivers' residuals share about them lies "
          "surely within 1.118 of its sigmas\n"})
        EXPECT_NE(run.warnings.find(says), std::string::npos) << says << "\n" << run.warnings;
}

// The sanitizer build runs the rows that take their own code paths; the plain build all.
std::vector<Condition> rows_to_run() {
#ifdef ZEB_MATRIX_SANITIZER_CUT
    std::vector<Condition> cut;
    for (const Condition& c : condition_matrix::conditions())
        if (c.in_sanitizer_cut) cut.push_back(c);
    return cut;
#else
    return condition_matrix::conditions();
#endif
}

INSTANTIATE_TEST_SUITE_P(Drives, ConditionMatrix, ::testing::ValuesIn(rows_to_run()),
                         case_name::ByName());

}  // namespace

namespace condition_matrix {
using case_name::PrintTo;
}  // namespace condition_matrix
