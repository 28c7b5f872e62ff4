#pragma once
// JSON text a user gives, read into a document. A problem is named with the key path where the
// parser stood ("segments[2].duration_s"), since the library names only a line and a column or
// the number it could not hold, in its own tagged words ("[json.exception.out_of_range.406]").
// Text nested deeper than any file needs is refused before anything is built (json_nesting.h).

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace json_input {

// Object keys and array indices ("[2]") from the root down.
using KeyPath = std::vector<std::string>;

struct JsonRead {
    enum class Problem { none, nesting, syntax, number, refused, repeated_key };
    bool ok = false;
    nlohmann::json document;
    Problem kind = Problem::none;
    // What is wrong, in the program's words: "parse error at line 1, column 4: ...", "a UTF-16
    // text (...)", "a NUL byte at line 2, column 5 (...)", "the number 1e999 is too large
    // (beyond the range of a double)", "the text holds a NUL character ...", or the watch's
    // text; for a repeated key, the key alone.
    std::string problem;
    // Where the parser stood when it met the problem; empty at the top level. For a repeated
    // key, the object that holds it.
    KeyPath place;
};

// Sees each event of the parser with the place it stands at; throws std::invalid_argument to
// refuse the text (a key given twice, say), its text becoming the problem.
using ParseWatch =
    std::function<void(nlohmann::json::parse_event_t, const nlohmann::json&, const KeyPath&)>;

// Refuses, in every file, a UTF-16 or UTF-32 text, a NUL byte, a key given twice in one object,
// a NUL character in a key or a string, and a number a double would hold only as 0; then what
// the watch refuses.
JsonRead read_json(const std::string& text, const ParseWatch& watch = {});

// "segments[2].duration_s"; `root` for the top level.
std::string dotted_path(const KeyPath& place, const std::string& root);

// One line on a failed read: "not valid JSON: ..." for text the parser refused, "PATH: the
// number ... is too large" for a number, "PATH: ..." for the watch's refusal, "the key \"K\" is
// given twice in PATH (...)" (or "at the top level"), where PATH is `format(place)`.
std::string describe(const JsonRead& read,
                     const std::function<std::string(const KeyPath&)>& format);

// The text of a JSON library error without the library's tag ("[json.exception.type_error.302]
// "), which tells a user nothing.
std::string without_library_tag(const std::string& text);

}  // namespace json_input
