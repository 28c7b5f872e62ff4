/*
 * Passes the text to the shared json_input reader, moves out its document, and fills `error` from
 * describe(), whether or not the read succeeded.
 */
#include "tools/drivegen/json_with_key_paths.h"

#include "json_input/json_reader.h"

namespace drivegen {

JsonRead read_json_with_key_paths(const std::string& text) {
    json_input::JsonRead shared = json_input::read_json(text);
    JsonRead read;
    read.ok = shared.ok;
    read.document = std::move(shared.document);
    read.error = json_input::describe(shared, [](const json_input::KeyPath& place) {
        return json_input::dotted_path(place, "scenario");
    });
    return read;
}

}  // namespace drivegen
