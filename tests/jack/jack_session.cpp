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

JackServer::JackServer() : name_("cobaltmouth-test-" + std::to_string(getpid())) {
  process_ = std::make_unique<tooltest::Running>(
      std::vector<std::string>{"jackd", "--no-realtime", "-n", name_, "-d", "dummy", "-r",
                               std::to_string(kRate), "-p", std::to_string(kPeriod)});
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

int TestClient::process(jack_nframes_t frames, void *arg) {
  TestClient &self = *static_cast<TestClient *>(arg);
  CycleContext &context = self.context_;
  context.frames = static_cast<int>(frames);
  for (size_t i = 0; i < self.outputs_.size(); ++i) {
    context.outputs[i] = static_cast<float *>(jack_port_get_buffer(self.outputs_[i], frames));
    std::memset(context.outputs[i], 0, sizeof(float) * frames);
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
