#pragma once
// What a simulated recording reached against the truth of the generated drive it replayed:
// position, velocity and attitude errors over a stretch of the drive, and the IMU bias estimate
// beside the biases the generator laid over the recording.

#include <array>
#include <cstddef>
#include <string>

#include "tools/drivegen/truth_file.h"
#include "zeb/data_filter.h"

class ZEB_Data;

namespace drivecompare {

// The truth row at GPS time t (s), when the drive has one there.
const drivegen::TruthRow* truth_row_at(const drivegen::TruthFile& truth, double gps_time_s);

// The GPS time of the drive's first truth row (s), from which stretches are counted.
double drive_start_gps_s(const drivegen::TruthFile& truth);

// A position's error against the truth row's, north, east and down (m).
std::array<double, 3> position_error_ned_m(const zeb::data_filter::PositionLlh& position,
                                           const drivegen::TruthRow& row);

// An attitude's roll, pitch and yaw errors against the truth row's (deg, each within ±180°).
std::array<double, 3> attitude_error_deg(const zeb::data_filter::EulerAngles& attitude,
                                         const drivegen::TruthRow& row);

struct ErrorStats {
    double rms = 0.0;
    double max = 0.0;
    double last = 0.0;
    std::size_t count = 0;

    void add(double error);
};

// How often the error of an axis lay within 1 and 3 of the filter's own sigmas for it: errors
// that the sigmas describe give about 68 % and 99.7 %; the horizontal error counts as within 3
// sigma when north and east both are (about 99.5 %), for positions.
struct SigmaCoverage {
    std::array<std::size_t, 3> within_1_sigma{};  // north, east, down; roll, pitch, yaw
    std::array<std::size_t, 3> within_3_sigma{};
    std::size_t horizontal_within_3_sigma = 0;
    std::size_t count = 0;  // outputs with a valid value and a valid sigma

    // The errors and sigmas of one output, in one unit (m, m/s or deg).
    void add(const std::array<double, 3>& error, const std::array<double, 3>& sigma);
    double percent_within_1_sigma(std::size_t axis) const;
    double percent_within_3_sigma(std::size_t axis) const;
    double percent_horizontal_within_3_sigma() const;
};

struct DriveErrors {
    ErrorStats horizontal_m;
    ErrorStats vertical_m;
    ErrorStats velocity_m_s;  // norm of the NED velocity error
    ErrorStats tilt_deg;      // the larger of the roll and pitch errors
    ErrorStats yaw_deg;
    SigmaCoverage position_coverage;
    // The velocity's (m/s) and the attitude's (deg) errors against their sigmas, which every
    // build records as one-sigma values.
    SigmaCoverage velocity_coverage;
    SigmaCoverage attitude_coverage;
    std::size_t outputs = 0;  // output times inside the stretch
    // Outputs whose GNSS aiding status says a receiver's raw ranges were in use.
    std::size_t tightly_coupled = 0;
    // Outputs with a GNSS aiding status at all: a build that records none says nothing about
    // raw ranges, so `tightly_coupled` means something only when this is not zero.
    std::size_t with_aiding_status = 0;
    // How many standard deviations the recorded position sigmas stand for (see
    // ComparisonOptions); the coverage above has them brought to one sigma.
    double position_sigma_multiple = 1.0;

    // Samples flagged valid whose values they cannot hold (NaN, a latitude beyond the pole, a
    // speed beyond light's): counted, never compared.
    std::size_t impossible_positions = 0;
    std::size_t impossible_velocities = 0;
    std::size_t impossible_attitudes = 0;
    std::size_t impossible_sigmas = 0;

    // Whether any position, velocity or attitude sample was compared.
    bool compared_anything() const;
    std::size_t impossible_samples() const;
};

// Seconds after the first truth row; outputs outside [from_s, to_s] are not compared.
struct Stretch {
    double from_s = 0.0;
    double to_s = 1e300;
};

struct ComparisonOptions {
    // The SARNEX builds and brantel_gnss_ins_dev record three-sigma position uncertainties,
    // brantel_dev one-sigma ones: 3 has the coverage judge the recorded sigmas as three-sigma.
    double position_sigma_multiple = 1.0;
};

// Compares every output time inside the stretch that has a truth row; each quantity only
// where its series' sample is valid.
DriveErrors compare_with_truth(const ZEB_Data& out, const drivegen::TruthFile& truth,
                               Stretch stretch = {});
DriveErrors compare_with_truth(const ZEB_Data& out, const drivegen::TruthFile& truth,
                               Stretch stretch, const ComparisonOptions& options);

// What keeps the truth's rows from being a drive's truth, or an empty string: none at all,
// or rows that do not follow each other every 0.01 s (a row repeated, a gap, rows out of
// order), named with the row's number and GPS time.
std::string truth_rows_problem(const drivegen::TruthFile& truth);

struct BiasEstimate {
    bool valid = false;
    double time_s = 0.0;  // after the first truth row
    std::array<double, 3> accel_m_s2{}, accel_sigma_m_s2{};
    std::array<double, 3> gyro_rad_s{}, gyro_sigma_rad_s{};
};

// The last valid IMU bias estimate of the recording with its uncertainty; one with a value that
// is not finite is passed over.
BiasEstimate last_bias_estimate(const ZEB_Data& out, const drivegen::TruthFile& truth);

// A few lines for a person: the errors of each quantity, rms / max / last ("no valid sample"
// where none was compared), the share of position, velocity and attitude errors within 1 and 3
// sigma, and how many samples flagged valid held values they cannot hold.
std::string describe(const DriveErrors& errors);

}  // namespace drivecompare
