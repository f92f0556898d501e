// SPDX-License-Identifier: MIT
// cobaltmouth-jack: a JACK client that runs Cobaltmouth (and the Cobaltmouth Carrier
// instrument before it) loaded through hostkit as a host loads them, or that bridges the
// link's buses to JACK ports.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "bus_bridge.h"
#include "cc_map.h"
#include "cycle_gate.h"
#include "framework/midi_bytes.h"
#include "jack_options.h"
#include "state_file.h"
#include "vocoder_chain.h"
#include "web_api.h"
#include "web_server.h"

namespace {

// The largest piece a cycle is run in: the buffer size at start, at most one link slot. A
// larger buffer later is run in several pieces.
constexpr int kLargestPiece = 2048;

struct Rig {
  jack_client_t *client = nullptr;
  jackrig::JackOptions options;
  int pieceFrames = 0;
  std::unique_ptr<jackrig::VocoderChain> chain;
  std::unique_ptr<jackrig::BusBridge> bridge;
  jack_port_t *micLeft = nullptr;
  jack_port_t *micRight = nullptr;
  jack_port_t *outLeft = nullptr;
  jack_port_t *outRight = nullptr;
  jack_port_t *midiIn = nullptr;
  jack_port_t *carrierLeft = nullptr;
  jack_port_t *carrierRight = nullptr;
  struct BusPorts {
    jack_port_t *outLeft = nullptr;
    jack_port_t *outRight = nullptr;
    jack_port_t *inLeft = nullptr;
    jack_port_t *inRight = nullptr;
  };
  std::array<BusPorts, jackrig::kBridgeBuses> busPorts;
  std::atomic<uint64_t> xruns{0};
  // Closed before the client is deactivated or closed (see cycle_gate.h).
  jackrig::CycleGate gate;
  pthread_t mainThread{};
  // Why the web server's thread stopped, when it failed; read once it has been joined.
  std::string webProblem;
  // What each MIDI controller moves (--cc); a null instance: nothing, the message goes on
  // to the instrument.
  struct Mapped {
    hostkit::Instance *instance = nullptr;
    int index = -1;
  };
  std::array<Mapped, 128> controllers{};
};

float *audioBuffer(jack_port_t *port, jack_nframes_t frames) {
  return static_cast<float *>(jack_port_get_buffer(port, frames));
}

void processChain(Rig &rig, jack_nframes_t frames) {
  jackrig::VocoderChain &chain = *rig.chain;
  const float *micLeft = audioBuffer(rig.micLeft, frames);
  const float *micRight = audioBuffer(rig.micRight, frames);
  float *outLeft = audioBuffer(rig.outLeft, frames);
  float *outRight = audioBuffer(rig.outRight, frames);
  const float *carrierLeft = rig.carrierLeft ? audioBuffer(rig.carrierLeft, frames) : nullptr;
  const float *carrierRight = rig.carrierRight ? audioBuffer(rig.carrierRight, frames) : nullptr;
  void *midi = jack_port_get_buffer(rig.midiIn, frames);
  const jack_nframes_t events = jack_midi_get_event_count(midi);
  jack_nframes_t nextEvent = 0;
  for (jack_nframes_t start = 0; start < frames;) {
    const jack_nframes_t piece =
        std::min(frames - start, static_cast<jack_nframes_t>(rig.pieceFrames));
    // The messages of this piece, at their frames within it (JACK gives them in order).
    for (; nextEvent < events; ++nextEvent) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, midi, nextEvent) != 0) continue;
      if (event.time >= start + piece) break;
      if (event.size == 3 && (event.buffer[0] & 0xF0) == 0xB0 &&
          tov::isShortMidiMessage(event.buffer, event.size)) {
        const Rig::Mapped &mapped = rig.controllers[event.buffer[1]];
        if (mapped.instance != nullptr) {
          // A parameter's entry point takes a value from any thread, as automation does.
          mapped.instance->setParameter(mapped.index, static_cast<float>(event.buffer[2]) / 127.0f);
          continue;
        }
      }
      const jack_nframes_t at = event.time > start ? event.time - start : 0;
      chain.midi().addMidi(static_cast<int32_t>(at), event.buffer, event.size);
    }
    jackrig::CycleAudio audio;
    audio.micLeft = micLeft + start;
    audio.micRight = micRight + start;
    audio.carrierLeft = carrierLeft ? carrierLeft + start : nullptr;
    audio.carrierRight = carrierRight ? carrierRight + start : nullptr;
    audio.outLeft = outLeft + start;
    audio.outRight = outRight + start;
    audio.frames = static_cast<int>(piece);
    chain.process(audio);
    start += piece;
  }
}

