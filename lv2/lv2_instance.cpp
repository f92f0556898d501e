// SPDX-License-Identifier: MIT
// The LV2 instance: creation with the host's features, port connection, switch-on and the
// audio thread's run, which turns the host's ports into one runBlock call per piece.
#include "lv2/lv2_instance.h"

#include <lv2/atom/util.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "framework/binding/midi_intake.h"
#include "framework/binding/run_block.h"

namespace tov::lv2 {

namespace {

// The block length prepared for when the host states none.
constexpr int32_t kDefaultBlockLength = 4096;
// The longest piece of a block run hands runBlock. The copies a piece needs (the dry input
// of the bypass fade, a silent sidechain) are this long whatever block length the host
// states, so what an instance holds does not grow with it.
constexpr int32_t kPieceFrames = 2048;

// The bypass crossfade: 5 ms, timed at 44100 Hz for a rate the plug-in would not take.
int32_t bypassFadeFrames(double sampleRate) {
  const double rate = std::isfinite(sampleRate) && sampleRate >= 1000.0 ? sampleRate : 44100.0;
  return static_cast<int32_t>(std::lround(std::fmin(rate, 1.0e7) * 0.005));
}

const void *feature(const LV2_Feature *const *features, const char *uri) {
  if (features == nullptr) return nullptr;
  for (const LV2_Feature *const *f = features; *f != nullptr; ++f) {
    if ((*f)->URI != nullptr && std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
  }
  return nullptr;
}

// The longest block the host says it will run, from its options: the maximum block
// length, else the nominal one, else the default. Only a hint to prepare: blocks of any
// length run, in pieces.
int32_t blockLengthOf(const LV2_Options_Option *options, const Uris &uris) {
  int32_t maximum = 0;
  int32_t nominal = 0;
  for (const LV2_Options_Option *o = options; o != nullptr && o->key != 0; ++o) {
    if (o->context != LV2_OPTIONS_INSTANCE || o->type != uris.atomInt ||
        o->size != sizeof(int32_t) || o->value == nullptr) {
      continue;
    }
    const int32_t value = *static_cast<const int32_t *>(o->value);
    if (value < 1) continue;
    if (o->key == uris.maxBlockLength) maximum = value;
    if (o->key == uris.nominalBlockLength) nominal = value;
  }
  return maximum > 0 ? maximum : nominal > 0 ? nominal : kDefaultBlockLength;
}

} // namespace

// ---- host thread ----

Instance::Instance(std::unique_ptr<Plugin> owned, PortLayout layout)
    : plugin(std::move(owned)), layout_(layout) {}

Instance *Instance::create(PluginFactory factory, double sampleRate,
                           const LV2_Feature *const *features) noexcept {
  try {
    const auto *map = static_cast<const LV2_URID_Map *>(feature(features, LV2_URID__map));
    if (map == nullptr) return nullptr;
    std::unique_ptr<Plugin> plugin(factory());
    if (plugin == nullptr) return nullptr;
    const PortLayout layout(*plugin);
    std::unique_ptr<Instance> instance(new Instance(std::move(plugin), layout));
    PluginControl control(*instance->plugin);
    if (!instance->uris.map(map)) return nullptr;
    auto binding = std::make_unique<Lv2Binding>();
    binding->uris = &instance->uris;
    instance->binding = binding.get();
    control.installBinding(std::move(binding));

    const auto *options =
        static_cast<const LV2_Options_Option *>(feature(features, LV2_OPTIONS__options));
    control.setSampleRate(sampleRate);
    control.setBlockSize(blockLengthOf(options, instance->uris));

    constexpr auto kPieceSize = static_cast<size_t>(kPieceFrames);
    instance->audioIn_.assign(static_cast<size_t>(layout.audioIns), nullptr);
    instance->audioOut_.assign(static_cast<size_t>(layout.audioOuts), nullptr);
    instance->pieceIn_.assign(instance->audioIn_.size(), nullptr);
    instance->pieceOut_.assign(instance->audioOut_.size(), nullptr);
    instance->parameterPorts_.assign(static_cast<size_t>(layout.parameters), nullptr);
    instance->meterPorts_.assign(static_cast<size_t>(layout.meters), nullptr);
    instance->lastPortValue_.assign(static_cast<size_t>(layout.parameters),
                                    std::numeric_limits<float>::quiet_NaN());
    instance->bypass_.prepare(instance->audioIn_.size(), kPieceSize, bypassFadeFrames(sampleRate));
    if (layout.sidechains > 0) instance->silentSidechain_.assign(kPieceSize, 0.0f);
    return instance.release();
  } catch (...) {
    return nullptr;
  }
}

void Instance::connect(uint32_t port, void *data) {
  PortKind kind;
  int32_t position = 0;
  if (!layout_.locate(port, kind, position)) return;
  const auto at = static_cast<size_t>(position);
  switch (kind) {
  case PortKind::AudioIn:
    audioIn_[at] = static_cast<float *>(data);
    break;
  case PortKind::AudioOut:
    audioOut_[at] = static_cast<float *>(data);
    break;
  case PortKind::Sidechain:
    sidechainPort_[at] = static_cast<const float *>(data);
    break;
  case PortKind::Parameter:
    parameterPorts_[at] = static_cast<const float *>(data);
    break;
  case PortKind::SidechainSource:
    sidechainSourcePort_ = static_cast<const float *>(data);
    break;
  case PortKind::Events:
    eventsPort_ = data;
    break;
  case PortKind::MidiOut:
    midiOutPort_ = data;
    break;
  case PortKind::Enabled:
    enabledPort_ = static_cast<const float *>(data);
    break;
  case PortKind::Meter:
    meterPorts_[at] = static_cast<float *>(data);
    break;
  }
}

void Instance::activate() {
  PluginControl(*plugin).startUp();
  pendingMidi_.count = 0;
  bypass_.restart();
}

void Instance::deactivate() { PluginControl(*plugin).switchOff(); }

void Instance::keepPortValues() {
  for (size_t i = 0; i < parameterPorts_.size(); ++i) {
    if (parameterPorts_[i] != nullptr) lastPortValue_[i] = *parameterPorts_[i];
  }
}

// ---- audio thread: nothing below allocates, locks or throws ----

void Instance::run(uint32_t frames) noexcept {
  if (frames == 0) {
    // No audio: the controls and events still count; MIDI waits for the next block's first
    // frame.
    try {
      takeParameterPorts();
      takeEvents(0);
    } catch (...) {
    }
    return;
  }
  const auto total = static_cast<int32_t>(
      frames > static_cast<uint32_t>(INT32_MAX) ? static_cast<uint32_t>(INT32_MAX) : frames);
  try {
    takeParameterPorts();
    startMidiOut();
    takeEvents(total);
    const SidechainSource source = sidechainSource();
    // Bypassed only on a clear 0: an unconnected or unreadable switch leaves the plug-in on.
    bypass_.setEnabled(enabledPort_ == nullptr || !(*enabledPort_ < 0.5f));
    for (int32_t start = 0; start < total; start += kPieceFrames) {
      const int32_t length = total - start < kPieceFrames ? total - start : kPieceFrames;
      runPiece(start, length, total, source);
    }
    giveMeterPorts();
  } catch (...) {
    // A failed block still consumes its MIDI input, as in every other host.
    PluginControl(*plugin).dropIncomingMidi();
  }
  pendingMidi_.count = 0;
}

void Instance::giveMeterPorts() {
  for (size_t i = 0; i < meterPorts_.size(); ++i)
    if (meterPorts_[i] != nullptr) *meterPorts_[i] = plugin->meterValue(static_cast<int>(i));
}

// A control port's plain value reaches the parameter once per change, not per sample.
void Instance::takeParameterPorts() {
  for (size_t i = 0; i < parameterPorts_.size(); ++i) {
    const float *port = parameterPorts_[i];
    if (port == nullptr) continue;
    const float value = *port;
    if (std::isnan(value) || value == lastPortValue_[i]) continue;
    lastPortValue_[i] = value;
    plugin->setParameterPlain(static_cast<int>(i), value);
  }
}

void Instance::startMidiOut() {
  binding->midiOut.stop();
  binding->midiOut.start(midiOutPort_, uris.atomSequence);
}

void Instance::takeEvents(int32_t frames) {
  const bool midi = plugin->takesMidi();
  SequenceReader events(eventsPort_, uris.atomSequence);
  SequenceEvent event;
  while (events.next(event)) {
    const auto offset = static_cast<int32_t>(std::clamp<int64_t>(event.frames, 0, frames));
    if (event.type == uris.midiEvent) {
      // Short messages only: system exclusive and broken messages are skipped.
      if (midi) takeIncomingMidi(pendingMidi_, offset, event.body, event.size);
    } else if ((event.type == uris.atomObject || event.type == uris.atomBlank) &&
               event.size >= sizeof(LV2_Atom_Object_Body) &&
               event.size <= sizeof(positionCopy_) - sizeof(LV2_Atom)) {
      // An object is read from an aligned copy of itself; a position holds far less.
      const LV2_Atom header = {event.size, event.type};
      std::memcpy(positionCopy_, &header, sizeof header);
      std::memcpy(positionCopy_ + sizeof header, event.body, event.size);
      const auto *object = reinterpret_cast<const LV2_Atom_Object *>(positionCopy_);
      if (object->body.otype == uris.timePosition)
        binding->transport.take(uris, object, offset, PluginControl(*plugin).sampleRate());
    }
  }
}

SidechainSource Instance::sidechainSource() const {
  if (layout_.sidechains == 0) return SidechainSource::Own;
  if (sidechainSourcePort_ == nullptr || !std::isfinite(*sidechainSourcePort_))
    return SidechainSource::Auto;
  const long value = std::lround(*sidechainSourcePort_);
  if (value == static_cast<long>(SidechainSource::Sidechain)) return SidechainSource::Sidechain;
  if (value == static_cast<long>(SidechainSource::Own)) return SidechainSource::Own;
  return SidechainSource::Auto;
}

void Instance::runPiece(int32_t start, int32_t frames, int32_t total, SidechainSource source) {
  for (size_t c = 0; c < audioIn_.size(); ++c)
    pieceIn_[c] = audioIn_[c] != nullptr ? audioIn_[c] + start : nullptr;
  for (size_t c = 0; c < audioOut_.size(); ++c)
    pieceOut_[c] = audioOut_[c] != nullptr ? audioOut_[c] + start : nullptr;

  BlockAudio audio;
  audio.inputs = pieceIn_.data();
  audio.outputs = pieceOut_.data();
  audio.numFrames = frames;
  if (source != SidechainSource::Own) {
    // An unconnected sidechain port is silence.
    audio.sidechainWhileSounding = source == SidechainSource::Auto;
    const float *left = sidechainPort_[0];
    const float *right = sidechainPort_[1];
    audio.sidechainLeft = left != nullptr ? left + start : silentSidechain_.data();
    audio.sidechainRight = right != nullptr ? right + start : silentSidechain_.data();
  }

  // This piece's MIDI input; messages at or beyond the block's end go to the last piece.
  const bool last = start + frames >= total;
  for (int32_t k = 0; k < pendingMidi_.count; ++k) {
    const MidiMessage &m = pendingMidi_.messages[k];
    if (m.frameOffset < start || (m.frameOffset >= start + frames && !last)) continue;
    appendMidi(PluginControl(*plugin).midiIn(), m.frameOffset - start, m.data[0], m.data[1],
               m.data[2]);
  }

  binding->pieceStart = start;
  bypass_.keepDry(pieceIn_.data(), pieceIn_.size(), frames);
  runBlock(*plugin, audio);
  bypass_.mix(pieceOut_.data(), pieceOut_.size(), frames);
  binding->transport.advance(frames, PluginControl(*plugin).sampleRate());
}

bool Lv2Binding::sendMidi(const MidiQueue &queue) {
  if (!midiOut.started()) return false;
  for (int32_t k = 0; k < queue.count; ++k) {
    const MidiMessage &message = queue.messages[k];
    if (!midiOut.append(pieceStart + message.frameOffset, uris->midiEvent, message.data,
                        message.length))
      break;
  }
  return true;
}

// ---- the descriptor's entry points: firewalls, nothing leaves them by exception ----

LV2_Handle instantiate(const LV2_Descriptor *descriptor, double sampleRate, const char *,
                       const LV2_Feature *const *features) {
  if (descriptor == nullptr) return nullptr;
  // The descriptor is the first member of its entry.
  const auto *entry = reinterpret_cast<const Entry *>(descriptor);
  return Instance::create(entry->factory, sampleRate, features);
}

void connectPort(LV2_Handle handle, uint32_t port, void *data) {
  if (handle != nullptr) static_cast<Instance *>(handle)->connect(port, data);
}

void activate(LV2_Handle handle) {
  try {
    if (handle != nullptr) static_cast<Instance *>(handle)->activate();
  } catch (...) {
  }
}

void run(LV2_Handle handle, uint32_t frames) {
  if (handle != nullptr) static_cast<Instance *>(handle)->run(frames);
}

void deactivate(LV2_Handle handle) {
  try {
    if (handle != nullptr) static_cast<Instance *>(handle)->deactivate();
  } catch (...) {
  }
}

void cleanup(LV2_Handle handle) { delete static_cast<Instance *>(handle); }

} // namespace tov::lv2
