// SPDX-License-Identifier: MIT
#include "vocoder_chain.h"

#include <algorithm>

#include "link/link_publisher.h"
#include "link/link_reader.h"

namespace jackrig {

namespace {

// Loads the vocoder plug-in and, for the Keys and Follow carriers, an instrument plug-in that runs
// before it, then passes audio through them piece by piece. The loading, configuring and buffer
// allocation happen in open, which returns a chain ready to run or null; process only uses what
// open built. Settings go in as saved chunk, program, then routing, so that the routing has the
// last word. The carrier does not reach the vocoder as an argument of its process call but over
// the bus named in the options. Both plug-ins share host_, whose transport position process moves
// on.
bool applyProgram(hostkit::Instance &instance, const std::string &program, const char *whose,
                  std::string &error) {
  // The name must match exactly, case included, and the lowest index wins when two programs share
  // a name. A plug-in without programs skips the loop and ends in the error.
  for (int i = 0; i < instance.effect()->numPrograms; ++i) {
    if (instance.text(vst::effGetProgramNameIndexed, i) == program) {
      instance.dispatch(vst::effSetProgram, 0, i);
      return true;
    }
  }
  error = std::string(whose) + " has no program \"" + program + "\"";
  return false;
}

// Sets parameter `id` through the plug-in's own text input, as its display reads.
bool setText(hostkit::Instance &instance, const char *id, std::string text) {
  // An unknown id gives a negative index, and the && then skips the dispatch. The text is taken by
  // value because the dispatch gets a writable pointer into it.
  const int index = instance.findParameter(id);
  return index >= 0 && instance.dispatch(vst::effString2Parameter, index, 0, text.data()) != 0;
}

// The instance is given a pointer to `host`, so the host has to outlive it. In the class, host_ is
// declared before both instances and is therefore destroyed after them.
std::unique_ptr<hostkit::Instance> load(const std::string &path, hostkit::RecordingHost &host,
                                        std::string &error) {
  auto library = hostkit::Library::open(path, error);
  if (!library) return nullptr;
  auto instance = hostkit::Instance::create(library, &host);
  if (!instance) error = path + " created no instance";
  return instance;
}

} // namespace

VocoderChain::VocoderChain(const JackOptions &options, int maxFrames)
    : options_(options), maxFrames_(maxFrames) {
  // Set in the constructor, so that it holds before open hands host_ to the first plug-in.
  host_.record = false;
}

VocoderChain::~VocoderChain() {
  // Either pointer can be null, since open also drops half-built chains through here. The claim
  // was made on the segment, so it has to go before the segment is released; left to the member
  // destructors, it would go only after this body had finished.
  if (instrument_) instrument_->close();
  if (vocoder_) vocoder_->close();
  claim_.reset();
  audiolink::releaseLinkSegment(segment_);
}

std::unique_ptr<VocoderChain> VocoderChain::open(const JackOptions &options, double rate,
                                                 int maxFrames,
                                                 const std::vector<SavedChunk> &state,
                                                 std::string &error) {
  // The constructor is private, which rules out make_unique. From here on each early return
  // destroys the chain and so closes whatever was already loaded.
  std::unique_ptr<VocoderChain> chain(new VocoderChain(options, maxFrames));
  hostkit::RecordingHost &host = chain->host_;
  // Set before the first load, because a plug-in may ask its host for these values while it is
  // being created.
  host.sampleRate = rate;
  host.blockSize = maxFrames;
  host.setTransport(0.0, false);
  const std::string busText = "Bus " + std::to_string(options.bus);

  const std::string vocoderPath =
      options.plugin.empty() ? hostkit::defaultPluginPath("cobaltmouth.so") : options.plugin;
  chain->vocoder_ = load(vocoderPath, host, error);
  if (!chain->vocoder_) return nullptr;
  hostkit::Instance &vocoder = *chain->vocoder_;
  // With no chunk under the key this succeeds and the plug-in keeps its defaults, so a first run
  // without a state file passes.
  if (!restoreChunk(state, "vocoder", vocoder)) {
    error = "the vocoder refused the state file's chunk";
    return nullptr;
  }
  // A program named in the options replaces what the chunk restored; an empty one leaves the
  // chunk's settings alone.
  if (!options.program.empty() && !applyProgram(vocoder, options.program, "the vocoder", error))
    return nullptr;
  // The bus is set after the chunk and the program because either may bring a bus of its own. For
  // bus 3 the text is "Bus 3".
  if (!setText(vocoder, "bus", busText)) {
    error = vocoderPath + " cannot be set to " + busText;
    return nullptr;
  }

  if (options.carrier == CarrierMode::Keys || options.carrier == CarrierMode::Follow) {
    const std::string instrumentPath = options.carrierPlugin.empty()
                                           ? hostkit::defaultPluginPath("cobaltmouth-carrier.so")
                                           : options.carrierPlugin;
    chain->instrument_ = load(instrumentPath, host, error);
    if (!chain->instrument_) return nullptr;
    hostkit::Instance &instrument = *chain->instrument_;
    if (!restoreChunk(state, "carrier", instrument)) {
      error = "the carrier instrument refused the state file's chunk";
      return nullptr;
    }
    // The path may come from the options and name any plug-in, so the synth flag is checked before
    // anything is routed through it.
    if ((instrument.effect()->flags & vst::effFlagsIsSynth) == 0) {
      error = instrumentPath + " is not an instrument";
      return nullptr;
    }
    if (!options.carrierProgram.empty() &&
        !applyProgram(instrument, options.carrierProgram, "the carrier instrument", error))
      return nullptr;
    if (options.carrier == CarrierMode::Follow) {
      // "play" is changed only when it reads "Keys": any other setting left by the chunk or the
      // program is taken as a way of following and stays. "output" is set in either case, because
      // process hands the instrument's output to the vocoder as the microphone.
      const int play = instrument.findParameter("play");
      if (play < 0 ||
          (instrument.parameterDisplay(play) == "Keys" && !setText(instrument, "play", "Follow")) ||
          !setText(instrument, "output", "Mic Through")) {
        error = instrumentPath + " cannot be set to follow the microphone";
        return nullptr;
      }
    } else {
      // An instrument without a "play" parameter is accepted here, but one that has it must take
      // "Keys".
      const int play = instrument.findParameter("play");
      if (play >= 0 && !setText(instrument, "play", "Keys")) {
        error = instrumentPath + " cannot be set to play from the keys";
        return nullptr;
      }
    }
    if (!setText(instrument, "bus", busText)) {
      error = instrumentPath + " cannot be set to " + busText;
      return nullptr;
    }
    instrument.start(rate, maxFrames);
    // At least two channels each way, because process uses channels 0 and 1 whatever the plug-in
    // declares. An instrument with 0 inputs still gets max(2, 0) = 2.
    chain->instrumentIn_ = std::make_unique<hostkit::ChannelBuffers>(
        std::max(2, static_cast<int>(instrument.effect()->numInputs)), maxFrames);
    chain->instrumentOut_ = std::make_unique<hostkit::ChannelBuffers>(
        std::max(2, static_cast<int>(instrument.effect()->numOutputs)), maxFrames);
  }
  if (options.carrier == CarrierMode::Ports) {
    chain->segment_ = audiolink::openLinkSegment();
    if (chain->segment_ == nullptr) {
      error = "cannot open the audio link (cobaltmouth-info --link says why)";
      return nullptr;
    }
    // This only prepares the claim; the bus itself is asked for in process.
    chain->claim_ = std::make_unique<audiolink::BusClaim>(chain->segment_);
  }
  if (vocoder.effect()->numOutputs < 1) {
    error = vocoderPath + " has no audio outputs";
    return nullptr;
  }
  chain->vocoderBridge_ = std::make_unique<hostkit::StereoBridge>(
      vocoder.effect()->numInputs, vocoder.effect()->numOutputs, maxFrames);
  // Switched on after the last check that can return null.
  vocoder.start(rate, maxFrames);
  return chain;
}

// audio.frames must not exceed maxFrames_, the size the buffers were given in open. The instrument
// has to run before the vocoder, so that the carrier for this piece is there when the vocoder
// looks for it.
void VocoderChain::process(const CycleAudio &audio) {
  const int frames = audio.frames;
  const float *micLeft = audio.micLeft;
  const float *micRight = audio.micRight;
  // The instrument and the vocoder share one playing transport, so the reader takes the
  // carrier published for its own position, without delay. A carrier from elsewhere (a bus
  // or the ports) comes with no position of ours: the transport stays stopped and the
  // reader takes the newest frames.
  const bool sameCycle = instrument_ != nullptr;
  host_.setTransport(position_, sameCycle);
  if (instrument_) {
    // The events belong to the process call that follows, so they are sent first and midi_ must
    // stay untouched until that call returns.
    if (midi_.size() > 0) instrument_->dispatch(vst::effProcessEvents, 0, 0, midi_.events());
    const bool follow = options_.carrier == CarrierMode::Follow;
    if (follow) {
      std::copy(micLeft, micLeft + frames, instrumentIn_->channel(0));
      std::copy(micRight, micRight + frames, instrumentIn_->channel(1));
    } else {
      // Playing from the keys, the instrument hears silence in place of the microphone.
      std::fill(instrumentIn_->channel(0), instrumentIn_->channel(0) + frames, 0.0f);
      std::fill(instrumentIn_->channel(1), instrumentIn_->channel(1) + frames, 0.0f);
    }
    instrument_->process(instrumentIn_->pointers(), instrumentOut_->pointers(), frames);
    // Following, the instrument passes the microphone on to the vocoder after it.
    if (follow) {
      micLeft = instrumentOut_->channel(0);
      micRight = instrumentOut_->channel(1);
    }
  }
  // Cleared only after the instrument has run, or the same notes would be sent again with the next
  // piece. Without an instrument this drops the events that nobody takes.
  midi_.clear();
  // The claim is asked for again with each piece, so publishing starts in the first piece for
  // which it is granted. Until then the carrier ports are ignored and the vocoder still runs.
  if (claim_ && audio.carrierLeft != nullptr && audio.carrierRight != nullptr &&
      claim_->claim(options_.bus) == audiolink::ClaimResult::Claimed) {
    audiolink::LinkBlock block;
    block.left = audio.carrierLeft;
    block.right = audio.carrierRight;
    block.frames = frames;
    audiolink::publishBlock(segment_, options_.bus, block);
  }
  vocoderBridge_->process(*vocoder_, micLeft, micRight, audio.outLeft, audio.outRight, frames);
  // Moved on only at the end, so both plug-ins saw the same start position. Pieces of 256 frames
  // start at 0, 256, 512 and so on.
  position_ += frames;
}

} // namespace jackrig
