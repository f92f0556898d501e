// SPDX-License-Identifier: MIT
// Creating the effect record for a new plug-in instance, and the entry points in it.
#pragma once

#include "framework/plugin.h"
#include "vst2/vst_abi.h"

namespace tov {

using PluginFactory = Plugin *(*)();
// What the library's entry point answers: the new instance's effect record, or null.
using EffectRecord = vst::AEffect *;

// Runs the whole entry sequence: asks the host's version, constructs the instance with
// `factory`, builds and binds the effect record. Null when no instance was created;
// never throws.
vst::AEffect *createEffect(vst::HostCallback hostCallback, PluginFactory factory) noexcept;

// The instance behind an effect record, or null.
inline Plugin *pluginOf(vst::AEffect *effect) {
  return effect == nullptr ? nullptr : static_cast<Plugin *>(effect->object);
}

intptr_t dispatcher(vst::AEffect *effect, int32_t opcode, int32_t index, intptr_t value, void *ptr,
                    float opt);
void processReplacing(vst::AEffect *effect, float **inputs, float **outputs, int32_t sampleFrames);
void setParameter(vst::AEffect *effect, int32_t index, float value);
float getParameter(vst::AEffect *effect, int32_t index);

} // namespace tov

// Defines the library's exported entry point for one plug-in class.
#define TOV_DEFINE_VST_ENTRY(PluginClass)                                                          \
  extern "C" __attribute__((visibility("default"))) tov::EffectRecord VSTPluginMain(               \
      vst::HostCallback hostCallback) {                                                            \
    return tov::createEffect(hostCallback, []() -> tov::Plugin * { return new PluginClass(); });   \
  }
