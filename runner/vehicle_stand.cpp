#include "runner/vehicle_stand.h"

#include <algorithm>
#include <cmath>

#include "runner/receiver_speed.h"

namespace runner {

namespace {

// Epochs further apart than a 1-Hz receiver's, with a margin, leave the vehicle unseen between.
constexpr double longest_unseen_s = 1.5;

bool standing(const zeb::data_gnss::VelNed& v) {
    const double speed =
        std::sqrt(double(v.v.x) * v.v.x + double(v.v.y) * v.v.y + double(v.v.z) * v.v.z);
    return speed < vehicle_standing_speed_m_s;
}

}  // namespace

std::optional<double> vehicle_first_stands_at(const ZEB_Data& in, double from_s, double to_s) {
    for (int r = 0; r < kGnssReceiverCount; ++r) {
        const auto& samples = in.gnss_vel_ned[r].samples;
        auto it = std::lower_bound(samples.begin(), samples.end(), from_s,
                                   [](const auto& s, double t) { return s.first < t; });
        bool heard = false;
        std::optional<double> stand_from_s;
        double last_s = from_s;
        for (; it != samples.end() && it->first <= to_s; ++it) {
            if (!usable_receiver_velocity(it->second)) continue;
            // A stand is one the receivers saw throughout, not one across their silence.
            if (!standing(it->second) || it->first - last_s > longest_unseen_s) stand_from_s.reset();
            heard = true;
            last_s = it->first;
            if (!standing(it->second)) continue;
            if (!stand_from_s) stand_from_s = it->first;
            if (it->first - *stand_from_s >= least_stand_s) return stand_from_s;
        }
        if (heard) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace runner
