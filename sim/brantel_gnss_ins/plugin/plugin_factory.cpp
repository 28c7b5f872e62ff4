// The factory pair, which rule withheld each output and what the filter held there, that an
// outside loader finds under their plain C names.
#include "sim/brantel_gnss_ins/adapter/brantel_simulation.h"
#include "sim/frame/simulation_factory.h"

ZebSimulation* CreateSim() { return new BrantelSimulation(); }

void DestroySim(ZebSimulation* simulation) { delete simulation; }

void SimWithheldBy(ZebSimulation* simulation, SimWithheldByReport report, void* context) {
    const auto* brantel = dynamic_cast<const BrantelSimulation*>(simulation);
    if (brantel == nullptr || report == nullptr) return;
    for (const WithheldOutputs::Entry& e : brantel->withheld_outputs().entries())
        report(context, e.output_time_s, e.rule);
}

void SimWithheldNavigation(ZebSimulation* simulation, SimHeldNavigationReport report,
                           void* context) {
    const auto* brantel = dynamic_cast<const BrantelSimulation*>(simulation);
    if (brantel == nullptr || report == nullptr) return;
    for (const SimHeldNavigation& held : brantel->withheld_navigation().entries())
        report(context, &held);
}
