/*
 * Splits incoming text into lines in one process-wide log and echoes it to standard error. Each
 * entry point takes the log's mutex, so any thread may write while another reads a copy of the
 * lines.
 */
#include "harlow/host/debug_log.h"

#include <cstdio>
#include <deque>
#include <mutex>

namespace harlow {
namespace {

struct Log {
    std::mutex lock;
    std::deque<std::string> lines;
    std::string partial;
    uint64_t dropped = 0;
};

// Built on first use, so text written during static initialisation already finds a log.
Log& log() {
    static Log instance;
    return instance;
}

}  // namespace

void DebugLog::write(std::string_view text) {
    Log& l = log();
    std::lock_guard<std::mutex> lock(l.lock);
    for (const char c : text) {
        if (c != '\n') {
            l.partial.push_back(c);
            continue;
        }
        l.lines.push_back(std::move(l.partial));
        // A moved-from string has unspecified content, so it is emptied before the next line
        // starts.
        l.partial.clear();
        // The 2001st finished line pushes out the oldest; the unfinished line is not counted.
        if (l.lines.size() > MAX_LINES) {
            l.lines.pop_front();
            ++l.dropped;
        }
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::vector<std::string> DebugLog::lines() {
    Log& l = log();
    std::lock_guard<std::mutex> lock(l.lock);
    std::vector<std::string> out(l.lines.begin(), l.lines.end());
    if (!l.partial.empty()) out.push_back(l.partial);
    return out;
}

uint64_t DebugLog::dropped() {
    Log& l = log();
    std::lock_guard<std::mutex> lock(l.lock);
    return l.dropped;
}

void DebugLog::clear() {
    Log& l = log();
    std::lock_guard<std::mutex> lock(l.lock);
    l.lines.clear();
    l.partial.clear();
    l.dropped = 0;
}

}  // namespace harlow

extern "C" void zeb_host_debug_output(const char* text, size_t length) {
    if (text == nullptr) return;
    harlow::DebugLog::write(std::string_view(text, length));
}
