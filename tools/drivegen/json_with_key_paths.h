#pragma once
// JSON text read into a document; a number too large for a double is refused with the key path
// that holds it ("segments[2].duration_s"), since the parser itself names only the number.

#include <nlohmann/json.hpp>
#include <string>

namespace drivegen {

struct JsonRead {
    bool ok = false;
    nlohmann::json document;
    std::string error;  // "not valid JSON (...)", or "PATH: the number ... is too large"
};

JsonRead read_json_with_key_paths(const std::string& text);

}  // namespace drivegen
