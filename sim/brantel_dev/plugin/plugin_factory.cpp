// The factory pair, the passed-over counts and which rule withheld each output, that an outside
// loader finds under their plain C names.
#include "sim/brantel_dev/adapter/brantel_simulation.h"
#include "sim/frame/simulation_factory.h"

// The caller owns the returned object and gives it back through DestroySim().
ZebSimulation* CreateSim() { return new brantel_dev::BrantelSimulation(); }

// Pairs with the new in CreateSim(); deleting null does nothing.
void DestroySim(ZebSimulation* simulation) { delete simulation; }

void SimPassedOver(ZebSimulation* simulation, SimPassedOverReport report, void* context) {
    // The cast gives null for a null pointer as well as for another kind of simulation, so both
    // return without a report.
    const auto* brantel = dynamic_cast<const brantel_dev::BrantelSimulation*>(simulation);
    if (brantel == nullptr || report == nullptr) return;
    // Called once even when the count is zero.
    report(context, brantel->aiding_frames_left_out_count(),
           "\"Aiding Frame\" objects of the settings were left out by the filter (one of \"ID\", "
           "\"Rotation Format\", \"Translation\", \"Rotation\" missing, \"ID\" not 1 to 3, "
           "\"Translation\" not three numbers or \"Rotation\" fewer than three)");
}

void SimWithheldBy(ZebSimulation* simulation, SimWithheldByReport report, void* context) {
    const auto* brantel = dynamic_cast<const brantel_dev::BrantelSimulation*>(simulation);
    if (brantel == nullptr || report == nullptr) return;
    // One call per recorded entry, in the order they are held; no entries means no call.
    for (const WithheldOutputs::Entry& e : brantel->withheld_outputs().entries())
        report(context, e.output_time_s, e.rule);
}
