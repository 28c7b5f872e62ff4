#include "sim/sarnex/adapter/sarnex_simulation.h"

// Each plug-in compiles this file with its own name; everything else is shared.
#ifndef SARNEX_BUILD_NAME
#error "SARNEX_BUILD_NAME names the build (sarnex_1103 or sarnex_1102)"
#endif

const char* SarnexSimulation::sim_name() { return "SARNEX (" SARNEX_BUILD_NAME ")"; }
