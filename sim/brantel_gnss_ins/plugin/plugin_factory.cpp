// The factory pair that an outside loader finds under its plain C names.
#include "sim/brantel_gnss_ins/adapter/brantel_simulation.h"
#include "sim/frame/simulation_factory.h"

ZebSimulation* CreateSim() { return new BrantelSimulation(); }

void DestroySim(ZebSimulation* simulation) { delete simulation; }
