/*
 * Scans JSON text once without building a tree or recursing, so text of any depth is checked in
 * constant memory before it is parsed.
 */
#include "json_input/json_nesting.h"

namespace json_input {

namespace {

// Line and byte column of the last character passed, both counted from 1; a line feed itself gives
// column 0 of the next line.
struct Place {
    std::size_t line = 1;
    std::size_t column = 0;

    void pass(char c) {
        if (c == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
};

}  // namespace

std::string nesting_problem(std::string_view text, std::size_t deepest) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    Place place;
    for (const char c : text) {
        place.pass(c);
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            // Depth equal to the limit passes: with deepest 2, the third bracket of [[[ is
            // reported at column 3.
            if (++depth > deepest) {
                return "nested deeper than " + std::to_string(deepest) + " levels (line " +
                       std::to_string(place.line) + ", column " + std::to_string(place.column) +
                       "): no file of the tool set needs that many, so the file is damaged or "
                       "of another kind";
            }
        } else if ((c == '}' || c == ']') && depth > 0) {
            // Bracket kinds are not matched, and the depth test keeps a stray closer from wrapping
            // below 0.
            --depth;
        }
    }
    return {};
}

}  // namespace json_input
