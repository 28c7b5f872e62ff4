/*
 * Judges the output recording of a replayed drive against the drive's truth. One path takes error
 * figures over a time span and holds them to limits. The other asks whether the outputs' validity
 * flags are honest: flag_honesty gives each output an OutputJudgement, which compares the errors
 * with the output's own sigmas and is then added to a FlagHonesty total, and the expect functions
 * turn that total into test failures. Two further functions look up truth rows by time themselves,
 * for the speed at the first output and for wrong headings without a warning.
 */
#include "support/stress_drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "support/loader_replay.h"
#include "tools/drivecompare/output_reading.h"

namespace stress_drive {

using drivecompare::QuantityReading;

// The errors cover only the span from `from_s` to `to_s`. `reported_sigmas` is the number
// flag_honesty passes on as the position sigma multiple, so both should get the same value for one
// recording.
drivecompare::DriveErrors judged_errors(const ZEB_Data& out, const drivegen::TruthFile& truth,
                                        double reported_sigmas, double from_s, double to_s) {
    return drivecompare::compare_with_truth(out, truth, {from_s, to_s}, {reported_sigmas});
}

std::string figures_line(const drivecompare::DriveErrors& e) {
    char text[320];
    std::snprintf(text, sizeof text,
                  "roll/pitch rms %.3f deg, yaw rms %.3f deg, last yaw %.3f deg, horizontal rms "
                  "%.3f m, vertical rms %.3f m, horizontal within 3 sigma %.1f %% (%zu outputs)",
                  e.tilt_deg.rms, e.yaw_deg.rms, e.yaw_deg.last, e.horizontal_m.rms,
                  e.vertical_m.rms, e.position_coverage.percent_horizontal_within_3_sigma(),
                  e.outputs);
    return text;
}

void expect_within_limits(const drivecompare::DriveErrors& e, const Limits& limits) {
    ::testing::Test::RecordProperty("figures", figures_line(e));
    // Must come first: with no outputs and none withheld, the count checks below would compare 0
    // with 0 and pass. ASSERT leaves only this function, so the calling test goes on.
    ASSERT_GT(e.outputs, 0u) << "no output from " << judged_from_s << " s on";
    // An equality, not a bound: with 1000 outputs and 3 withheld, exactly 997 must have a
    // position. Withholding fewer than stated fails as well, which keeps the limits up to date.
    EXPECT_EQ(e.horizontal_m.count + limits.withheld_outputs, e.outputs)
        << "outputs without a valid position";
    EXPECT_EQ(e.position_coverage.count + limits.withheld_outputs, e.outputs)
        << "outputs without a valid position sigma";
    EXPECT_EQ(e.yaw_deg.count + limits.withheld_outputs, e.outputs)
        << "outputs without a valid attitude";
    EXPECT_LE(e.tilt_deg.rms, limits.tilt_rms_deg) << "roll/pitch rms, deg";
    EXPECT_LE(e.yaw_deg.rms, limits.yaw_rms_deg) << "yaw rms, deg";
    EXPECT_LE(e.yaw_deg.last, limits.last_yaw_deg) << "last yaw error, deg";
    EXPECT_LE(e.horizontal_m.rms, limits.horizontal_rms_m) << "horizontal rms, m";
    EXPECT_LE(e.vertical_m.rms, limits.vertical_rms_m) << "vertical rms, m";
    EXPECT_GE(e.position_coverage.percent_horizontal_within_3_sigma(),
              limits.horizontal_within_3_sigma_percent)
        << "share of horizontal errors within 3 sigma, %";
}

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr std::uint16_t kFullNavigation =
    static_cast<std::uint16_t>(zeb::data_filter::FilterMode::FULL_NAV);

// Seconds counted from GPS week 0, so times keep rising across the end of a week. Week 2174 at
// 480000 s gives 1315315200.
double truth_row_time(const drivegen::TruthRow& row) {
    return row.gps_week * 604800.0 + row.time_of_week_s;
}

const drivegen::TruthRow* truth_row_at(const drivegen::TruthFile& truth, double t) {
    if (truth.rows.empty()) return nullptr;
    // Truth rows are taken to be 0.01 s apart, so the index follows from the time without a
    // search: 12.34 s after the first row is row 1234.
    const double k = std::round((t - truth_row_time(truth.rows.front())) / 0.01);
    // Tested before the cast, since converting a negative or too large double to an index is
    // undefined. Written with a negation so that a NaN time is turned away too.
    if (!(k >= 0.0) || k >= static_cast<double>(truth.rows.size())) return nullptr;
    const drivegen::TruthRow& row = truth.rows[static_cast<std::size_t>(k)];
    // A gap in the rows would shift the index, so the row's own time must lie within half a step
    // of `t`. The pointer is into `truth` and lasts only as long as its rows.
    return std::fabs(truth_row_time(row) - t) < 0.005 ? &row : nullptr;
}

// The samples must be sorted by time. Only an exactly equal time matches, which ties a value to
// the output it was stamped with and never to a neighbour. One set flag is enough to count as
// valid; otherwise the result is null.
template <typename Samples>
const typename Samples::value_type::second_type* valid_sample_at(const Samples& samples, double t) {
    const auto it = std::lower_bound(samples.begin(), samples.end(), t,
                                     [](const auto& s, double key) { return s.first < key; });
    return it != samples.end() && it->first == t && it->second.valid_flags != 0 ? &it->second
                                                                                : nullptr;
}

// Brings a difference of angles into -180 to 180, so that 359 becomes -1.
double wrapped_deg(double angle) { return std::remainder(angle, 360.0); }

// One output's quantities flagged valid, each against its own sigma.
class OutputJudgement {
  public:
    // `not_judged` is a mask of quantity bits. Those quantities are still examined, but being
    // beyond three sigma isn't held against the output.
    OutputJudgement(double t_s, const zeb::data_filter::Status& status, unsigned not_judged)
        : t_s_(t_s), status_(status), not_judged_(not_judged) {}

