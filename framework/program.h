// SPDX-License-Identifier: MIT
// A factory program: a name and one plain value per parameter, in declaration order.
#pragma once

#include <string>
#include <vector>

namespace tov {

struct Program {
  std::string name;
  std::vector<float> values;
};

} // namespace tov
