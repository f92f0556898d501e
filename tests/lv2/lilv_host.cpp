// SPDX-License-Identifier: MIT
#include "tests/lv2/lilv_host.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lv2host {

namespace {

// Room for a flood of MIDI: over 10000 short events in one run.
constexpr size_t kSequenceBytes = 262144;

// The handle is the UridMap that its constructor put into the feature data, so the cast holds only
// for feature structs made by that class.
LV2_URID mapUri(LV2_URID_Map_Handle handle, const char *uri) {
  return static_cast<UridMap *>(handle)->map(uri);
}

const char *unmapUri(LV2_URID_Unmap_Handle handle, LV2_URID id) {
  return static_cast<const UridMap *>(handle)->unmap(id);
}

// Copies the value's bytes as they lie in memory, so T must be a plain type without padding or
// pointers, and its width decides the layout.
template <class T> void appendValue(std::vector<uint8_t> &bytes, const T &value) {
  const auto *p = reinterpret_cast<const uint8_t *>(&value);
  bytes.insert(bytes.end(), p, p + sizeof value);
}

// Pads relative to the start of the vector. That matches the sequence because each event and each
// object body begins at a multiple of 8 in its own vector.
void padTo8(std::vector<uint8_t> &bytes) {
  while (bytes.size() % 8 != 0) bytes.push_back(0);
}

// One property of an object body: key, context 0, then the value atom padded to 8 bytes.
template <class T>
void appendProperty(std::vector<uint8_t> &body, LV2_URID key, LV2_URID type, const T &value) {
  appendValue(body, key);
  appendValue(body, uint32_t{0});
  // The size counts the value alone, not the padding. A float property takes 16 + 4 = 20 bytes and
  // is padded to 24; an int64_t property fills 24 exactly.
  appendValue(body, static_cast<uint32_t>(sizeof value));
  appendValue(body, type);
  appendValue(body, value);
  padTo8(body);
}

} // namespace

// Both structs carry `this`, so the map must stay at this address for as long as a plug-in holds
// the feature data.
UridMap::UridMap() {
  map_ = LV2_URID_Map{this, &mapUri};
  unmap_ = LV2_URID_Unmap{this, &unmapUri};
}

