// SPDX-License-Identifier: MIT
// The host's process entry point: one host process call becomes one call of the shared
// runBlock. A firewall: nothing leaves it by exception.
#include "framework/binding/run_block.h"
#include "vst2/entry.h"

namespace tov {

void processReplacing(vst::AEffect *effect, float **inputs, float **outputs, int32_t sampleFrames) {
  Plugin *plugin = pluginOf(effect);
  if (plugin == nullptr || sampleFrames < 1) return;
  try {
    BlockAudio audio;
    audio.inputs = inputs;
    audio.outputs = outputs;
    audio.numFrames = sampleFrames;
    runBlock(*plugin, audio);
  } catch (...) {
    // A failed block still consumes its MIDI input: every message reaches one render call.
    PluginControl(*plugin).dropIncomingMidi();
  }
}

} // namespace tov
