// SPDX-License-Identifier: MIT
// One instance of a built plug-in in either format behind the same small interface: its
// audio buffers by port symbol, where its outputs write, choice settings, MIDI and runs.
// For the tests that compare instances of the same plug-in fed the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/lv2/lv2_fixture.h"

namespace lv2test {

enum class Format { Vst, Lv2 };

// A choice parameter set by its id (the LV2 port symbol) to choice `index` of `count`.
struct ChoiceSetting {
  const char *id;
  int index;
  int count;
};

// One of the built plug-ins: its LV2 URI and VST library.
struct BuiltPlugin {
  const char *name;
  const char *uri;
  const char *vstPath;
};

inline const BuiltPlugin kVocoder{"Vocoder", kVocoderUri, COBALTMOUTH_PLUGIN_PATH};
inline const BuiltPlugin kSend{"Send", kSendUri, COBALTMOUTH_SEND_PLUGIN_PATH};
inline const BuiltPlugin kCarrier{"Carrier", kCarrierUri, COBALTMOUTH_CARRIER_PLUGIN_PATH};
inline const BuiltPlugin kGain{"Gain", kGainUri, COBALTMOUTH_GAIN_PLUGIN_PATH};

class PluginRig {
public:
  virtual ~PluginRig() = default;
  virtual bool ok() const = 0;
  // The buffer of port `symbol` (in_l, in_r, out_l, out_r, carrier_l, carrier_r); null
  // when the plug-in has no such port in this format.
  virtual float *buffer(const std::string &symbol) = 0;
  // Output `output` (out_l or out_r) writes into the buffer of port `symbol` from now on.
  virtual void connectOutput(const std::string &output, const std::string &symbol) = 0;
  virtual void set(const ChoiceSetting &setting) = 0;
  // Switches on; before the first run.
  virtual void start() = 0;
  virtual void queueMidi(int32_t frame, uint8_t status, uint8_t data1, uint8_t data2) = 0;
  virtual void run(int frames) = 0;
};

// The signals the rigs are fed, computed once for `frames` frames from the start: a voice
// on the inputs, quieter and later on the right, and a chord on the sidechain.
struct FeedSignals {
  explicit FeedSignals(int frames, double rate);
  std::vector<float> inLeft, inRight, sideLeft, sideRight;
};

// Frames first .. first + frames of the signals into every input port the rig has.
void feed(PluginRig &rig, const FeedSignals &signals, int64_t first, int frames);

// `announced` is the longest block the host states (LV2 maxBlockLength, VST
// effSetBlockSize); the buffers hold `bufferFrames`.
std::unique_ptr<PluginRig> makeRig(Format format, const BuiltPlugin &plugin, double rate,
                                   int announced, int bufferFrames);

} // namespace lv2test
