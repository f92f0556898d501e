// SPDX-License-Identifier: MIT
#include "vst2/entry.h"

#include <cstdlib>
#include <memory>

#include "vst2/vst_binding.h"

namespace tov {

// Turns a factory's new instance into an effect record the host can call through. The host's
// version is asked before anything is built, so a refusal leaves nothing to undo. The record is
// allocated before the binding, which keeps its address, and filled only once nothing more can
// throw out of the binding step.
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

  // Zeroed memory matters: the reserved fields, `user` and `future` are not assigned below.
  auto *effect = static_cast<vst::AEffect *>(std::calloc(1, sizeof(vst::AEffect)));
  if (effect == nullptr) {
    delete plugin;
    return nullptr;
  }
  try {
    PluginControl(*plugin).installBinding(std::make_unique<VstBinding>(effect, hostCallback));
  } catch (...) {
    // The instance goes first, since a binding it already owns would still point at the record.
    delete plugin;
    std::free(effect);
    return nullptr;
  }
  effect->magic = vst::kEffectMagic;
  effect->dispatcher = &dispatcher;
  effect->process = nullptr;
  effect->setParameter = &setParameter;
  effect->getParameter = &getParameter;
  const PluginIdentity &identity = plugin->identity();
  // A program count of 0 is reported as 1; 5 stays 5.
  effect->numPrograms = plugin->programCount() == 0 ? 1 : plugin->programCount();
  effect->numParams = plugin->parameterCount();
  effect->numInputs = plugin->ports().audioInputs;
  effect->numOutputs = plugin->ports().audioOutputs;
  effect->flags = vst::effFlagsCanReplacing | vst::effFlagsProgramChunks |
                  (identity.isInstrument ? vst::effFlagsIsSynth : 0);
  effect->initialDelay = identity.initialDelay;
  effect->ioRatio = 1.0f;
  effect->object = plugin;
  effect->uniqueID = identity.uniqueId;
  effect->version = identity.version;
  effect->processReplacing = &processReplacing;
  effect->processDoubleReplacing = nullptr;
  return effect;
}

} // namespace tov
