/*
 * Copies navigation states so that each copy's heading handle refers to its own attitude, reads
 * the yaw through such a handle, and maps an index to a solution's flag pairs.
 */
#include "sim/brantel_dev/filter/nav_state.h"

#include "sim/navigation/attitude.h"

namespace brantel_dev {

// A default copy would leave the handle pointing into the source record. Members are listed by
// hand, so a new field must be added here and in the assignment.
NavState::NavState(const NavState& other)
    : time(other.time),
      position(other.position),
      velocity(other.velocity),
      acceleration(other.acceleration),
      attitude(other.attitude),
      angular_rate(other.angular_rate),
      mean_rotation(other.mean_rotation),
      duration(other.duration),
      heading{&attitude, static_cast<std::uint8_t>(other.heading_valid() ? 1 : 0)} {}

NavState& NavState::operator=(const NavState& other) {
    if (this == &other) return *this;
    time = other.time;
    position = other.position;
    velocity = other.velocity;
    acceleration = other.acceleration;
    attitude = other.attitude;
    angular_rate = other.angular_rate;
    mean_rotation = other.mean_rotation;
    duration = other.duration;
    heading = {&attitude, static_cast<std::uint8_t>(other.heading_valid() ? 1 : 0)};
    return *this;
}

double heading_of(const NavState::HeadingHandle& handle) {
    if (handle.attitude == nullptr) return 0;
    // Yaw is worked out afresh on each call, and the handle's valid byte is not consulted.
    return Navigation::quaternion_to_euler(handle.attitude->value)[2];
}

FlagPair& NavSolution::flag_pair(int i) {
    switch (i) {
        case 0:
            return propagation_flags;
        case 1:
            return heading_init_flags;
        case 2:
            return alignment_flags;
        case 3:
            return magnetometer_flags;
        // Any index outside 0 to 3 lands on the altitude pair.
        default:
            return altitude_flags;
    }
}

}  // namespace brantel_dev
