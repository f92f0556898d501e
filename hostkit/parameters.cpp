// SPDX-License-Identifier: MIT
#include "hostkit/parameters.h"

#include <strings.h>

namespace hostkit {

namespace {
// The parameter ids of the plug-in's descriptor ('TOvs'), by index; empty when it has none.
std::vector<std::string> descriptorIds(Instance &instance, int count) {
  std::vector<std::string> ids = parameterIds(instance);
  // Fits the list to the parameter count, so describeParameters can index it with every i: 3 ids
  // for 5 parameters gain two empty ones, and surplus ids are cut.
  ids.resize(static_cast<size_t>(count));
  return ids;
}
} // namespace

std::vector<ParameterInfo> describeParameters(Instance &instance) {
  std::vector<ParameterInfo> parameters;
  const std::vector<std::string> ids = descriptorIds(instance, instance.effect()->numParams);
  for (int i = 0; i < instance.effect()->numParams; ++i) {
    ParameterInfo p;
    p.index = i;
    p.id = ids[static_cast<size_t>(i)];
    p.name = instance.parameterName(i);
    p.display = instance.parameterDisplay(i);
    p.unit = instance.text(vst::effGetParamLabel, i);
    p.value = instance.getParameter(i);
    vst::VstParameterProperties properties{};
    // An answer of 0 leaves label and shortLabel empty.
    if (instance.dispatch(vst::effGetParameterProperties, i, 0, &properties) != 0) {
      // The plug-in fills these fixed arrays and may leave out the terminator; a zero in the last
      // byte keeps the string copies inside them.
      properties.label[sizeof properties.label - 1] = '\0';
      properties.shortLabel[sizeof properties.shortLabel - 1] = '\0';
      p.label = properties.label;
      p.shortLabel = properties.shortLabel;
    }
    parameters.push_back(std::move(p));
  }
  return parameters;
}

ParameterMatch findParameterByName(Instance &instance, const std::string &key) {
  // An empty key would otherwise equal the empty label of a parameter that reported no properties.
  if (key.empty()) return {};
  const int byId = instance.findParameter(key);
  if (byId >= 0) return {byId, false};
  const std::vector<ParameterInfo> parameters = describeParameters(instance);
  // Exact matches are tried over the whole list first, so with "Gain" at 2 and "gain" at 5 the key
  // "gain" finds 5.
  for (const ParameterInfo &p : parameters)
    if (p.name == key || p.label == key || p.shortLabel == key) return {p.index, false};
  ParameterMatch match;
  for (const ParameterInfo &p : parameters) {
    if (strcasecmp(p.name.c_str(), key.c_str()) != 0 &&
        strcasecmp(p.label.c_str(), key.c_str()) != 0)
      continue;
    // A second parameter that matches ends the search. One whose name and label both match counts
    // once, as the test is made per parameter.
    if (match.index >= 0) return {-1, true};
    match.index = p.index;
  }
  return match;
}

} // namespace hostkit
