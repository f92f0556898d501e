// SPDX-License-Identifier: MIT
// Small plug-in classes that exercise framework branches Cobaltmouth does not use.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "framework/binding/plugin_control.h"
#include "framework/fp_mode.h"
#include "framework/plugin.h"
#include "hostkit/hostkit.h"
#include "vst2/entry.h"

namespace testing_support {

// Records every parameterChanged call; renders nothing.
class RecordingPlugin : public tov::Plugin {
public:
  RecordingPlugin();
  void render(const tov::ProcessBlock &) override {}
  void parameterChanged(int index, float plainValue) override {
    changes.emplace_back(index, plainValue);
  }
  std::vector<std::pair<int, float>> changes;
};

// A float parameter with the given range and mapping, for mapping tests.
tov::ParamSpec floatParam(const char *id, float min, float max, float def, float skew = 1.0f,
                          bool log = false, int decimals = 2);

// What one render call saw. `block` keeps the pointers it was given; `events` is a copy.
struct RenderSeen {
  tov::ProcessBlock block;
  std::vector<tov::MidiMessage> events;
  int32_t outgoingAtStart;     // messages in the outgoing queue when render began
  tov::FloatControl floatMode; // the floating-point control register inside render
  float tinyProduct;           // 1e-30 * 1e-10: denormal unless flushed to zero
};

// The probe's parameters, by index.
enum ProbeParam : int {
  kLevel,   // float -24..12 dB, default 0, 1 decimal
  kMode,    // choice "Left", "Right", "Sum", default 0
  kHold,    // bool, default off
  kRelease, // log float 5..800 ms, default 60
  kSteps,   // int -2.7..10.9, default 0
  kDepth,   // float 0..100 %, default 50
  kTone,    // float 0..1, default 0.5, not automatable
  kMix,     // float 0..100 %, default 100
  kProbeParamCount
};

// The probe's programs, by index.
enum ProbeProgram : int {
  kInit,          // every parameter at its default
  kThreeAndSeven, // release 200 ms and mix 25 %, the rest at their defaults
  kModeRight,     // mode index 1, the rest at their defaults
  kShort,         // only two values: level 6 dB, mode index 2
  kLongName,      // a 30-character name, defaults
  kExtraValues,   // more values than parameters
  kProbeProgramCount
};

// A plug-in that records what the framework does with it: the order of its prepare,
// reset and render calls, their arguments, and what every render saw.
class ProbePlugin : public tov::Plugin {
public:
  ProbePlugin();
  ~ProbePlugin() override;

  void prepare(int maxBlockSize, double sampleRate) override;
  void reset() override;
  void render(const tov::ProcessBlock &block) override;
  void parameterChanged(int index, float plainValue) override;

  std::vector<std::string> calls; // "prepare", "reset", "render", in order
  std::vector<std::pair<int, double>> prepares;
  std::vector<RenderSeen> renders;
  std::vector<std::pair<int, float>> changes;
  // Runs inside render after the recording: writes outputs, queues MIDI output.
  std::function<void(ProbePlugin &, const tov::ProcessBlock &)> onRender;
  // Set to true by the destructor.
  bool *destroyed = nullptr;

protected:
  struct Bare {};
  explicit ProbePlugin(Bare) {}
  // `levelText`, when set, is the first parameter's name and unit.
  void declareProbeParameters(const char *levelText = nullptr);
  void addProbePrograms();
};

class InstrumentPlugin : public ProbePlugin {
public:
  InstrumentPlugin() {
    tov::PluginIdentity instrument = identity();
    instrument.isInstrument = true;
    setIdentity(instrument);
  }
};

// An effect that takes MIDI input.
class MidiEffectPlugin : public ProbePlugin {
public:
  MidiEffectPlugin() {
    tov::PluginPorts midi = ports();
    midi.midiIn = true;
    setPorts(midi);
  }
};

class MidiSenderPlugin : public ProbePlugin {
public:
  MidiSenderPlugin() {
    tov::PluginPorts midi = ports();
    midi.midiOut = true;
    setPorts(midi);
  }
};

// The probe's parameters and no programs.
class NoProgramPlugin : public ProbePlugin {
public:
  NoProgramPlugin();
};

class HalfGainPlugin : public ProbePlugin {
public:
  float outputGain() override { return 0.5f; }
};

// The probe's parameters plus the six MPE role parameters; lock bit 0 on "depth",
// bit 1 on "tone", both on "mix".
class MpePlugin : public ProbePlugin {
public:
  enum Param : int { kMpeSwitch = kProbeParamCount, kMpeEnabled, kZone, kChannels, kBend, kLock };
  MpePlugin();
};

// One input and three outputs, for pin properties and in-place detection.
class OddLayoutPlugin : public ProbePlugin {
public:
  OddLayoutPlugin() {
    tov::PluginPorts odd = ports();
    odd.audioInputs = 1;
    odd.audioOutputs = 3;
    setPorts(odd);
  }
};

// Texts longer than every limit the host's buffers have.
class LongTextPlugin : public ProbePlugin {
public:
  LongTextPlugin();
  bool formatParameter(int index, float plainValue, std::string &out) override;
  static const char *const kName;   // 40 characters
  static const char *const kVendor; // 71 characters
  static const char *const kLong;   // 70 characters, as parameter 0's name and unit
};

enum class ThrowPoint { Prepare, Reset, Render, ParameterChanged };

// Throws std::runtime_error from one virtual operation, after the probe has recorded it.
template <ThrowPoint Where> class ThrowingPlugin : public ProbePlugin {
public:
  void prepare(int maxBlockSize, double sampleRate) override {
    ProbePlugin::prepare(maxBlockSize, sampleRate);
    if (Where == ThrowPoint::Prepare) throw std::runtime_error("prepare");
  }
  void reset() override {
    ProbePlugin::reset();
    if (Where == ThrowPoint::Reset) throw std::runtime_error("reset");
  }
  void render(const tov::ProcessBlock &block) override {
    ProbePlugin::render(block);
    if (Where == ThrowPoint::Render) throw std::runtime_error("render");
  }
  void parameterChanged(int index, float plainValue) override {
    ProbePlugin::parameterChanged(index, plainValue);
    if (Where == ThrowPoint::ParameterChanged) throw std::runtime_error("parameterChanged");
  }
};

// Creates an instance of plug-in class T through the real entry sequence (the host's
// version question, construction, the effect record) and hands it to hostkit; `host` may
// be null for a host without a callback.
template <class T> std::unique_ptr<hostkit::Instance> createInstance(hostkit::RecordingHost *host) {
  if (host != nullptr) host->makeCurrent();
  vst::AEffect *effect =
      tov::createEffect(host != nullptr ? hostkit::RecordingHost::callback() : nullptr,
                        []() -> tov::Plugin * { return new T(); });
  return hostkit::Instance::adopt(effect, host);
}

// The plug-in object behind an instance made by createInstance<T>.
template <class T> T &pluginOf(hostkit::Instance &instance) {
  return *static_cast<T *>(static_cast<tov::Plugin *>(instance.effect()->object));
}

// 1e-30 * 1e-10 computed at run time: about 1e-40 (denormal), or 0 when flushed.
float tinyProduct();

} // namespace testing_support
