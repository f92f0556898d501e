// SPDX-License-Identifier: MIT
// One parameter's descriptor and its mappings between the host's normalized value
// (0 to 1) and the plain value in the parameter's own unit. A literal type: a plug-in's
// parameters are a constexpr table of these, checked when it compiles
// (parameterTableIsSound, valueFits).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tov {

enum class ParamKind : int32_t { Float = 0, Int = 1, Bool = 2, Choice = 3 };

// The texts a descriptor names are views: a table's string literals, or storage that
// outlives every plug-in the descriptor is added to.
struct ParamSpec {
  std::string_view id;
  std::string_view name;
  std::string_view unit;
  ParamKind kind = ParamKind::Float;
  float min = 0.0f;
  float max = 1.0f;
  float defaultValue = 0.0f;
  bool log = false;
  int32_t decimals = 2;
  // One line on what the parameter does, for hosts that show descriptions.
  std::string_view comment{};
  // A choice's texts, by index; empty for the other kinds.
  std::span<const std::string_view> choices{};
  float skew = 1.0f;
  bool automatable = true;
  // Chooses where audio comes from or goes rather than how it sounds: LV2 presets leave it.
  bool routing = false;

  // Pure mappings; toPlain runs on the audio thread and must not allocate.
  float toPlain(float normalized) const;
  float toNormalized(float plain) const;
  std::string formatValue(float plain) const;
  // Reads a value typed as text: a choice's text, "On"/"Off" for a switch, else a number
  // (a unit after it is ignored, so "200 ms" reads as 200). Not clamped; false when the
  // text names no value.
  bool parseValue(const char *text, float &plain) const;
};

// `spec` marked as a routing parameter, for a table entry.
constexpr ParamSpec routing(ParamSpec spec) {
  spec.routing = true;
  return spec;
}

// A choice parameter over `texts` (0 to the count - 1), starting at `defaultIndex`.
constexpr ParamSpec makeChoiceParam(std::string_view id, std::string_view name,
                                    std::span<const std::string_view> texts, int32_t defaultIndex) {
  ParamSpec spec;
  spec.kind = ParamKind::Choice;
  spec.id = id;
  spec.name = name;
  spec.max = texts.empty() ? 0.0f : static_cast<float>(texts.size() - 1);
  spec.defaultValue = static_cast<float>(defaultIndex);
  spec.choices = texts;
  return spec;
}

// True when `value` is one the parameter can hold: inside its range, and for a choice, an
// integer or a switch a whole number (a choice's below its count).
constexpr bool valueFits(const ParamSpec &spec, float value) {
  const float lo = spec.min < spec.max ? spec.min : spec.max;
  const float hi = spec.min < spec.max ? spec.max : spec.min;
  if (!(value >= lo && value <= hi)) return false;
  if (spec.kind == ParamKind::Float) return true;
  if (static_cast<float>(static_cast<int64_t>(value)) != value) return false;
  if (spec.kind == ParamKind::Bool) return value == 0.0f || value == 1.0f;
  if (spec.kind == ParamKind::Choice) return value < static_cast<float>(spec.choices.size());
  return true;
}

// True when every descriptor of `table` is sound: a non-empty id that no other one has, a
// range the default fits, and for a choice at least two texts with the range 0 to the
// count - 1.
constexpr bool parameterTableIsSound(std::span<const ParamSpec> table) {
  for (size_t i = 0; i < table.size(); ++i) {
    const ParamSpec &spec = table[i];
    if (spec.id.empty() || !valueFits(spec, spec.defaultValue)) return false;
    if (spec.kind == ParamKind::Choice && (spec.choices.size() < 2 || spec.min != 0.0f ||
                                           spec.max != static_cast<float>(spec.choices.size() - 1)))
      return false;
    if (spec.kind != ParamKind::Choice && !spec.choices.empty()) return false;
    for (size_t j = 0; j < i; ++j)
      if (table[j].id == spec.id) return false;
  }
  return true;
}

} // namespace tov
