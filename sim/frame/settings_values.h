#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

// Typed reads of settings values that every simulation adapter applies the same way. A value of
// the wrong kind raises the JSON library's type error 302, as the library's own reads would.
namespace sim_settings {

// A key counts only when present and not null, an empty array or an empty object; absent keys
// keep the built-in defaults.
bool present(const nlohmann::json& value);

[[noreturn]] void type_error(const nlohmann::json& value, const char* expected);

bool read_bool(const nlohmann::json& value);

// Numbers only: the JSON library would turn a boolean into 0 or 1, which no number key means.
double read_number(const nlohmann::json& value);

// A boolean or a number; a floating value is truncated toward zero and its low 8 bits kept.
std::uint8_t read_byte(const nlohmann::json& value);

// A boolean or a number within 0..255 (a fraction cut toward zero). A number outside raises the
// JSON library's range error 406 instead of keeping its low byte: 256 would switch a setting off
// and 1e308 would pick a byte at random.
std::uint8_t read_byte_in_range(const nlohmann::json& value);

const nlohmann::json& read_array(const nlohmann::json& value);

}  // namespace sim_settings
