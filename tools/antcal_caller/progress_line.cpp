#include "tools/antcal_caller/progress_line.h"

#include <cmath>
#include <cstdio>

namespace antcal_caller {
namespace {

constexpr int kBarWidth = 30;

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
    const int filled = static_cast<int>(p * kBarWidth + 0.5f);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kBarWidth - filled), '.');
    char line[512];
    std::snprintf(line, sizeof line, "%-12s [%s] %3d%%  %s%s%s", phase_name(s), bar.c_str(),
                  static_cast<int>(p * 100.0f + 0.5f), s.status_text,
                  s.guidance_text[0] != '\0' ? "  | " : "", s.guidance_text);
    return line;
}

}  // namespace antcal_caller
