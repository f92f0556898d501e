// SPDX-License-Identifier: MIT
// Cobaltmouth's construction, its lifecycle operations and its block: the parameters
// derived to settings, the engine run with them, its meters reported.
#include "vocoder/cobaltmouth.h"

#include <string_view>

#include "framework/four_cc.h"
#include "vocoder/carrier_ports.h"
#include "vocoder/factory_programs.h"
#include "vocoder/meter_table.h"
#include "vocoder/parameter_table.h"

namespace cobaltmouth {

namespace {

void declareParameters(tov::Plugin &plugin) {
  for (const tov::ParamSpec &spec : kParamTable) plugin.addParameter(spec);
}

} // namespace

Cobaltmouth::Cobaltmouth() : engine_(linkHold_.segment) { describe(); }

Cobaltmouth::Cobaltmouth(audiolink::LinkSegment *segment) : linkHold_(nullptr), engine_(segment) {
  describe();
}

void Cobaltmouth::describe() {
  tov::PluginIdentity identity;
  identity.name = "Cobaltmouth";
  identity.vendor = "ZEMBRA7";
  identity.uniqueId = tov::fourCC('Z', 'C', 'm', 't');
  identity.version = 1000;
  setIdentity(identity);
  tov::PluginPorts ports;
  ports.inputComment = "Microphone input";
  ports.sidechain = &kCarrierPorts;
  setPorts(ports);
  declareParameters(*this);
  for (const tov::MeterSpec &spec : kMeterTable) addMeter(spec);
  addProgramTable(kProgramNames, kProgramValues);
}

Cobaltmouth::~Cobaltmouth() = default;

void Cobaltmouth::prepare(int maxBlockSize, double sampleRate) {
  engine_.prepare(maxBlockSize, sampleRate);
  settingsCurrent_ = false;
}

void Cobaltmouth::reset() { engine_.reset(); }

// ---- audio thread: nothing below allocates, locks or throws ----

void Cobaltmouth::render(const tov::ProcessBlock &block) {
  // Values are read after the count, so settings derived now are at least as new as it.
  const uint32_t changes = parameterChangeCount();
  if (!settingsCurrent_ || changes != settingsChanges_) {
    float plain[kParamCount];
    for (int i = 0; i < kParamCount; ++i) plain[i] = plainValue(i);
    settings_ = deriveSettings(plain, engine_.sampleRate());
    settingsChanges_ = changes;
    settingsCurrent_ = true;
  }
  if (!engine_.render(settings_, block)) return;
  const EngineMeters &found = engine_.meters();
  setMeter(kCarrierStatusMeter, found.carrierStatus);
  setMeter(kCarrierBlockMeter, found.carrierBlockFrames);
  if (!found.levelsRefreshed) return;
  setMeters(kMicBandMeter, found.levelsDb, kLevelMeterCount);
  setMeter(kCarrierLevelMeter, found.carrierLevelDb);
}

} // namespace cobaltmouth
