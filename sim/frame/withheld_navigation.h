#pragma once

#include <vector>

// What a build's filter held at an output its own monitors withheld while its device navigated:
// the position and velocity the output would have carried, which it carries as zeros at sigmas of
// 0 instead. Kept beside the outputs and never read by the filter, for a loader that judges the
// monitors against the truth (SimWithheldNavigation); the outputs do not depend on it.
extern "C" {
struct SimHeldNavigation {
    double output_time_s;  // the output's key in the output store
    double latitude_deg;
    double longitude_deg;
    double height_m;  // above the ellipsoid
    // North, east, down: the sigmas as the build's output states them (its own multiple of one
    // sigma), the values as it would have written them, to the bit.
    double position_sigma_m[3];
    double velocity_ned_m_s[3];
    double velocity_sigma_m_s[3];
};
}

class WithheldNavigation {
  public:
    void record(const SimHeldNavigation& held) { entries_.push_back(held); }
    void clear() { entries_.clear(); }
    const std::vector<SimHeldNavigation>& entries() const { return entries_; }

  private:
    std::vector<SimHeldNavigation> entries_;
};
