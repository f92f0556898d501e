// SPDX-License-Identifier: MIT
// tov::Plugin: what a plug-in class derives from. The class declares what it is (identity,
// ports, parameters, meters, programs) in its constructor, overrides the operations below
// and calls the rest of this interface; each names the thread and moment of its calls.
// What a format's binding does with an instance (the host's rate and block size, the MIDI
// queues, the chunk, the tool requests) is framework/binding/plugin_control.h, which
// plug-in classes never see.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/meter_descriptor.h"
#include "framework/midi_message.h"
#include "framework/mpe_settings.h"
#include "framework/parameter_descriptor.h"
#include "framework/plugin_ports.h"
#include "framework/process_block.h"
#include "framework/program.h"

namespace tov {

// Who the plug-in is, as every format names it.
struct PluginIdentity {
  const char *name = "";
  const char *vendor = "";
  int32_t uniqueId = 0;
  int32_t version = 0;
  // An instrument is played by MIDI: it takes MIDI input whatever its ports say.
  bool isInstrument = false;
  int32_t initialDelay = 0;
  int32_t tailSize = 0;
};

struct InstanceState;

class Plugin {
public:
  Plugin();
  Plugin(const Plugin &) = delete;
  Plugin &operator=(const Plugin &) = delete;

  // ---- What the class overrides ----

  // Host thread, when the binding closes the instance or fails to finish creating it.
  virtual ~Plugin();
  // Host thread at switch-on, or audio thread before the first block after the host changed
  // its rate or block size; never concurrently with render.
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
  // Host thread, at the end of every switch-on.
  virtual void switchedOn();
  // Host thread, when the host switches the instance off; render is not called again
  // before the next switch-on.
  virtual void switchedOff();

  // ---- Declarations: in the constructor only ----

  void setIdentity(const PluginIdentity &identity) { identity_ = identity; }
  void setPorts(const PluginPorts &ports);
  int addParameter(const ParamSpec &spec);
  // A value render reports after every block (an LV2 output port each).
  int addMeter(const MeterSpec &spec);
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
  // The MPE role parameters: all six or none.
  void setMpeRoles(const MpeRoles &roles) { mpeRoles_ = roles; }
  // Per parameter, the lock bits with which a lock switch holds it back from programs and
  // state loads (see lockMask).
  void setLockBits(std::vector<uint8_t> lockBits) { lockBits_ = std::move(lockBits); }

  // ---- What was declared: any thread ----

  const PluginIdentity &identity() const { return identity_; }
  const PluginPorts &ports() const { return ports_; }
  // MIDI input: declared, or an instrument.
  bool takesMidi() const { return identity_.isInstrument || ports_.midiIn; }
  int parameterCount() const { return static_cast<int>(params_.size()); }
  const ParamSpec &parameterSpec(int index) const { return params_[static_cast<size_t>(index)]; }
  int meterCount() const { return static_cast<int>(meters_.size()); }
  const MeterSpec &meterSpec(int index) const { return meters_[static_cast<size_t>(index)]; }
  int programCount() const { return static_cast<int>(programs_.size()); }
  const Program &program(int index) const { return programs_[static_cast<size_t>(index)]; }
  const MpeRoles &mpeRoles() const { return mpeRoles_; }
  // The lock bits of parameter `index` (0 when none were declared for it).
  uint8_t lockBits(int index) const {
    return index >= 0 && static_cast<size_t>(index) < lockBits_.size()
               ? lockBits_[static_cast<size_t>(index)]
               : 0;
  }

  // ---- Parameter values ----

  // Any thread: one relaxed load of the value cell.
  float normalizedValue(int index) const {
    return paramValues_[static_cast<size_t>(index)]->load(std::memory_order_relaxed);
  }
  float plainValue(int index) const {
    return params_[static_cast<size_t>(index)].toPlain(normalizedValue(index));
  }
  // Audio thread, once per block: the count of parameter writes so far (acquire), which
  // tells render whether any value changed since it last looked.
  uint32_t parameterChangeCount() const {
    return parameterChanges_.load(std::memory_order_acquire);
  }
  // Any thread. The one write step every path ends in: clamp, store, count,
  // parameterChanged.
  void writeNormalized(int index, float normalized);
  void setParameterPlain(int index, float plain);
  // Host thread: a write of the plug-in's own doing, told to the host when it changed.
  void setParameterNotify(int index, float plain);
  // Host thread: the host's text input and display text.
  bool setParameterFromText(int index, const char *text);
  std::string parameterText(int index);

  // ---- Meters ----

  // Audio thread, from render: an atomic store, the value held inside the meter's range.
  void setMeter(int index, float value);
  // The same for meters first .. first + count - 1, from values[0 .. count - 1].
  void setMeters(int first, const float *values, int count);
  // Any thread: the value render set last (the meter's minimum before the first).
  float meterValue(int index) const;

  // ---- MIDI output ----

  // Audio thread, from render: appends to the outgoing queue; false when it is full.
  bool queueMidiOut(int32_t frameOffset, uint8_t status, uint8_t data1, uint8_t data2);

  // ---- Programs and MPE ----

  // Host thread: writes program `index`'s values (but the locked ones), tells the host and
  // requests a reset before the next render.
  void setProgram(int index);
  int currentProgram() const { return currentProgram_; }
  // Lock bits selected by the switch parameters' current values (0 when MPE is absent).
  uint8_t lockMask() const;
  bool isLocked(int index, uint8_t mask) const;
  // The zone setup the MPE role parameters hold; only when mpeEnabledParam is set.
  MpeSetup readMpeSettings() const;

  // ---- Notices to the host (nothing happens without a binding) ----

  void tellHostAutomated(int index, float normalized);
  void tellHostDisplayChanged();
  // Any thread: the next block calls reset before render.
  void requestReset();

private:
  friend class PluginControl;

  PluginIdentity identity_;
  PluginPorts ports_;
  std::vector<ParamSpec> params_;
  std::vector<std::unique_ptr<std::atomic<float>>> paramValues_;
  std::vector<MeterSpec> meters_;
  std::vector<std::unique_ptr<std::atomic<float>>> meterValues_;
  std::vector<Program> programs_;
  MpeRoles mpeRoles_;
  std::vector<uint8_t> lockBits_;
  int32_t currentProgram_ = 0;
  // Bumped by the write step after its store (release order).
  std::atomic<uint32_t> parameterChanges_{0};
  // What only the binding uses (framework/binding/plugin_control.h).
  std::unique_ptr<InstanceState> state_;
};

} // namespace tov
