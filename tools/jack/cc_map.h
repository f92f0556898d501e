// SPDX-License-Identifier: MIT
// The MIDI controller map of --cc FILE: lines "74 formant", a controller number (0 to 119)
// and a parameter id; blank lines and lines starting with '#' are skipped.
#pragma once

#include <string>
#include <vector>

namespace jackrig {

struct CcAssignment {
  int controller = 0;
  std::string id;
  int line = 0; // in the file, for messages
};

// False, with a reason naming the line, when a line is not an assignment or a controller is
// assigned twice.
bool parseCcMap(const std::string &text, std::vector<CcAssignment> &map, std::string &error);

} // namespace jackrig
