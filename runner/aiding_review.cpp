#include "runner/aiding_review.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "runner/filter_keys.h"

namespace runner {

namespace {

using json = nlohmann::json;

double number(const RunnerSettings& settings, const char* key, double by_default) {
    const json* value = filter_key(settings, key);
    return value != nullptr && value->is_number() ? value->get<double>() : by_default;
}

bool brantel(const std::string& build_name) { return build_name.rfind("brantel", 0) == 0; }

// The automatic heading sources of a BRANTEL build: the selector as given, else the build's
// default (brantel_gnss_ins_dev names none).
struct Selector {
    int bits = 0;
    bool given = false;
};
Selector heading_selector(const RunnerSettings& settings, const std::string& build_name) {
    const int by_default = build_name == "brantel_dev" ? 2 : 0;
    const json* value = filter_key(settings, "Heading Alignment Selector");
    if (value == nullptr || !value->is_number()) return {by_default, false};
    return {static_cast<int>(value->get<double>()), true};
}

std::string selector_text(const Selector& selector) {
    return "\"Heading Alignment Selector\" " + std::to_string(selector.bits) +
           (selector.given ? "" : " (the default)");
}

// A method other than 0 takes a heading only together with "Initial Heading": without it the
// BRANTEL readers leave the method at 0 and the heading to the selector.
bool method_without_initial_heading(const RunnerSettings& settings) {
    return number(settings, "Heading Alignment Method", 0.0) != 0.0 &&
           filter_key(settings, "Initial Heading") == nullptr;
}

bool initial_heading_taken(const RunnerSettings& settings) {
    return number(settings, "Heading Alignment Method", 0.0) != 0.0 &&
           filter_key(settings, "Initial Heading") != nullptr;
}

std::string method_text(const RunnerSettings& settings) {
    return "\"Heading Alignment Method\" " +
           readable_number(number(settings, "Heading Alignment Method", 0.0)) +
           " without \"Initial Heading\"";
}

template <class Series>
auto first_in_span(const Series& series, const SettledSpan& span) {
    return std::lower_bound(series.samples.begin(), series.samples.end(), span.start_s,
                            [](const auto& s, double t) { return s.first < t; });
}

bool raw_observations_in(const ZEB_Data& in, const SettledSpan& span) {
    for (const auto& series : in.gnss_raw) {
        for (auto it = first_in_span(series, span);
             it != series.samples.end() && it->first <= span.stop_s; ++it)
            if (!it->second.empty()) return true;
    }
    return false;
}

// Whether the receiver (0 or 1) wrote any raw observation set in the span, empty ones too.
bool raw_sets_in(const ZEB_Data& in, std::size_t receiver, const SettledSpan& span) {
    const auto& series = in.gnss_raw[receiver];
    const auto it = first_in_span(series, span);
    return it != series.samples.end() && it->first <= span.stop_s;
}

// The position and velocity updates of the BRANTEL builds: off by default in
// brantel_gnss_ins_dev, on in brantel_dev. Without position updates the start position taken
// from the receivers is all the filter has of them; brantel_gnss_ins_dev also sets its velocity
// only from the receivers' velocity, so without those updates it never has one.
void review_brantel_updates(const RunnerSettings& settings, const std::string& build_name,
                            std::vector<std::string>& warnings) {
    const bool by_default = build_name == "brantel_dev";
    const bool position = switch_on(settings, "GNSS Position Measurements Enabled", by_default);
    const bool velocity = switch_on(settings, "GNSS Velocity Measurements Enabled", by_default);
    const bool velocity_needs_key = build_name == "brantel_gnss_ins_dev";
    const std::string defaults = by_default ? "" : " (the default)";
    if (!position && !velocity) {
        warnings.push_back(
            "neither \"GNSS Position Measurements Enabled\" nor \"GNSS Velocity Measurements "
            "Enabled\" is on" +
            (by_default ? std::string() : " (both are off by default)") + ": " + build_name +
            " takes its start position from the receivers and then navigates on the IMU alone" +
            (velocity_needs_key ? ", its velocity never valid" : "") +
            "; set both to true to aid it with the receivers' solutions");
        return;
    }
    if (!position) {
        warnings.push_back("\"GNSS Position Measurements Enabled\" is off" + defaults + ": " +
                           build_name +
                           " takes its start position from the receivers and no receiver "
                           "position after it, so its position drifts; set it to true");
    }
    if (!velocity && velocity_needs_key) {
        warnings.push_back("\"GNSS Velocity Measurements Enabled\" is off" + defaults + ": " +
                           build_name +
                           " sets its velocity only from the receivers' velocity, so no output "
                           "holds a valid velocity; set it to true");
    }
}

// A method given without its heading: the run takes the heading from the selector instead (a
// selector naming no source is said where the run ends in vertical-gyro mode).
void review_brantel_heading(const RunnerSettings& settings, const std::string& build_name,
                            std::vector<std::string>& warnings) {
    const Selector selector = heading_selector(settings, build_name);
    if (!method_without_initial_heading(settings) || selector.bits == 0) return;
    warnings.push_back(method_text(settings) + " gives no heading: " + build_name +
                       " takes its heading from " + selector_text(selector) +
                       " instead; give \"Initial Heading\" in degrees to start from it");
}

// brantel_gnss_ins_dev hands raw observations to its dual-antenna engine only with both
// receivers' sets of an epoch: a receiver 2 that writes none (unplugged, or never connected)
// leaves it without the dual antenna's heading and update and without the delta ranges of tight
// coupling, with receiver 1's solutions alone. With no other heading source it never leaves
// vertical-gyro mode, and nothing else in the run says why.
void review_brantel_receiver_2(const RunnerSettings& settings, const std::string& build_name,
                               const ZEB_Data& in, const SettledSpan& span,
                               std::vector<std::string>& warnings) {
    if (build_name != "brantel_gnss_ins_dev") return;
    const Selector selector = heading_selector(settings, build_name);
    const bool dual =
        switch_on(settings, "Dual Antenna Measurements Enabled", true) || (selector.bits & 1) != 0;
    const bool tight = switch_on(settings, "Enable Tight Coupling", true);
    if (!(dual || tight) || !raw_sets_in(in, 0, span) || raw_sets_in(in, 1, span)) return;
    std::string text = "GNSS receiver 2 writes no raw observations from GPS " +
                       readable_number(span.start_s) + " s to GPS " + readable_number(span.stop_s) +
                       " s, receiver 1 does: " + build_name +
                       " takes raw observations only with both receivers' sets of an epoch, so "
                       "it has neither the dual antenna's heading and update nor tight coupling "
                       "on this recording and navigates on receiver 1's solutions";
    if ((selector.bits & ~1) == 0 && !initial_heading_taken(settings)) {
        text += "; " + selector_text(selector) +
                " names no other heading source, so it stays in vertical-gyro mode: add 2 to "
                "take the heading from the GNSS course, or give \"Initial Heading\"";
    }
    warnings.push_back(text);
}

// SARNEX tight coupling (on by default; hybrid keeps the positions, loose clears both) replaces
// the receivers' autonomous positions with pseudoranges after 20 position updates: on a recording
// without raw observations no position aids the filter from then on.
void review_sarnex_coupling(const RunnerSettings& settings, const std::string& build_name,
                            const ZEB_Data& in, const SettledSpan& span,
                            std::vector<std::string>& warnings) {
    const bool loose = switch_on(settings, "GNSS Coupling Loose", false);
    const bool hybrid = switch_on(settings, "GNSS Coupling Hybrid", false);
    const bool tight = switch_on(settings, "GNSS Coupling Tight", true);
    if (loose || hybrid || !tight || raw_observations_in(in, span)) return;
    const bool given = filter_key(settings, "GNSS Coupling Tight") != nullptr;
    warnings.push_back(
        std::string("tight coupling is on (\"GNSS Coupling Tight\"") +
        (given ? "" : " 1, the default") +
        ") but the recording holds no raw observations from GPS " + readable_number(span.start_s) +
        " s to GPS " + readable_number(span.stop_s) + " s: " + build_name +
        " takes each receiver's autonomous positions for their first 20 updates only and then "
        "waits for pseudoranges in their place; set \"GNSS Coupling Tight\": 0 to go on "
        "taking the positions");
}

}  // namespace

std::vector<std::string> review_aiding(const RunnerSettings& settings,
                                       const std::string& build_name, const ZEB_Data& in,
                                       const SettledSpan& span) {
    std::vector<std::string> warnings;
    if (brantel(build_name)) {
        review_brantel_updates(settings, build_name, warnings);
        review_brantel_heading(settings, build_name, warnings);
        review_brantel_receiver_2(settings, build_name, in, span, warnings);
    } else if (build_name.rfind("sarnex", 0) == 0) {
        review_sarnex_coupling(settings, build_name, in, span, warnings);
    }
    return warnings;
}

std::string missing_heading_cause(const RunnerSettings& settings, const std::string& build_name) {
    if (!brantel(build_name)) return {};
    const Selector selector = heading_selector(settings, build_name);
    if (selector.bits != 0 || initial_heading_taken(settings)) return {};
    if (method_without_initial_heading(settings)) {
        return method_text(settings) + " gives no heading (" + build_name +
               " takes one from the method only with it) and " + selector_text(selector) +
               " names no automatic heading source; give \"Initial Heading\" in degrees, or set "
               "the selector";
    }
    return "with " + selector_text(selector) + " " + build_name +
           " has no automatic heading source; set the selector, or \"Heading Alignment "
           "Method\" 1 with an \"Initial Heading\"";
}

std::optional<double> initial_heading_taken_deg(const RunnerSettings& settings) {
    if (!initial_heading_taken(settings)) return std::nullopt;
    return number(settings, "Initial Heading", 0.0);
}

std::string given_heading_at_moved_start(double heading_deg,
                                         const std::optional<ReceiverSpeed>& motion) {
    std::string text = "\"Initial Heading\" " + readable_number(heading_deg) +
                       "° is applied at this start, though it was meant for the recording's";
    if (motion && motion->course_deg) {
        text += " (the vehicle's course there is " +
                readable_number(std::round(*motion->course_deg)) + "° by GNSS receiver " +
                std::to_string(motion->receiver) + ")";
    }
    return text +
           ": leave it out of such a run and take the heading from a source (\"Heading Alignment "
           "Selector\"), or give the heading at this start";
}

}  // namespace runner
