#include "sim/frame/settings_section.h"

#include <stdexcept>
#include <utility>

namespace sim_settings {

namespace {

using json = nlohmann::json;

bool starts_with(const std::string& text, const std::string& lead) {
    return text.rfind(lead, 0) == 0;
}

// The text of a library error without its "[json.exception...] " lead.
std::string library_text(const json::exception& e) {
    const std::string what = e.what();
    const auto lead = what.find("] ");
    return lead == std::string::npos ? what : what.substr(lead + 2);
}

// Makes `value` an object to look keys up in: null and an empty array are not given, anything
// else but an object is refused with `where` leading the text.
void make_lookup_object(json& value, const std::string& where) {
    if (value.is_object()) return;
    if (!present(value)) {
        value = json::object();
        return;
    }
    try {
        type_error(value, "object", 305);
    } catch (const json::type_error& e) {
        throw json::type_error::create(e.id, where + ": " + library_text(e), nullptr);
    }
}

}  // namespace

Section::Section(json& parent, std::string name) : parent_(parent), name_(std::move(name)) {
    make_lookup_object(parent_, "\"simulation_settings\"");
    make_lookup_object(parent_[name_], "\"" + name_ + "\"");
}

std::string located_text(const std::string& section, const std::string& key,
                         const std::string& text) {
    const std::string in_section = "\"" + section + "\": ";
    if (starts_with(text, in_section)) return text;
    const std::string quoted_key = "\"" + key + "\"";
    if (starts_with(text, quoted_key)) return in_section + text;
    return in_section + quoted_key + ": " + text;
}

void rethrow_located(const std::string& section, const std::string& key) {
    try {
        throw;
    } catch (const json::type_error& e) {
        throw json::type_error::create(e.id, located_text(section, key, library_text(e)), nullptr);
    } catch (const json::out_of_range& e) {
        throw json::out_of_range::create(e.id, located_text(section, key, library_text(e)),
                                         nullptr);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(located_text(section, key, e.what()));
    }
}

}  // namespace sim_settings
