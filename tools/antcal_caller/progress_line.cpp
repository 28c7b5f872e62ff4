/*
 * Turns a snapshot of the run's record into one line of text, and makes up lines for phases that
 * passed between two looks. passed_phase_lines asks phase_reached how far the run has come, then
 * draws each missed phase through progress_line from a snapshot of its own.
 */
#include "tools/antcal_caller/progress_line.h"

#include <cmath>
#include <cstdio>

namespace antcal_caller {
namespace {

constexpr int kBarWidth = 30;
constexpr int kLoading = 1;
constexpr int kCalibrating = 3;

const char* phase_name(const AntCal::record::Snapshot& s) {
    if (s.finished != 0) return "ending";
    switch (s.state) {
        case 1:
            return "loading";
        case 2:
            return "initialising";
        case 3:
            return "calibrating";
        default:
            return "starting";  // the worker has not stored its first state yet
    }
}

}  // namespace

float shown_progress(float progress) {
    if (!std::isfinite(progress) || progress < 0.0f) return 0.0f;
    return progress > 1.0f ? 1.0f : progress;
}

std::string progress_line(const AntCal::record::Snapshot& s) {
    const float p = shown_progress(s.progress);
    // Adding 0.5 rounds to the nearest cell: 0.25 gives 8.0, so 8 '#' and 22 dots. With p within 0
    // to 1, filled stays within 0 to 30 and the dot count cannot go negative.
    const int filled = static_cast<int>(p * kBarWidth + 0.5f);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kBarWidth - filled), '.');
    char line[512];
    std::snprintf(line, sizeof line, "%-12s [%s] %3d%%  %s%s%s", phase_name(s), bar.c_str(),
                  static_cast<int>(p * 100.0f + 0.5f), s.status_text,
                  s.guidance_text[0] != '\0' ? "  | " : "", s.guidance_text);
    return line;
}

int phase_reached(const AntCal::record::Snapshot& s) {
    if (s.finished != 0) return s.epochs_due > 0 ? kCalibrating : 0;
    return s.state >= kLoading && s.state <= kCalibrating ? s.state : 0;
}

std::vector<std::string> passed_phase_lines(int last_phase_seen,
                                            const AntCal::record::Snapshot& now) {
    std::vector<std::string> lines;
    const int reached = phase_reached(now);
    // Both ends are left out: with 1 last seen and 3 reached, only phase 2 is added.
    for (int phase = last_phase_seen + 1; phase < reached; ++phase) {
        AntCal::record::Snapshot left_behind;
        left_behind.state = phase;
        left_behind.progress = 1.0f;
        lines.push_back(progress_line(left_behind));
    }
    // A finished record would be named "ending", so the calibrating line needs a snapshot that is
    // not finished.
    if (now.finished != 0 && reached > last_phase_seen) {
        AntCal::record::Snapshot ended;
        ended.state = reached;
        ended.progress = now.progress;
        lines.push_back(progress_line(ended));
    }
    return lines;
}

}  // namespace antcal_caller