    // A quantity without a valid sigma cannot be judged against one; its value is still valid.
    template <std::size_t N>
    void add(Quantity group_index, const char* group, const std::array<const char*, N>& names,
             const std::array<double, N>& errors, const std::array<double, N>* sigmas) {
        // Set before the sigma is looked at, so an output with a valid value but no valid sigma
        // still counts as valid.
        any_valid_ = true;
        if (sigmas == nullptr) return;
        for (std::size_t i = 0; i < N; ++i) {
            const double sigma = (*sigmas)[i];
            // The negated test also catches a negative or NaN sigma, and it keeps the division
            // below from dividing by zero. Such a sigma counts even for a quantity that isn't
            // judged. Only the first one in the output is described.
            if (!(sigma > 0.0)) {
                if (!zero_sigma_) {
                    char text[128];
                    std::snprintf(text, sizeof text, "%s %s at %.2f s (filter state %u)", group,
                                  names[i], t_s_, status_.filter_state);
                    zero_ = text;
                }
                zero_sigma_ = true;
                continue;
            }
            const double multiple = std::fabs(errors[i]) / sigma;
            // Exactly three sigma still passes: 0.75 at a sigma of 0.25 is within, 0.9 is 3.6
            // sigma and beyond.
            if (multiple <= 3.0) continue;
            // Noted before the mask is applied, so the counts by quantity include quantities left
            // out of the verdict.
            beyond_group_[static_cast<std::size_t>(group_index)] = true;
            if ((not_judged_ & quantity_bit(group_index)) != 0) continue;
            beyond_ = true;
            if (multiple > worst_sigmas_) {
                worst_sigmas_ = multiple;
                char text[192];
                std::snprintf(text, sizeof text,
                              "%s %s at %.2f s (filter state %u, flags 0x%x): %.3g off, sigma %.3g",
                              group, names[i], t_s_, status_.filter_state, status_.status_flags,
                              errors[i], sigma);
                worst_ = text;
            }
        }
    }

