/*
 * Checks a run's settings against what the chosen build reads and against the recording it
 * replays, and reports what disagrees as warning lines or as a RunError. The review functions pass
 * one vector through static helpers that append to it, so the order of the calls is the order of
 * the lines a user sees. Settings are looked up through one pair of helpers, which treat a missing
 * key and a value of the wrong type alike. A null build skips the checks that rest on build facts.
 * Values the build itself rejects are found by running it once over an empty store.
 */
#include "runner/settings_review.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "runner/run_error.h"

namespace runner {

namespace {

using json = nlohmann::json;

// Never reported as unread, whatever the build's facts say. They are matched only inside
// "Simulation Configuration": the same name in another section is still reported.
const char* const time_span_keys[] = {"Start Time", "Stop Time", "Simulation Duration",
                                      "Start Time Offset"};

bool is_time_span_key(const std::string& section, const std::string& key) {
    return section == "Simulation Configuration" &&
           std::any_of(std::begin(time_span_keys), std::end(time_span_keys),
                       [&](const char* k) { return key == k; });
}

// The known builds that do read the key, for a hint: a key of another build's file.
std::string readers_of(const std::string& section, const std::string& key) {
    // The comma between names is also what unread_key looks for to tell one reader from several,
    // so the separator cannot change here alone.
    std::string readers;
    for (const auto& name : known_build_names()) {
        const BuildFacts* other = build_facts(name);
        if (other == nullptr || !other->reads(section, key)) continue;
        readers += (readers.empty() ? "" : ", ") + name;
    }
    return readers;
}

std::string unread_key(const std::string& section, const std::string& key,
                       const BuildFacts& build) {
    const std::string readers = readers_of(section, key);
    if (readers.empty()) {
        return "unknown key \"" + key + "\" in \"" + section + "\" is ignored: " + build.name +
               " never reads it";
    }
    // Ends in "(a does)" for one reader and "(a, b do)" for several.
    return "key \"" + key + "\" in \"" + section + "\" is ignored: " + build.name +
           " never reads it (" + readers + " do" +
           (readers.find(',') == std::string::npos ? "es" : "") + ")";
}

void review_build_keys(const json& simulation_settings, const BuildFacts& build,
                       std::vector<std::string>& warnings) {
    for (const auto& [section, keys] : simulation_settings.items()) {
        if (!build.reads_section(section)) {
            warnings.push_back("unknown section \"" + section +
                               "\" of \"simulation_settings\" is ignored: " + build.name +
                               " never reads it");
            // One line stands for the whole section; without this every key in it would add a line
            // of its own.
            continue;
        }
        for (const auto& [key, value] : keys.items()) {
            // A value that key_present turns down counts as not given, as it does in setting(), so
            // it draws no warning.
            if (!key_present(value) || is_time_span_key(section, key) || build.reads(section, key))
                continue;
            warnings.push_back(unread_key(section, key, build));
        }
    }
}

// The pointer leads into settings.simulation_settings and holds only while that JSON lives
// unchanged. Null means that the section or key is missing or its value does not count as present.
const json* setting(const RunnerSettings& settings, const char* section, const char* key) {
    const json& sections = settings.simulation_settings;
    const auto s = sections.find(section);
    if (s == sections.end()) return nullptr;
    const auto k = s->find(key);
    if (k == s->end() || !key_present(*k)) return nullptr;
    return &*k;
}

// A number written as a string, such as "5", gives nothing here, just like an absent key; callers
// then take their default or skip their check.
std::optional<double> number_setting(const RunnerSettings& settings, const char* key) {
    const json* value = setting(settings, "Simulation Configuration", key);
    if (value == nullptr || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

// Seconds with the digits a period needs (0.2, 0.333333).
std::string seconds_text(double s) { return readable_number(s) + " s"; }

void review_gnss_period(const RunnerSettings& settings, const BuildFacts& build, const ZEB_Data& in,
                        std::vector<std::string>& warnings) {
    if (!build.default_gnss_period_s) return;
    const auto period_ns = number_setting(settings, "Gnss Sampling Period ns");
    // Nanoseconds to seconds: 200000000 becomes 0.2. Without the key, the build's own default is
    // what gets compared with the recording.
    const double period_s = period_ns ? *period_ns * 1e-9 : *build.default_gnss_period_s;
    for (int r = 0; r < kGnssReceiverCount; ++r) {
        const auto recorded = receiver_period_s(in, r);
        // A hundredth of the period is far above the jitter of recorded times and far below a
        // receiver rate of another setting.
        if (!recorded || std::fabs(*recorded - period_s) <= 0.01 * *recorded) continue;
        // With a period of 1 s and a receiver recorded every 0.2 s, the difference of 0.8 is
        // beyond the tolerance of 0.002, and the line proposes 200000000.
        warnings.push_back(
            std::string("\"Gnss Sampling Period ns\" ") +
            (period_ns ? "is " + readable_number(*period_ns) : "is not given") + ": " + build.name +
            " takes its GNSS epochs every " + seconds_text(period_s) + ", but GNSS receiver " +
            std::to_string(r + 1) + " of the recording gives a solution every " +
            seconds_text(*recorded) +
            ": set \"Gnss Sampling Period ns\": " + readable_number(std::round(*recorded * 1e9)));
        // The first receiver that disagrees ends the check, so a run gets at most one such line
        // even when the receivers differ from each other.
        return;
    }
}

// True for a boolean true or a number other than zero; a string, even "true", counts as off.
bool enabled(const json* value) {
    if (value == nullptr) return false;
    if (value->is_boolean()) return value->get<bool>();
    return value->is_number() && value->get<double>() != 0.0;
}

void review_outage(const RunnerSettings& settings, const BuildFacts& build, const SettledSpan& span,
                   std::vector<std::string>& warnings) {
    if (!enabled(setting(settings, "Simulation Configuration", "GNSS Outage Enabled"))) return;
    // A missing time counts as 0. With both missing the window is empty, so an enabled outage then
    // always draws the warning.
    const double from = number_setting(settings, "GNSS Outage Start Time").value_or(0.0);
    const double to = number_setting(settings, "GNSS Outage Stop Time").value_or(0.0);
    const bool after_start = build.outage_times == OutageTimes::seconds_after_start;
    // Both ends are brought to GPS seconds before the comparison: for a build that counts from the
    // start, 10 to 20 with a span starting at 1000 becomes 1010 to 1020.
    const double from_gps = after_start ? span.start_s + from : from;
    const double to_gps = after_start ? span.start_s + to : to;
    // The comparisons are strict: a window of no length, or one that only touches an end of the
    // span, counts as no overlap. For a span of 1000 to 1100, an outage from 1100 to 1120 is
    // warned about.
    if (to_gps > from_gps && to_gps > span.start_s && from_gps < span.stop_s) return;
    warnings.push_back("the GNSS outage from GPS " + seconds_text(from_gps) + " to GPS " +
                       seconds_text(to_gps) + " does not overlap the simulated span from GPS " +
                       seconds_text(span.start_s) + " to GPS " + seconds_text(span.stop_s) +
                       ": no outage takes place (" + build.name +
                       " reads \"GNSS Outage Start Time\" and \"GNSS Outage Stop Time\" as " +
                       (after_start ? "seconds after the start time" : "GPS seconds") + ")");
}

template <class T>
std::optional<double> most_common_step(const Timeseries<T>& series) {
    const auto& samples = series.samples;
    if (samples.size() < 3) return std::nullopt;
    // Steps rounded to the millisecond, so that the jitter of recorded times counts as one.
    std::map<long long, int> counts;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const double step = samples[i].first - samples[i - 1].first;
        // Steps of 0.1999 s and 0.2001 s both count under 200. Repeated or backward times and
        // breaks of an hour or more are left out, and the finite check has to come before llround,
        // which has no defined result for NaN or infinity.
        if (std::isfinite(step) && step > 0.0 && step < 3600.0) ++counts[std::llround(step * 1e3)];
    }
    if (counts.empty()) return std::nullopt;
    // On a tie the shorter step wins, because the map is ordered by step and max_element returns
    // the first of equal counts: 100 and 200 seen five times each give 0.1 s.
    const auto best =
        std::max_element(counts.begin(), counts.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    return static_cast<double>(best->first) * 1e-3;
}

// The simulations step in 0.01 s of recorded time and output at most once a step, so the build
// takes a period below a step as one step: a higher rate would give fewer outputs than asked for
// without a word.
void review_output_rate(const RunnerSettings& settings, const BuildFacts& build,
                        std::vector<std::string>& warnings) {
    constexpr double highest_rate_hz = 100.0;
    if (!build.reads("Simulation Configuration", "Output Data Rate Hz")) return;
    const auto rate_hz = number_setting(settings, "Output Data Rate Hz");
    if (!rate_hz || !(*rate_hz > highest_rate_hz)) return;
    warnings.push_back("\"Output Data Rate Hz\" is " + readable_number(*rate_hz) + ": " +
                       build.name +
                       " outputs at most once a simulation step of 0.01 s, so the run outputs at " +
                       readable_number(highest_rate_hz) + " Hz");
}

}  // namespace

// `receiver` counts from 0, while the warning text shows it plus one. The ECEF positions are
// consulted only when the latitude and longitude series yields no step.
std::optional<double> receiver_period_s(const ZEB_Data& in, int receiver) {
    if (auto step = most_common_step(in.gnss_pos_llh[receiver])) return step;
    return most_common_step(in.gnss_pos_ecef[receiver]);
}

std::vector<std::string> review_settings(const RunnerSettings& settings, const BuildFacts* build,
                                         bool writes_analysis_files) {
    std::vector<std::string> warnings;
    for (const auto& key : settings.unknown_keys) {
        warnings.push_back("unknown key \"" + key + "\" is ignored");
    }
    if (build != nullptr) {
        review_build_keys(settings.simulation_settings, *build, warnings);
        review_output_rate(settings, *build, warnings);
    }
    const RunnerKeys& keys = settings.keys;
    if (!writes_analysis_files) {
        if (keys.residuals_wanted) {
            warnings.push_back(
                "\"residual_output_json_filename\" is ignored: this simulation writes no such "
                "file");
        }
        if (keys.debug_wanted) {
            warnings.push_back(
                "\"debug_output_csv_filename\" is ignored: this simulation writes no such file");
        }
    }
    return warnings;
}

void refuse_what_the_build_refuses(ZebSimulation& simulation, const RunnerSettings& settings) {
    // A copy, so the zero span set below never reaches the settings of the real run. It has to
    // outlive run(), since the simulation is handed a pointer to it.
    json probe = settings.simulation_settings;
    json& section = probe["Simulation Configuration"];
    section["Start Time"] = 0.0;
    section["Stop Time"] = 0.0;
    simulation.init_settings(&probe);
    simulation.initialize();
    ZEB_Data nothing;
    ZEB_Data out;
    try {
        simulation.run(nothing, out, [](double) {});
    } catch (const json::exception& e) {
        // The two specific handlers must stay ahead of the one for std::exception, a base of both,
        // which would otherwise swallow every refusal.
        throw RunError(settings.path, without_json_tag(e.what()));
    } catch (const std::invalid_argument& e) {
        throw RunError(settings.path, e.what());
    } catch (const std::exception&) {
        // Not the settings: a store without samples is no run. The real run says what it meets.
    }
}

void refuse_output_period_beyond_span(const RunnerSettings& settings, const BuildFacts* build,
                                      const SettledSpan& span) {
    if (build == nullptr || !build->reads("Simulation Configuration", "Output Data Rate Hz"))
        return;
    const auto rate = number_setting(settings, "Output Data Rate Hz");
    if (!rate || !(*rate > 0.0)) return;
    // The build outputs once the time since its last output, counted from GPS time 0 before
    // the first, has reached a period: a period beyond the span's end gives no output at all.
    const double period_s = 1.0 / *rate;
    // Compared with the end of the span in GPS time, not with its length. At 0.0001 Hz the period
    // is 10000 s: a span ending at 5000 is refused, one ending at 20000 passes.
    if (period_s <= span.stop_s) return;
    throw RunError(
        settings.path,
        "\"Output Data Rate Hz\" " + readable_number(*rate) +
            (std::isfinite(period_s) ? " (one output every " + seconds_text(period_s) + ")" : "") +
            " is so low that " + build->name + " would give no output over the span from GPS " +
            seconds_text(span.start_s) + " to GPS " + seconds_text(span.stop_s) +
            "; nothing was run or written (the rate is outputs per second, 5 by "
            "default)");
}

std::optional<double> sparse_output_rate_hz(const RunnerSettings& settings,
                                            const BuildFacts& build) {
    if (!build.reads("Simulation Configuration", "Output Data Rate Hz")) return std::nullopt;
    const auto rate_hz = number_setting(settings, "Output Data Rate Hz");
    // A rate of 0.5 is returned; 1 or more, 0 and negative rates give nothing.
    if (!rate_hz || !(*rate_hz > 0.0) || !(*rate_hz < 1.0)) return std::nullopt;
    return rate_hz;
}

std::vector<std::string> review_against_recording(const RunnerSettings& settings,
                                                  const BuildFacts* build, const ZEB_Data& in,
                                                  const SettledSpan& span) {
    std::vector<std::string> warnings;
    if (build == nullptr) return warnings;
    review_gnss_period(settings, *build, in, warnings);
    review_outage(settings, *build, span, warnings);
    return warnings;
}

}  // namespace runner
