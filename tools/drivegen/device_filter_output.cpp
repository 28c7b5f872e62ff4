/*
 * Fills one filter-set packet from a truth record in a fixed order: time, geodetic position, NED
 * velocity and Euler angles, their three uncertainties, then ECEF position and velocity with
 * theirs. Fields go through the `add` lambda, which gathers failures in `fits`, so success is
 * judged once at the end. Latitude and longitude leave in degrees, the Euler angles in radians.
 */
#include "tools/drivegen/device_filter_output.h"

#include "tools/drivegen/geometry.h"
#include "zeb/add_field.h"
#include "zeb/data_filter.h"
#include "zeb/data_shared.h"
#include "zeb/packet.h"

namespace drivegen {
namespace {


zeb::Vector3f uniform(double sigma) {
    const auto s = static_cast<float>(sigma);
    return {s, s, s};
}

}  // namespace

std::size_t build_device_filter_packet(const TruthRecord& truth, std::uint8_t* buffer,
                                       std::size_t capacity, bool heading_known) {
    namespace filter = zeb::data_filter;
    const TrajectoryState& s = truth.state;
    zeb_packet_view view = make_packet_view(buffer, capacity, filter::DESCRIPTOR_SET);
    bool fits = true;
    // The call stands left of `&& fits`, so later fields are still offered after one has failed,
    // while a single failure keeps `fits` false to the end.
    auto add = [&](const auto& field) { fits = zeb::add_field(view, field) && fits; };

    zeb::data_shared::GpsTimestamp time;
    time.tow = truth.time.time_of_week_s();
    time.week_number = truth.time.week;
    time.valid_flags = zeb::data_shared::GpsTimestamp::ValidFlags::time_valid;
    add(time);
    filter::PositionLlh llh;
    llh.latitude = s.position.latitude_rad * rad_to_deg;
    llh.longitude = s.position.longitude_rad * rad_to_deg;
    llh.ellipsoid_height = s.position.height_m;
    llh.valid_flags = 1;
    add(llh);
    filter::VelocityNed ned;
    ned.north = static_cast<float>(s.velocity_ned_m_s.x);
    ned.east = static_cast<float>(s.velocity_ned_m_s.y);
    ned.down = static_cast<float>(s.velocity_ned_m_s.z);
    ned.valid_flags = 1;
    add(ned);
    const Vec3 euler = euler_from_dcm(s.body_to_ned);
    filter::EulerAngles angles;
    angles.roll = static_cast<float>(euler.x);
    angles.pitch = static_cast<float>(euler.y);
    angles.yaw = heading_known ? static_cast<float>(euler.z) : 0.0f;
    angles.valid_flags = 1;
    add(angles);
    const float p = static_cast<float>(device_filter_position_sigma_m);
    const float v = static_cast<float>(device_filter_velocity_sigma_m_s);
    const float a = static_cast<float>(device_filter_attitude_sigma_rad);
    add(filter::PositionLlhUncertainty{p, p, p, 1});
    add(filter::VelocityNedUncertainty{v, v, v, 1});
    const float yaw_sigma =
        heading_known ? a : static_cast<float>(device_filter_unknown_heading_sigma_rad);
    add(filter::EulerAnglesUncertainty{a, a, yaw_sigma, 1});
    filter::EcefPos ecef;
    // Kept in double, unlike the velocities: at Earth-radius distances a float steps by half a
    // metre, far above the 0.1 m sigma reported below.
    ecef.position_ecef = {s.position_ecef_m.x, s.position_ecef_m.y, s.position_ecef_m.z};
    ecef.valid_flags = 1;
    add(ecef);
    filter::EcefVel vecef;
    vecef.velocity_ecef = {static_cast<float>(s.velocity_ecef_m_s.x),
                           static_cast<float>(s.velocity_ecef_m_s.y),
                           static_cast<float>(s.velocity_ecef_m_s.z)};
    vecef.valid_flags = 1;
    add(vecef);
    add(filter::EcefPosUncertainty{uniform(device_filter_position_sigma_m), 1});
    add(filter::EcefVelUncertainty{uniform(device_filter_velocity_sigma_m_s), 1});
    // A packet that lacks a field is not finalised; the caller must take 0 as nothing to write,
    // whatever the buffer now holds.
    if (!fits) return 0;
    packet_finalize(view);
    return packet_total_length(view);
}

}  // namespace drivegen
