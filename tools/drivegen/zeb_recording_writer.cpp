#include "tools/drivegen/zeb_recording_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "tools/drivegen/device_filter_output.h"
#include "zeb/add_field.h"
#include "zeb/commands_aiding.h"
#include "zeb/data_gnss.h"
#include "zeb/data_sensor.h"
#include "zeb/data_shared.h"
#include "zeb/packet.h"

namespace drivegen {
namespace {

// Accuracy a receiver claims for its own clock terms while it has a fix.
constexpr double clock_bias_accuracy_s = 1e-8;
constexpr double clock_drift_accuracy_s_s = 1e-10;
// Without a fix the receiver only coasts its clock: the values go on (its measurements are still
// taken on that clock) but nothing vouches for them, so the flags are clear and the accuracies
// those of a free-running oscillator, not of a solution.
constexpr double coasting_clock_bias_accuracy_s = 1e-6;
constexpr double coasting_clock_drift_accuracy_s_s = 1e-7;

zeb::Vector3f as_float(const Vec3& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// A packet under construction in a buffer of the largest packet size.
class PacketBuilder {
  public:
    explicit PacketBuilder(std::uint8_t descriptor_set)
        : view_(make_packet_view(bytes_, sizeof bytes_, descriptor_set)) {}
    // The view points into this object's own buffer.
    PacketBuilder(const PacketBuilder&) = delete;
    PacketBuilder& operator=(const PacketBuilder&) = delete;

    // Starts a new packet of the same set in the same buffer.
    void restart() {
        const std::uint8_t set = packet_descriptor_set(view_);
        view_ = make_packet_view(bytes_, sizeof bytes_, set);
        fits_ = true;
    }

    template <class T>
    void add(const T& field) {
        fits_ = zeb::add_field(view_, field) && fits_;
    }
    // A field under another descriptor than its struct's own.
    template <class T>
    void add(const T& field, std::uint8_t descriptor) {
        fits_ = zeb::add_field(view_, field, descriptor) && fits_;
    }
    // False, with the packet unchanged, when the field no longer fits.
    template <class T>
    bool try_add(const T& field) {
        return zeb::add_field(view_, field);
    }
    bool empty() const { return packet_payload_length(view_) == 0; }

    // Every packet this writer builds fits by construction; false means a layout changed.
    bool finish() {
        packet_finalize(view_);
        return fits_;
    }
    const std::uint8_t* bytes() const { return bytes_; }
    std::size_t length() const { return packet_total_length(view_); }

  private:
    std::uint8_t bytes_[ZEB_PACKET_MAX_LENGTH] = {};
    zeb_packet_view view_;
    bool fits_ = true;
};

zeb::data_shared::GpsTimestamp shared_time(std::uint16_t week, double tow_s) {
    zeb::data_shared::GpsTimestamp t;
    t.tow = tow_s;
    t.week_number = week;
    t.valid_flags = zeb::data_shared::GpsTimestamp::ValidFlags::time_valid;
    return t;
}

void add_gnss_solution_fields(PacketBuilder& p, const GnssSolution& g) {
    namespace gnss = zeb::data_gnss;
    gnss::PosLlh llh;
    gnss::PosEcef ecef;
    gnss::VelNed ned;
    gnss::VelEcef vecef;
    if (g.fix) {
        llh.latitude = g.position.latitude_rad * rad_to_deg;
        llh.longitude = g.position.longitude_rad * rad_to_deg;
        llh.ellipsoid_height = g.position.height_m;
        // No geoid model: mean sea level is taken as the ellipsoid.
        llh.msl_height = g.position.height_m;
        llh.horizontal_accuracy = static_cast<float>(g.horizontal_accuracy_m);
        llh.vertical_accuracy = static_cast<float>(g.vertical_accuracy_m);
        llh.valid_flags = gnss::PosLlh::ValidFlags::all;

        ecef.x = {g.position_ecef_m.x, g.position_ecef_m.y, g.position_ecef_m.z};
        // One figure for all three axes, which the navigation builds take on each axis: the
        // three-dimensional accuracy, the length of the position error, as receivers report it.
        // It covers every axis; the root mean square of the three claimed the height better than
        // its noise wherever that is larger than the noise across.
        ecef.x_accuracy =
            static_cast<float>(std::sqrt(2.0 * g.horizontal_accuracy_m * g.horizontal_accuracy_m +
                                         g.vertical_accuracy_m * g.vertical_accuracy_m));
        ecef.valid_flags = gnss::PosEcef::ValidFlags::all;

        const Vec3& v = g.velocity_ned_m_s;
        const double ground_speed = std::hypot(v.x, v.y);
        ned.v = as_float(v);
        ned.speed = static_cast<float>(norm(v));
        ned.ground_speed = static_cast<float>(ground_speed);
        ned.heading = static_cast<float>(std::atan2(v.y, v.x) * rad_to_deg);
        ned.speed_accuracy = static_cast<float>(g.speed_accuracy_m_s);
        // Course uncertainty grows as the vehicle slows; at rest the course says nothing.
        ned.heading_accuracy = static_cast<float>(
            ground_speed > g.speed_accuracy_m_s
                ? std::min(180.0, g.speed_accuracy_m_s / ground_speed * rad_to_deg)
                : 180.0);
        ned.valid_flags = gnss::VelNed::ValidFlags::all;

        vecef.v = as_float(g.velocity_ecef_m_s);
        vecef.v_accuracy = static_cast<float>(g.speed_accuracy_m_s);
        vecef.valid_flags = gnss::VelEcef::ValidFlags::all;
    }
    // Without a fix the solution fields are still sent, all flags clear, so that a reader never
    // takes an older fix for the current one.
    p.add(llh);
    p.add(ecef);
    p.add(ned);
    p.add(vecef);
}

void add_gnss_status_fields(PacketBuilder& p, const GnssSolution& g) {
    namespace gnss = zeb::data_gnss;
    gnss::FixInfo fix;
    fix.fix_type = static_cast<std::uint8_t>(g.fix ? gnss::FixInfo::FixType::FIX_3D
                                                   : gnss::FixInfo::FixType::FIX_NONE);
    fix.num_sv = static_cast<std::uint8_t>(g.satellites);
    fix.valid_flags = gnss::FixInfo::ValidFlags::all;
    p.add(fix);

    gnss::ClockInfo clock;
    clock.bias = g.clock_bias_s;
    clock.drift = g.clock_drift_s_s;
    clock.accuracy_estimate = g.fix ? clock_bias_accuracy_s : coasting_clock_bias_accuracy_s;
    clock.valid_flags = g.fix ? gnss::ClockInfo::ValidFlags::all : 0;
    p.add(clock);

    gnss::ClockInfo2 clock2;
    clock2.bias = g.clock_bias_s;
    clock2.drift = g.clock_drift_s_s;
    clock2.bias_accuracy_estimate = g.fix ? clock_bias_accuracy_s : coasting_clock_bias_accuracy_s;
    clock2.drift_accuracy_estimate =
        g.fix ? clock_drift_accuracy_s_s : coasting_clock_drift_accuracy_s_s;
    clock2.valid_flags = g.fix ? gnss::ClockInfo2::ValidFlags::all : 0;
    p.add(clock2);

    gnss::GpsTime time;
    time.tow = static_cast<double>(g.time_of_week_ms) * 1e-3;
    time.week_number = g.gps_week;
    time.valid_flags = gnss::GpsTime::ValidFlags::all;
    p.add(time);
}

}  // namespace

ZebRecordingWriter::ZebRecordingWriter(const std::string& path, const std::string& shown_name)
    : path_(shown_name.empty() ? path : shown_name) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error_ = path_ + ": cannot create the recording (" + std::strerror(errno) + ")";
        return;
    }
    buffer_.resize(1 << 16);
    std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
}

