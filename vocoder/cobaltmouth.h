// SPDX-License-Identifier: MIT
// Cobaltmouth: the stereo vocoder plug-in class.
#pragma once

#include <cstdint>

#include "framework/plugin.h"
#include "link/link_reader.h"
#include "vocoder/derived_settings.h"
#include "vocoder/vocode_frames.h"
#include "vocoder/vocoder_engine.h"

namespace cobaltmouth {

class Cobaltmouth : public tov::Plugin {
public:
  // Reads its carrier from the process-wide link segment.
  Cobaltmouth();
  // Reads from `segment` (null: no link; a carrier comes only from the host).
  explicit Cobaltmouth(audiolink::LinkSegment *segment);
  ~Cobaltmouth() override;

  // Host or audio thread, while not prepared: prepares the engine at the block size and
  // sample rate (see VocoderEngine::prepare).
  void prepare(int maxBlockSize, double sampleRate) override;
  // Host thread at switch-on, audio thread on request: clears every running state.
  void reset() override;
  // Audio thread: vocodes one block against the host's carrier when the block carries one,
  // else against the link bus, and reports the engine's meters. Allocates nothing, takes no
  // lock, throws nothing.
  void render(const tov::ProcessBlock &block) override;

  // The frame kernel render runs (the fastest this processor has); tests and benchmarks
  // choose one to compare them.
  VocodeBlock kernel() const { return engine_.kernel(); }
  void useKernel(VocodeBlock chosen) { engine_.useKernel(chosen); }

private:
  // Identity, parameters and programs: what every constructor does.
  void describe();

  // The process's link segment, held while the instance lives (nothing held when the
  // instance was given a segment of its own).
  audiolink::LinkSegmentHold linkHold_;
  VocoderEngine engine_;
  // What render derived from the parameters, and the parameter change count it was derived
  // at; prepare marks it stale, since it depends on the sample rate too.
  BlockSettings settings_;
  uint32_t settingsChanges_ = 0;
  bool settingsCurrent_ = false;
};

} // namespace cobaltmouth
