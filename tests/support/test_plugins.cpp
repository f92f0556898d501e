// SPDX-License-Identifier: MIT
#include "tests/support/test_plugins.h"

#include "framework/binding/plugin_control.h"

namespace testing_support {

// Provides plug-ins that record what the framework does to them: the order of calls, the
// arguments, and the floating-point state seen while rendering. One shared set of eight parameters
// and six programs serves the probe classes, and the variants leave out programs, add MPE
// parameters or use overlong texts. Programs and lock bits address parameters by position, so the
// declaration order must match the index constants.
RecordingPlugin::RecordingPlugin() {
  setIdentity({.name = "Recorder", .vendor = "Tests", .uniqueId = 0x54657374, .version = 1});
}

tov::ParamSpec floatParam(const char *id, float min, float max, float def, float skew, bool log,
                          int decimals) {
  tov::ParamSpec spec;
  spec.id = id;
  // The name defaults to the id, and callers that need another one replace it afterwards.
  spec.name = id;
  spec.min = min;
  spec.max = max;
  spec.defaultValue = def;
  spec.skew = skew;
  spec.log = log;
  spec.decimals = decimals;
  return spec;
}

namespace {

tov::ParamSpec kindParam(tov::ParamKind kind, const char *id, float min, float max, float def) {
  tov::ParamSpec spec = floatParam(id, min, max, def);
  spec.kind = kind;
  return spec;
}

} // namespace

float tinyProduct() {
  // volatile forces the multiplication to happen at run time, under the thread's current float
  // settings. The product, about 1e-40, is below the smallest normal float, so it comes out
  // subnormal, or 0 where such results are flushed.
  volatile float a = 1e-30f;
  volatile float b = 1e-10f;
  return a * b;
}

ProbePlugin::ProbePlugin() {
  declareProbeParameters();
  addProbePrograms();
}

// The flag belongs to the test and must outlive the plug-in.
ProbePlugin::~ProbePlugin() {
  if (destroyed != nullptr) *destroyed = true;
}

// A given text replaces both the name and the unit of the level parameter; null selects "Level"
// and "dB".
void ProbePlugin::declareProbeParameters(const char *levelText) {
  setIdentity({.name = "Probe",
               .vendor = "Tests",
               .uniqueId = vst::fourCC('P', 'r', 'b', 'e'),
               .version = 7});

  tov::ParamSpec level = floatParam("level", -24.0f, 12.0f, 0.0f, 1.0f, false, 1);
  level.name = levelText != nullptr ? levelText : "Level";
  level.unit = levelText != nullptr ? levelText : "dB";
  addParameter(level);
  // Static, so the texts outlive this call.
  static constexpr std::string_view kModes[] = {"Left", "Right", "Sum"};
  addParameter(tov::makeChoiceParam("mode", "Mode", kModes, 0));
  addParameter(kindParam(tov::ParamKind::Bool, "hold", 0.0f, 1.0f, 0.0f));
  tov::ParamSpec release = floatParam("release", 5.0f, 800.0f, 60.0f, 1.0f, true, 0);
  release.unit = "ms";
  addParameter(release);
  // The bounds of this Int parameter are deliberately not whole numbers.
  addParameter(kindParam(tov::ParamKind::Int, "steps", -2.7f, 10.9f, 0.0f));
  addParameter(floatParam("depth", 0.0f, 100.0f, 50.0f, 1.0f, false, 0));
  tov::ParamSpec tone = floatParam("tone", 0.0f, 1.0f, 0.5f);
  tone.automatable = false;
  addParameter(tone);
  addParameter(floatParam("mix", 0.0f, 100.0f, 100.0f, 1.0f, false, 0));
}

void ProbePlugin::addProbePrograms() {
  // One value for each parameter above, in declaration order and equal to its default.
  const std::vector<float> defaults = {0.0f, 0.0f, 0.0f, 60.0f, 0.0f, 50.0f, 0.5f, 100.0f};
  std::vector<float> threeAndSeven = defaults;
  threeAndSeven[kRelease] = 200.0f;
  threeAndSeven[kMix] = 25.0f;
  std::vector<float> modeRight = defaults;
  modeRight[kMode] = 1.0f;
  std::vector<float> extra = defaults;
  // Makes twelve values for the eight shared parameters. In MpePlugin the last four line up with
  // the first four parameters it adds.
  extra.insert(extra.end(), {1.0f, 1.0f, 1.0f, 1.0f});

  // Passes a copy, because the defaults are needed again below.
  addProgram("Init", std::vector<float>(defaults));
  addProgram("Three and Seven", std::move(threeAndSeven));
  addProgram("Mode Right", std::move(modeRight));
  // Covers only level (6) and mode (2, "Sum"), leaving the other parameters without a value.
  addProgram("Short", {6.0f, 2.0f});
  addProgram("A program name of thirty chars", std::vector<float>(defaults));
  addProgram("Extra Values", std::move(extra));
}

void ProbePlugin::prepare(int maxBlockSize, double sampleRate) {
  // prepare, reset and render write to the same list, so it shows their order relative to each
  // other.
  calls.emplace_back("prepare");
  prepares.emplace_back(maxBlockSize, sampleRate);
}

void ProbePlugin::reset() { calls.emplace_back("reset"); }

void ProbePlugin::render(const tov::ProcessBlock &block) {
  calls.emplace_back("render");
  // The events are copied because the block only points to them. The MIDI output count is read
  // before the hook runs, so it shows what was already queued when render began. tinyProduct runs
  // here to show how this thread treats subnormals.
  RenderSeen seen{
      block, std::vector<tov::MidiMessage>(block.events, block.events + block.numEvents),
      tov::PluginControl(*this).midiOut().count, tov::readFloatControl(), tinyProduct()};
  renders.push_back(std::move(seen));
  // The hook comes last, so it can already find this block's record in renders.
  if (onRender) onRender(*this, block);
}

// Changes go to their own list, so their order relative to the entries in calls is not kept.
void ProbePlugin::parameterChanged(int index, float plainValue) {
  changes.emplace_back(index, plainValue);
}

NoProgramPlugin::NoProgramPlugin() : ProbePlugin(Bare{}) { declareProbeParameters(); }

MpePlugin::MpePlugin() : ProbePlugin(Bare{}) {
  declareProbeParameters();
  addParameter(kindParam(tov::ParamKind::Bool, "mpeswitch", 0.0f, 1.0f, 0.0f));
  addParameter(kindParam(tov::ParamKind::Bool, "mpe", 0.0f, 1.0f, 0.0f));
  addParameter(kindParam(tov::ParamKind::Int, "zone", 0.0f, 1.0f, 0.0f));
  addParameter(kindParam(tov::ParamKind::Int, "channels", 1.0f, 15.0f, 15.0f));
  addParameter(kindParam(tov::ParamKind::Int, "bend", 0.0f, 96.0f, 48.0f));
  addParameter(kindParam(tov::ParamKind::Bool, "lock", 0.0f, 1.0f, 0.0f));
  // The list ends at kMix, so the MPE parameters declared after it have no entry.
  std::vector<uint8_t> lockBits(kMix + 1, 0);
  lockBits[kDepth] = 1;
  lockBits[kTone] = 2;
  lockBits[kMix] = 3;
  setMpeRoles({.mpeSwitchParam = kMpeSwitch,
               .mpeEnabledParam = kMpeEnabled,
               .mpeZoneParam = kZone,
               .mpeChannelsParam = kChannels,
               .mpeBendRangeParam = kBend,
               .lockSwitchParam = kLock});
  setLockBits(std::move(lockBits));
  // Programs are added after the MPE parameters, but apart from "Extra Values" they carry no
  // values for them.
  addProbePrograms();
}

const char *const LongTextPlugin::kName = "An effect name that is forty characters!";
const char *const LongTextPlugin::kVendor =
    "A vendor string of seventy characters, longer than the sixty-four limit";
const char *const LongTextPlugin::kLong =
    "A parameter text of seventy characters that no host buffer should get.";

LongTextPlugin::LongTextPlugin() : ProbePlugin(Bare{}) {
  declareProbeParameters(kLong);
  addProbePrograms();
  // declareProbeParameters sets an identity too, so this must come after it. Starting from a copy
  // keeps the unique id and version.
  tov::PluginIdentity longer = identity();
  longer.name = kName;
  longer.vendor = kVendor;
  setIdentity(longer);
}

// Returning false leaves out untouched for every parameter except level.
bool LongTextPlugin::formatParameter(int index, float, std::string &out) {
  if (index != kLevel) return false;
  out = kLong;
  return true;
}

} // namespace testing_support
