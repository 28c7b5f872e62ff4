// The factory pair that an outside loader finds under its plain C names.
#include "sim/frame/simulation_factory.h"
#include "sim/sarnex/adapter/sarnex_simulation.h"

ZebSimulation* CreateSim() { return new SarnexSimulation(); }

void DestroySim(ZebSimulation* simulation) { delete simulation; }
