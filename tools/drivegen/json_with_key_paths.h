#pragma once
// A scenario's JSON text read into a document by the tool set's shared JSON reader: a problem
// names the key path where it lies ("segments[2].duration_s"), text nested deeper than any
// scenario needs is refused before anything is built.

#include <nlohmann/json.hpp>
#include <string>

namespace drivegen {

struct JsonRead {
    bool ok = false;
    nlohmann::json document;
    std::string error;  // "not valid JSON: ...", or "PATH: the number ... is too large"
};

JsonRead read_json_with_key_paths(const std::string& text);

}  // namespace drivegen
