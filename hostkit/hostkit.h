// SPDX-License-Identifier: MIT
// A small VST 2.x host of our own: loads a plug-in library, creates instances through
// its entry point and talks to them exactly as a host does. Serves the tools and the
// black-box tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vst2/vst_abi.h"

namespace hostkit {

// One call the plug-in made to the host callback.
struct HostCall {
  int32_t opcode;
  int32_t index;
  intptr_t value;
  float opt;
  bool hadEffect;
};

// A host callback that records every call and answers like a simple host: 2400 to
// audioMasterVersion; the sample rate and block size it was given (0 until then); the
// configured time information to audioMasterGetTime; "yes" to the capabilities it has
// (events both ways, time information, start and stop of processing), "don't know" to the
// others; its name and vendor; the process level (realtime inside a process call).
// Plug-ins may call it from threads of their own: recording takes a lock.
class RecordingHost {
public:
  RecordingHost();
  ~RecordingHost();
  RecordingHost(const RecordingHost &) = delete;
  RecordingHost &operator=(const RecordingHost &) = delete;

  static vst::HostCallback callback();

  std::vector<HostCall> calls;
  bool record = true; // false: answer only, keep no calls (a long-running tool)
  intptr_t versionAnswer = 2400;
  double sampleRate = 0.0; // set by Instance::configure
  int32_t blockSize = 0;   // set by Instance::configure
  bool answerTime = false;
  vst::VstTimeInfo timeInfo{};
  // Called for audioMasterProcessEvents with the events the plug-in sent.
  std::function<void(const vst::VstEvents &)> onEvents;

  std::vector<HostCall> callsWith(int32_t opcode) const;
  void clear();
  // Answers the time request from now on with a 120 bpm 4/4 transport at `samplePosition`
  // (the next block's first frame), playing or stopped, at `sampleRate`.
  void setTransport(double samplePosition, bool playing);

  // The host that instances created from now on (until another is made current) talk to.
  void makeCurrent();

private:
  static intptr_t respond(vst::AEffect *effect, int32_t opcode, int32_t index, intptr_t value,
                          void *ptr, float opt);
  mutable std::mutex callsLock_;
};

// A loaded plug-in library. It stays mapped for the rest of the process: like many hosts,
// we never unload one, as a library that carries its own C++ runtime keeps that runtime's
// allocations (its emergency exception pool) past dlclose.
class Library {
public:
  // Loads the library and finds its entry point: VSTPluginMain, else the older `main` that
  // Linux plug-ins exported before it.
  static std::shared_ptr<Library> open(const std::string &path, std::string &error);
  // The same for the file open as `descriptor`, which `path` named when it was opened: it is
  // loaded through the descriptor when the path no longer leads to that file (another mount
  // namespace hides it), else by its path. The descriptor stays the caller's.
  static std::shared_ptr<Library> open(const std::string &path, int descriptor, std::string &error);
  vst::EntryProc entry() const { return entry_; }

private:
  explicit Library(vst::EntryProc entryProc) : entry_(entryProc) {}
  vst::EntryProc entry_;
};

// One plug-in instance seen from the host side, driven in the order hosts use: the entry
// point and effOpen (create), sample rate and block size (configure), effMainsChanged(1)
// and effStartProcess (resume), process calls, effStopProcess and effMainsChanged(0)
// (suspend), effClose (close).
class Instance {
public:
  // Calls the entry point with `host`'s callback, or with a null callback when host is null,
  // then sends effOpen.
  static std::unique_ptr<Instance> create(std::shared_ptr<Library> library, RecordingHost *host);
  // Takes over an effect record made by other means (a plug-in class linked into a test);
  // `host`, which may be null, answers the record's later calls. Sends nothing.
  static std::unique_ptr<Instance> adopt(vst::AEffect *effect, RecordingHost *host);
  ~Instance(); // closes unless already closed
  Instance(const Instance &) = delete;
  Instance &operator=(const Instance &) = delete;

  vst::AEffect *effect() const { return effect_; }
  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void *ptr = nullptr,
                    float opt = 0.0f);
  void setParameter(int32_t index, float value);
  float getParameter(int32_t index);
  // processReplacing; for a plug-in that offers only the accumulating process, that one on
  // outputs cleared first.
  void process(float **inputs, float **outputs, int32_t frames);
  void close(); // suspends when running, then effClose

  // Conveniences over dispatch.
  std::string text(int32_t opcode, int32_t index = 0); // a text query into a 256-byte buffer
  std::string parameterName(int32_t index) { return text(vst::effGetParamName, index); }
  std::string parameterDisplay(int32_t index) { return text(vst::effGetParamDisplay, index); }
  int findParameter(const std::string &id); // by descriptor id through 'TOvs'; -1 if unknown
  // effSetSampleRate and effSetBlockSize; the host answers these values from now on.
  void configure(double sampleRate, int32_t blockSize);
  void resume();  // effMainsChanged(1), effStartProcess
  void suspend(); // effStopProcess, effMainsChanged(0); nothing when not running
  void start(double sampleRate, int32_t blockSize) { // configure, then resume
    configure(sampleRate, blockSize);
    resume();
  }

private:
  Instance(std::shared_ptr<Library> library, vst::AEffect *effect, RecordingHost *host)
      : library_(std::move(library)), effect_(effect), host_(host) {}
  std::shared_ptr<Library> library_;
  vst::AEffect *effect_;
  RecordingHost *host_;
  bool running_ = false;
};

// The parameter ids of the plug-in's own descriptor ('TOvs'), by index; empty when it has
// none.
std::vector<std::string> parameterIds(Instance &instance);

// Where a tool finds a plug-in by default: beside the tool's executable (a build tree),
// else in ../lib/vst relative to it (an installed tree).
std::string defaultPluginPath(const std::string &file);

// An events block as a host passes it with effProcessEvents: the events in the order
// added, and the header whose address array holds all of them.
class EventBlock {
public:
  void addMidi(int32_t deltaFrames, uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0);
  void addEvent(int32_t type, int32_t deltaFrames); // a non-MIDI event, e.g. kVstSysExType
  void addNull();                                   // a null entry in the address array
  // The header, valid until the next add.
  vst::VstEvents *events();
  size_t size() const { return slots_.size(); }

private:
  std::vector<vst::VstMidiEvent> storage_;
  std::vector<long> slots_; // index into storage_, or -1 for a null entry
  std::vector<intptr_t> header_;
};

// Planar stereo (or N-channel) buffers with the pointer arrays a process call takes.
class ChannelBuffers {
public:
  ChannelBuffers(int channels, int frames);
  float **pointers() { return pointers_.data(); }
  float *channel(int c) { return data_[static_cast<size_t>(c)].data(); }
  int channels() const { return static_cast<int>(data_.size()); }
  int frames() const { return frames_; }
  void fill(float value);

private:
  int frames_;
  std::vector<std::vector<float>> data_;
  std::vector<float *> pointers_;
};

} // namespace hostkit
