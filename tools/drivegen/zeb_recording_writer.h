#pragma once
// Writes a generated drive as a ZEB recording, packet by packet as the records arrive: one
// sensor packet (set 0x80) per IMU step and one packet per GNSS receiver (sets 0x91 and 0x92)
// per epoch, back to back as a device's log holds them. Raw observations follow in packets of
// their own, as many fields as fit, each field carrying its own time, and the satellite-status
// list after them; ephemerides (with the leap seconds and ionosphere parameters) go one record
// per packet into receiver 1's set, with no time of their own. A base station reports in
// receiver 3's set at every epoch.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tools/drivegen/drive_generator.h"
#include "zeb/value_types.h"

namespace drivegen {

class ZebRecordingWriter : public DriveSink {
  public:
    // Writes to `path`; errors name `shown_name` instead when given (the file that a temporary
    // `path` becomes).
    explicit ZebRecordingWriter(const std::string& path, const std::string& shown_name = "");
    ~ZebRecordingWriter() override;
    ZebRecordingWriter(const ZebRecordingWriter&) = delete;
    ZebRecordingWriter& operator=(const ZebRecordingWriter&) = delete;

    // With a rate set (dividing 100 Hz), the truth is also written as the device filter's
    // output (set 0x82) at that rate; 0, the default, writes none. The output begins
    // `starts_s` after the drive start, and has no heading until `heading_unknown_s`.
    void write_device_filter(const DeviceFilterSettings& settings);
    void write_device_filter(double rate_hz) { write_device_filter(DeviceFilterSettings{rate_hz}); }
    // The IMU's own rate (Hz): 100, the default, writes each 10-ms step as generated; a divisor of
    // 100 sums the steps of each of its periods, a multiple of 100 splits each step into equal
    // parts at its period.
    void write_imu_at(int rate_hz);
    bool on_truth(const TruthRecord& record) override;
    bool on_sensor(const SensorRecord& record) override;
    bool on_gnss(const GnssSolution& solution) override;
    bool on_ephemerides(const EphemerisSet& set) override;
    bool on_raw_observations(const RawObservationEpoch& epoch) override;
    bool on_base_station(const BaseStationRecord& record) override;
    // Flushes and closes; false (with `error`) when anything could not be written.
    bool close();
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    std::int64_t sensor_packets() const { return sensor_packets_; }
    // Solution packets of a receiver.
    std::int64_t gnss_packets(int receiver) const { return gnss_packets_[receiver == 2 ? 1 : 0]; }
    std::int64_t raw_packets(int receiver) const { return raw_packets_[receiver == 2 ? 1 : 0]; }
    std::int64_t ephemeris_packets() const { return ephemeris_packets_; }
    std::int64_t device_filter_packets() const { return device_filter_packets_; }
    std::int64_t echo_packets() const { return echo_packets_; }

  private:
    bool write_packet(const std::uint8_t* bytes, std::size_t length);
    bool write_echoes(const SensorRecord& record);
    bool write_summed_sensor(const SensorRecord& record);
    bool write_split_sensor(const SensorRecord& record);
    bool write_sensor_packet(const SensorRecord& record, double tow,
                             const zeb::Vector3f& delta_theta_rad,
                             const zeb::Vector3f& delta_velocity_g_s);

    // The body-frame velocity echo shares the NED velocity echo's layout.
    static constexpr std::uint8_t vehicle_velocity_echo_descriptor = 0x81;

    std::string path_;
    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    std::string error_;
    std::int64_t sensor_packets_ = 0;
    std::int64_t gnss_packets_[2] = {0, 0};
    std::int64_t raw_packets_[2] = {0, 0};
    std::int64_t ephemeris_packets_ = 0;
    std::int64_t device_filter_period_ms_ = 0;
    DeviceFilterSettings device_filter_;
    std::int64_t device_filter_packets_ = 0;
    std::int64_t echo_packets_ = 0;
    int imu_rate_hz_ = imu_rate_hz;
    // The increments summed so far of a period below 100 Hz, and the grid time of the last of them.
    struct HeldIncrement {
        RecordTime time;
        ImuIncrement increment;
    };
    std::optional<HeldIncrement> held_;
};

}  // namespace drivegen
