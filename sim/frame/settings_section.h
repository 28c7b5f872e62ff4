#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "sim/frame/settings_values.h"

// Where a settings error sits. The same key name can stand in two sections, and a settings file
// holds dozens of keys: every error a settings reader raises leads with the section and the key
// it concerns, so the user finds the line to mend.
namespace sim_settings {

// One section of the settings object. Keys are looked up with the non-const access, as the
// device builds do: an absent key is added as null and a null section becomes an object. The
// constructor checks what the lookups would fail on, so that the error names the section (or the
// settings value) and what it holds rather than whichever key is read first: a settings value or
// a section of another kind raises the JSON library's type error 305, its text led by the quoted
// section (or by "simulation_settings", the runner's key for the settings value). An empty array
// counts as not given, as an empty value does for every key, and is read as an empty object.
class Section {
  public:
    Section(nlohmann::json& parent, std::string name);
    nlohmann::json& operator[](const char* key) { return parent_[name_][key]; }
    const std::string& name() const { return name_; }

  private:
    nlohmann::json& parent_;
    std::string name_;
};

// The text of an error about `key` in `section`, led by both unless it names them already: a
// text that starts with the section passes as it is, one that starts with the quoted key gets
// the section in front, any other gets both.
std::string located_text(const std::string& section, const std::string& key,
                         const std::string& text);

// For use inside a catch block: throws the error in hand again with its text located, keeping
// its kind (the JSON library's type and range errors with their ids, std::invalid_argument).
// Errors of any other kind pass unchanged.
[[noreturn]] void rethrow_located(const std::string& section, const std::string& key);

// The result of `read`, with any error it raises named by `section` and `key`: for values inside
// an object of a section ("Aiding Frame 1": "Translation"), which are read only when all are
// present.
template <class Read>
decltype(auto) located(const std::string& section, const char* key, Read&& read) {
    try {
        return read();
    } catch (...) {
        rethrow_located(section, key);
    }
}

// Applies the key's value when it is present (see `present`); any error it raises, the lookup's
// own included, names the section and the key.
template <class Apply>
void apply(Section& section, const char* key, Apply&& apply_value) {
    try {
        nlohmann::json& value = section[key];
        if (present(value)) apply_value(value);
    } catch (...) {
        rethrow_located(section.name(), key);
    }
}

}  // namespace sim_settings
