// Minimal block driver: prepares on demand and renders. The full driver comes next.
#include "host/entry.h"

namespace tov {

void processReplacing(vst::AEffect *effect, float **inputs, float **outputs, int32_t sampleFrames) {
  try {
    Plugin *plugin = pluginOf(effect);
    if (plugin == nullptr || sampleFrames < 1) return;
    plugin->runBlock(inputs, outputs, sampleFrames);
  } catch (...) {
  }
}

void Plugin::runBlock(float **inputs, float **outputs, int numFrames) {
  if (!prepared) {
    prepare(hostBlockSize > 0 ? hostBlockSize : numFrames, hostSampleRate);
    prepared = true;
  }
  ProcessBlock block;
  block.inputs = inputs;
  block.outputs = outputs;
  block.numInputs = numInputs;
  block.numOutputs = numOutputs;
  block.numFrames = numFrames;
  block.sampleRate = hostSampleRate;
  render(block);
}

void Plugin::processEvents(const vst::VstEvents *) {}
bool Plugin::queueMidiOut(int32_t, uint8_t, uint8_t, uint8_t) { return false; }

} // namespace tov