void processBridge(Rig &rig, jack_nframes_t frames) {
  std::array<jackrig::BridgeBusAudio, jackrig::kBridgeBuses> cycle{};
  for (size_t b = 0; b < cycle.size(); ++b) {
    const Rig::BusPorts &ports = rig.busPorts[b];
    cycle[b].outLeft = audioBuffer(ports.outLeft, frames);
    cycle[b].outRight = audioBuffer(ports.outRight, frames);
    // Only a connected input publishes, so an idle bridge holds no bus.
    if (jack_port_connected(ports.inLeft) > 0 || jack_port_connected(ports.inRight) > 0) {
      cycle[b].inLeft = audioBuffer(ports.inLeft, frames);
      cycle[b].inRight = audioBuffer(ports.inRight, frames);
    }
  }
  for (jack_nframes_t start = 0; start < frames;) {
    const jack_nframes_t piece =
        std::min(frames - start, static_cast<jack_nframes_t>(rig.pieceFrames));
    std::array<jackrig::BridgeBusAudio, jackrig::kBridgeBuses> buses = cycle;
    for (jackrig::BridgeBusAudio &bus : buses) {
      bus.outLeft += start;
      bus.outRight += start;
      if (bus.inLeft != nullptr) {
        bus.inLeft += start;
        bus.inRight += start;
      }
    }
    rig.bridge->process(buses, static_cast<int>(piece));
    start += piece;
  }
}

int process(jack_nframes_t frames, void *arg) {
  Rig &rig = *static_cast<Rig *>(arg);
  if (!rig.gate.enter()) return 0;
  if (rig.chain) processChain(rig, frames);
  if (rig.bridge) processBridge(rig, frames);
  rig.gate.leave();
  return 0;
}

// No cycle runs the plug-ins after this, so JACK may end its process thread: called before
// the client is deactivated or closed. Waits for a cycle in progress up to five seconds.
void stopProcessing(Rig &rig) {
  constexpr int kLooks = 5000;
  const bool ended = rig.gate.close(kLooks, [] {
    const timespec millisecond{0, 1'000'000};
    nanosleep(&millisecond, nullptr);
  });
  if (!ended) std::fprintf(stderr, "cobaltmouth-jack: a process cycle did not end in 5 s\n");
}

