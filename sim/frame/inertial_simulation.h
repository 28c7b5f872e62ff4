#pragma once

#include <nlohmann/json.hpp>

#include "sim/frame/plugin_export.h"
#include "sim/frame/zeb_simulation.h"

// The common base of the simulation adapters: holds the caller's settings as its own copy and
// answers every operation that a concrete simulation does not support with false, 0 or
// "Unknown Sim".
class ZEB_PLUGIN_EXPORT InertialSimulation : public ZebSimulation {
public:
    InertialSimulation() = default;
    InertialSimulation(const InertialSimulation& other) = default;
    // The copy is made first, so a failing copy leaves this object's settings untouched.
    InertialSimulation& operator=(const InertialSimulation& other);
    ~InertialSimulation() override = default;

    // Deep-copies the JSON value that `settings` points to; the caller keeps its own value.
    bool init_settings(const void* settings) override;
    bool initialize() override;
    bool reset() override;
    bool run(ZEB_Data& in, ZEB_Data& out, const std::function<void(double)>& progress) override;
    SimulationType sim_type() override;
    const char* sim_name() override;
    bool is_data_sufficient(ZEB_Data& data) override;

    const nlohmann::json& settings() const { return settings_; }

protected:
    nlohmann::json settings_;
};
