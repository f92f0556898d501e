// One parameter's descriptor and its mappings between the host's normalized value
// (0 to 1) and the plain value in the parameter's own unit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tov {

enum class ParamKind : int32_t { Float = 0, Int = 1, Bool = 2, Choice = 3 };

struct ParamSpec {
  ParamKind kind = ParamKind::Float;
  std::string id;
  std::string name;
  std::string unit;
  float min = 0.0f;
  float max = 1.0f;
  float defaultValue = 0.0f;
  float skew = 1.0f;
  bool log = false;
  int32_t decimals = 2;
  bool automatable = true;
  std::vector<std::string> choices;

  // Pure mappings; toPlain runs on the audio thread and must not allocate.
  float toPlain(float normalized) const;
  float toNormalized(float plain) const;
  std::string formatValue(float plain) const;
};

ParamSpec makeChoiceParam(std::string id, std::string name, std::vector<std::string> texts,
                          int32_t defaultIndex);

} // namespace tov
