#pragma once

#include <functional>

#include "sim/frame/plugin_export.h"
#include "sim/frame/simulation_type.h"

class ZEB_Data;

// The contract between a caller and a simulation plug-in: create, init_settings, initialize,
// then run any number of times, then destroy. The slot order of the virtual operations is part
// of the contract, since an outside loader calls them through this interface only.
class ZEB_PLUGIN_EXPORT ZebSimulation {
public:
    virtual ~ZebSimulation() = default;

    // The settings arrive untyped so that the interface carries no JSON library type; the
    // pointer must name a JSON value of the same library build as the plug-in's.
    virtual bool init_settings(const void* settings) = 0;
    virtual bool initialize() = 0;
    virtual bool reset() = 0;
    virtual bool run(ZEB_Data& in, ZEB_Data& out, const std::function<void(double)>& progress) = 0;
    virtual SimulationType sim_type() = 0;
    // A static text owned by the plug-in.
    virtual const char* sim_name() = 0;
    virtual bool is_data_sufficient(ZEB_Data& data) = 0;

protected:
    ZebSimulation() = default;
    ZebSimulation(const ZebSimulation&) = default;
    ZebSimulation& operator=(const ZebSimulation&) = default;
};
