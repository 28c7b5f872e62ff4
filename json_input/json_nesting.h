#pragma once
// How deep JSON text nests, found on the text itself: a tree built from text nested a hundred
// thousand levels deep is copied and compared by recursion, and overflows the stack.

#include <cstddef>
#include <string>
#include <string_view>

namespace json_input {

// Deeper than any settings, scenario or options file of the tool set needs (they nest five
// levels or fewer), yet far from what a recursive copy of the tree can bear.
constexpr std::size_t deepest_nesting = 64;

// Why the text nests too deep ("nested deeper than 64 levels (line 3, column 17): ..."), or an
// empty string. Brackets inside strings do not count; text that is not JSON is left to the parser.
std::string nesting_problem(std::string_view text, std::size_t deepest = deepest_nesting);

}  // namespace json_input
