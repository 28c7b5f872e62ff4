/*
 * Splits a line at its commas; getline yields nothing after a final comma, so "a," needs its empty
 * second cell appended.
 */
#include "tools/drivecampaign/csv_cells.h"

#include <sstream>

namespace drivecampaign {

std::vector<std::string> csv_cells(const std::string& line) {
    std::vector<std::string> cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
    if (line.ends_with(',')) cells.emplace_back();
    return cells;
}

}  // namespace drivecampaign
