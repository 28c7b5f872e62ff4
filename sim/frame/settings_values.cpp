/*
 * Checks a settings value's JSON kind before converting it, so a mismatch throws instead of being
 * converted silently. Each reader passes a wrong kind to type_error, which words it through
 * found_text and never returns. No reader calls present, so a null that reaches one raises an
 * error.
 */
#include "sim/frame/settings_values.h"

#include <cmath>
#include <string>

namespace sim_settings {

using json = nlohmann::json;

bool present(const json& value) {
    if (value.is_null()) return false;
    // False, 0 and "" still count as present.
    if ((value.is_object() || value.is_array()) && value.empty()) return false;
    return true;
}

std::string found_text(const json& value) {
    if (value.is_structured()) return value.type_name();
    // A long string is cut: the user needs to recognise the value, not read it again.
    constexpr std::size_t longest = 40;
    // The dump includes the quotes, so 50 plain letters give 52 characters and the cut keeps the
    // opening quote and 39 letters.
    std::string text = value.dump();
    if (text.size() > longest) text = text.substr(0, longest) + "...";
    return std::string(value.type_name()) + " " + text;
}

void type_error(const json& value, const char* expected, int id) {
    throw json::type_error::create(
        id, std::string("type must be ") + expected + ", but is " + found_text(value), &value);
}

bool read_bool(const json& value) {
    if (!value.is_boolean()) type_error(value, "boolean");
    return value.get<bool>();
}

double read_number(const json& value) {
    if (!value.is_number()) type_error(value, "number");
    return value.get<double>();
}

std::uint8_t read_byte_in_range(const json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    // Cutting before the range test lets 255.9 pass as 255 and -0.5 as 0.
    const double number = std::trunc(read_number(value));
    // The negated test also rejects NaN, which fails both comparisons; casting it would be
    // undefined.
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

json& read_object(json& value) {
    if (!value.is_object()) type_error(value, "object");
    return value;
}

}  // namespace sim_settings
