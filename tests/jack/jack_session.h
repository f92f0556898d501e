// SPDX-License-Identifier: MIT
// A JACK server of a test's own (the dummy driver, a private server name) and a JACK client
// inside the test that plays signals into other clients' ports and records theirs.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"

namespace jacktest {

inline constexpr int kRate = 48000;
inline constexpr int kPeriod = 256;

// jackd of the tree's architecture, -d dummy at kRate with kPeriod frames, synchronous, under a
// name no other test uses.
class JackServer {
public:
  JackServer();
  ~JackServer();
  JackServer(const JackServer &) = delete;
  JackServer &operator=(const JackServer &) = delete;

  // Whether the server answers a client (waited for, up to ten seconds).
  bool ready() const { return ready_; }
  const std::string &name() const { return name_; }
  // The environment that points a client at this server.
  std::vector<std::pair<std::string, std::string>> environment() const {
    return {{"JACK_DEFAULT_SERVER", name_}};
  }

private:
  std::string name_;
  std::unique_ptr<tooltest::Running> process_;
  bool ready_ = false;
};

// cobaltmouth-jack on a server, started with `args`; ready once its port `waitPort` exists.
class Rig {
public:
  Rig(const JackServer &server, const std::vector<std::string> &args, const std::string &client,
      const std::string &waitPort);
  bool ready() const { return ready_; }
  // SIGTERM, then what it printed and its status.
  tooltest::Finished stop();

private:
  std::unique_ptr<tooltest::Running> process_;
  bool ready_ = false;
};

// Per cycle, the test's signals: `frame` is the first frame of the cycle since activation.
struct CycleContext {
  long frame = 0;
  int frames = 0;
  std::vector<float *> outputs;      // one per output port, to fill
  std::vector<const float *> inputs; // one per input port
  void *midiOut = nullptr;           // the MIDI output port's buffer, cleared, or null
  bool midiConnected = false;        // whether the MIDI output is connected
};

// A client of the test with `outputs` audio output ports, `inputs` audio input ports and,
// when asked, a MIDI output. From the first cycle in which all its ports are connected on, it
// calls `cycle` in every process cycle and then records every input, up to `frames` frames
// each; before that its outputs are silent.
class TestClient {
public:
  TestClient(const JackServer &server, int outputs, int inputs, bool midiOut, long frames,
             std::function<void(CycleContext &)> cycle);
  ~TestClient();
  TestClient(const TestClient &) = delete;
  TestClient &operator=(const TestClient &) = delete;

  bool open() const { return client_ != nullptr; }
  jack_client_t *client() const { return client_; }
  std::string outputName(int i) const;
  std::string inputName(int i) const;
  std::string midiName() const;
  // Connects a port of ours or another client's to another: true when it worked.
  bool connect(const std::string &from, const std::string &to);
  bool activate();
  // Waits until every input recorded its frames (up to `seconds`).
  bool waitForRecording(double seconds);
  const std::vector<float> &recorded(int input) const {
    return recordings_[static_cast<size_t>(input)];
  }
  // The xruns the server reported to this client: late cycles, shown with a failure.
  uint64_t xruns() const { return xruns_.load(std::memory_order_relaxed); }

private:
  static int process(jack_nframes_t frames, void *arg);
  static int countXrun(void *arg);
  bool allConnected() const;

  jack_client_t *client_ = nullptr;
  std::vector<jack_port_t *> outputs_;
  std::vector<jack_port_t *> inputs_;
  jack_port_t *midi_ = nullptr;
  std::function<void(CycleContext &)> cycle_;
  std::vector<std::vector<float>> recordings_;
  CycleContext context_;
  std::atomic<long> recordedFrames_{0};
  bool started_ = false; // process thread only
  std::atomic<uint64_t> xruns_{0};
};

// The names of `client`'s ports on the server, as `jack_get_ports` lists them.
std::vector<std::string> portsOf(jack_client_t *observer, const std::string &client);

} // namespace jacktest