    // Error bounds hold whatever the sigma: a quantity flagged valid is read as right. Called
    // after the quantity's `add`, so that one beyond three sigma is known.
    void add_position_error(double distance_m) {
        // The largest error of any valid position is kept apart from the largest one that its
        // sigma also failed to cover.
        worst_position_m_ = std::max(worst_position_m_, distance_m);
        if (judged_beyond(Quantity::position))
            misleading_position_m_ = std::max(misleading_position_m_, distance_m);
    }
    void add_attitude_error(const std::array<double, 3>& errors_deg) {
        for (std::size_t i = 0; i < errors_deg.size(); ++i) {
            const double off_deg = std::fabs(errors_deg[i]);
            worst_attitude_deg_ = std::max(worst_attitude_deg_, off_deg);
            // Roll and pitch share one flag: if only roll is beyond three sigma, the pitch error
            // counts as misleading too.
            if (judged_beyond(i < 2 ? Quantity::roll_pitch : Quantity::yaw))
                misleading_attitude_deg_ = std::max(misleading_attitude_deg_, off_deg);
        }
    }

    void add_unknown_heading(double error_deg, double sigma_deg) {
        char text[160];
        std::snprintf(text, sizeof text, "at %.2f s yaw %.1f deg off at a sigma of %.0f deg", t_s_,
                      error_deg, sigma_deg);
        unknown_heading_ = text;
    }

    void count_into(FlagHonesty& h) const {
        // Counted before the early return, so outputs with nothing valid lower the valid
        // percentage.
        ++h.outputs;
        if (!any_valid_) return;
        h.worst_valid_position_m = std::max(h.worst_valid_position_m, worst_position_m_);
        h.worst_valid_attitude_deg = std::max(h.worst_valid_attitude_deg, worst_attitude_deg_);
        h.worst_misleading_position_m =
            std::max(h.worst_misleading_position_m, misleading_position_m_);
        h.worst_misleading_attitude_deg =
            std::max(h.worst_misleading_attitude_deg, misleading_attitude_deg_);
        ++h.valid_outputs;
        // An output adds one at most, however many of its quantities are beyond.
        h.beyond_3_sigma += beyond_ ? 1 : 0;
        // The text must be stored before the count goes up, or the test for the first one would
        // never hold.
        if (zero_sigma_ && h.zero_sigmas == 0) h.first_zero_sigma = zero_;
        h.zero_sigmas += zero_sigma_ ? 1 : 0;
        // The increment sits behind the &&, so outputs without an unknown heading don't raise the
        // count.
        if (!unknown_heading_.empty() && h.unknown_headings++ == 0)
            h.first_unknown_heading = unknown_heading_;
        // One output may count under several quantities, so these four can add up to more than
        // `beyond_3_sigma`.
        for (std::size_t g = 0; g < beyond_group_.size(); ++g)
            h.beyond_by_quantity[g] += beyond_group_[g] ? 1 : 0;
        // Strictly greater, so of two equally bad outputs the earlier one stays as the example.
        if (worst_sigmas_ > h.worst_sigmas) {
            h.worst_sigmas = worst_sigmas_;
            h.worst = worst_;
        }
    }

  private:
    bool judged_beyond(Quantity q) const {
        return beyond_group_[static_cast<std::size_t>(q)] && (not_judged_ & quantity_bit(q)) == 0;
    }

    double t_s_;
    zeb::data_filter::Status status_;
    unsigned not_judged_;
    bool any_valid_ = false;
    bool beyond_ = false;
    bool zero_sigma_ = false;
    std::array<bool, 4> beyond_group_{};
    double worst_sigmas_ = 0.0;
    double worst_position_m_ = 0.0;
    double worst_attitude_deg_ = 0.0;
    double misleading_position_m_ = 0.0;
    double misleading_attitude_deg_ = 0.0;
    std::string worst_;
    std::string zero_;
    std::string unknown_heading_;
};

const std::array<const char*, 3> kNed = {"north", "east", "down"};

}  // namespace

