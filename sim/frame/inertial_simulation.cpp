/*
 * Base behaviour for simulation adapters: settings come in through a deep copy followed by a swap,
 * and the other virtual calls return fixed values for derived classes to override.
 */
#include "sim/frame/inertial_simulation.h"

#include <utility>

InertialSimulation& InertialSimulation::operator=(const InertialSimulation& other) {
    nlohmann::json copy = other.settings_;
    settings_.swap(copy);
    return *this;
}

bool InertialSimulation::init_settings(const void* settings) {
    // The cast is unchecked, so `settings` must be non-null and point to an nlohmann::json.
    nlohmann::json copy = *static_cast<const nlohmann::json*>(settings);
    settings_.swap(copy);
    return true;
}

bool InertialSimulation::initialize() { return false; }

bool InertialSimulation::reset() { return false; }

bool InertialSimulation::run(ZEB_Data&, ZEB_Data&, const std::function<void(double)>&) {
    return false;
}

SimulationType InertialSimulation::sim_type() { return SIMULATION_TYPE_UNKNOWN; }

const char* InertialSimulation::sim_name() { return "Unknown Sim"; }

bool InertialSimulation::is_data_sufficient(ZEB_Data&) { return false; }
