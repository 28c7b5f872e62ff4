#include "sim/frame/settings_values.h"

#include <cmath>
#include <string>

namespace sim_settings {

using json = nlohmann::json;

bool present(const json& value) {
    if (value.is_null()) return false;
    if ((value.is_object() || value.is_array()) && value.empty()) return false;
    return true;
}

void type_error(const json& value, const char* expected) {
    throw json::type_error::create(
        302, std::string("type must be ") + expected + ", but is " + value.type_name(), &value);
}

bool read_bool(const json& value) {
    if (!value.is_boolean()) type_error(value, "boolean");
    return value.get<bool>();
}

double read_number(const json& value) {
    if (!value.is_number()) type_error(value, "number");
    return value.get<double>();
}

std::uint8_t read_byte(const json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_unsigned()) {
        return static_cast<std::uint8_t>(value.get<std::uint64_t>() & 0xFF);
    }
    if (value.is_number_integer()) {
        return static_cast<std::uint8_t>(static_cast<std::uint64_t>(value.get<std::int64_t>()) &
                                         0xFF);
    }
    if (value.is_number_float()) {
        double low = std::fmod(std::trunc(value.get<double>()), 256.0);
        if (low < 0.0) low += 256.0;
        return static_cast<std::uint8_t>(low);
    }
    type_error(value, "number");
}

std::uint8_t read_byte_in_range(const json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    const double number = std::trunc(read_number(value));
    if (!(number >= 0.0 && number <= 255.0)) {
        throw json::out_of_range::create(406, "must be within 0..255, but is " + value.dump(),
                                         &value);
    }
    return static_cast<std::uint8_t>(number);
}

const json& read_array(const json& value) {
    if (!value.is_array()) type_error(value, "array");
    return value;
}

}  // namespace sim_settings
