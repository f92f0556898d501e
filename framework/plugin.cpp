// SPDX-License-Identifier: MIT
// tov::Plugin's default virtual operations, its declarations, the switch-on sequence and the
// calls to the host.
#include "framework/plugin.h"

#include "framework/binding/plugin_control.h"

namespace tov {

// Sizes the scratch for the default two inputs and two outputs, for a class that never calls
// setPorts.
Plugin::Plugin() : state_(std::make_unique<InstanceState>()) {
  state_->scratch.allocate(ports_.audioInputs, ports_.audioOutputs);
}
// Defined here because deleting state_ needs the complete InstanceState, which plugin.h only
// forward-declares.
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

void Plugin::setPorts(const PluginPorts &ports) {
  ports_ = ports;
  state_->scratch.allocate(ports.audioInputs, ports.audioOutputs);
}

void Plugin::requestReset() { state_->resetRequested.store(true, std::memory_order_release); }

void Plugin::tellHostAutomated(int index, float normalized) {
  if (state_->binding != nullptr) state_->binding->parameterAutomated(index, normalized);
}

void Plugin::tellHostDisplayChanged() {
  if (state_->binding != nullptr) state_->binding->displayChanged();
}

// An instance that is still prepared skips prepare, but reset runs at every switch-on, after any
// prepare it may depend on.
void PluginControl::startUp() {
  if (!state_.prepared) {
    plugin_.prepare(state_.blockSize, state_.sampleRate);
    // Set only once prepare returns, so one that throws is tried again at the next switch-on.
    state_.prepared = true;
  }
  plugin_.reset();
  // Messages left in the queue would otherwise reach the first render.
  state_.midiIn.count = 0;
  plugin_.switchedOn();
}

} // namespace tov