int countXrun(void *arg) {
  static_cast<Rig *>(arg)->xruns.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

// The server went away: the main thread, waiting for a signal, hears of it.
void serverGone(void *arg) { pthread_kill(static_cast<Rig *>(arg)->mainThread, SIGUSR1); }

void quiet(const char *) {}

int fail(const std::string &message) {
  std::fprintf(stderr, "cobaltmouth-jack: %s\n", message.c_str());
  return 1;
}

// The plug-ins under their keys in the state file and on the page.
std::vector<std::pair<std::string, hostkit::Instance *>> chainPlugins(Rig &rig) {
  std::vector<std::pair<std::string, hostkit::Instance *>> plugins = {
      {"vocoder", &rig.chain->vocoder()}};
  if (rig.chain->instrument() != nullptr) plugins.emplace_back("carrier", rig.chain->instrument());
  return plugins;
}

// Saves both plug-ins' state into the state file; empty, else the reason it failed.
std::string saveState(Rig &rig) {
  std::string error;
  if (!jackrig::writeFileAtomically(
          rig.options.state, jackrig::encodeState(jackrig::captureState(chainPlugins(rig))), error))
    return error;
  return {};
}

// The state file's chunks; none when it does not exist yet (it is written at the end).
bool loadState(const std::string &path, std::vector<jackrig::SavedChunk> &chunks,
               std::string &error) {
  if (path.empty()) return true;
  std::string bytes;
  bool missing = false;
  if (!jackrig::readWholeFile(path, bytes, missing, error)) {
    if (!missing) return false;
    std::fprintf(stderr, "cobaltmouth-jack: %s does not exist yet; starting from the defaults\n",
                 path.c_str());
    return true;
  }
  if (!jackrig::decodeState(bytes, chunks, error)) {
    error = path + " is " + error;
    return false;
  }
  return true;
}

// Reads --cc FILE and points each controller at its parameter, the vocoder's first.
bool mapControllers(Rig &rig, std::string &error) {
  if (rig.options.cc.empty()) return true;
  std::string text;
  bool missing = false;
  std::vector<jackrig::CcAssignment> map;
  if (!jackrig::readWholeFile(rig.options.cc, text, missing, error)) return false;
  if (!jackrig::parseCcMap(text, map, error)) {
    error = rig.options.cc + ": " + error;
    return false;
  }
  for (const jackrig::CcAssignment &assignment : map) {
    Rig::Mapped &mapped = rig.controllers[static_cast<size_t>(assignment.controller)];
    for (const auto &[key, instance] : chainPlugins(rig)) {
      const int index = instance->findParameter(assignment.id);
      if (index >= 0 && mapped.instance == nullptr) mapped = {instance, index};
    }
    if (mapped.instance == nullptr) {
      error = rig.options.cc + ": line " + std::to_string(assignment.line) +
              " names no parameter (\"" + assignment.id + "\")";
      return false;
    }
  }
  return true;
}

const char *carrierText(jackrig::CarrierMode mode) {
  switch (mode) {
  case jackrig::CarrierMode::Keys:
    return "keys";
  case jackrig::CarrierMode::Follow:
    return "follow";
  case jackrig::CarrierMode::Bus:
    return "bus";
  case jackrig::CarrierMode::Ports:
  default:
    return "ports";
  }
}

// The web page and its interface over the chain's plug-ins; null with a reason when the
// address cannot be served.
std::unique_ptr<jackrig::WebServer> startWeb(Rig &rig, std::unique_ptr<jackrig::WebApi> &api,
                                             std::string &error) {
  std::vector<jackrig::WebApi::Plugin> plugins = {{"vocoder", &rig.chain->vocoder(), {"bus"}}};
  if (rig.chain->instrument() != nullptr)
    plugins.push_back({"carrier", rig.chain->instrument(), {"bus", "play", "output"}});
  const std::string bus = "bus " + std::to_string(rig.options.bus);
  const std::string carrier = rig.options.carrier == jackrig::CarrierMode::Bus
                                  ? bus
                                  : std::string(carrierText(rig.options.carrier)) + " on " + bus;
  std::function<std::string()> save;
  if (!rig.options.state.empty()) save = [&rig] { return saveState(rig); };
  api = std::make_unique<jackrig::WebApi>(std::move(plugins), rig.xruns, carrier, save);
  std::string address;
  int port = 0;
  jackrig::splitAddress(rig.options.web, address, port);
  jackrig::WebApi *served = api.get();
  // A server thread that fails stops the rig as a signal does, and says why.
  const auto failed = [&rig](const std::string &problem) {
    rig.webProblem = problem;
    pthread_kill(rig.mainThread, SIGUSR2);
  };
  return jackrig::WebServer::start(
      address, port, [served](const jackrig::HttpRequest &r) { return served->handle(r); },
      [served] { return served->state(); }, failed, error);
}

jack_port_t *audioPort(Rig &rig, const std::string &name, unsigned long flags) {
  return jack_port_register(rig.client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags, 0);
}

bool registerPorts(Rig &rig) {
  if (rig.options.bridge) {
    for (size_t b = 0; b < rig.busPorts.size(); ++b) {
      const std::string bus = "bus" + std::to_string(b + 1);
      Rig::BusPorts &ports = rig.busPorts[b];
      ports.outLeft = audioPort(rig, bus + "_out_l", JackPortIsOutput);
      ports.outRight = audioPort(rig, bus + "_out_r", JackPortIsOutput);
      ports.inLeft = audioPort(rig, bus + "_in_l", JackPortIsInput);
      ports.inRight = audioPort(rig, bus + "_in_r", JackPortIsInput);
      if (!ports.outLeft || !ports.outRight || !ports.inLeft || !ports.inRight) return false;
    }
    return true;
  }
  rig.micLeft = audioPort(rig, "mic_l", JackPortIsInput);
  rig.micRight = audioPort(rig, "mic_r", JackPortIsInput);
  rig.outLeft = audioPort(rig, "out_l", JackPortIsOutput);
  rig.outRight = audioPort(rig, "out_r", JackPortIsOutput);
  rig.midiIn =
      jack_port_register(rig.client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (!rig.micLeft || !rig.micRight || !rig.outLeft || !rig.outRight || !rig.midiIn) return false;
  if (rig.options.carrier == jackrig::CarrierMode::Ports) {
    rig.carrierLeft = audioPort(rig, "carrier_l", JackPortIsInput);
    rig.carrierRight = audioPort(rig, "carrier_r", JackPortIsInput);
    if (!rig.carrierLeft || !rig.carrierRight) return false;
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  Rig rig;
  std::string error;
  if (!jackrig::parseJackOptions(argc - 1, argv + 1, rig.options, error)) {
    std::fprintf(stderr, "cobaltmouth-jack: %s\n", error.c_str());
    return 2;
  }
  if (rig.options.help) {
    std::fputs(jackrig::kJackUsage, stdout);
    return 0;
  }
  if (rig.options.version) {
    std::puts("cobaltmouth-jack " COBALTMOUTH_VERSION);
    return 0;
  }

  // The signals are taken by the main thread alone, with sigwait; JACK's threads, started
  // later, inherit the mask.
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&signals, signal);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  rig.mainThread = pthread_self();

  jack_set_error_function(quiet);
  jack_set_info_function(quiet);
  jack_status_t status{};
  rig.client = jack_client_open(rig.options.name.c_str(), JackNoStartServer, &status);
  if (rig.client == nullptr)
    return fail((status & JackServerFailed) != 0 ? "no JACK server is running"
                                                 : "cannot open a JACK client");
  const double rate = jack_get_sample_rate(rig.client);
  rig.pieceFrames =
      std::clamp(static_cast<int>(jack_get_buffer_size(rig.client)), 1, kLargestPiece);

  int result = 0;
  std::vector<jackrig::SavedChunk> state;
  if (!loadState(rig.options.state, state, error)) {
    jack_client_close(rig.client);
    return fail(error);
  }
  if (rig.options.bridge)
    rig.bridge = jackrig::BusBridge::open(rig.pieceFrames, error);
  else
    rig.chain = jackrig::VocoderChain::open(rig.options, rate, rig.pieceFrames, state, error);
  if ((!rig.chain && !rig.bridge) || (rig.chain && !mapControllers(rig, error))) {
    jack_client_close(rig.client);
    return fail(error);
  }
  if (!registerPorts(rig)) {
    result = fail("cannot register the JACK ports");
  } else {
    jack_set_process_callback(rig.client, process, &rig);
    jack_set_xrun_callback(rig.client, countXrun, &rig);
    jack_on_shutdown(rig.client, serverGone, &rig);
    if (jack_activate(rig.client) != 0) {
      result = fail("cannot activate the JACK client");
    } else {
      std::printf("cobaltmouth-jack: running as %s at %.0f Hz\n", jack_get_client_name(rig.client),
                  rate);
      std::unique_ptr<jackrig::WebApi> api;
      std::unique_ptr<jackrig::WebServer> web;
      int signal = 0;
      bool serving = true;
      if (rig.chain && !rig.options.web.empty()) {
        web = startWeb(rig, api, error);
        serving = web != nullptr;
        if (!serving) {
          result = fail(error);
        } else {
          std::printf("cobaltmouth-jack: web page at http://%s:%d/\n",
                      rig.options.web.substr(0, rig.options.web.rfind(':')).c_str(), web->port());
        }
      }
      std::fflush(stdout);
      if (serving) sigwait(&signals, &signal);
      stopProcessing(rig);
      if (signal == SIGUSR1)
        result = fail("the JACK server stopped");
      else
        jack_deactivate(rig.client);
      // The page stops next, so that the state is saved once, by this thread.
      web.reset();
      if (signal == SIGUSR2) result = fail("the web page stopped: " + rig.webProblem);
      // A rig that could not serve its page never ran: it leaves the state file as it was.
      if (serving && rig.chain && !rig.options.state.empty()) {
        const std::string problem = saveState(rig);
        if (!problem.empty()) result = fail(problem);
      }
    }
  }
  const uint64_t xruns = rig.xruns.load();
  stopProcessing(rig);
  jack_client_close(rig.client);
  rig.chain.reset();
  rig.bridge.reset();
  std::fprintf(stderr, "cobaltmouth-jack: %llu xruns\n", static_cast<unsigned long long>(xruns));
  return result;
}
