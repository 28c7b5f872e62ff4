#include "json_input/json_reader.h"

#include <cstddef>
#include <set>
#include <stdexcept>

#include "json_input/json_nesting.h"
#include "json_input/json_text_checks.h"

namespace json_input {
namespace {

using nlohmann::json;

// Follows the parser's events to know where it stands.
class PlaceTracker {
  public:
    void follow(json::parse_event_t event, const json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
                enter(false);
                break;
            case json::parse_event_t::array_start:
                enter(true);
                break;
            case json::parse_event_t::key:
                if (!levels_.empty()) path_.back() = parsed.get<std::string>();
                break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                if (!levels_.empty()) {
                    levels_.pop_back();
                    path_.pop_back();
                }
                element_done();
                break;
            case json::parse_event_t::value:
                element_done();
                break;
        }
    }

    // The path for a user: an object entered but no key read yet names the object alone.
    KeyPath place() const {
        KeyPath place = path_;
        if (!place.empty() && place.back().empty() && !levels_.back().array) place.pop_back();
        return place;
    }

    const KeyPath& path() const { return path_; }

  private:
    struct Level {
        bool array;
        std::size_t index;
    };

    void enter(bool array) {
        levels_.push_back({array, 0});
        path_.push_back(array ? "[0]" : "");
    }

    void element_done() {
        if (levels_.empty() || !levels_.back().array) return;
        // Appended piece by piece: GCC 12 takes "[" + number for an overlapping copy (-Wrestrict).
        std::string index = "[";
        index += std::to_string(++levels_.back().index);
        index += ']';
        path_.back() = index;
    }

    std::vector<Level> levels_;
    KeyPath path_;
};

// The number as written, from the parser's "number overflow parsing '1e999'".
std::string quoted_number(const std::string& message) {
    const std::size_t open = message.find('\'');
    const std::size_t close = message.rfind('\'');
    if (open == std::string::npos || close <= open) return "a number";
    return "the number " + message.substr(open + 1, close - open - 1);
}

// A refusal of the reader's own, raised from inside the parse.
struct Refusal {
    JsonRead::Problem kind;
    std::string problem;
    KeyPath place;
};

// What the reader refuses in every file whatever the program: a key given twice in one object
// (the library keeps the last without a word, so a file that names two inputs runs the one the
// user did not mean), text holding a NUL character (a file name ends at it for the system,
// which would open the file named by the part before it), and a number a double reads as 0
// although its digits are not all zero.
class ReaderRefusals {
  public:
    explicit ReaderRefusals(std::vector<LostNumber> lost_numbers)
        : lost_numbers_(std::move(lost_numbers)) {}

    void check(json::parse_event_t event, const json& parsed, const PlaceTracker& tracker) {
        switch (event) {
            case json::parse_event_t::object_start:
                keys_.emplace_back();
                break;
            case json::parse_event_t::object_end:
                if (!keys_.empty()) keys_.pop_back();
                break;
            case json::parse_event_t::key:
                check_key(parsed.get<std::string>(), tracker);
                break;
            case json::parse_event_t::value:
                check_value(parsed, tracker);
                break;
            case json::parse_event_t::array_start:
            case json::parse_event_t::array_end:
                break;
        }
    }

  private:
    void check_key(const std::string& key, const PlaceTracker& tracker) {
        if (key.find('\0') != std::string::npos) throw nul_refusal("key", tracker.place());
        if (keys_.empty() || keys_.back().insert(key).second) return;
        KeyPath object = tracker.place();
        object.pop_back();
        throw Refusal{JsonRead::Problem::repeated_key, key, object};
    }

    void check_value(const json& parsed, const PlaceTracker& tracker) {
        if (parsed.is_string() && parsed.get_ref<const std::string&>().find('\0') != std::string::npos)
            throw nul_refusal("text", tracker.place());
        if (!parsed.is_number()) return;
        if (next_lost_ < lost_numbers_.size() && lost_numbers_[next_lost_].ordinal == numbers_) {
            throw Refusal{JsonRead::Problem::number,
                          "the number " + lost_numbers_[next_lost_].written +
                              " is too small (closer to zero than a double holds: it would be "
                              "read as 0)",
                          tracker.place()};
        }
        ++numbers_;
    }

