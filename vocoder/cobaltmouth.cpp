// SPDX-License-Identifier: MIT
// Cobaltmouth's construction, its lifecycle operations and its filter design.
#include "vocoder/cobaltmouth.h"

#include <cfloat>
#include <string_view>

#include "framework/four_cc.h"
#include "framework/units.h"
#include "vocoder/factory_programs.h"
#include "vocoder/meter_table.h"
#include "vocoder/parameter_table.h"

namespace cobaltmouth {

namespace {

constexpr std::string_view kCarrierSources[] = {"Sidechain", "Link Bus", "Auto"};

// The carrier a host may hand over beside the microphone; else the link bus is.
constexpr tov::SidechainPorts kCarrierPorts{
    "carrier",
    "Carrier",
    "Carrier input, read when Carrier Input is Sidechain",
    "carrierin",
    "Carrier Input",
    "Where the carrier comes from: the sidechain input, the link bus, or on Auto the sidechain "
    "while it sounds and the link bus while it is silent",
    kCarrierSources};

void declareParameters(tov::Plugin &plugin) {
  for (const tov::ParamSpec &spec : kParamTable) plugin.addParameter(spec);
}

} // namespace

Cobaltmouth::Cobaltmouth() { describe(); }

Cobaltmouth::Cobaltmouth(audiolink::LinkSegment *segment) : linkHold(nullptr), linkReader(segment) {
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
  linkReader.reset();
}

Cobaltmouth::~Cobaltmouth() = default;

void Cobaltmouth::prepare(int blockSize, double rate) {
  maxBlockSize = blockSize > 64 ? blockSize : 64;
  // A rate that is not a usable number of samples per second leaves the current one. Far
  // above any audio interface's rate the filter design loses its precision.
  if (rate > 1.0 && rate <= tov::kHighestSampleRate) sampleRate = static_cast<float>(rate);
  if (carrierLeft.empty() || carrierRight.empty()) {
    try {
      carrierLeft.assign(kCarrierFrames, 0.0f);
      carrierRight.assign(kCarrierFrames, 0.0f);
    } catch (...) {
      // Empty buffers keep render from writing anything until a later prepare succeeds.
      std::vector<float>().swap(carrierLeft);
      std::vector<float>().swap(carrierRight);
    }
  }
  linkReader.reset();
  linkReader.expectBlocks(maxBlockSize);
  designCurrent = false;
  settingsCurrent = false;
  reset();
}

void Cobaltmouth::reset() {
  bandState.bandFilters.clearStates();
  for (int j = 0; j < kMaxBands; ++j) {
    bandState.bandEnv[j] = 0.0f;
    bandState.heldEnv[j] = 0.0f;
  }
  for (int s = 0; s < 2; ++s) {
    micState.detectorHighPass[s].clearState();
    micState.hissHighPass[s].clearState();
  }
  micState.sibilanceEnv = 0.0f;
  micState.levelEnv = 0.0f;
  micState.gateGain = 0.0f;
  meterPeaks = {0.0f, 0.0f, 0.0f, kMeterRefreshFrames};
  micState.noiseState = 777;
  holdActive = false;
  towardsBus = 0.0f;
  designCurrent = false;
}

void Cobaltmouth::designBands(int bands, float formantSemitones, float focusFraction) {
  cobaltmouth::designBands(bandState.bandFilters, micState.detectorHighPass, micState.hissHighPass,
                           sampleRate, bands, formantSemitones, focusFraction);
}

} // namespace cobaltmouth