ZebRecordingWriter::~ZebRecordingWriter() { close(); }

bool ZebRecordingWriter::write_packet(const std::uint8_t* bytes, std::size_t length) {
    if (!file_) return false;
    if (std::fwrite(bytes, 1, length, file_) != length) {
        error_ = path_ + ": cannot write the recording (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

void ZebRecordingWriter::write_device_filter(const DeviceFilterSettings& settings) {
    const double rate_hz = settings.rate_hz;
    device_filter_period_ms_ =
        rate_hz > 0.0 ? static_cast<std::int64_t>(std::lround(1000.0 / rate_hz)) : 0;
    device_filter_ = settings;
}

bool ZebRecordingWriter::on_truth(const TruthRecord& truth) {
    // The device filter's output is the device's own: lost in a recorder pause, stamped with
    // the device's time.
    if (!truth.recorded || device_filter_period_ms_ <= 0) return true;
    if (truth.state.t_s < device_filter_.starts_s) return true;
    // A time handed in as it stands (a test may write an out-of-range one on purpose) unless
    // the recorder's time stepped.
    const RecordTime stamp = truth.device_time_ahead_ms == 0
                                 ? truth.time
                                 : later_by(truth.time, truth.device_time_ahead_ms);
    if (stamp.time_of_week_ms % device_filter_period_ms_ != 0) return true;
    TruthRecord r = truth;
    r.time = stamp;
    std::uint8_t bytes[ZEB_PACKET_MAX_LENGTH];
    const bool heading_known = r.state.t_s >= device_filter_.heading_unknown_s;
    const std::size_t length = build_device_filter_packet(r, bytes, sizeof bytes, heading_known);
    if (length == 0) {
        error_ = path_ + ": device filter packet overflow";
        return false;
    }
    ++device_filter_packets_;
    return write_packet(bytes, length);
}

void ZebRecordingWriter::write_imu_at(int rate_hz) {
    imu_rate_hz_ = rate_hz;
    held_.reset();
}

bool ZebRecordingWriter::on_sensor(const SensorRecord& r) {
    if (r.imu_rate_hz > 0 && r.imu_rate_hz != imu_rate_hz_) write_imu_at(r.imu_rate_hz);
    const bool sensor_ok =
        imu_rate_hz_ < imu_rate_hz ? write_summed_sensor(r)
        : imu_rate_hz_ > imu_rate_hz
            ? write_split_sensor(r)
            : write_sensor_packet(
                  r, r.time.time_of_week_s(), as_float(r.imu.increment.delta_theta_rad),
                  as_float(r.imu.increment.delta_velocity_m_s / standard_gravity_m_s2));
    if (!sensor_ok) return false;
    return !r.echoes_due || write_echoes(r);
}

// Below 100 Hz the device sums the 10-ms increments of each of its periods and writes them
// under the period's last stamp, on the GPS-aligned grid of its own rate. The periods are told
// on the grid, not by the stamps: a stamp's jitter neither ends a period nor breaks one.
bool ZebRecordingWriter::write_summed_sensor(const SensorRecord& r) {
    const std::int64_t period_ms = 1000 / imu_rate_hz_;
    const std::int64_t step_ms = 1000 / imu_rate_hz;
    const RecordTime on_grid = later_by(r.time, -r.stamp_jitter_ms);
    // A held increment that does not end just before this one (a pause between) is lost with it.
    if (held_ && held_->time.time_of_week_ms + step_ms != on_grid.time_of_week_ms) held_.reset();
    ImuIncrement sum = r.imu.increment;
    if (held_) {
        sum.delta_theta_rad = sum.delta_theta_rad + held_->increment.delta_theta_rad;
        sum.delta_velocity_m_s = sum.delta_velocity_m_s + held_->increment.delta_velocity_m_s;
    }
    if (on_grid.time_of_week_ms % period_ms != 0) {
        held_ = HeldIncrement{on_grid, sum};
        return true;
    }
    held_.reset();
    return write_sensor_packet(r, r.time.time_of_week_s(), as_float(sum.delta_theta_rad),
                               as_float(sum.delta_velocity_m_s / standard_gravity_m_s2));
}

// Above 100 Hz each 10-ms increment is written as equal parts at the device's own period, the
// last under the 10-ms stamp: summed again at 100 Hz, parts of a power of two give back the
// recorded single-precision value exactly.
bool ZebRecordingWriter::write_split_sensor(const SensorRecord& r) {
    const int parts = imu_rate_hz_ / imu_rate_hz;
    const double period_s = 1.0 / imu_rate_hz_;
    const auto part = [parts](zeb::Vector3f v) {
        const float n = static_cast<float>(parts);
        return zeb::Vector3f{v.x / n, v.y / n, v.z / n};
    };
    const zeb::Vector3f theta = part(as_float(r.imu.increment.delta_theta_rad));
    const zeb::Vector3f velocity =
        part(as_float(r.imu.increment.delta_velocity_m_s / standard_gravity_m_s2));
    for (int k = parts - 1; k >= 0; --k) {
        if (!write_sensor_packet(r, r.time.time_of_week_s() - k * period_s, theta, velocity))
            return false;
    }
    return true;
}

bool ZebRecordingWriter::write_sensor_packet(const SensorRecord& r, double tow,
                                             const zeb::Vector3f& delta_theta_rad,
                                             const zeb::Vector3f& delta_velocity_g_s) {
    namespace sensor = zeb::data_sensor;
    PacketBuilder p(sensor::DESCRIPTOR_SET);
    p.add(shared_time(r.time.week, tow));
    sensor::GpsTimestamp device_time;
    device_time.tow = tow;
    device_time.week_number = r.time.week;
    device_time.valid_flags = sensor::GpsTimestamp::ValidFlags::all;
    p.add(device_time);

    // Velocity increments and accelerations travel in g (standard gravity), rates in rad.
    const ImuMeasurement& imu = r.imu;
    p.add(sensor::DeltaTheta{delta_theta_rad});
    p.add(sensor::DeltaVelocity{delta_velocity_g_s});
    p.add(sensor::ScaledAccel{as_float(imu.specific_force_m_s2 / standard_gravity_m_s2)});
    p.add(sensor::ScaledGyro{as_float(imu.angular_rate_rad_s)});
    p.add(sensor::ScaledMag{as_float(r.magnetometer_gauss)});
    p.add(sensor::ScaledPressure{static_cast<float>(r.pressure_hpa)});
    if (r.odometer_enabled) {
        sensor::OdometerData odometer;
        odometer.speed = static_cast<float>(r.odometer_speed_m_s);
        odometer.uncertainty = static_cast<float>(r.odometer_uncertainty_m_s);
        odometer.valid_flags = sensor::OdometerData::ValidFlags::odometer_configured;
        p.add(odometer);
    }
    if (!p.finish()) {
        error_ = path_ + ": sensor packet overflow";
        return false;
    }
    ++sensor_packets_;
    return write_packet(p.bytes(), p.length());
}

// The device files an echo under the sensor time before it, so the echo packet follows the
// sensor packet of its step; the time inside each echo is GPS time (timebase 2).
bool ZebRecordingWriter::write_echoes(const SensorRecord& r) {
    namespace aiding = zeb::commands_aiding;
    const AidingEchoSettings& a = r.echoes;
    const zeb::Time stamp{2, 0x01,
                          static_cast<std::uint64_t>(r.time.week) * 604'800'000'000'000ULL +
                              static_cast<std::uint64_t>(r.time.time_of_week_ms) * 1'000'000ULL};
    const auto sigma3 = [](double s) {
        const float f = static_cast<float>(s);
        return zeb::Vector3f{f, f, f};
    };
    PacketBuilder p(aiding::DESCRIPTOR_SET);
    if (a.heading) {
        aiding::HeadingTrue h;
        h.time = stamp;
        h.frame_id = static_cast<std::uint8_t>(a.heading_frame);
        h.heading = static_cast<float>(r.heading_rad);
        h.uncertainty = static_cast<float>(a.heading_sigma_rad);
        h.valid_flags = 1;
        p.add(h);
    }
    if (a.vehicle_velocity) {
        aiding::VelNed v;
        v.time = stamp;
        v.frame_id = static_cast<std::uint8_t>(a.vehicle_frame);
        v.velocity = as_float(r.vehicle_velocity_m_s);
        v.uncertainty = sigma3(a.velocity_sigma_m_s);
        v.valid_flags = 0x7;
        p.add(v, vehicle_velocity_echo_descriptor);
    }
    if (a.position) {
        aiding::PosLlh l;
        l.time = stamp;
        l.frame_id = static_cast<std::uint8_t>(a.position_frame);
        l.latitude = r.position.latitude_rad * rad_to_deg;
        l.longitude = r.position.longitude_rad * rad_to_deg;
        l.height = r.position.height_m;
        l.uncertainty = sigma3(a.position_sigma_m);
        l.valid_flags = 0x7;
        p.add(l);
    }
    if (a.ned_velocity) {
        aiding::VelNed v;
        v.time = stamp;
        v.frame_id = static_cast<std::uint8_t>(a.position_frame);
        v.velocity = as_float(r.velocity_ned_m_s);
        v.uncertainty = sigma3(a.velocity_sigma_m_s);
        v.valid_flags = 0x7;
        p.add(v);
    }
    if (!p.finish()) {
        error_ = path_ + ": aiding echo packet overflow";
        return false;
    }
    ++echo_packets_;
    return write_packet(p.bytes(), p.length());
}

bool ZebRecordingWriter::on_gnss(const GnssSolution& g) {
    PacketBuilder p(
        static_cast<std::uint8_t>(zeb::data_gnss::RECEIVER_DESCRIPTOR_SET_BASE + g.receiver));
    p.add(shared_time(g.gps_week, static_cast<double>(g.time_of_week_ms) * 1e-3));
    add_gnss_solution_fields(p, g);
    add_gnss_status_fields(p, g);
    if (!p.finish()) {
        error_ = path_ + ": GNSS packet overflow";
        return false;
    }
    ++gnss_packets_[g.receiver == 2 ? 1 : 0];
    return write_packet(p.bytes(), p.length());
}

bool ZebRecordingWriter::on_ephemerides(const EphemerisSet& set) {
    const auto receiver_1 =
        static_cast<std::uint8_t>(zeb::data_gnss::RECEIVER_DESCRIPTOR_SET_BASE + 1);
    auto write_one = [&](const auto& record) {
        PacketBuilder p(receiver_1);
        p.add(record);
        if (!p.finish()) {
            error_ = path_ + ": ephemeris packet overflow";
            return false;
        }
        ++ephemeris_packets_;
        return write_packet(p.bytes(), p.length());
    };
    for (const auto& record : set.gps)
        if (!write_one(record)) return false;
    for (const auto& record : set.galileo)
        if (!write_one(record)) return false;
    for (const auto& record : set.glonass)
        if (!write_one(record)) return false;
    return write_one(set.leap_seconds) && write_one(set.ionosphere);
}

bool ZebRecordingWriter::on_base_station(const BaseStationRecord& r) {
    namespace gnss = zeb::data_gnss;
    PacketBuilder p(static_cast<std::uint8_t>(gnss::RECEIVER_DESCRIPTOR_SET_BASE + 3));
    const double tow = r.time.time_of_week_s();
    p.add(shared_time(r.time.week, tow));
    gnss::GpsTime time;
    time.tow = tow;
    time.week_number = r.time.week;
    time.valid_flags = gnss::GpsTime::ValidFlags::all;
    p.add(time);
    gnss::BaseStationInfo base;
    base.time_of_week = tow;
    base.week_number = r.time.week;
    base.ecef_pos = {r.position_ecef_m.x, r.position_ecef_m.y, r.position_ecef_m.z};
    base.height = static_cast<float>(r.antenna_height_m);
    base.station_id = r.station_id;
    base.indicators = gnss::BaseStationInfo::IndicatorFlags::gps |
                      gnss::BaseStationInfo::IndicatorFlags::galileo |
                      gnss::BaseStationInfo::IndicatorFlags::ref_station;
    base.valid_flags = gnss::BaseStationInfo::ValidFlags::all;
    p.add(base);
    if (!p.finish()) {
        error_ = path_ + ": base-station packet overflow";
        return false;
    }
    return write_packet(p.bytes(), p.length());
}

bool ZebRecordingWriter::on_raw_observations(const RawObservationEpoch& epoch) {
    const auto set =
        static_cast<std::uint8_t>(zeb::data_gnss::RECEIVER_DESCRIPTOR_SET_BASE + epoch.receiver);
    auto flush = [&](PacketBuilder& p) {
        p.finish();
        ++raw_packets_[epoch.receiver == 2 ? 1 : 0];
        return write_packet(p.bytes(), p.length());
    };
    PacketBuilder p(set);
    auto add = [&](const auto& field) {
        if (p.try_add(field)) return true;
        if (!flush(p)) return false;
        p.restart();
        if (!p.try_add(field)) {
            error_ = path_ + ": raw observation packet overflow";
            return false;
        }
        return true;
    };
    for (const GeneratedObservation& o : epoch.observations)
        if (!add(o.raw)) return false;
    for (const auto& status : epoch.satellite_status)
        if (!add(status)) return false;
    return p.empty() || flush(p);
}

bool ZebRecordingWriter::close() {
    if (file_) {
        const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if ((!flushed || !closed) && error_.empty())
            error_ = path_ + ": cannot write the recording (" + std::strerror(errno) + ")";
    }
    return ok();
}

}  // namespace drivegen
