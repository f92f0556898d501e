// Cobaltmouth's construction, its lifecycle operations and its filter design.
#include "vocoder/cobaltmouth.h"

#include <cfloat>

#include "vocoder/factory_programs.h"
#include "vocoder/parameter_table.h"

namespace cobaltmouth {

namespace {

void declareParameters(tov::Plugin &plugin) {
  for (const ParamRow &row : kParamTable) {
    if (row.kind == tov::ParamKind::Choice) {
      std::vector<std::string> texts(row.choices, row.choices + row.choiceCount);
      plugin.addParameter(tov::makeChoiceParam(row.id, row.name, std::move(texts),
                                               static_cast<int32_t>(row.defaultValue)));
      continue;
    }
    tov::ParamSpec spec;
    spec.kind = row.kind;
    spec.id = row.id;
    spec.name = row.name;
    spec.unit = row.unit;
    spec.min = row.min;
    spec.max = row.max;
    spec.defaultValue = row.defaultValue;
    spec.skew = 1.0f;
    spec.log = row.log;
    spec.decimals = row.decimals;
    spec.automatable = true;
    plugin.addParameter(spec);
  }
}

void addFactoryPrograms(tov::Plugin &plugin) {
  for (int p = 0; p < kProgramCount; ++p) {
    std::vector<float> values(kParamCount);
    for (int i = 0; i < kParamCount; ++i) values[static_cast<size_t>(i)] = kProgramValues[i][p];
    plugin.addProgram(kProgramNames[p], std::move(values));
  }
}

} // namespace

Cobaltmouth::Cobaltmouth() {
  name = "Cobaltmouth";
  vendor = "ZEMBRA7";
  uniqueId = vst::fourCC('Z', 'C', 'm', 't');
  version = 1000;
  declareParameters(*this);
  addFactoryPrograms(*this);
  linkReader.segment = audiolink::openLinkSegment();
  linkReader.reset();
}

Cobaltmouth::~Cobaltmouth() = default;

void Cobaltmouth::prepare(int blockSize, double rate) {
  maxBlockSize = blockSize > 64 ? blockSize : 64;
  // A rate that is not a usable number of samples per second leaves the current one.
  if (rate > 1.0 && rate <= static_cast<double>(FLT_MAX)) sampleRate = static_cast<float>(rate);
  const size_t length = static_cast<size_t>(maxBlockSize) + 8;
  try {
    carrierLeft.assign(length, 0.0f);
    carrierRight.assign(length, 0.0f);
  } catch (...) {
    // Empty buffers keep render from writing anything until a later prepare succeeds.
    std::vector<float>().swap(carrierLeft);
    std::vector<float>().swap(carrierRight);
  }
  linkReader.reset();
  designKey = -1.0f;
  reset();
}

void Cobaltmouth::reset() {
  for (auto &bank : bandFilters.banks)
    for (Biquad &section : bank) section.clearState();
  for (int s = 0; s < 2; ++s) {
    detectorHighPass[s].clearState();
    hissHighPass[s].clearState();
  }
  for (int j = 0; j < kMaxBands; ++j) {
    bandEnv[j] = 0.0f;
    heldEnv[j] = 0.0f;
  }
  holdActive = false;
  designKey = -1.0f;
  sibilanceEnv = 0.0f;
  levelEnv = 0.0f;
  gateGain = 0.0f;
  noiseState = 777;
}

void Cobaltmouth::designBands(int bands, float formantSemitones, float focusFraction) {
  cobaltmouth::designBands(bandFilters, detectorHighPass, hissHighPass, sampleRate, bands,
                           formantSemitones, focusFraction);
}

} // namespace cobaltmouth
