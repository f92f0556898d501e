// tov::Plugin's default virtual operations, the switch-on sequence and host calls.
#include "framework/plugin.h"

namespace tov {

Plugin::~Plugin() = default;
void Plugin::prepare(int, double) {}
void Plugin::reset() {}
float Plugin::outputGain() { return 1.0f; }
void Plugin::parameterChanged(int, float) {}
void Plugin::saveExtraState(std::vector<uint8_t> &) {}
void Plugin::loadExtraState(const uint8_t *, uint32_t) {}
bool Plugin::formatParameter(int, float, std::string &) { return false; }

void Plugin::startUp() {
  if (!prepared) {
    prepare(hostBlockSize, hostSampleRate);
    prepared = true;
  }
  reset();
  midiIn.count = 0;
}

intptr_t Plugin::callHost(int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt) {
  if (hostCallback == nullptr || effect == nullptr) return 0;
  return hostCallback(effect, opcode, index, value, ptr, opt);
}

} // namespace tov