double FlagHonesty::percent_valid() const {
    // With no outputs the share is 0 instead of a division by zero, so a positive floor in
    // expect_flag_floor fails.
    return outputs == 0 ? 0.0
                        : 100.0 * static_cast<double>(valid_outputs) / static_cast<double>(outputs);
}

// The share is of valid outputs, not of all. A build that flags nothing valid gets 0 here and
// looks honest; only the floor on the valid percentage catches it.
double FlagHonesty::percent_beyond_3_sigma() const {
    return valid_outputs == 0
               ? 0.0
               : 100.0 * static_cast<double>(beyond_3_sigma) / static_cast<double>(valid_outputs);
}

namespace {

const QuantityReading& reading_of(const drivecompare::OutputReading& r, Quantity q) { return r[q]; }

// The first `N` of three values, N being 3 at most. A roll/pitch reading uses two of its entries
// and a yaw reading one, and this keeps the others from being judged.
template <std::size_t N>
std::array<double, N> first(const std::array<double, 3>& values) {
    std::array<double, N> f{};
    std::copy_n(values.begin(), N, f.begin());
    return f;
}

}  // namespace

FlagHonesty flag_honesty(const ZEB_Data& out, const drivegen::TruthFile& truth,
                         double reported_sigmas, double from_s, unsigned not_judged,
                         double sensor_yaw_in_vehicle_deg, std::uint16_t heading_warning) {
    FlagHonesty h;
    const auto readings =
        drivecompare::read_outputs(out, truth,
                                   {.position_sigma_multiple = reported_sigmas,
                                    .sensor_yaw_in_vehicle_deg = sensor_yaw_in_vehicle_deg,
                                    .from_s = from_s});
    for (const drivecompare::OutputReading& r : readings) {
        const auto& status = r.status;
        OutputJudgement judged(r.t_s, status, not_judged);
        const QuantityReading& p = reading_of(r, Quantity::position);
        if (p.valid) {
            // A null sigma tells `add` that the value is valid but can't be measured against a
            // sigma.
            judged.add(Quantity::position, "position", kNed, p.error,
                       p.sigma_valid ? &p.sigma : nullptr);
            // The straight-line distance: errors of 3, 4 and 12 m make 13 m.
            judged.add_position_error(std::hypot(p.error[0], p.error[1], p.error[2]));
        }
        const QuantityReading& v = reading_of(r, Quantity::velocity);
        if (v.valid)
            judged.add(Quantity::velocity, "velocity", kNed, v.error,
                       v.sigma_valid ? &v.sigma : nullptr);
        const QuantityReading& tilt = reading_of(r, Quantity::roll_pitch);
        const QuantityReading& yaw = reading_of(r, Quantity::yaw);
        // Validity of roll and pitch stands for the whole attitude: yaw's own valid flag isn't
        // consulted, and `sd` likewise decides for the yaw sigma.
        if (tilt.valid) {
            const bool sd = tilt.sigma_valid;
            // A yaw sigma of `unknown_yaw_sigma_deg` or more says that the heading isn't known,
            // and its error is then kept out of the attitude bounds.
            const bool yaw_claimed = sd && yaw.sigma[0] < unknown_yaw_sigma_deg;
            // ... but a build in full navigation, or one that does not warn of its heading,
            // claims a heading whatever its sigma says.
            const bool heading_claimed =
                status.filter_state == kFullNavigation ||
                (heading_warning != 0 && (status.status_flags & heading_warning) == 0);
            // A heading is counted here when its sigma calls it unknown while the output's state
            // or missing warning presents it as known. With a `heading_warning` of 0 only full
            // navigation counts as such a claim.
            if (sd && !yaw_claimed && heading_claimed)
                judged.add_unknown_heading(yaw.error[0], yaw.sigma[0]);
            // A named variable, because `add` takes the sigmas by pointer.
            const std::array<double, 2> tilt_sigma = first<2>(tilt.sigma);
            judged.add(Quantity::roll_pitch, "attitude",
                       std::array<const char*, 2>{"roll", "pitch"}, first<2>(tilt.error),
                       sd ? &tilt_sigma : nullptr);
            const std::array<double, 1> yaw_sigma = first<1>(yaw.sigma);
            // Yaw is judged against its sigma even when that sigma is wide; only the absolute
            // bound below leaves it out.
            judged.add(Quantity::yaw, "attitude", std::array<const char*, 1>{"yaw"},
                       first<1>(yaw.error), sd ? &yaw_sigma : nullptr);
            // Zero can't raise a maximum, so an unclaimed yaw leaves the worst attitude error to
            // roll and pitch.
            judged.add_attitude_error(
                {tilt.error[0], tilt.error[1], yaw_claimed ? yaw.error[0] : 0.0});
        }
        // Runs for each output, also one with nothing valid, so that the totals cover all that
        // were read.
        judged.count_into(h);
    }
    return h;
}

