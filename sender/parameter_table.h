// SPDX-License-Identifier: MIT
// Cobaltmouth Send's parameters, in declaration order (the order gives the index).
#pragma once

#include <string_view>

#include "framework/parameter_descriptor.h"
#include "link/link_layout.h"

namespace cobaltmouth::send {

enum ParamIndex : int { kBus, kLevel, kOutput, kParamCount };
enum OutputMode : int { kPass, kMute };

inline constexpr std::string_view kOutputChoices[] = {"Pass", "Mute"};

using K = tov::ParamKind;
// clang-format off
inline constexpr tov::ParamSpec kParamTable[kParamCount] = {
  // id        name      unit  kind       min  max  default log    dec comment, choices
  tov::routing({"bus",    "Bus",    "",   K::Choice,   0,   3,  0,    false, 2, "Link bus the input is published on", audiolink::kBusChoices}),
  {"level",  "Level",  "dB", K::Float,  -24,  12,  0,    false, 1, "Level of the published audio"},
  tov::routing({"output", "Output", "",   K::Choice,   0,   1,  kPass, false, 2, "Whether the plug-in's own output passes its input or is muted", kOutputChoices}),
};
// clang-format on
static_assert(tov::parameterTableIsSound(kParamTable));

} // namespace cobaltmouth::send
