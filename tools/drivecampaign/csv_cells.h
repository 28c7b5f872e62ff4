#pragma once
// A line of the campaign's CSV files cut into its cells. The files hold numbers and keys, never a
// quoted comma; an empty last cell (a line ending in a comma) is a cell too.

#include <string>
#include <vector>

namespace drivecampaign {

std::vector<std::string> csv_cells(const std::string& line);

}  // namespace drivecampaign