// An id is the position in uris_ plus one, because 0 is not a valid URID. Entries are only ever
// appended, so an id keeps its meaning for the life of the map.
LV2_URID UridMap::map(const std::string &uri) {
  for (size_t i = 0; i < uris_.size(); ++i)
    if (uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
  uris_.push_back(uri);
  return static_cast<LV2_URID>(uris_.size());
}

const char *UridMap::unmap(LV2_URID id) const {
  return id >= 1 && id <= uris_.size() ? uris_[id - 1].c_str() : nullptr;
}

World::World(const std::string &bundleFolder, const std::vector<std::string> &bundles)
    : world(lilv_world_new()) {
  for (const std::string &bundle : bundles) {
    std::string path = bundleFolder;
    path += '/';
    path += bundle;
    // lilv expects a bundle URI to name a folder, with the slash at its end.
    path += '/';
    LilvNode *uri = lilv_new_file_uri(world, nullptr, path.c_str());
    lilv_world_load_bundle(world, uri);
    lilv_node_free(uri);
  }
}

// The plug-in descriptions go with the world, so instances and pointers obtained from plugin()
// must be done with before this.
World::~World() { lilv_world_free(world); }

// The node is only a search key and is freed here; the plug-in returned belongs to the world and
// must not be freed by the caller.
const LilvPlugin *World::plugin(const std::string &uri) const {
  LilvNode *node = lilv_new_uri(world, uri.c_str());
  const LilvPlugin *found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
  lilv_node_free(node);
  return found;
}

std::map<std::string, std::string> World::presets(const LilvPlugin *plugin) const {
  std::map<std::string, std::string> found;
  LilvNode *presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
  LilvNode *label = lilv_new_uri(world, LILV_NS_RDFS "label");
  LilvNodes *related = lilv_plugin_get_related(plugin, presetClass);
  LILV_FOREACH(nodes, i, related) {
    const LilvNode *preset = lilv_nodes_get(related, i);
    // A preset's label usually sits in a file of its own that the manifest merely refers to, so
    // the resource is loaded before the label is looked up.
    lilv_world_load_resource(world, preset);
    LilvNodes *labels = lilv_world_find_nodes(world, preset, label, nullptr);
    // A preset without a label is left out, and of two with the same label the later one replaces
    // the earlier.
    if (labels != nullptr && lilv_nodes_size(labels) > 0)
      found[lilv_node_as_string(lilv_nodes_get_first(labels))] = lilv_node_as_uri(preset);
    lilv_nodes_free(labels);
  }
  lilv_nodes_free(related);
  lilv_node_free(label);
  lilv_node_free(presetClass);
  return found;
}

// Finds the plug-in, fills in options and features, instantiates, then gives each port its memory.
// Either early return leaves instance_ null, which ok() reports, and the port vectors empty.
Instance::Instance(World &world, const std::string &uri, double rate, int maxBlock,
                   int bufferFrames)
    : world_(world), bufferFrames_(bufferFrames > 0 ? bufferFrames
                                   : maxBlock > 0   ? maxBlock
                                                    : 8192) {
  plugin_ = world.plugin(uri);
  if (plugin_ == nullptr) return;
  UridMap &urids = world.urids;
  block_ = maxBlock;
  const LV2_URID atomInt = urids.map(LV2_ATOM__Int);
  // Points at the member block_, not at the argument, so the value outlives the constructor. The
  // feature structs are members for the same reason: saving and restoring state pass features_
  // again.
  options_[0] = {LV2_OPTIONS_INSTANCE, 0,       urids.map(LV2_BUF_SIZE__maxBlockLength),
                 sizeof(int32_t),      atomInt, &block_};
  options_[1] = {LV2_OPTIONS_INSTANCE, 0,       urids.map(LV2_BUF_SIZE__nominalBlockLength),
                 sizeof(int32_t),      atomInt, &block_};
  options_[2] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
  mapFeature_ = {LV2_URID__map, urids.mapFeatureData()};
  unmapFeature_ = {LV2_URID__unmap, urids.unmapFeatureData()};
  optionsFeature_ = {LV2_OPTIONS__options, options_};
  int n = 0;
  features_[n++] = &mapFeature_;
  features_[n++] = &unmapFeature_;
  // With a maxBlock of 0 the list ends after two features; otherwise the null lands in
  // features_[3], the last slot.
  if (maxBlock > 0) features_[n++] = &optionsFeature_;
  features_[n] = nullptr;

  instance_ = lilv_plugin_instantiate(plugin_, rate, features_);
  if (instance_ == nullptr) return;

  const uint32_t ports = lilv_plugin_get_num_ports(plugin_);
  // The plug-in is given pointers into controls_ and audio_, so neither may be resized once the
  // ports are connected.
  controls_.assign(ports, 0.0f);
  std::vector<float> defaults(ports, 0.0f);
  lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr, defaults.data());
  audio_.resize(ports);
  // 262144 / 8 + 1 = 32769 words. The spare word leaves room for a shift of up to 8 bytes with the
  // full kSequenceBytes still behind it.
  eventsIn_.assign(kSequenceBytes / 8 + 1, 0);
  eventsOut_.assign(kSequenceBytes / 8 + 1, 0);
  LilvNode *audioClass = lilv_new_uri(world.world, LILV_URI_AUDIO_PORT);
  LilvNode *atomClass = lilv_new_uri(world.world, LV2_ATOM__AtomPort);
  LilvNode *inputClass = lilv_new_uri(world.world, LILV_URI_INPUT_PORT);
  for (uint32_t p = 0; p < ports; ++p) {
    const LilvPort *port = lilv_plugin_get_port_by_index(plugin_, p);
    if (lilv_port_is_a(plugin_, port, audioClass)) {
      audio_[p].assign(static_cast<size_t>(bufferFrames_), 0.0f);
      lilv_instance_connect_port(instance_, p, audio_[p].data());
    } else if (lilv_port_is_a(plugin_, port, atomClass)) {
      // There is one sequence per direction, so this expects at most one atom input and one atom
      // output.
      const bool input = lilv_port_is_a(plugin_, port, inputClass);
      (input ? eventsPort_ : eventsOutPort_) = static_cast<int>(p);
      lilv_instance_connect_port(instance_, p, input ? eventsIn() : eventsOut());
    } else {
      // Whatever is neither an audio nor an atom port is treated as a single float.
      controls_[p] = defaults[p];
      lilv_instance_connect_port(instance_, p, &controls_[p]);
    }
  }
  lilv_node_free(inputClass);
  lilv_node_free(atomClass);
  lilv_node_free(audioClass);
}

// The plug-in is freed while the buffers it is connected to still exist, since members are
// destroyed after this body.
Instance::~Instance() {
  if (instance_ != nullptr) lilv_instance_free(instance_);
}

int Instance::portIndex(const std::string &symbol) const {
  if (plugin_ == nullptr) return -1;
  LilvNode *node = lilv_new_string(world_.world, symbol.c_str());
  const LilvPort *port = lilv_plugin_get_port_by_symbol(plugin_, node);
  lilv_node_free(node);
  return port == nullptr ? -1 : static_cast<int>(lilv_port_get_index(plugin_, port));
}

// Writes straight into the float the port is connected to, so no further call is needed. An
// unknown symbol is ignored without a word.
void Instance::set(const std::string &symbol, float value) {
  const int index = portIndex(symbol);
  if (index >= 0) controls_[static_cast<size_t>(index)] = value;
}

