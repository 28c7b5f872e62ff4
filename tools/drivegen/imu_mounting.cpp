/*
 * Reads the optional sensor mounting from the IMU settings, as angles or as a matrix, and checks
 * it before handing it over. The reader picks the form by JSON type and works on a local matrix,
 * so the caller's mounting changes only when everything has passed. On failure it returns false
 * with the reason in `error`.
 */
#include "tools/drivegen/imu_mounting.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "tools/drivegen/earth_model.h"

namespace drivegen {
namespace {

using nlohmann::json;

constexpr const char* kWhere = "imu.sensor_to_vehicle";

// The type test must come first, because get<double>() throws on a value such as a string.
bool finite_number(const json& v) { return v.is_number() && std::isfinite(v.get<double>()); }

// An angle left out stays zero, so an empty object gives the identity.
bool read_angles(const json& j, Mat3& m, std::string& error) {
    double angle[3] = {0.0, 0.0, 0.0};
    const char* names[3] = {"roll_deg", "pitch_deg", "yaw_deg"};
    // A misspelt key is refused here; otherwise its angle would silently stay zero.
    for (const auto& item : j.items()) {
        bool known = false;
        for (const char* n : names) known = known || item.key() == n;
        if (!known) {
            error = std::string(kWhere) + "." + item.key() + ": unknown key";
            return false;
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (!j.contains(names[i])) continue;
        const json& v = j.at(names[i]);
        if (!finite_number(v) || std::fabs(v.get<double>()) > 360.0) {
            error = std::string(kWhere) + "." + names[i] + ": must be a number from -360 to 360";
            return false;
        }
        angle[i] = v.get<double>() * deg_to_rad;
    }
    m = dcm_from_euler(angle[0], angle[1], angle[2]);
    return true;
}

// Fills m before checking it, so after a failure m may hold a partial or rejected matrix.
bool read_matrix(const json& j, Mat3& m, std::string& error) {
    const std::string shape = std::string(kWhere) + ": must be three rows of three numbers";
    if (j.size() != 3) {
        error = shape;
        return false;
    }
    for (int r = 0; r < 3; ++r) {
        const json& row = j[static_cast<std::size_t>(r)];
        if (!row.is_array() || row.size() != 3) {
            error = shape;
            return false;
        }
        for (int c = 0; c < 3; ++c) {
            const json& v = row[static_cast<std::size_t>(c)];
            if (!finite_number(v)) {
                error = shape;
                return false;
            }
            m.m[r][c] = v.get<double>();
        }
    }
    // A rotation: orthonormal rows, right-handed (a mirrored sensor set is no mounting).
    const Mat3 product = m * transpose(m);
    // Rows are orthonormal when m times its transpose is the identity, here within 1e-6. A
    // diagonal entry of 0.999 alone in its row gives 0.998001 and is refused.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::fabs(product.m[r][c] - (r == c ? 1.0 : 0.0)) > 1e-6) {
                error = std::string(kWhere) + ": must be a rotation (orthonormal rows)";
                return false;
            }
    const Vec3 x{m.m[0][0], m.m[0][1], m.m[0][2]}, y{m.m[1][0], m.m[1][1], m.m[1][2]},
        z{m.m[2][0], m.m[2][1], m.m[2][2]};
    // The triple product is the determinant, already close to +1 or -1 after the check above, so
    // its sign decides. Diagonal 1, 1, -1 gives -1.
    if (dot(cross(x, y), z) < 0.0) {
        error = std::string(kWhere) + ": must be a rotation, not a mirror (determinant +1)";
        return false;
    }
    return true;
}

}  // namespace

bool read_imu_mounting(const json& imu, ImuMounting& mounting, std::string& error) {
    // Without the key the mounting keeps what the caller put in it, and that counts as success.
    if (!imu.contains("sensor_to_vehicle")) return true;
    const json& j = imu.at("sensor_to_vehicle");
    Mat3 m = Mat3::identity();
    const bool ok = j.is_object()  ? read_angles(j, m, error)
                    : j.is_array() ? read_matrix(j, m, error)
                                   : (error = std::string(kWhere) +
                                              ": must be three rows of three numbers or "
                                              "{\"roll_deg\", \"pitch_deg\", \"yaw_deg\"}",
                                      false);
    if (!ok) return false;
    mounting.sensor_to_vehicle = m;
    // Set even when the matrix read is the identity.
    mounting.turned = true;
    return true;
}

}  // namespace drivegen
