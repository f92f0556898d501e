// SPDX-License-Identifier: MIT
#include "tests/lv2/plugin_rigs.h"

#include <algorithm>
#include <cstddef>
#include <map>

namespace lv2test {

namespace {

// Drives one plug-in instance through either the LV2 or the VST host code, so that a test can
// treat both alike. makeRig picks the adapter; the caller checks ok(), applies settings and calls
// start(), then for each run fills the inputs with feed(), queues any MIDI and calls run().
// Results are read through buffer() with the symbol last given to connectOutput, since redirecting
// an output does not change which buffer a symbol names.
class Lv2Rig final : public PluginRig {
public:
  Lv2Rig(const BuiltPlugin &plugin, double rate, int announced, int bufferFrames)
      : lv2_(world(), plugin.uri, rate, announced, bufferFrames) {}
  bool ok() const override { return lv2_.ok(); }
  float *buffer(const std::string &symbol) override { return lv2_.audio(symbol); }
  void connectOutput(const std::string &output, const std::string &symbol) override {
    lilv_instance_connect_port(lv2_.lilv(), static_cast<uint32_t>(lv2_.portIndex(output)),
                               lv2_.audio(symbol));
  }
  void set(const ChoiceSetting &setting) override {
    lv2_.set(setting.id, static_cast<float>(setting.index));
  }
  void start() override { lv2_.activate(); }
  void queueMidi(int32_t frame, uint8_t status, uint8_t data1, uint8_t data2) override {
    lv2_.queueMidi(frame, status, data1, data2);
  }
  void run(int frames) override { lv2_.run(static_cast<uint32_t>(frames)); }

private:
  lv2host::Instance lv2_;
};

// Owns four channels and passes process() raw pointers into them, so redirecting an output only
// swaps a pointer. It has no carrier channels, so buffer() gives null for those symbols.
class VstRig final : public PluginRig {
public:
  VstRig(const BuiltPlugin &plugin, double rate, int announced, int bufferFrames)
      : vst_(plugin.vstPath), rate_(rate), announced_(announced), audio_(4, bufferFrames) {
    // The right side of the assignment is evaluated first (C++17), so size() is read before
    // operator[] adds the entry: in_l gets channel 0, in_r 1, out_l 2 and out_r 3.
    for (const char *symbol : {"in_l", "in_r", "out_l", "out_r"})
      channels_[symbol] = audio_.channel(static_cast<int>(channels_.size()));
    outputs_[0] = channels_["out_l"];
    outputs_[1] = channels_["out_r"];
  }
  bool ok() const override { return vst_.instance != nullptr; }
  float *buffer(const std::string &symbol) override {
    const auto found = channels_.find(symbol);
    return found == channels_.end() ? nullptr : found->second;
  }
  void connectOutput(const std::string &output, const std::string &symbol) override {
    outputs_[output == "out_l" ? 0 : 1] = buffer(symbol);
  }
  void set(const ChoiceSetting &setting) override {
    const int index = vst_.instance->findParameter(setting.id);
    ASSERT_GE(index, 0) << setting.id;
    // The VST value is normalized, so choice 1 of 3 becomes 1 / 2 = 0.5 and the last choice 1.0;
    // the LV2 port takes the plain index.
    vst_.instance->setParameter(index, static_cast<float>(setting.index) /
                                           static_cast<float>(setting.count - 1));
  }
  void start() override { vst_.instance->start(rate_, announced_); }
  void queueMidi(int32_t frame, uint8_t status, uint8_t data1, uint8_t data2) override {
    events_.addMidi(frame, status, data1, data2);
  }
  void run(int frames) override {
    if (events_.size() > 0) {
      vst_.instance->dispatch(vst::effProcessEvents, 0, 0, events_.events());
      // Start an empty block, or the next run would send the same events again.
      events_ = hostkit::EventBlock();
    }
    // After connectOutput, outputs_ may hold these same pointers, and the plug-in then renders in
    // place.
    float *inputs[2] = {channels_["in_l"], channels_["in_r"]};
    vst_.instance->process(inputs, outputs_, frames);
  }

private:
  VstPlugin vst_;
  double rate_;
  int announced_;
  hostkit::ChannelBuffers audio_;
  std::map<std::string, float *> channels_;
  float *outputs_[2] = {nullptr, nullptr};
  hostkit::EventBlock events_;
};

} // namespace

FeedSignals::FeedSignals(int frames, double rate) {
  for (int64_t k = 0; k < frames; ++k) {
    inLeft.push_back(voiceSample(k, rate));
    inRight.push_back(0.7f * voiceSample(k + 11, rate));
    sideLeft.push_back(carrierSample(k, rate, 0));
    sideRight.push_back(carrierSample(k, rate, 1));
  }
}

// Call this before each run, as outputs sharing an input buffer overwrite it. The signals must
// reach first + frames, because copy_n checks no bounds.
void feed(PluginRig &rig, const FeedSignals &signals, int64_t first, int frames) {
  const std::pair<const char *, const std::vector<float> *> ports[] = {
      {"in_l", &signals.inLeft},
      {"in_r", &signals.inRight},
      {"carrier_l", &signals.sideLeft},
      {"carrier_r", &signals.sideRight}};
  for (const auto &[symbol, signal] : ports) {
    float *buffer = rig.buffer(symbol);
    if (buffer != nullptr)
      std::copy_n(signal->begin() + static_cast<std::ptrdiff_t>(first), frames, buffer);
  }
}

std::unique_ptr<PluginRig> makeRig(Format format, const BuiltPlugin &plugin, double rate,
                                   int announced, int bufferFrames) {
  if (format == Format::Lv2) return std::make_unique<Lv2Rig>(plugin, rate, announced, bufferFrames);
  return std::make_unique<VstRig>(plugin, rate, announced, bufferFrames);
}

} // namespace lv2test
