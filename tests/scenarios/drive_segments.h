#pragma once

#include <nlohmann/json.hpp>

// The segments of a drivegen scenario, as the drive tests write them.
namespace drive_segments {

inline nlohmann::json segment(const char* type, double duration_s) {
    return {{"type", type}, {"duration_s", duration_s}};
}
inline nlohmann::json accelerate(double duration_s, double speed_m_s) {
    return {{"type", "accelerate"}, {"duration_s", duration_s}, {"target_speed_m_s", speed_m_s}};
}
inline nlohmann::json turn(double duration_s, double rate_deg_s) {
    return {{"type", "turn"}, {"duration_s", duration_s}, {"rate_deg_s", rate_deg_s}};
}
inline nlohmann::json climb(double duration_s, double height_m) {
    return {{"type", "climb"}, {"duration_s", duration_s}, {"height_change_m", height_m}};
}

}  // namespace drive_segments
