// SPDX-License-Identifier: MIT
// tov::Plugin's default virtual operations, the switch-on sequence and the calls to the host.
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
void Plugin::switchedOn() {}
void Plugin::switchedOff() {}

void Plugin::startUp() {
  if (!prepared) {
    prepare(hostBlockSize, hostSampleRate);
    prepared = true;
  }
  reset();
  midiIn.count = 0;
  switchedOn();
}

void Plugin::tellHostAutomated(int index, float normalized) {
  if (binding != nullptr) binding->parameterAutomated(index, normalized);
}

void Plugin::tellHostDisplayChanged() {
  if (binding != nullptr) binding->displayChanged();
}

} // namespace tov
