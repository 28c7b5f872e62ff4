#pragma once

#include <vector>

// Which of its own rules a build's filter withheld each output by: the monitor that decided, or
// the device's own state. Kept beside the outputs, never read by the filter, so that a loader can
// judge each rule by the outputs it withheld (SimWithheldBy); the outputs do not depend on it.
class WithheldOutputs {
  public:
    struct Entry {
        double output_time_s;  // the output's key in the output store
        const char* rule;      // a static text: the rule's key as the build's rule list names it
    };

    // `rule` null: nothing withheld the output, and nothing is kept.
    void record(double output_time_s, const char* rule) {
        if (rule != nullptr) entries_.push_back({output_time_s, rule});
    }
    void clear() { entries_.clear(); }
    const std::vector<Entry>& entries() const { return entries_; }

  private:
    std::vector<Entry> entries_;
};
