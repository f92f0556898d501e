// SPDX-License-Identifier: MIT
// The host's parameter entry points. Both are firewalls: nothing leaves them by exception.
#include "framework/value_math.h"
#include "vst2/entry.h"

namespace tov {

void setParameter(vst::AEffect *effect, int32_t index, float value) {
  try {
    Plugin *plugin = pluginOf(effect);
    if (plugin == nullptr || index < 0 || index >= plugin->parameterCount()) return;
    plugin->writeNormalized(index, clamp01(value));
  } catch (...) {
  }
}

float getParameter(vst::AEffect *effect, int32_t index) {
  try {
    Plugin *plugin = pluginOf(effect);
    if (plugin == nullptr || index < 0 || index >= plugin->parameterCount()) return 0.0f;
    return plugin->normalizedValue(index);
  } catch (...) {
    return 0.0f;
  }
}

} // namespace tov
