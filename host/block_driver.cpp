// SPDX-License-Identifier: MIT
// The host's process entry point: one host process call becomes one run of the shared
// block steps. A firewall: nothing leaves it by exception.
#include "framework/block_steps.h"
#include "host/entry.h"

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
    plugin->midiIn.count = 0;
  }
}

} // namespace tov
