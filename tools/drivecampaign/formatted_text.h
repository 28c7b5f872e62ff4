#pragma once
// printf-style text of any length for the campaign's tables and reports: a rule's row with the
// classes it watches and six- or seven-digit counts runs past 256 characters.

#include <cstdio>
#include <string>

namespace drivecampaign {

template <typename... Values>
std::string formatted(const char* format, Values... values) {
    const int length = std::snprintf(nullptr, 0, format, values...);
    if (length <= 0) return "";
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, format, values...);
    return text;
}

}  // namespace drivecampaign
