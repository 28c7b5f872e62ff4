#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

// Typed reads of settings values that every simulation adapter applies the same way. A value of
// the wrong kind raises the JSON library's type error 302, as the library's own reads would, its
// text naming the kind expected and the value found.
namespace sim_settings {

// A key counts only when present and not null, an empty array or an empty object; absent keys
// keep the built-in defaults.
bool present(const nlohmann::json& value);

// What a value is, for an error text: its kind, and for a single value the value itself
// ("string \"90\"", "number 400", "array").
std::string found_text(const nlohmann::json& value);

// "type must be EXPECTED, but is FOUND" (found as found_text gives it) with the library's `id`.
[[noreturn]] void type_error(const nlohmann::json& value, const char* expected, int id = 302);

bool read_bool(const nlohmann::json& value);

// Numbers only: the JSON library would turn a boolean into 0 or 1, which no number key means.
double read_number(const nlohmann::json& value);

// A boolean or a number within 0..255 (a fraction cut toward zero). A number outside raises the
// JSON library's range error 406 instead of keeping its low byte: 256 would switch a setting off
// and 1e308 would pick a byte at random.
std::uint8_t read_byte_in_range(const nlohmann::json& value);

const nlohmann::json& read_array(const nlohmann::json& value);

// An object whose keys are then looked up with the non-const access (which adds absent keys as
// null); a value of another kind raises type error 302 instead of the lookup's 305, whose text
// names neither what was expected nor what was found.
nlohmann::json& read_object(nlohmann::json& value);

}  // namespace sim_settings
