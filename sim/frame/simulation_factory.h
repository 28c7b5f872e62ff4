#pragma once

#include "sim/frame/plugin_export.h"
#include "sim/frame/withheld_navigation.h"
#include "sim/frame/zeb_simulation.h"

// The factory pair that every simulation plug-in exports under plain C names for an outside
// loader. Each plug-in defines both for its own simulation class.
extern "C" {
ZEB_PLUGIN_EXPORT ZebSimulation* CreateSim();
// Null is allowed and does nothing.
ZEB_PLUGIN_EXPORT void DestroySim(ZebSimulation* simulation);

// Optional: a plug-in that passes over inputs without a word (settings it leaves out, samples it
// drops) exports this to tell a loader how many. It hands each count of the simulation's last
// run, with a static text saying what it counts, to `report`, together with `context`. A loader
// calls it after run and before DestroySim; a plug-in without it tells nothing.
typedef void (*SimPassedOverReport)(void* context, unsigned long long count, const char* what);
ZEB_PLUGIN_EXPORT void SimPassedOver(ZebSimulation* simulation, SimPassedOverReport report,
                                     void* context);

// Optional: a plug-in whose filter withholds outputs by rules of its own (the device's state, the
// monitors its build is given) exports this to tell a loader which rule withheld each output of
// the simulation's last run. It hands `report` each such output's time (its key in the output
// store) with the rule's key (a static text), in output order; an output no rule withheld is not
// handed. A loader calls it after run and before DestroySim.
typedef void (*SimWithheldByReport)(void* context, double output_time_s, const char* rule);
ZEB_PLUGIN_EXPORT void SimWithheldBy(ZebSimulation* simulation, SimWithheldByReport report,
                                     void* context);

// Optional: a plug-in whose filter's monitors withhold outputs in which its device navigates, and
// which then writes zeros in their place, exports this to tell a loader what the filter held at
// each such output (SimHeldNavigation), in output order; an output written as the filter holds
// it is not handed. A loader calls it after run and before DestroySim.
typedef void (*SimHeldNavigationReport)(void* context, const SimHeldNavigation* held);
ZEB_PLUGIN_EXPORT void SimWithheldNavigation(ZebSimulation* simulation,
                                             SimHeldNavigationReport report, void* context);
}
