// SPDX-License-Identifier: MIT
// The plug-ins of one JACK client: Cobaltmouth, and with the keys or follow carrier the
// Cobaltmouth Carrier instrument before it, loaded through hostkit as a host loads them and
// run in the same process cycle, instrument first, as a DAW runs two plug-ins on a track.
#pragma once

#include <memory>
#include <string>

#include "hostkit/hostkit.h"
#include "hostkit/realtime_events.h"
#include "hostkit/stereo_bridge.h"
#include "jack_options.h"
#include "link/link_bus_claim.h"
#include "link/link_layout.h"
#include "state_file.h"

namespace jackrig {

// The audio of one cycle, or of a piece of it.
struct CycleAudio {
  const float *micLeft = nullptr;
  const float *micRight = nullptr;
  const float *carrierLeft = nullptr; // with the ports carrier only
  const float *carrierRight = nullptr;
  float *outLeft = nullptr;
  float *outRight = nullptr;
  int frames = 0;
};

class VocoderChain {
public:
  // Loads and configures the plug-ins for `options` at `rate` with blocks of up to
  // `maxFrames`, and switches them on. Null, with a one-line reason, when a step fails.
  // `state` holds the plug-ins' saved chunks (maybe none), given before the program and the
  // routing.
  static std::unique_ptr<VocoderChain> open(const JackOptions &options, double rate, int maxFrames,
                                            const std::vector<SavedChunk> &state,
                                            std::string &error);
  ~VocoderChain();
  VocoderChain(const VocoderChain &) = delete;
  VocoderChain &operator=(const VocoderChain &) = delete;

  // Audio thread: the MIDI of the piece that comes next, for the instrument (ignored
  // without it). Filled, then handed over by process.
  hostkit::RealtimeEventBlock &midi() { return midi_; }
  // Audio thread: one piece of at most maxFrames frames. Allocates nothing, takes no lock.
  void process(const CycleAudio &audio);

  hostkit::Instance &vocoder() { return *vocoder_; }
  hostkit::Instance *instrument() { return instrument_.get(); }
  int maxFrames() const { return maxFrames_; }

private:
  VocoderChain(const JackOptions &options, int maxFrames);

  JackOptions options_;
  int maxFrames_;
  hostkit::RecordingHost host_;
  std::unique_ptr<hostkit::Instance> vocoder_;
  std::unique_ptr<hostkit::Instance> instrument_;
  std::unique_ptr<hostkit::StereoBridge> vocoderBridge_;
  std::unique_ptr<hostkit::ChannelBuffers> instrumentIn_;
  std::unique_ptr<hostkit::ChannelBuffers> instrumentOut_;
  hostkit::RealtimeEventBlock midi_{512};
  audiolink::LinkSegment *segment_ = nullptr; // the ports carrier's publisher
  std::unique_ptr<audiolink::BusClaim> claim_;
  double position_ = 0.0; // frames run so far: the transport the plug-ins see
};

} // namespace jackrig
