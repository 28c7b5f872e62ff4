// A second gap inside the stretch the runner withholds after a first one, until the receivers show
// the filter back: the yaw after the comeback is still judged, from the comeback to the run's end.
// Hand-made recordings of a vehicle in a figure of eight whose position and yaw are known, a
// receiver at the IMU with seeded velocity noise, and outputs on the truth but for a yaw off by a
// chosen amount after the first gap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "runner/filter_comeback.h"
#include "runner/flag_passes.h"
#include "support/case_name.h"

namespace gap_inside_a_comeback_test {

using case_name::PrintTo;

constexpr double t0 = 2300 * 604800.0 + 1000.0;
constexpr double deg = std::numbers::pi / 180.0;
constexpr double latitude_deg = 47.0, longitude_deg = 8.0;
constexpr double metres_per_deg = 6378137.0 * std::numbers::pi / 180.0;
constexpr double speed_m_s = 8.0, turn_rad_s = 18.0 * deg;
constexpr double end_s = 300.0;
// The second gap begins and ends before the receivers can show the filter back after the first
// (a span of comeback_span_s from its end).
const runner::SensorGap first_gap{t0 + 100.0, t0 + 103.0, 0.01, 300};
const runner::SensorGap second_gap{t0 + 110.0, t0 + 112.0, 0.01, 200};

// 8 m/s, turning at 18 deg/s, the turn reversing every 20 s: a circle one way, then the same
// circle back the other, each ending where it began.
struct Pose {
    double north_m, east_m, yaw_rad;
};
Pose pose_at(double s) {
    const double radius_m = speed_m_s / turn_rad_s;
    const double phase = std::fmod(s, 40.0);
    if (phase < 20.0) {
        const double psi = phase * turn_rad_s;
        return {radius_m * std::sin(psi), radius_m * (1.0 - std::cos(psi)), psi};
    }
    const double psi = (40.0 - phase) * turn_rad_s;
    return {-radius_m * std::sin(psi), radius_m * (std::cos(psi) - 1.0), psi};
}

double latitude_at(const Pose& p) { return latitude_deg + p.north_m / metres_per_deg; }
double longitude_at(const Pose& p) {
    return longitude_deg + p.east_m / (metres_per_deg * std::cos(latitude_deg * deg));
}

bool in_a_gap(double t) {
    return (t > first_gap.from_s && t < first_gap.to_s) ||
           (t > second_gap.from_s && t < second_gap.to_s);
}

struct Recordings {
    ZEB_Data in, out;
};

// Receiver 1 at 2 Hz (silent in the gaps), claiming 0.5 m and 0.05 m/s and scattering that much
// in velocity; outputs at 10 Hz on the truth at sigmas of 0.1 m, 0.02 m/s and 0.036 deg, their
// yaw `off_after_gap_deg` off after the first gap.
Recordings recorded(double off_after_gap_deg) {
    Recordings r;
    std::mt19937 random(72);
    std::normal_distribution<double> noise(0.0, 0.05);
    for (int k = 1; k <= static_cast<int>(end_s * 2); ++k) {
        const double t = t0 + 0.5 * k;
        if (in_a_gap(t)) continue;
        const Pose p = pose_at(t - t0);
        zeb::data_gnss::PosLlh pos;
        pos.latitude = latitude_at(p);
        pos.longitude = longitude_at(p);
        pos.ellipsoid_height = 400.0;
        pos.horizontal_accuracy = 0.5F;
        pos.vertical_accuracy = 1.0F;
        pos.valid_flags = zeb::data_gnss::PosLlh::ValidFlags::all;
        r.in.gnss_pos_llh[0].add_entry(t, pos);
        zeb::data_gnss::VelNed v;
        v.v.x = static_cast<float>(speed_m_s * std::cos(p.yaw_rad) + noise(random));
        v.v.y = static_cast<float>(speed_m_s * std::sin(p.yaw_rad) + noise(random));
        v.speed_accuracy = 0.05F;
        v.valid_flags = zeb::data_gnss::VelNed::ValidFlags::all;
        r.in.gnss_vel_ned[0].add_entry(t, v);
    }
    for (int k = 1; k <= static_cast<int>(end_s * 10); ++k) {
        const double t = t0 + 0.1 * k;
        const Pose p = pose_at(t - t0);
        const double off_rad = t > first_gap.to_s ? off_after_gap_deg * deg : 0.0;
        r.out.filter_status.add_entry(t, zeb::data_filter::Status{});
        r.out.filter_position_llh.add_entry(t, {latitude_at(p), longitude_at(p), 400.0, 1});
        r.out.filter_position_llh_uncertainty.add_entry(t, {0.1F, 0.1F, 0.2F, 1});
        r.out.filter_velocity_ned.add_entry(
            t, {static_cast<float>(speed_m_s * std::cos(p.yaw_rad)),
                static_cast<float>(speed_m_s * std::sin(p.yaw_rad)), 0.0F, 1});
        r.out.filter_velocity_ned_uncertainty.add_entry(t, {0.02F, 0.02F, 0.02F, 1});
        r.out.filter_euler_angles.add_entry(
            t,
            {0.0F, 0.0F,
             static_cast<float>(std::remainder(p.yaw_rad + off_rad, 2.0 * std::numbers::pi)), 1});
        r.out.filter_euler_angles_uncertainty.add_entry(
            t, {0.001F, 0.001F, static_cast<float>(0.036 * deg), 1});
    }
    return r;
}

// The runner's comeback pass alone over the recordings, as a build without facts of its own.
struct ComebackRun {
    runner::RunnerSettings settings;
    runner::Build build{"test_build", nullptr};
    Recordings r;
    runner::SettledSpan span;
    std::vector<runner::SensorGap> gaps{first_gap, second_gap};
    runner::ImuTurnLag clock_lag;
    runner::AntennaHeights heights;
    runner::RunFindings findings;
    std::vector<std::string> said;

