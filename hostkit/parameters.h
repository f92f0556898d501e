// SPDX-License-Identifier: MIT
// A plug-in's parameters as a host shows them, and finding one by any of its names.
#pragma once

#include <string>
#include <vector>

#include "hostkit/hostkit.h"

namespace hostkit {

struct ParameterInfo {
  int index = 0;
  std::string id;         // from the plug-in's own descriptor ('TOvs'), when it has one
  std::string name;       // effGetParamName
  std::string label;      // effGetParameterProperties label, when the plug-in answers
  std::string shortLabel; // and its short label
  std::string display;    // effGetParamDisplay
  std::string unit;       // effGetParamLabel
  float value = 0.0f;     // getParameter, normalized
};

std::vector<ParameterInfo> describeParameters(Instance &instance);

struct ParameterMatch {
  int index = -1; // -1: none
  bool ambiguous = false;
};

// The parameter `key` names: an id of the plug-in's own descriptor ('TOvs'), else the first
// parameter whose name, label or short label is exactly `key`, else the one parameter whose
// name or label equals it ignoring case (several such: ambiguous, no index).
ParameterMatch findParameterByName(Instance &instance, const std::string &key);

} // namespace hostkit
