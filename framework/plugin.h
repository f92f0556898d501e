// SPDX-License-Identifier: MIT
// tov::Plugin: the base class of every plug-in of this framework. It holds the
// identity, channel layout, parameters, programs and host-facing buffers, and the
// virtual operations through which a format's binding reaches the plug-in class. The
// plug-in reaches its host through the HostBinding that binding installs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/host_binding.h"
#include "framework/meter_descriptor.h"
#include "framework/midi_message.h"
#include "framework/mpe_settings.h"
#include "framework/parameter_descriptor.h"
#include "framework/process_block.h"
#include "framework/program.h"

namespace tov {

class Plugin {
public:
  Plugin() = default;
  Plugin(const Plugin &) = delete;
  Plugin &operator=(const Plugin &) = delete;

  // Host thread, when the binding closes the instance or fails to finish creating it.
  virtual ~Plugin();
  // Host or audio thread, only while `prepared` is false; never concurrently with render.
  virtual void prepare(int maxBlockSize, double sampleRate);
  // Host thread at switch-on, or audio thread before render when a reset was requested.
  virtual void reset();
  // Audio thread, once per host process call; must not allocate, lock or throw.
  virtual void render(const ProcessBlock &block) = 0;
  // Audio thread, after each render; 1.0 leaves the outputs as render wrote them.
  virtual float outputGain();
  // Thread that changed the value, after every write of parameter `index`.
  virtual void parameterChanged(int index, float plainValue);
  // Host thread, while the state chunk is written: appends the class's own bytes.
  virtual void saveExtraState(std::vector<uint8_t> &out);
  // Host thread, while a state chunk is read: the extra bytes of that chunk.
  virtual void loadExtraState(const uint8_t *data, uint32_t size);
  // Host thread: true when the class wrote the display text of `index` itself.
  virtual bool formatParameter(int index, float plainValue, std::string &out);
  // Host thread, at the end of every switch-on (startUp).
  virtual void switchedOn();
  // Host thread, when the host switches the instance off; render is not called again
  // before the next switch-on.
  virtual void switchedOff();

  // Parameters (declared during construction only).
  int addParameter(const ParamSpec &spec);
  int parameterCount() const { return static_cast<int>(params.size()); }
  float normalizedValue(int index) const {
    return paramValues[static_cast<size_t>(index)]->load(std::memory_order_relaxed);
  }
  float plainValue(int index) const {
    return params[static_cast<size_t>(index)].toPlain(normalizedValue(index));
  }
  // The one write step every path ends in: clamp, store, count, parameterChanged.
  void writeNormalized(int index, float normalized);
  void setParameterPlain(int index, float plain);
  bool setParameterFromText(int index, const char *text);
  std::string parameterText(int index);

  // Meters (declared during construction only): values render reports after every block.
  int addMeter(const MeterSpec &spec);
  int meterCount() const { return static_cast<int>(meters.size()); }
  // Audio thread, from render: an atomic store, the value held inside the meter's range.
  void setMeter(int index, float value);
  // The same for meters first .. first + count - 1, from values[0 .. count - 1].
  void setMeters(int first, const float *values, int count);
  // Any thread: the value render set last (the meter's minimum before the first).
  float meterValue(int index) const;

  // Switch-on sequence: prepare if needed, reset, empty the incoming MIDI queue.
  void startUp();

  // Audio thread, from render: appends to the outgoing MIDI queue; false when it is full.
  bool queueMidiOut(int32_t frameOffset, uint8_t status, uint8_t data1, uint8_t data2);

  // Programs.
  void addProgram(std::string programName, std::vector<float> &&values);
  // Adds one program per column of a table laid out as values[parameter][program].
  template <size_t Params, size_t Programs>
  void addProgramTable(const char *const (&names)[Programs],
                       const float (&values)[Params][Programs]) {
    for (size_t p = 0; p < Programs; ++p) {
      std::vector<float> column(Params);
      for (size_t i = 0; i < Params; ++i) column[i] = values[i][p];
      addProgram(names[p], std::move(column));
    }
  }
  void setProgram(int index);
  // Lock bits selected by the switch parameters' current values (0 when MPE is absent).
  uint8_t lockMask() const;
  bool isLocked(int index, uint8_t mask) const;

  // State chunk.
  const std::vector<uint8_t> &writeChunk();
  bool readChunk(const void *data, size_t size);

  // Tool interface ('TOvs') and MPE settings ('MPEs').
  int32_t descriptorRequest(int32_t request, void *ptr);
  int32_t mpeSettingsRequest(int32_t request, MpeSettings *record);
  // The zone setup the MPE role parameters hold; only when mpeEnabledParam is set.
  MpeSetup readMpeSettings() const;
  void setParameterNotify(int index, float plain);

  // Tell the host through the installed binding; nothing happens without one.
  void tellHostAutomated(int index, float normalized);
  void tellHostDisplayChanged();

  // Installed by the binding that created the instance; owned by the instance.
  std::unique_ptr<HostBinding> binding;
  const char *name = "";
  const char *vendor = "";
  int32_t uniqueId = 0;
  int32_t version = 0;
  bool isInstrument = false;
  int32_t numInputs = 2;
  int32_t numOutputs = 2;
  bool receivesMidi = false;
  bool sendsMidi = false;
  int32_t initialDelay = 0;
  int32_t tailSize = 0;
  // The plug-in can take its carrier from the host (ProcessBlock's carrier channels).
  bool acceptsCarrier = false;
  std::vector<ParamSpec> params;
  std::vector<std::unique_ptr<std::atomic<float>>> paramValues;
  std::vector<MeterSpec> meters;
  std::vector<std::unique_ptr<std::atomic<float>>> meterValues;
  std::vector<Program> programs;
  MpeRoles mpeRoles;
  std::vector<uint8_t> mpeLockMask;
  int32_t currentProgram = 0;
  double hostSampleRate = 44100.0;
  int32_t hostBlockSize = 128;
  bool prepared = false;
  std::atomic<bool> resetRequested{false};
  // Counts parameter writes: the write step bumps it after its store (release order), and
  // render reads it once per block (acquire) to tell whether any value changed since.
  std::atomic<uint32_t> parameterChanges{0};
  std::vector<uint8_t> chunkBuffer;
  std::string descriptorText;
  MidiQueue midiIn;
  MidiQueue midiOut;
};

} // namespace tov
