#include "json_input/json_text_checks.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace json_input {
namespace {

bool starts_with(const std::string& text, const char* bytes, std::size_t count) {
    return text.size() >= count && text.compare(0, count, bytes, count) == 0;
}

// The byte-order marks of the encodings a JSON file of the tool set is not in.
std::string byte_order_mark(const std::string& text) {
    if (starts_with(text, "\x00\x00\xFE\xFF", 4))
        return "UTF-32 text (byte-order mark 00 00 FE FF)";
    if (starts_with(text, "\xFF\xFE\x00\x00", 4))
        return "UTF-32 text (byte-order mark FF FE 00 00)";
    if (starts_with(text, "\xFE\xFF", 2)) return "UTF-16 text (byte-order mark FE FF)";
    if (starts_with(text, "\xFF\xFE", 2)) return "UTF-16 text (byte-order mark FF FE)";
    return {};
}

// Whether the text begins as ASCII in an encoding of `width` bytes a character does: in each
// unit only the byte at `at` is not NUL (a NUL between two tokens of a UTF-8 text is not that).
bool ascii_in_units(const std::string& text, std::size_t width, std::size_t at) {
    const std::size_t bytes = std::min(text.size(), std::size_t{64}) / width * width;
    if (bytes < 2 * width) return false;
    for (std::size_t i = 0; i < bytes; ++i) {
        if ((text[i] != '\0') != (i % width == at)) return false;
    }
    return true;
}

// The encoding of a text in UTF-16 or UTF-32 without a byte-order mark, judged by its ASCII.
std::string wide_text_without_mark(const std::string& text) {
    if (ascii_in_units(text, 4, 0) || ascii_in_units(text, 4, 3)) {
        return "a UTF-32 text without a byte-order mark (three bytes of every four are NUL)";
    }
    if (ascii_in_units(text, 2, 0) || ascii_in_units(text, 2, 1)) {
        return "a UTF-16 text without a byte-order mark (every other byte is NUL)";
    }
    return {};
}

std::string place_of_byte(const std::string& text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + " (byte " +
           std::to_string(offset + 1) + " of " + std::to_string(text.size()) + ")";
}

bool number_start(char c) { return c == '-' || (c >= '0' && c <= '9'); }

bool number_part(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Whether the mantissa (the digits before any exponent) holds a digit other than 0.
bool nonzero_mantissa(const std::string& number) {
    for (const char c : number) {
        if (c == 'e' || c == 'E') return false;
        if (c >= '1' && c <= '9') return true;
    }
    return false;
}

bool read_as_zero(const std::string& number) {
    if (!nonzero_mantissa(number)) return false;
    errno = 0;
    const double value = std::strtod(number.c_str(), nullptr);
    return value == 0.0;
}

}  // namespace

std::string encoding_problem(const std::string& text) {
    const std::string mark = byte_order_mark(text);
    if (!mark.empty()) return "a " + mark + ": save the file as UTF-8";
    const std::size_t nul = text.find('\0');
    if (nul == std::string::npos) return {};
    const std::string wide = wide_text_without_mark(text);
    if (!wide.empty()) return wide + ": save the file as UTF-8";
    return "a NUL byte at " + place_of_byte(text, nul) +
           ": a JSON text holds none (the file is damaged or not text), and the text after it "
           "would be dropped";
}

std::vector<LostNumber> numbers_read_as_zero(const std::string& text) {
    std::vector<LostNumber> lost;
    std::size_t ordinal = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
            continue;
        }
        if (!number_start(c)) continue;
        std::size_t end = i;
        while (end < text.size() && number_part(text[end])) ++end;
        const std::string number = text.substr(i, end - i);
        if (read_as_zero(number)) lost.push_back({ordinal, number});
        ++ordinal;
        i = end - 1;
    }
    return lost;
}

}  // namespace json_input
