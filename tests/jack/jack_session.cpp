// SPDX-License-Identifier: MIT
#include "tests/jack/jack_session.h"

#include <jack/midiport.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace jacktest {

namespace {

void quiet(const char *) {}

jack_client_t *openClient(const std::string &server, const char *name) {
  jack_set_error_function(quiet);
  jack_set_info_function(quiet);
  jack_status_t status{};
  return jack_client_open(name, static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                          &status, server.c_str());
}

// Polls `done` every 20 ms for up to `seconds`: waiting for another process to be ready, not
// timing it.
bool waitUntil(double seconds, const std::function<bool()> &done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

} // namespace

// Synchronous (--sync): the server waits for every client each cycle, so a client late
// under load makes the cycle late (an xrun) but never runs the graph without it. Without it
// a late client's cycle is dropped or its ports hold the last cycle's audio, and the rig
// hears a jump in the microphone, a click the vocoder passes on even without a carrier.
JackServer::JackServer() : name_("cobaltmouth-test-" + std::to_string(getpid())) {
  std::vector<std::string> argv = tooltest::commandWords(COBALTMOUTH_JACKD_COMMAND);
  argv.insert(argv.end(), {"--no-realtime", "--sync", "-n", name_, "-d", "dummy", "-r",
                           std::to_string(kRate), "-p", std::to_string(kPeriod)});
  process_ = std::make_unique<tooltest::Running>(argv);
  if (!process_->started()) return;
  ready_ = waitUntil(10.0, [this] {
    jack_client_t *probe = openClient(name_, "probe");
    if (probe == nullptr) return false;
    jack_client_close(probe);
    return true;
  });
}

JackServer::~JackServer() {
  if (process_ && process_->started()) {
    process_->signal(SIGTERM);
    process_->wait(10.0);
  }
}

Rig::Rig(const JackServer &server, const std::vector<std::string> &args, const std::string &client,
         const std::string &waitPort) {
  std::vector<std::string> argv = tooltest::commandWords(COBALTMOUTH_JACK_COMMAND);
  argv.insert(argv.end(), args.begin(), args.end());
  // No page unless asked for: tests run side by side, and the default port is one.
  if (std::find(args.begin(), args.end(), "--web") == args.end() &&
      std::find(args.begin(), args.end(), "--bridge") == args.end())
    argv.insert(argv.end(), {"--web", "none"});
  process_ = std::make_unique<tooltest::Running>(argv, server.environment());
  if (!process_->started()) return;
  // Its ports exist before it is active; it prints this line once it is (JACK refuses to
  // connect the ports of a client that is not).
  if (!process_->waitForOutput("cobaltmouth-jack: running as ", 20.0)) return;
  jack_client_t *observer = openClient(server.name(), "observer");
  if (observer == nullptr) return;
  const std::string port = client + ":" + waitPort;
  ready_ = waitUntil(20.0, [&] { return jack_port_by_name(observer, port.c_str()) != nullptr; });
  jack_client_close(observer);
}

tooltest::Finished Rig::stop() {
  process_->signal(SIGTERM);
  return process_->wait(20.0);
}

TestClient::TestClient(const JackServer &server, int outputs, int inputs, bool midiOut, long frames,
                       std::function<void(CycleContext &)> cycle)
    : cycle_(std::move(cycle)),
      recordings_(static_cast<size_t>(inputs), std::vector<float>(static_cast<size_t>(frames))) {
  client_ = openClient(server.name(), "tester");
  if (client_ == nullptr) return;
  for (int i = 0; i < outputs; ++i)
    outputs_.push_back(jack_port_register(client_, ("out" + std::to_string(i)).c_str(),
                                          JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
  for (int i = 0; i < inputs; ++i)
    inputs_.push_back(jack_port_register(client_, ("in" + std::to_string(i)).c_str(),
                                         JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
  if (midiOut)
    midi_ = jack_port_register(client_, "midi", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  context_.outputs.resize(outputs_.size());
  context_.inputs.resize(inputs_.size());
  jack_set_process_callback(client_, process, this);
  jack_set_xrun_callback(client_, countXrun, this);
}

TestClient::~TestClient() {
  if (client_ != nullptr) {
    jack_deactivate(client_);
    jack_client_close(client_);
  }
}

std::string TestClient::outputName(int i) const {
  return jack_port_name(outputs_[static_cast<size_t>(i)]);
}
std::string TestClient::inputName(int i) const {
  return jack_port_name(inputs_[static_cast<size_t>(i)]);
}
std::string TestClient::midiName() const { return jack_port_name(midi_); }

bool TestClient::connect(const std::string &from, const std::string &to) {
  return jack_connect(client_, from.c_str(), to.c_str()) == 0;
}

bool TestClient::activate() { return jack_activate(client_) == 0; }

bool TestClient::waitForRecording(double seconds) {
  const long wanted = recordings_.empty() ? 0 : static_cast<long>(recordings_[0].size());
  return waitUntil(seconds, [&] { return recordedFrames_.load() >= wanted; });
}

int TestClient::countXrun(void *arg) {
  static_cast<TestClient *>(arg)->xruns_.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

bool TestClient::allConnected() const {
  const auto connected = [](jack_port_t *port) { return jack_port_connected(port) > 0; };
  return std::all_of(outputs_.begin(), outputs_.end(), connected) &&
         std::all_of(inputs_.begin(), inputs_.end(), connected) &&
         (midi_ == nullptr || connected(midi_));
}

int TestClient::process(jack_nframes_t frames, void *arg) {
  TestClient &self = *static_cast<TestClient *>(arg);
  CycleContext &context = self.context_;
  context.frames = static_cast<int>(frames);
  for (size_t i = 0; i < self.outputs_.size(); ++i) {
    context.outputs[i] = static_cast<float *>(jack_port_get_buffer(self.outputs_[i], frames));
    std::memset(context.outputs[i], 0, sizeof(float) * frames);
  }
  // Frame 0 is the first cycle with every port connected: however long the connections take,
  // the signals start, and the recordings begin, at the same point of the graph.
  if (!self.started_) {
    if (!self.allConnected()) {
      if (self.midi_ != nullptr) jack_midi_clear_buffer(jack_port_get_buffer(self.midi_, frames));
      return 0;
    }
    self.started_ = true;
  }
  for (size_t i = 0; i < self.inputs_.size(); ++i)
    context.inputs[i] = static_cast<const float *>(jack_port_get_buffer(self.inputs_[i], frames));
  context.midiOut = nullptr;
  if (self.midi_ != nullptr) {
    context.midiOut = jack_port_get_buffer(self.midi_, frames);
    jack_midi_clear_buffer(context.midiOut);
    context.midiConnected = jack_port_connected(self.midi_) > 0;
  }
  if (self.cycle_) self.cycle_(context);
  const long done = self.recordedFrames_.load(std::memory_order_relaxed);
  for (size_t i = 0; i < self.inputs_.size(); ++i) {
    std::vector<float> &recording = self.recordings_[i];
    for (jack_nframes_t f = 0; f < frames; ++f) {
      const long at = done + static_cast<long>(f);
      if (at < static_cast<long>(recording.size()))
        recording[static_cast<size_t>(at)] = context.inputs[i][f];
    }
  }
  self.recordedFrames_.store(done + static_cast<long>(frames), std::memory_order_release);
  context.frame += static_cast<long>(frames);
  return 0;
}

std::vector<std::string> portsOf(jack_client_t *observer, const std::string &client) {
  std::vector<std::string> names;
  const std::string pattern = "^" + client + ":";
  const char **ports = jack_get_ports(observer, pattern.c_str(), nullptr, 0);
  for (const char **p = ports; p != nullptr && *p != nullptr; ++p) names.emplace_back(*p);
  jack_free(ports);
  return names;
}

} // namespace jacktest
