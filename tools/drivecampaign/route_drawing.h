#pragma once
// A drawn route: the motion segments of one drive (town, country road or highway; turns, hairpins,
// climbs, stops, creeping and reversing stretches), how the recording starts on it (at rest, at
// speed, in a turn, braking, reversing, just after a recorder gap), and the condition classes it
// drew.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/drivecampaign/campaign_random.h"

namespace drivecampaign {

// The short drives of the CI set (about two to three minutes recorded) or the bench campaign's
// (three to eight minutes recorded, and a stop of up to 20 minutes in some).
enum class DriveSize { ci, bench };

enum class StartKind { rest, speed, turn, braking, reversing, after_gap };
const char* start_class(StartKind kind);

struct Stop {
    double from_s = 0.0;  // after the drive start
    double to_s = 0.0;
};

struct Route {
    nlohmann::json segments = nlohmann::json::array();
    double duration_s = 0.0;
    // The recording starts here (the truth at the drive start): a start in motion.
    double recording_starts_s = 0.0;
    StartKind start = StartKind::rest;
    std::vector<Stop> stops;
    std::vector<std::string> classes;
};

Route draw_route(Draw& draw, DriveSize size);

}  // namespace drivecampaign
