#include "tools/drivegen/json_with_key_paths.h"

#include <cstddef>
#include <vector>

namespace drivegen {
namespace {

using nlohmann::json;

// Where the parser stands: the object keys and array indices from the root down.
class KeyPath {
  public:
    void follow(json::parse_event_t event, const json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
                levels_.push_back({false, {}, 0});
                break;
            case json::parse_event_t::array_start:
                levels_.push_back({true, {}, 0});
                break;
            case json::parse_event_t::key:
                if (!levels_.empty()) levels_.back().key = parsed.get<std::string>();
                break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                if (!levels_.empty()) levels_.pop_back();
                element_done();
                break;
            case json::parse_event_t::value:
                element_done();
                break;
        }
    }

    std::string text() const {
        std::string path;
        for (const Level& level : levels_) {
            if (level.array) {
                path += "[" + std::to_string(level.index) + "]";
            } else {
                path += (path.empty() ? "" : ".") + level.key;
            }
        }
        return path.empty() ? "scenario" : path;
    }

  private:
    struct Level {
        bool array;
        std::string key;
        std::size_t index;
    };

    void element_done() {
        if (!levels_.empty() && levels_.back().array) ++levels_.back().index;
    }

    std::vector<Level> levels_;
};

// The number as written, from the parser's "number overflow parsing '1e999'".
std::string quoted_number(const std::string& message) {
    const std::size_t open = message.find('\'');
    const std::size_t close = message.rfind('\'');
    if (open == std::string::npos || close <= open) return "a number";
    return "the number " + message.substr(open + 1, close - open - 1);
}

}  // namespace

JsonRead read_json_with_key_paths(const std::string& text) {
    JsonRead read;
    KeyPath path;
    try {
        read.document = json::parse(text, [&path](int, json::parse_event_t event, json& parsed) {
            path.follow(event, parsed);
            return true;
        });
        read.ok = true;
    } catch (const json::parse_error& e) {
        read.error = std::string("not valid JSON (") + e.what() + ")";
    } catch (const json::out_of_range& e) {
        read.error = path.text() + ": " + quoted_number(e.what()) +
                     " is too large (beyond the range of a double)";
    }
    return read;
}

}  // namespace drivegen
