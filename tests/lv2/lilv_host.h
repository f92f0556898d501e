// SPDX-License-Identifier: MIT
// A small LV2 host on Debian's lilv, for the tests that load the built bundles as an LV2
// host does: a world that sees only our bundles, a URID map, the block length option,
// one buffer per port, the control port's event sequence, state and presets.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lv2host {

class UridMap {
public:
  UridMap();
  LV2_URID map(const std::string &uri);
  const char *unmap(LV2_URID id) const;
  LV2_URID_Map *mapFeatureData() { return &map_; }
  LV2_URID_Unmap *unmapFeatureData() { return &unmap_; }

private:
  std::vector<std::string> uris_;
  LV2_URID_Map map_;
  LV2_URID_Unmap unmap_;
};

// The lilv world over our bundles in one folder (build/<target>/lv2). Each bundle is loaded
// by name rather than found by listing the folder: Debian 12's 32-bit ARM lilv lists
// folders with the 32-bit readdir, which fails on ext4 under qemu-user.
class World {
public:
  World(const std::string &bundleFolder, const std::vector<std::string> &bundles);
  ~World();
  World(const World &) = delete;
  World &operator=(const World &) = delete;

  const LilvPlugin *plugin(const std::string &uri) const; // null when not found
  // The labels and URIs of the plug-in's presets, in no particular order.
  std::map<std::string, std::string> presets(const LilvPlugin *plugin) const;

  LilvWorld *world;
  UridMap urids;
};

class Instance {
public:
  // Instantiates plug-in `uri` at `rate`, announcing `maxBlock` as the longest block
  // (0: no options at all), with audio buffers of `bufferFrames` (0: as many as maxBlock,
  // or 8192). Check ok() before using it.
  Instance(World &world, const std::string &uri, double rate, int maxBlock = 1024,
           int bufferFrames = 0);
  ~Instance();
  Instance(const Instance &) = delete;
  Instance &operator=(const Instance &) = delete;

  bool ok() const { return instance_ != nullptr; }
  const LilvPlugin *plugin() const { return plugin_; }
  uint32_t portCount() const { return static_cast<uint32_t>(controls_.size()); }
  int portIndex(const std::string &symbol) const; // -1 when there is none

  // The value of a control port, which the next run hands to the plug-in.
  void set(const std::string &symbol, float value);
  float get(const std::string &symbol) const;
  // The buffer of an audio port.
  float *audio(const std::string &symbol);

  // Events for the next run on the control port.
  void queuePosition(int64_t offset, double frame, float speed, double bar = -1.0,
                     float barBeat = 0.0f, float beatsPerBar = 4.0f, int beatUnit = 4,
                     float beatsPerMinute = 120.0f);
  void queueMidi(int64_t offset, uint8_t status, uint8_t data1, uint8_t data2);
  // A MIDI event of any `size` bytes, as a host may send a broken one.
  void queueMidiBytes(int64_t offset, const uint8_t *bytes, uint32_t size);

  void activate();
  // Hands over the queued events and readies the output sequence, then runs.
  void run(uint32_t frames);
  void stageEvents(); // the first half of run, for callers that time the second themselves
  // Moves both event ports' sequences `bytes` past their 8-byte alignment, as hosts that
  // pack atoms on 4-byte boundaries hand them.
  void shiftEventPorts(size_t bytes);
  void deactivate();

  // The state chunk the plug-in saves through its state interface (empty on failure).
  std::vector<uint8_t> savedChunk();
  // A snapshot as lilv takes it (properties and port values), and restoring one.
  LilvState *snapshot();
  void restore(const LilvState *state);
  // Applies preset `uri` as a host does: its port values (and properties, when it has any).
  bool applyPreset(const std::string &uri);

  LilvInstance *lilv() const { return instance_; }

private:
  static const void *portValue(const char *symbol, void *self, uint32_t *size, uint32_t *type);
  static void setPortValue(const char *symbol, void *self, const void *value, uint32_t size,
                           uint32_t type);

  World &world_;
  const LilvPlugin *plugin_ = nullptr;
  LilvInstance *instance_ = nullptr;
  int bufferFrames_;
  std::vector<float> controls_;
  std::vector<std::vector<float>> audio_;
  uint8_t *eventsIn();
  uint8_t *eventsOut();
  std::vector<uint64_t> eventsIn_;  // the control port's sequence, from eventsShift_ on
  std::vector<uint64_t> eventsOut_; // an atom output port's sequence, from eventsShift_ on
  size_t eventsShift_ = 0;
  int eventsPort_ = -1;
  int eventsOutPort_ = -1;
  std::vector<uint8_t> pending_; // events of the next run, as forged sequence bytes
  int32_t block_ = 0;
  LV2_Options_Option options_[3];
  LV2_Feature mapFeature_;
  LV2_Feature unmapFeature_;
  LV2_Feature optionsFeature_;
  const LV2_Feature *features_[4];
};

} // namespace lv2host
