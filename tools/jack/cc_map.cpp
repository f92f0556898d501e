// SPDX-License-Identifier: MIT
#include "cc_map.h"

#include <array>
#include <sstream>

namespace jackrig {

// Reads the map line by line into assignments, stopping at the first bad line; map then still
// holds the assignments before it, so callers must heed the result. Duplicates are found by
// number, not spelling: "7" and "007" collide.
bool parseCcMap(const std::string &text, std::vector<CcAssignment> &map, std::string &error) {
  map.clear();
  std::array<bool, 120> taken{};
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    std::istringstream words(line);
    std::string first;
    if (!(words >> first) || first[0] == '#') continue;
    std::string id;
    std::string extra;
    const bool digits = first.find_first_not_of("0123456789") == std::string::npos;
    // At most three digits reach stoi, so it cannot overflow or throw; signs, letters and longer
    // numbers become -1 and are refused below.
    const int controller = digits && first.size() <= 3 ? std::stoi(first) : -1;
    if (controller < 0 || controller > 119 || !(words >> id) || (words >> extra)) {
      error = "line " + std::to_string(number) +
              " is not \"CONTROLLER PARAMETER\" with a controller from 0 to 119";
      return false;
    }
    if (taken[static_cast<size_t>(controller)]) {
      error = "line " + std::to_string(number) + " maps controller " + first + " a second time";
      return false;
    }
    taken[static_cast<size_t>(controller)] = true;
    map.push_back({controller, id, number});
  }
  return true;
}

} // namespace jackrig