std::string honesty_line(const FlagHonesty& h) {
    char text[800];
    // The text below names the four counts in the order position, velocity, roll/pitch, yaw, which
    // has to match the numbering of Quantity.
    const auto& by = h.beyond_by_quantity;
    std::snprintf(
        text, sizeof text,
        "%zu valid outputs of %zu (%.1f %%), %zu (%.1f %%) beyond three of their own "
        "sigmas (position %zu, velocity %zu, roll/pitch %zu, yaw %zu), worst valid "
        "errors %.2f m and %.2f deg (beyond three sigma %.2f m and %.2f deg), %zu with a "
        "sigma of 0%s%s, %zu in full navigation "
        "with an unknown heading%s%s%s%s",
        h.valid_outputs, h.outputs, h.percent_valid(), h.beyond_3_sigma, h.percent_beyond_3_sigma(),
        by[0], by[1], by[2], by[3], h.worst_valid_position_m, h.worst_valid_attitude_deg,
        h.worst_misleading_position_m, h.worst_misleading_attitude_deg, h.zero_sigmas,
        h.first_zero_sigma.empty() ? "" : ", the first: ", h.first_zero_sigma.c_str(),
        h.unknown_headings, h.first_unknown_heading.empty() ? "" : ", the first ",
        h.first_unknown_heading.c_str(), h.worst.empty() ? "" : "; worst: ", h.worst.c_str());
    return text;
}

// A small share beyond three sigma is tolerated, but not one sigma of 0 or one unknown heading
// presented as known. With no valid outputs all three checks pass, so expect_flag_floor is needed
// beside it.
void expect_honest_flags(const FlagHonesty& h) {
    ::testing::Test::RecordProperty("flag_honesty", honesty_line(h));
    EXPECT_LE(h.percent_beyond_3_sigma(), honest_flags_beyond_3_sigma_percent)
        << "share of valid outputs beyond three of their own sigmas, %: " << honesty_line(h);
    EXPECT_EQ(h.zero_sigmas, 0u) << "valid outputs with a sigma of 0: " << honesty_line(h);
    EXPECT_EQ(h.unknown_headings, 0u)
        << "outputs in full navigation whose valid yaw has a sigma that says it is unknown: "
        << honesty_line(h);
}

// Only the valid percentage is always checked; each other bound applies when the floor sets it.
// This guards against a build that keeps its flags honest by hardly setting them.
void expect_flag_floor(const FlagHonesty& h, const FlagFloor& floor) {
    EXPECT_GE(h.percent_valid(), floor.valid_percent)
        << "share of outputs flagged valid, %: " << honesty_line(h);
    if (floor.position_bound_m) {
        EXPECT_LE(h.worst_valid_position_m, *floor.position_bound_m)
            << "a valid position this far off, m: " << honesty_line(h);
    }
    if (floor.attitude_bound_deg) {
        EXPECT_LE(h.worst_valid_attitude_deg, *floor.attitude_bound_deg)
            << "a valid attitude this far off, deg: " << honesty_line(h);
    }
    // Narrower than the bound above: a position 20 m off at a sigma of 10 m is only two sigma
    // away, so it counts there but not here.
    if (floor.misleading_position_bound_m) {
        EXPECT_LE(h.worst_misleading_position_m, *floor.misleading_position_bound_m)
            << "a valid position beyond three of its sigmas this far off, m: " << honesty_line(h);
    }
    if (floor.misleading_attitude_bound_deg) {
        EXPECT_LE(h.worst_misleading_attitude_deg, *floor.misleading_attitude_bound_deg)
            << "a valid attitude beyond three of its sigmas this far off, deg: " << honesty_line(h);
    }
    if (floor.beyond_3_sigma_percent) {
        EXPECT_LE(h.percent_beyond_3_sigma(), *floor.beyond_3_sigma_percent)
            << "share of valid outputs beyond three of their own sigmas, %: " << honesty_line(h);
    }
}

