// SPDX-License-Identifier: MIT
#include "midi_carrier.h"

#include <algorithm>
#include <cmath>

namespace render {

// Loads an instrument plug-in, sets it up and renders it block by block from a list of timed MIDI
// messages, with or without audio input. Setup runs in a fixed order of library, instance,
// program, follow settings, bus, start and buffers; a failed step returns null and the unique_ptr
// frees what was built so far. Playing then walks events_ with next_ and moves position_ on, so
// the events must be sorted by time and the blocks played in sequence.
std::unique_ptr<MidiCarrier> MidiCarrier::open(const std::string &pluginPath, int descriptor,
                                               std::vector<TimedMidi> events,
                                               const std::string &program, bool follow, int bus,
                                               double rate, int block, std::string &error) {
  std::unique_ptr<MidiCarrier> carrier(new MidiCarrier());
  carrier->library_ = hostkit::Library::open(pluginPath, descriptor, error);
  if (!carrier->library_) return nullptr;
  carrier->host_.record = false;
  carrier->host_.setTransport(0.0, false);
  carrier->instance_ = hostkit::Instance::create(carrier->library_, &carrier->host_);
  hostkit::Instance *instance = carrier->instance_.get();
  if (instance == nullptr) {
    error = pluginPath + " created no instance";
    return nullptr;
  }
  if ((instance->effect()->flags & vst::effFlagsIsSynth) == 0) {
    error = pluginPath + " is not an instrument";
    return nullptr;
  }
  if (!program.empty()) {
    int found = -1;
    for (int i = 0; i < instance->effect()->numPrograms && found < 0; ++i)
      if (instance->text(vst::effGetProgramNameIndexed, i) == program) found = i;
    if (found < 0) {
      error = "the carrier instrument has no program \"" + program + "\"";
      return nullptr;
    }
    instance->dispatch(vst::effSetProgram, 0, found);
  }
  // The text is taken by value because the dispatch call needs a writable buffer; an unknown id
  // counts as a failure.
  const auto setText = [instance](const char *id, std::string text) {
    const int index = instance->findParameter(id);
    return index >= 0 && instance->dispatch(vst::effString2Parameter, index, 0, text.data()) != 0;
  };
  if (follow) {
    const int play = instance->findParameter("play");
    if (play < 0) {
      error = pluginPath + " cannot follow a microphone (it has no \"play\" parameter)";
      return nullptr;
    }
    // The display is read after the program was set, so only a program that still shows "Keys" is
    // switched and any other mode is kept.
    if ((instance->parameterDisplay(play) == "Keys" && !setText("play", "Follow")) ||
        !setText("output", "Mic Through")) {
      error = pluginPath + " cannot be set to follow the microphone";
      return nullptr;
    }
  }
  const int busIndex = instance->findParameter("bus");
  std::string busText = "Bus " + std::to_string(bus);
  if (busIndex < 0 ||
      instance->dispatch(vst::effString2Parameter, busIndex, 0, busText.data()) == 0) {
    error = pluginPath + " cannot be set to " + busText;
    return nullptr;
  }
  instance->start(rate, block);
  // At least two channels each, because play copies channels 0 and 1 even when the instrument
  // reports fewer.
  carrier->input_ = std::make_unique<hostkit::ChannelBuffers>(
      std::max(2, static_cast<int>(instance->effect()->numInputs)), block);
  carrier->output_ = std::make_unique<hostkit::ChannelBuffers>(
      std::max(2, static_cast<int>(instance->effect()->numOutputs)), block);
  carrier->events_ = std::move(events);
  carrier->rate_ = rate;
  return carrier;
}

void MidiCarrier::play(int frames, float *left, float *right) {
  hostkit::EventBlock block;
  const long end = position_ + frames;
  for (; next_ < events_.size(); ++next_) {
    const TimedMidi &event = events_[next_];
    // Compared as a double first, so a time far beyond the render never becomes an integer.
    const double at = std::floor(event.seconds * rate_);
    // This message belongs to a later block; next_ stays on it, so the next call starts there.
    if (at >= static_cast<double>(end)) break;
    // At 48000 Hz a message at 0.01 s is frame 480, so a block from 256 to 512 gives it the offset
    // 480 - 256 = 224. One that is already due goes out at 0.
    const long delta = at > static_cast<double>(position_) ? std::lround(at) - position_ : 0;
    block.addMidi(static_cast<int32_t>(delta), event.data[0], event.data[1], event.data[2]);
  }
  // The messages go in ahead of the process call that plays them, and block lives until the
  // function returns, so its memory still holds then.
  if (block.size() > 0) instance_->dispatch(vst::effProcessEvents, 0, 0, block.events());
  host_.setTransport(static_cast<double>(position_), true);
  const bool track = left != nullptr && right != nullptr;
  if (track) {
    std::copy(left, left + frames, input_->channel(0));
    std::copy(right, right + frames, input_->channel(1));
  } else {
    input_->fill(0.0f);
  }
  instance_->process(input_->pointers(), output_->pointers(), frames);
  if (track) {
    std::copy(output_->channel(0), output_->channel(0) + frames, left);
    std::copy(output_->channel(1), output_->channel(1) + frames, right);
  }
  position_ = end;
}

} // namespace render
