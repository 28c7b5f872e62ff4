#pragma once
// What the reader finds wrong in a JSON text before and beside parsing it, where the parser
// itself would mislead: a UTF-16 or UTF-32 file, a NUL byte (the parser takes it for the end of
// the text, so whatever follows it is dropped without a word), and numbers so close to zero
// that a double reads them as 0.

#include <cstddef>
#include <string>
#include <vector>

namespace json_input {

// Why the text cannot be JSON of the tool set by its bytes alone: "a UTF-16 text (...)", "a NUL
// byte at line 3, column 7 (...)"; empty when none.
std::string encoding_problem(const std::string& text);

// A number of the text that a double holds only as 0 although its digits are not all zero.
struct LostNumber {
    std::size_t ordinal;  // among all the numbers of the text, from 0
    std::string written;  // as the text gives it: "1e-999"
};

// The numbers of the text, outside its strings, that a double would read as 0 while their
// digits say otherwise, in text order.
std::vector<LostNumber> numbers_read_as_zero(const std::string& text);

}  // namespace json_input