// An unknown symbol reads as 0, the same as a port whose value is 0; portIndex() tells them apart.
float Instance::get(const std::string &symbol) const {
  const int index = portIndex(symbol);
  return index >= 0 ? controls_[static_cast<size_t>(index)] : 0.0f;
}

// Null for an unknown symbol and also for a port that is not audio, whose entry in audio_ stays
// empty.
float *Instance::audio(const std::string &symbol) {
  const int index = portIndex(symbol);
  if (index < 0 || audio_[static_cast<size_t>(index)].empty()) return nullptr;
  return audio_[static_cast<size_t>(index)].data();
}

void Instance::queuePosition(int64_t offset, double frame, float speed, double bar, float barBeat,
                             float beatsPerBar, int beatUnit, float beatsPerMinute) {
  UridMap &u = world_.urids;
  std::vector<uint8_t> body;
  appendValue(body, uint32_t{0}); // object id
  appendValue(body, u.map(LV2_TIME__Position));
  appendProperty(body, u.map(LV2_TIME__frame), u.map(LV2_ATOM__Long), static_cast<int64_t>(frame));
  appendProperty(body, u.map(LV2_TIME__speed), u.map(LV2_ATOM__Float), speed);
  // A negative bar, the default, leaves out metre and tempo. The body is then 8 + 2 * 24 = 56
  // bytes; with all seven properties it is 8 + 7 * 24 = 176.
  if (bar >= 0.0) {
    appendProperty(body, u.map(LV2_TIME__bar), u.map(LV2_ATOM__Long), static_cast<int64_t>(bar));
    appendProperty(body, u.map(LV2_TIME__barBeat), u.map(LV2_ATOM__Float), barBeat);
    appendProperty(body, u.map(LV2_TIME__beatsPerBar), u.map(LV2_ATOM__Float), beatsPerBar);
    appendProperty(body, u.map(LV2_TIME__beatUnit), u.map(LV2_ATOM__Int),
                   static_cast<int32_t>(beatUnit));
    appendProperty(body, u.map(LV2_TIME__beatsPerMinute), u.map(LV2_ATOM__Float), beatsPerMinute);
  }
  // An event is an 8-byte frame time, the body's size, its type and the body. Nothing sorts
  // pending_, so callers must queue events in order of their offsets.
  appendValue(pending_, offset);
  appendValue(pending_, static_cast<uint32_t>(body.size()));
  appendValue(pending_, u.map(LV2_ATOM__Object));
  pending_.insert(pending_.end(), body.begin(), body.end());
  padTo8(pending_);
}

void Instance::queueMidi(int64_t offset, uint8_t status, uint8_t data1, uint8_t data2) {
  const uint8_t bytes[3] = {status, data1, data2};
  queueMidiBytes(offset, bytes, 3);
}

// The size is stored as given, so a message cut short reaches the plug-in as such. A three-byte
// message takes 16 + 3 = 19 bytes, padded to 24, so 10922 of them fit in one run.
void Instance::queueMidiBytes(int64_t offset, const uint8_t *bytes, uint32_t size) {
  appendValue(pending_, offset);
  appendValue(pending_, size);
  appendValue(pending_, world_.urids.map(LV2_MIDI__MidiEvent));
  pending_.insert(pending_.end(), bytes, bytes + size);
  padTo8(pending_);
}

void Instance::activate() { lilv_instance_activate(instance_); }
void Instance::deactivate() { lilv_instance_deactivate(instance_); }

// `frames` must not exceed the length of the audio buffers, which the plug-in reads and writes
// directly.
void Instance::run(uint32_t frames) {
  stageEvents();
  lilv_instance_run(instance_, frames);
}

// The ports must be reconnected because both addresses change. Events already staged are not
// moved, so shift before stageEvents(); those still in pending_ are unaffected.
void Instance::shiftEventPorts(size_t bytes) {
  eventsShift_ = bytes;
  if (eventsPort_ >= 0)
    lilv_instance_connect_port(instance_, static_cast<uint32_t>(eventsPort_), eventsIn());
  if (eventsOutPort_ >= 0)
    lilv_instance_connect_port(instance_, static_cast<uint32_t>(eventsOutPort_), eventsOut());
}

uint8_t *Instance::eventsIn() {
  return reinterpret_cast<uint8_t *>(eventsIn_.data()) + eventsShift_;
}

uint8_t *Instance::eventsOut() {
  return reinterpret_cast<uint8_t *>(eventsOut_.data()) + eventsShift_;
}

