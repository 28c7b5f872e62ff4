#pragma once
// Every output of a simulated recording read against the truth of its generated drive, quantity
// by quantity: its error, its one-sigma values and whether each is flagged valid, read whatever
// the flags say. What the judgements of the valid flags (the stress drives' in the tests, the
// campaign's in tools/drivecampaign) hold against three sigma, read in one place.

#include <array>
#include <cstddef>
#include <vector>

#include "tools/drivegen/truth_file.h"
#include "zeb/data_filter.h"

class ZEB_Data;

namespace drivecompare {

// The state groups a build's valid flags and sigmas are judged by.
enum class Quantity { position, velocity, roll_pitch, yaw };
inline constexpr std::size_t quantity_count = 4;
inline constexpr std::array<Quantity, quantity_count> quantities = {
    Quantity::position, Quantity::velocity, Quantity::roll_pitch, Quantity::yaw};
const char* quantity_name(Quantity q);

struct QuantityReading {
    bool present = false;  // the recording holds a value at the output
    bool valid = false;    // ... flagged valid
    bool sigma_present = false;
    bool sigma_valid = false;
    std::size_t axes = 0;           // north, east, down; roll, pitch; yaw
    std::array<double, 3> error{};  // m, m/s or deg
    std::array<double, 3> sigma{};  // one sigma, in the error's unit
};

struct OutputReading {
    double t_s = 0.0;  // after the drive's first truth row
    zeb::data_filter::Status status{};
    std::array<QuantityReading, quantity_count> quantities{};

    const QuantityReading& operator[](Quantity q) const {
        return quantities[static_cast<std::size_t>(q)];
    }
};

struct ReadingOptions {
    // How many standard deviations the recorded position sigmas stand for (3 for
    // brantel_gnss_ins_dev and the SARNEX builds, 1 for brantel_dev).
    double position_sigma_multiple = 1.0;
    // The IMU turned so about its down axis in the vehicle, for a build that reports the IMU's
    // attitude: the attitude is read against the IMU's true attitude.
    double sensor_yaw_in_vehicle_deg = 0.0;
    double from_s = 0.0;  // outputs before this (s after the first truth row) are left out
};

// Every output (status sample) from `from_s` on that has a truth row.
std::vector<OutputReading> read_outputs(const ZEB_Data& out, const drivegen::TruthFile& truth,
                                        const ReadingOptions& options);

// Roll, pitch and yaw (deg) of an IMU turned by `yaw_deg` about the vehicle's down axis.
std::array<double, 3> sensor_attitude_deg(const drivegen::TruthRow& row, double yaw_deg);

}  // namespace drivecompare
