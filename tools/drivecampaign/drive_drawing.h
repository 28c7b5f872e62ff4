#pragma once
// One drive of the campaign drawn from the campaign's seed and its number: a route and its start
// (route_drawing.h), where and when it is driven, its receivers, its IMU and its recorder, as a
// drivegen scenario, with the condition classes it drew. The same seed and number give the same
// drive on every machine.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/drivecampaign/route_drawing.h"

namespace drivecampaign {

struct DrawnDrive {
    int number = 0;
    nlohmann::json scenario;
    // "group:value" names, e.g. "start:braking", "gnss_rate:5Hz", "imu:turned"; "clean" when
    // no fault was drawn and the recording starts at rest or at speed.
    std::vector<std::string> classes;
};

DrawnDrive draw_drive(std::uint64_t campaign_seed, int number, DriveSize size);

// The classes a drive counts as faulty by (any of them keeps it from "clean").
bool is_fault_class(const std::string& name);

}  // namespace drivecampaign
