// The factory pair, and which rule withheld each output, that an outside loader finds under
// their plain C names.
#include "sim/frame/simulation_factory.h"
#include "sim/sarnex/adapter/sarnex_simulation.h"

ZebSimulation* CreateSim() { return new SarnexSimulation(); }

void DestroySim(ZebSimulation* simulation) { delete simulation; }

void SimWithheldBy(ZebSimulation* simulation, SimWithheldByReport report, void* context) {
    const auto* sarnex = dynamic_cast<const SarnexSimulation*>(simulation);
    if (sarnex == nullptr || report == nullptr) return;
    for (const WithheldOutputs::Entry& e : sarnex->withheld_outputs().entries())
        report(context, e.output_time_s, e.rule);
}
