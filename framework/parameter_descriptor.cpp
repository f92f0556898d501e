// SPDX-License-Identifier: MIT
#include "framework/parameter_descriptor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/value_math.h"

namespace tov {

// Converts a parameter between its normalized 0 to 1 position, its plain value and its text.
// toPlain and toNormalized must pick the same curve under the same conditions, or a value would
// shift on each round trip. Int and Choice round on the way to plain, so many positions share one
// value.
float ParamSpec::toPlain(float v) const {
  v = clamp01(v);
  switch (kind) {
  case ParamKind::Int:
    return std::round(min + v * (max - min));
  case ParamKind::Choice: {
    const int n = static_cast<int>(choices.size());
    if (n < 2) return 0.0f;
    // With four choices, 0.5 gives 1.5, which rounds to index 2.
    float k = std::round(v * static_cast<float>(n - 1));
    if (k > static_cast<float>(n - 1)) k = static_cast<float>(n - 1);
    if (k < 0.0f) k = 0.0f;
    return k;
  }
  case ParamKind::Bool:
    return v >= 0.5f ? 1.0f : 0.0f;
  case ParamKind::Float:
  default:
    // Equal steps multiply by equal ratios: 20 to 20000 at 0.5 gives about 632. Without two
    // positive bounds the skew curve applies instead.
    if (log && min > 0.0f && max > 0.0f) return min * std::pow(max / min, v);
    if (skew == 1.0f) return min + v * (max - min);
    // Over 0 to 100 with skew 0.5, position 0.5 is squared to 0.25 and gives 25; toNormalized
    // takes the root and returns 0.5.
    return min + (max - min) * std::pow(v, 1.0f / skew);
  }
}

float ParamSpec::toNormalized(float x) const {
  switch (kind) {
  case ParamKind::Choice: {
    const int n = static_cast<int>(choices.size());
    if (n < 2) return 0.0f;
    return clamp01(x / static_cast<float>(n - 1));
  }
  case ParamKind::Bool:
    return x >= 0.5f ? 1.0f : 0.0f;
  case ParamKind::Int:
  case ParamKind::Float:
  default: {
    // Equal bounds would divide by zero below.
    if (max == min) return 0.0f;
    // Sorted only for clamping, so a range whose min is above its max still maps min to 0.
    const float lo = min < max ? min : max;
    const float hi = min < max ? max : min;
    if (x < lo) x = lo;
    if (x > hi) x = hi;
    if (kind == ParamKind::Int) return clamp01((x - min) / (max - min));
    if (log && max > 0.0f && min > 0.0f) return clamp01(std::log(x / min) / std::log(max / min));
    const float b = (x - min) / (max - min);
    if (skew == 1.0f) return clamp01(b);
    return clamp01(std::pow(b, skew));
  }
  }
}

std::string ParamSpec::formatValue(float x) const {
  char text[64];
  switch (kind) {
  case ParamKind::Int:
    std::snprintf(text, sizeof text, "%d", roundToInt(x));
    return text;
  case ParamKind::Choice: {
    if (choices.empty()) return std::string();
    const int n = static_cast<int>(choices.size());
    int k = roundToInt(x);
    if (k > n - 1) k = n - 1;
    if (k < 0) k = 0;
    return std::string(choices[static_cast<size_t>(k)]);
  }
  case ParamKind::Bool:
    return x >= 0.5f ? "On" : "Off";
  case ParamKind::Float:
  default: {
    std::snprintf(text, sizeof text, "%.*f", static_cast<int>(decimals), static_cast<double>(x));
    // A value that prints as negative zero shows without its sign.
    if (text[0] == '-') {
      bool allZero = true;
      for (const char *c = text + 1; *c != '\0'; ++c) {
        if (*c != '0' && *c != '.') {
          allZero = false;
          break;
        }
      }
      // Skips the sign, so "-0.00" becomes "0.00".
      if (allZero) return text + 1;
    }
    return text;
  }
  }
}

bool ParamSpec::parseValue(const char *text, float &plain) const {
  if (text == nullptr) return false;
  if (kind == ParamKind::Choice) {
    const size_t length = std::strlen(text);
    for (size_t k = 0; k < choices.size(); ++k) {
      const std::string_view choice = choices[k];
      // Lengths are compared first because a string view need not end in a null. The match is
      // case-sensitive.
      if (choice.size() == length && std::memcmp(choice.data(), text, length) == 0) {
        plain = static_cast<float>(k);
        return true;
      }
    }
    return false;
  }
  if (kind == ParamKind::Bool) {
    if ((text[0] == 'o' || text[0] == 'O') && text[1] == 'n' && text[2] == '\0') {
      plain = 1.0f;
      return true;
    }
    if (std::strcmp(text, "Off") == 0 || std::strcmp(text, "off") == 0) {
      plain = 0.0f;
      return true;
    }
  }
  // Bool text other than on or off is read as a number too. Parsing stops at the first character
  // that doesn't fit, so "3.5 dB" gives 3.5.
  char *end = nullptr;
  const double parsed = std::strtod(text, &end);
  // "nan", "inf" and numbers beyond float range name no value of the parameter.
  const auto value = static_cast<float>(parsed);
  if (end == text || !std::isfinite(value)) return false;
  plain = value;
  return true;
}

} // namespace tov
