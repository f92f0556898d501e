// SPDX-License-Identifier: MIT
#include "vst2/entry.h"

#include <cstdlib>
#include <memory>

#include "vst2/vst_binding.h"

namespace tov {

vst::AEffect *createEffect(vst::HostCallback hostCallback, PluginFactory factory) noexcept {
  if (hostCallback != nullptr &&
      hostCallback(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) {
    return nullptr;
  }
  Plugin *plugin = nullptr;
  try {
    // A throwing constructor releases the instance's memory before this catch runs.
    plugin = factory();
  } catch (...) {
    return nullptr;
  }
  if (plugin == nullptr) return nullptr;

  auto *effect = static_cast<vst::AEffect *>(std::calloc(1, sizeof(vst::AEffect)));
  if (effect == nullptr) {
    delete plugin;
    return nullptr;
  }
  try {
    plugin->binding = std::make_unique<VstBinding>(effect, hostCallback);
  } catch (...) {
    delete plugin;
    std::free(effect);
    return nullptr;
  }
  effect->magic = vst::kEffectMagic;
  effect->dispatcher = &dispatcher;
  effect->process = nullptr;
  effect->setParameter = &setParameter;
  effect->getParameter = &getParameter;
  effect->numPrograms =
      plugin->programs.empty() ? 1 : static_cast<int32_t>(plugin->programs.size());
  effect->numParams = plugin->parameterCount();
  effect->numInputs = plugin->numInputs;
  effect->numOutputs = plugin->numOutputs;
  effect->flags = vst::effFlagsCanReplacing | vst::effFlagsProgramChunks |
                  (plugin->isInstrument ? vst::effFlagsIsSynth : 0);
  effect->initialDelay = plugin->initialDelay;
  effect->ioRatio = 1.0f;
  effect->object = plugin;
  effect->uniqueID = plugin->uniqueId;
  effect->version = plugin->version;
  effect->processReplacing = &processReplacing;
  effect->processDoubleReplacing = nullptr;
  return effect;
}

} // namespace tov