// Call once before each run: the queue is emptied here, so a second call would overwrite the
// staged events with an empty sequence.
void Instance::stageEvents() {
  // Written by copying: the sequences may sit off their 8-byte alignment.
  if (sizeof(LV2_Atom_Sequence) + pending_.size() > kSequenceBytes) {
    std::fprintf(stderr, "lilv_host: %zu bytes of events do not fit the input sequence\n",
                 pending_.size());
    std::abort();
  }
  // The atom's size leaves out its own 8-byte header but includes the sequence body's 8 bytes: 8
  // with no events, 32 with one three-byte MIDI message. Unit 0 means that times are in frames.
  const LV2_Atom_Sequence in = {
      {static_cast<uint32_t>(sizeof(LV2_Atom_Sequence_Body) + pending_.size()),
       world_.urids.map(LV2_ATOM__Sequence)},
      {0, 0}};
  std::memcpy(eventsIn(), &in, sizeof in);
  // An empty vector may have a null data(), which memcpy must not be given.
  if (!pending_.empty()) std::memcpy(eventsIn() + sizeof in, pending_.data(), pending_.size());
  pending_.clear();
  // Before a run the output atom's size tells the plug-in how much room it has, here 262144 - 8 =
  // 262136 bytes. It has to be set anew each time because the plug-in writes its own header over
  // it.
  const LV2_Atom out = {static_cast<uint32_t>(kSequenceBytes - sizeof(LV2_Atom)), 0};
  std::memcpy(eventsOut(), &out, sizeof out);
}

std::vector<uint8_t> Instance::savedChunk() {
  const auto *state = static_cast<const LV2_State_Interface *>(
      lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
  if (state == nullptr) return {};
  struct Saved {
    LV2_URID key;
    LV2_URID chunkType;
    std::vector<uint8_t> bytes;
  } saved{world_.urids.map("urn:cobaltmouth:state#chunk"), world_.urids.map(LV2_ATOM__Chunk), {}};
  // The lambda captures nothing, so it converts to the plain function pointer LV2 wants; the
  // result travels through the handle instead.
  const auto store = [](LV2_State_Handle handle, uint32_t key, const void *value, size_t size,
                        uint32_t type, uint32_t) -> LV2_State_Status {
    auto &s = *static_cast<Saved *>(handle);
    // Anything but the one expected key and type is refused with an error, which the plug-in may
    // pass on as a failed save.
    if (key != s.key || type != s.chunkType) return LV2_STATE_ERR_BAD_TYPE;
    const auto *p = static_cast<const uint8_t *>(value);
    s.bytes.assign(p, p + size);
    return LV2_STATE_SUCCESS;
  };
  // A failed save gives an empty result even if the chunk had already been stored.
  if (state->save(lilv_instance_get_handle(instance_), store, &saved, LV2_STATE_IS_POD,
                  features_) != LV2_STATE_SUCCESS) {
    return {};
  }
  return saved.bytes;
}

// Called by lilv for each port value during snapshot(). The pointer leads into controls_, so it
// shows the value as it stands now.
const void *Instance::portValue(const char *symbol, void *self, uint32_t *size, uint32_t *type) {
  auto &instance = *static_cast<Instance *>(self);
  const int index = instance.portIndex(symbol);
  if (index < 0) return nullptr;
  *size = sizeof(float);
  *type = instance.world_.urids.map(LV2_ATOM__Float);
  return &instance.controls_[static_cast<size_t>(index)];
}

void Instance::setPortValue(const char *symbol, void *self, const void *value, uint32_t size,
                            uint32_t type) {
  auto &instance = *static_cast<Instance *>(self);
  // Values that are not floats are dropped silently, leaving the port as it was.
  if (size != sizeof(float) || type != instance.world_.urids.map(LV2_ATOM__Float)) return;
  float v;
  std::memcpy(&v, value, sizeof v);
  instance.set(symbol, v);
}

// The caller owns the returned state and releases it with lilv_state_free.
LilvState *Instance::snapshot() {
  return lilv_state_new_from_instance(plugin_, instance_, world_.urids.mapFeatureData(), nullptr,
                                      nullptr, nullptr, nullptr, &portValue, this, 0, features_);
}

// Port values come back through setPortValue into controls_, so the plug-in sees them at its next
// run.
void Instance::restore(const LilvState *state) {
  lilv_state_restore(state, instance_, &setPortValue, this, 0, features_);
}

bool Instance::applyPreset(const std::string &uri) {
  LilvNode *node = lilv_new_uri(world_.world, uri.c_str());
  // The state is built from what the world has loaded, so the preset's own data must be read
  // first.
  lilv_world_load_resource(world_.world, node);
  LilvState *state = lilv_state_new_from_world(world_.world, world_.urids.mapFeatureData(), node);
  lilv_node_free(node);
  if (state == nullptr) return false;
  restore(state);
  lilv_state_free(state);
  // True means that the preset was found and handed over, not that each value in it matched a
  // port.
  return true;
}

} // namespace lv2host
