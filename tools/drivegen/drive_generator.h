#pragma once
// Walks a scenario's drive in 10-ms IMU steps and hands every record to the sinks as it is
// made: truth at every step, a sensor record at every step after the first, and one solution
// per GNSS receiver at every 5-Hz epoch. With raw observations on, each epoch goes: receiver 1's
// solution, the ephemerides when due, receiver 1's observations, then receiver 2's solution and
// observations, the order in which a receiver's log files ephemerides under its latest time.
// Nothing is kept, so an hour-long drive streams straight to its files.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "tools/drivegen/gnss_model.h"
#include "tools/drivegen/imu_model.h"
#include "tools/drivegen/raw_observations.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/trajectory.h"

namespace drivegen {

inline constexpr double imu_interval_s = 0.01;
// The generator's IMU rate; a recorder may write the increments at another (ZebRecordingWriter).
inline constexpr int imu_rate_hz = 100;
inline constexpr std::int64_t imu_interval_ms = 10;
inline constexpr std::int64_t week_ms = 604800000;

// The time stamp of a generated record. Named apart from the constellation's `GpsTime`, which
// counts seconds rather than milliseconds: one program holds both.
struct RecordTime {
    std::uint16_t week = 0;
    std::int64_t time_of_week_ms = 0;

    double time_of_week_s() const { return static_cast<double>(time_of_week_ms) * 1e-3; }
    // Seconds since the GPS epoch, the time key of recorded samples.
    double seconds() const { return week * 604800.0 + time_of_week_s(); }
};

// The time `ms` later, into the next weeks as needed.
RecordTime later_by(const RecordTime& t, std::int64_t ms);

struct TruthRecord {
    RecordTime time;
    TrajectoryState state;
    // What the recorder makes of this instant: whether it records at all (not in a pause), and
    // how far the device's own time stamps run ahead of `time` (after recorder time steps).
    bool recorded = true;
    std::int64_t device_time_ahead_ms = 0;
};

// Everything the device's sensor set carries for one IMU step. The increments cover the 10 ms
// that end at `time`, the device's time stamp (the GPS time, unless the recorder's time
// stepped).
struct SensorRecord {
    RecordTime time;
    // How far `time` lies off the device's sample grid by the stamps' jitter.
    std::int64_t stamp_jitter_ms = 0;
    // The rate the device writes its IMU at from here on, where the recorder's settings change
    // it inside the drive; 0 before any change (the writer's own rate).
    int imu_rate_hz = 0;
    ImuMeasurement imu;
    Vec3 magnetometer_gauss;
    double pressure_hpa = 0.0;
    bool odometer_enabled = false;
    double odometer_speed_m_s = 0.0;  // mean over the interval
    double odometer_uncertainty_m_s = 0.0;
    // Aiding echoes due at this step (the scenario's rate); true values, declared sigmas.
    bool echoes_due = false;
    AidingEchoSettings echoes;  // which echoes, with their frames and sigmas
    double heading_rad = 0.0;
    Vec3 vehicle_velocity_m_s;  // forward, right, down
    Geodetic position;
    Vec3 velocity_ned_m_s;
};

// The reference station's report at a GNSS epoch (receiver 3).
struct BaseStationRecord {
    RecordTime time;
    Vec3 position_ecef_m;
    double antenna_height_m = 0.0;
    std::uint16_t station_id = 0;
};

// Receives the generated records in time order. A sink that returns false stops the drive
// (a file it cannot write, for instance). While the recorder pauses, only the truth arrives.
class DriveSink {
  public:
    virtual ~DriveSink() = default;
    virtual bool on_truth(const TruthRecord&) { return true; }
    virtual bool on_sensor(const SensorRecord&) { return true; }
    virtual bool on_gnss(const GnssSolution&) { return true; }
    virtual bool on_ephemerides(const EphemerisSet&) { return true; }
    virtual bool on_raw_observations(const RawObservationEpoch&) { return true; }
    virtual bool on_base_station(const BaseStationRecord&) { return true; }
};

// Number of sensor records of the drive (the truth has one more, at the start).
std::int64_t imu_step_count(const Scenario& scenario);

// The scenario must come from parse_scenario. Returns false when a sink stopped the drive, or
// when the scenario asks for something the drive cannot show (a cycle slip on a satellite that
// is not tracked then); `error`, when given, then names the scenario key.
bool generate_drive(const Scenario& scenario, std::initializer_list<DriveSink*> sinks,
                    std::string* error = nullptr);

}  // namespace drivegen
