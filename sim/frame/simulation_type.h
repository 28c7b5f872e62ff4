#pragma once

// What kind of navigation filter a simulation plug-in holds, as `sim_type` reports it.
enum SimulationType : int {
    SIMULATION_TYPE_UNKNOWN = 0,
    SIMULATION_TYPE_SARNEX = 3,
    SIMULATION_TYPE_BRANTEL = 5,
};
