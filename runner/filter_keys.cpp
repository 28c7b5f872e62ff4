/*
 * Looks a key up in one section of the simulation settings and reads it as a switch, with every
 * failed lookup coming back as null.
 */
#include "runner/filter_keys.h"

#include "runner/time_span.h"

namespace runner {

namespace {
const char* const filter_keys_section = "Quenby Filter Configuration";
}  // namespace

const nlohmann::json* filter_key(const RunnerSettings& settings, const char* key) {
    const nlohmann::json& sections = settings.simulation_settings;
    const auto section = sections.find(filter_keys_section);
    if (section == sections.end() || !section->is_object()) return nullptr;
    const auto value = section->find(key);
    if (value == section->end() || !key_present(*value)) return nullptr;
    // Points into `settings`, so it holds only while they live unchanged.
    return &*value;
}

bool switch_on(const RunnerSettings& settings, const char* key, bool by_default) {
    const nlohmann::json* value = filter_key(settings, key);
    if (value == nullptr) return by_default;
    if (value->is_boolean()) return value->get<bool>();
    // 0.5 reads as on; a string falls back to the default, as a missing key does.
    return value->is_number() ? value->get<double>() != 0.0 : by_default;
}

}  // namespace runner
