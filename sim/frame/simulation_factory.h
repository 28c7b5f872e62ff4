#pragma once

#include "sim/frame/plugin_export.h"
#include "sim/frame/zeb_simulation.h"

// The factory pair that every simulation plug-in exports under plain C names for an outside
// loader. Each plug-in defines both for its own simulation class.
extern "C" {
ZEB_PLUGIN_EXPORT ZebSimulation* CreateSim();
// Null is allowed and does nothing.
ZEB_PLUGIN_EXPORT void DestroySim(ZebSimulation* simulation);
}
