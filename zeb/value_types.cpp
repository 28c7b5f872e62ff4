/*
 * Maps each value type onto serializer calls: vectors and matrices go through the run overloads,
 * Time member by member. The returned s.ok() also reflects items handled earlier on the same
 * serializer.
 */
#include "zeb/value_types.h"

namespace velkor {

bool insert(Serializer& s, const zeb::Vector3f& value) {
    const float run[3] = {value.x, value.y, value.z};
    insert(s, run, 3);
    return s.ok();
}

bool insert(Serializer& s, const zeb::Vector4f& value) {
    insert(s, value.v.data(), value.v.size());
    return s.ok();
}

bool insert(Serializer& s, const zeb::Vector3d& value) {
    const double run[3] = {value.x, value.y, value.z};
    insert(s, run, 3);
    return s.ok();
}

bool insert(Serializer& s, const zeb::Matrix3d& value) {
    insert(s, value.m.data(), value.m.size());
    return s.ok();
}

bool insert(Serializer& s, const zeb::Time& value) {
    insert(s, value.timebase);
    insert(s, value.reserved);
    insert(s, value.nanoseconds);
    return s.ok();
}

bool extract(Serializer& s, zeb::Vector3f& value) {
    // Seeded with the current members, because a run that does not fit leaves the array alone and
    // it is assigned back regardless.
    float run[3] = {value.x, value.y, value.z};
    extract(s, run, 3);
    value = {run[0], run[1], run[2]};
    return s.ok();
}

bool extract(Serializer& s, zeb::Vector4f& value) {
    extract(s, value.v.data(), value.v.size());
    return s.ok();
}

bool extract(Serializer& s, zeb::Vector3d& value) {
    double run[3] = {value.x, value.y, value.z};
    extract(s, run, 3);
    value = {run[0], run[1], run[2]};
    return s.ok();
}

bool extract(Serializer& s, zeb::Matrix3d& value) {
    extract(s, value.m.data(), value.m.size());
    return s.ok();
}

// Takes ten bytes, without padding; if only 6 remain, timebase and reserved are read and
// nanoseconds keeps its value.
bool extract(Serializer& s, zeb::Time& value) {
    extract(s, value.timebase);
    extract(s, value.reserved);
    extract(s, value.nanoseconds);
    return s.ok();
}

}  // namespace velkor
