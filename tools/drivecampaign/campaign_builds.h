#pragma once
// The builds the campaign replays each drive through, and the settings a user would give each
// for a drawn drive: the drive's lever arms (in the IMU's axes for the BRANTEL builds when the
// IMU is turned, as their docs advise; SARNEX told the mounting by "Sensor2Vehicle Sim"), its
// receiver period, tight coupling on raw observations, no start heading (each build finds it).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace drivecampaign {

struct CampaignBuild {
    const char* key;                 // file names and CSV columns
    const char* label;               // the table's row
    const char* plugin;              // the simload build name
    double position_sigma_multiple;  // how many sigmas its position uncertainty stands for
    bool reports_imu_attitude;       // the attitude of a turned IMU, not the vehicle's
};

const std::vector<CampaignBuild>& campaign_builds();
const CampaignBuild* campaign_build(const std::string& key);

nlohmann::json campaign_settings(const CampaignBuild& build, const nlohmann::json& scenario);

// The IMU's turn about its down axis in the vehicle that a scenario draws (deg; 0: none).
double imu_yaw_in_vehicle_deg(const nlohmann::json& scenario);

}  // namespace drivecampaign