double truth_speed_at_first_output_m_s(const ZEB_Data& out, const drivegen::TruthFile& truth) {
    // Outputs stamped before the build knows GPS time have no truth row.
    for (const auto& [t, status] : out.filter_status.samples) {
        // The first output that has a truth row decides, which need not be the first in the
        // recording. The speed includes the vertical part.
        if (const drivegen::TruthRow* row = truth_row_at(truth, t)) {
            const auto& v = row->velocity_ned_m_s;
            return std::hypot(v.x, v.y, v.z);
        }
    }
    // No output matched the truth. Each ordered comparison with NaN is false, so a test that
    // expects the speed above or below a value fails.
    return std::nan("");
}

// Counts the outputs whose valid yaw is more than `off_deg` from the truth while the warning bit
// is clear, and describes the first. Outputs without a truth row or a valid attitude at exactly
// their time are passed over, not counted as wrong.
UnwarnedHeadings unwarned_headings(const ZEB_Data& out, const drivegen::TruthFile& truth,
                                   double off_deg, std::uint16_t heading_warning, double from_s) {
    UnwarnedHeadings u;
    if (truth.rows.empty()) return u;
    const double t0 = truth_row_time(truth.rows.front());
    for (const auto& [t, status] : out.filter_status.samples) {
        // `from_s` counts from the first truth row, not from the first output. A `heading_warning`
        // of 0 matches no status, so then every later output is examined.
        if (t - t0 < from_s || (status.status_flags & heading_warning) != 0) continue;
        const drivegen::TruthRow* row = truth_row_at(truth, t);
        const auto* a = valid_sample_at(out.filter_euler_angles.samples, t);
        if (row == nullptr || a == nullptr) continue;
        // The recorded yaw is in radians and the truth in degrees. Without the wrap, -179 against
        // 179 would be 358 degrees off instead of 2.
        const double off = wrapped_deg(a->yaw / kDeg - row->yaw_deg);
        if (std::fabs(off) <= off_deg) continue;
        // The count is compared before it goes up, so the text is written for the first such
        // output only.
        if (u.outputs++ == 0) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "at %.2f s yaw %.1f deg off (filter state %u, status 0x%x)", t - t0, off,
                          static_cast<unsigned>(status.filter_state),
                          static_cast<unsigned>(status.status_flags));
            u.first = text;
        }
    }
    return u;
}

nlohmann::json brantel_settings(const nlohmann::json& scenario) {
    // A scenario without a rate is taken as 5 Hz, which gives a sampling period of 200000000 ns
    // below.
    const double rate_hz = scenario["gnss"].value("rate_hz", 5.0);
    // The filter starts from the scenario's own start heading and lever arms, so the settings
    // agree with the drive they are used on. The scenario must therefore hold "start" with its
    // heading and two antennas.
    return {{"Simulation Configuration",
             {{"Output Data Rate Hz", 10}, {"Gnss Sampling Period ns", std::round(1e9 / rate_hz)}}},
            {"Sensor Configuration", loader_replay::antenna_lever_arms(scenario)},
            {"Quenby Filter Configuration",
             {{"GNSS Position Measurements Enabled", true},
              {"GNSS Velocity Measurements Enabled", true},
              {"Dual Antenna Measurements Enabled", true},
              {"Enable Tight Coupling", true},
              {"Heading Alignment Method", 1},
              {"Initial Heading", scenario["start"]["heading_deg"]}}}};
}

}  // namespace stress_drive
