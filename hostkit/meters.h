// SPDX-License-Identifier: MIT
// A plug-in's meters (the values it reports after every block, such as a level or a status)
// as its tool interface ('TOvs') describes them, and their current values.
#pragma once

#include <string>
#include <vector>

#include "hostkit/hostkit.h"

namespace hostkit {

struct MeterInfo {
  std::string id;
  std::string name;
  std::string unit;
  float min = 0.0f;
  float max = 1.0f;
  bool integer = false;
  std::vector<std::string> choices; // a status's texts by value; empty for a level
};

// The meters the plug-in's descriptor lists, in its order; empty when it lists none or has
// no descriptor.
std::vector<MeterInfo> describeMeters(Instance &instance);

// Every meter's current value, in the descriptor's order, into `values` (`count` of them, as
// describeMeters found). False when the plug-in does not answer with that many. Any thread:
// the plug-in reads its meters' atomic cells.
bool readMeters(Instance &instance, float *values, int count);

// What a meter's value reads as: its status text, else the number with its unit.
std::string meterText(const MeterInfo &meter, float value);

} // namespace hostkit