    static Refusal nul_refusal(const char* what, KeyPath place) {
        return {JsonRead::Problem::refused,
                std::string("the ") + what +
                    " holds a NUL character (\\u0000), which no name or text can hold: a file "
                    "name would end at it",
                std::move(place)};
    }

    std::vector<LostNumber> lost_numbers_;
    std::size_t next_lost_ = 0;
    std::size_t numbers_ = 0;
    std::vector<std::set<std::string>> keys_;
};

JsonRead failed(JsonRead::Problem kind, std::string problem, KeyPath place) {
    JsonRead read;
    read.kind = kind;
    read.problem = std::move(problem);
    read.place = std::move(place);
    return read;
}

}  // namespace

JsonRead read_json(const std::string& text, const ParseWatch& watch) {
    const std::string too_deep = nesting_problem(text);
    if (!too_deep.empty()) return failed(JsonRead::Problem::nesting, too_deep, {});
    const std::string not_text = encoding_problem(text);
    if (!not_text.empty()) return failed(JsonRead::Problem::syntax, not_text, {});
    PlaceTracker tracker;
    ReaderRefusals refusals(numbers_read_as_zero(text));
    JsonRead read;
    try {
        read.document = json::parse(text, [&](int, json::parse_event_t event, json& parsed) {
            // A value is checked where it stands, before the tracker moves past it; a key once
            // the tracker names it.
            const bool value = event == json::parse_event_t::value;
            if (value) refusals.check(event, parsed, tracker);
            tracker.follow(event, parsed);
            if (!value) refusals.check(event, parsed, tracker);
            if (watch) watch(event, parsed, tracker.path());
            return true;
        });
        read.ok = true;
    } catch (const Refusal& refusal) {
        return failed(refusal.kind, refusal.problem, refusal.place);
    } catch (const json::parse_error& e) {
        return failed(JsonRead::Problem::syntax, without_library_tag(e.what()), tracker.place());
    } catch (const json::out_of_range& e) {
        return failed(JsonRead::Problem::number,
                      quoted_number(e.what()) + " is too large (beyond the range of a double)",
                      tracker.place());
    } catch (const std::invalid_argument& e) {
        return failed(JsonRead::Problem::refused, e.what(), tracker.place());
    }
    return read;
}

std::string dotted_path(const KeyPath& place, const std::string& root) {
    std::string path;
    for (const std::string& name : place) {
        if (name.rfind('[', 0) == 0) {
            path += name;
        } else {
            path += (path.empty() ? "" : ".") + name;
        }
    }
    return path.empty() ? root : path;
}

std::string describe(const JsonRead& read,
                     const std::function<std::string(const KeyPath&)>& format) {
    switch (read.kind) {
        case JsonRead::Problem::none:
            return {};
        case JsonRead::Problem::nesting:
            return read.problem;
        case JsonRead::Problem::syntax:
            return "not valid JSON: " + read.problem +
                   (read.place.empty() ? "" : " (in " + format(read.place) + ")");
        case JsonRead::Problem::repeated_key:
            return "the key \"" + read.problem + "\" is given twice " +
                   (read.place.empty() ? "at the top level" : "in " + format(read.place)) +
                   " (the reader would keep the last without a word): give each key once";
        case JsonRead::Problem::number:
        case JsonRead::Problem::refused:
            break;
    }
    return format(read.place) + ": " + read.problem;
}

std::string without_library_tag(const std::string& text) {
    if (text.rfind("[json.exception.", 0) != 0) return text;
    const auto end = text.find("] ");
    return end == std::string::npos ? text : text.substr(end + 2);
}

}  // namespace json_input
