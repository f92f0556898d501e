// SPDX-License-Identifier: MIT
// Programs: the factory presets a plug-in class adds while it is constructed, and
// selecting one, which writes its values, tells the host and requests a reset.
#include <atomic>

#include "framework/plugin.h"

namespace tov {

namespace {

// A role parameter is on at a plain value of 0.5 or more; a missing one is off.
bool switchIsOn(const Plugin &plugin, int32_t index) {
  return index >= 0 && index < plugin.parameterCount() && plugin.plainValue(index) >= 0.5f;
}

} // namespace

void Plugin::addProgram(std::string programName, std::vector<float> &&values) {
  programs_.push_back(Program{std::move(programName), std::move(values)});
}

uint8_t Plugin::lockMask() const {
  if (mpeRoles_.mpeEnabledParam == -1) return 0;
  uint8_t mask = 0;
  if (switchIsOn(*this, mpeRoles_.mpeSwitchParam)) mask |= 1;
  if (switchIsOn(*this, mpeRoles_.lockSwitchParam)) mask |= 2;
  return mask;
}

bool Plugin::isLocked(int index, uint8_t mask) const {
  return mask != 0 && (lockBits(index) & mask) != 0;
}

void Plugin::setProgram(int index) {
  if (index < 0 || programs_.empty() || static_cast<size_t>(index) >= programs_.size()) return;
  currentProgram_ = index;
  const uint8_t mask = lockMask();
  const std::vector<float> &values = programs_[static_cast<size_t>(index)].values;
  for (int i = 0; i < parameterCount(); ++i) {
    if (static_cast<size_t>(i) >= values.size()) break;
    if (isLocked(i, mask)) continue;
    const float before = normalizedValue(i);
    writeNormalized(i,
                    params_[static_cast<size_t>(i)].toNormalized(values[static_cast<size_t>(i)]));
    const float after = normalizedValue(i);
    if (after != before) tellHostAutomated(i, after);
  }
  requestReset();
  tellHostDisplayChanged();
}

} // namespace tov
