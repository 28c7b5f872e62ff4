#pragma once

#include <string>

#include "runner/build_facts.h"

namespace runner {

// The build that runs, as its simulation names it and as the runner knows it (nothing for a
// plug-in of another name).
struct Build {
    std::string name;
    const BuildFacts* facts = nullptr;
};

}  // namespace runner
