#pragma once

namespace runner {

struct FlagPassRun;

// One rule that decides which of a build's outputs are flagged valid, as a reader lists it: what
// it watches, what it withholds and when it gives the outputs back, and where it lives. A rule
// the build's filter applies to its outputs as it runs has no pass; one the runner adds after
// the run has the pass that applies it.
struct ValidityRule {
    const char* key;  // the name its withheld outputs go by in the flag attribution
    const char* watches;
    const char* withholds;
    const char* gives_back;
    const char* where;
    void (*pass)(FlagPassRun&) = nullptr;
};

}  // namespace runner
