// A small VST 2.x host of our own: loads a plug-in library, creates instances through
// its entry point and talks to them exactly as a host does. Serves the tools and the
// black-box tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/vst_abi.h"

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
// audioMasterVersion, the configured time information to audioMasterGetTime.
class RecordingHost {
public:
  RecordingHost();
  ~RecordingHost();
  RecordingHost(const RecordingHost &) = delete;
  RecordingHost &operator=(const RecordingHost &) = delete;

  static vst::HostCallback callback();

  std::vector<HostCall> calls;
  intptr_t versionAnswer = 2400;
  bool answerTime = false;
  vst::VstTimeInfo timeInfo{};
  // Called for audioMasterProcessEvents with the events the plug-in sent.
  std::function<void(const vst::VstEvents &)> onEvents;

  std::vector<HostCall> callsWith(int32_t opcode) const;
  void clear() { calls.clear(); }

  // The host that instances created from now on (until another is made current) talk to.
  void makeCurrent();
};

// A loaded plug-in library. It stays mapped for the rest of the process: like many hosts,
// we never unload one, as a library that carries its own C++ runtime keeps that runtime's
// allocations (its emergency exception pool) past dlclose.
class Library {
public:
  static std::shared_ptr<Library> open(const std::string &path, std::string &error);
  vst::EntryProc entry() const { return entry_; }

private:
  explicit Library(vst::EntryProc entryProc) : entry_(entryProc) {}
  vst::EntryProc entry_;
};

// One plug-in instance seen from the host side.
class Instance {
public:
  // Calls the entry point with `host`'s callback, or with a null callback when host is null.
  static std::unique_ptr<Instance> create(std::shared_ptr<Library> library, RecordingHost *host);
  // Takes over an effect record made by other means (a plug-in class linked into a test);
  // `host`, which may be null, answers the record's later calls.
  static std::unique_ptr<Instance> adopt(vst::AEffect *effect, RecordingHost *host);
  ~Instance(); // sends effClose unless already closed
  Instance(const Instance &) = delete;
  Instance &operator=(const Instance &) = delete;

  vst::AEffect *effect() const { return effect_; }
  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void *ptr = nullptr,
                    float opt = 0.0f);
  void setParameter(int32_t index, float value);
  float getParameter(int32_t index);
  void process(float **inputs, float **outputs, int32_t frames);
  void close();

  // Conveniences over dispatch.
  std::string text(int32_t opcode, int32_t index = 0); // a text query into a 256-byte buffer
  std::string parameterName(int32_t index) { return text(vst::effGetParamName, index); }
  std::string parameterDisplay(int32_t index) { return text(vst::effGetParamDisplay, index); }
  int findParameter(const std::string &id); // by descriptor id through 'TOvs'; -1 if unknown
  void start(double sampleRate, int32_t blockSize); // rate, block size, switch on

private:
  Instance(std::shared_ptr<Library> library, vst::AEffect *effect)
      : library_(std::move(library)), effect_(effect) {}
  std::shared_ptr<Library> library_;
  vst::AEffect *effect_;
};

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