    explicit ComebackRun(double off_after_gap_deg) : r(recorded(off_after_gap_deg)) {}

    void apply() {
        runner::FlagPassRun run{.settings = settings,
                                .build = build,
                                .in = r.in,
                                .out = r.out,
                                .span = span,
                                .gaps = gaps,
                                .clock_lag = clock_lag,
                                .heights = heights,
                                .findings = findings,
                                .said_after_the_run = said};
        std::vector<runner::ValidityRule> comeback;
        for (const runner::ValidityRule& rule : runner::runner_flag_passes())
            if (std::string(rule.key) == "comeback_after_gap") comeback.push_back(rule);
        ASSERT_EQ(comeback.size(), 1U);
        runner::apply_flag_passes(comeback, run);
    }

    // The share of the outputs from `from_s` to `to_s` whose yaw went out valid.
    double valid_share(double from_s, double to_s) const {
        std::size_t outputs = 0, valid = 0;
        for (const auto& [t, a] : r.out.filter_euler_angles.samples) {
            if (t < from_s || t > to_s) continue;
            ++outputs;
            valid += a.valid_flags != 0 ? 1 : 0;
        }
        return outputs == 0 ? 0.0 : static_cast<double>(valid) / static_cast<double>(outputs);
    }
};

struct Case {
    const char* name;
    double off_after_gap_deg;
    bool off;  // whether the yaw after the comeback lies beyond its sigma
};

class GapInsideAComeback : public testing::TestWithParam<Case> {};

// Given a second gap of 2 s inside the stretch withheld after a first gap of 3 s, when the yaw
// after them is 0.3 deg off at a sigma of 0.036 deg, then the outputs from the comeback to the
// end stay withheld, but for those the judgement now and then finds as before, and the line
// after the run says so for a positive span of seconds; when the yaw is right, they go out valid
// from the comeback. Judged only up to the second gap, which begins before the comeback, the yaw
// after such a pair was never judged: every output from the comeback on went out valid with the
// yaw off, and nothing was said of it (on the campaign drive where it was found, the line read
// "flagged invalid for -51.91 s").
TEST_P(GapInsideAComeback, TheYawAfterTheComebackIsJudgedToTheEnd) {
    const Case& c = GetParam();
    ComebackRun run(c.off_after_gap_deg);
    const std::optional<double> back =
        runner::filter_back_at(run.r.in, run.r.out, first_gap.to_s, runner::ComebackJudge{});
    ASSERT_TRUE(back.has_value());
    ASSERT_GT(*back, second_gap.to_s);  // the second gap lies inside the withheld stretch
    run.apply();
    EXPECT_EQ(run.valid_share(first_gap.to_s, *back - 0.05), 0.0);
    if (c.off) {
        // Withheld: 77 % of them 0.3 deg off one way, 96 % the other (the judgement finds a yaw
        // 0.3 deg off as before now and then, as a course noisy by 0.36 deg an epoch may).
        EXPECT_LE(run.valid_share(*back, t0 + end_s), 0.25);
        const auto yaw_line = std::find_if(run.said.begin(), run.said.end(), [](const auto& l) {
            return l.find(" s more, from ") != std::string::npos;
        });
        ASSERT_TRUE(yaw_line != run.said.end()) << "no line on the yaw after the comeback";
        EXPECT_EQ(yaw_line->find("flagged invalid for -"), std::string::npos) << *yaw_line;
    } else {
        EXPECT_EQ(run.valid_share(*back, t0 + end_s), 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GapInsideAComeback,
                         testing::Values(Case{"yaw_0_3_deg_off", 0.3, true},
                                         Case{"yaw_0_3_deg_off_other_way", -0.3, true},
                                         Case{"yaw_right", 0.0, false}),
                         case_name::ByName());

}  // namespace gap_inside_a_comeback_test
