// SPDX-License-Identifier: MIT
// Presets and state: the programs are the vocoder's and the instrument's presets, each
// setting exactly the program's sound and leaving the routing; the state interface saves the VST
// build's chunk bytes and restores them through the same reader, within LV2 and across the two
// formats.
#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <set>

#include "tests/lv2/lv2_fixture.h"

namespace {

using lv2test::world;

// Runs one short block, which hands the control ports' values to the plug-in.
std::vector<uint8_t> chunkAfterRun(lv2host::Instance &lv2) {
  lv2.run(64);
  return lv2.savedChunk();
}

// The symbols of the ports a preset sets, as lilv reads them from the bundle.
std::set<std::string> presetPorts(const std::string &uri) {
  LilvNode *node = lilv_new_uri(world().world, uri.c_str());
  lilv_world_load_resource(world().world, node);
  LilvState *state = lilv_state_new_from_world(world().world, world().urids.mapFeatureData(), node);
  lilv_node_free(node);
  std::set<std::string> symbols;
  if (state == nullptr) return symbols;
  lilv_state_emit_port_values(
      state,
      [](const char *symbol, void *found, const void *, uint32_t, uint32_t) {
        static_cast<std::set<std::string> *>(found)->insert(symbol);
      },
      &symbols);
  lilv_state_free(state);
  return symbols;
}

struct PresetCase {
  const char *uri;
  const char *vstPath;
  int programCount;
  // Routing controls and what a lock can hold back: set before the presets, then left
  // alone by them. Parameter index (-1: an LV2-only port), symbol, plain value, and its
  // normalized value for the VST build.
  struct Kept {
    int index;
    const char *symbol;
    float value;
    float normalized;
  };
  std::vector<Kept> kept;
  std::vector<std::string> lockable; // also left out, though not changed here
};

// Each program is a preset with the program's sound: applied through lilv's state API from
// another preset, it leaves the instance as the VST program leaves a VST instance whose
// routing is set again afterwards, and it leaves bus, carrier input and the other routing
// where the user put them.
TEST(Lv2Presets, EveryProgramIsAPresetOfItsSoundThatKeepsTheRouting) {
  const std::vector<PresetCase> cases = {
      {lv2test::kVocoderUri,
       COBALTMOUTH_PLUGIN_PATH,
       10,
       {{1, "bus", 2.0f, 2.0f / 3.0f}, {-1, "carrierin", 1.0f, 0.0f}},
       {}},
      {lv2test::kCarrierUri,
       COBALTMOUTH_CARRIER_PLUGIN_PATH,
       12,
       {{0, "bus", 2.0f, 2.0f / 3.0f}, {1, "output", 1.0f, 0.5f}},
       {"keepbus", "mpe", "mpezone", "mpechannels", "mpebend"}},
  };
  for (const PresetCase &c : cases) {
    SCOPED_TRACE(c.uri);
    lv2test::VstPlugin names(c.vstPath);
    ASSERT_TRUE(names.instance);
    const int programs = names.instance->effect()->numPrograms;
    ASSERT_EQ(programs, c.programCount);
    const auto presets = world().presets(world().plugin(c.uri));
    std::set<std::string> labels;
    for (const auto &[label, uri] : presets) labels.insert(label);
    std::set<std::string> expected;
    for (int p = 0; p < programs; ++p)
      expected.insert(names.instance->text(vst::effGetProgramNameIndexed, p));
    EXPECT_EQ(labels, expected);

    for (int p = 0; p < programs; ++p) {
      const std::string name = names.instance->text(vst::effGetProgramNameIndexed, p);
      SCOPED_TRACE(name);
      // Exactly the sound: every parameter but the routing and the lockable ones.
      std::set<std::string> sound;
      for (int i = 0; i < names.instance->effect()->numParams; ++i) {
        const std::string id = lv2test::parameterId(*names.instance, i);
        bool left = std::find(c.lockable.begin(), c.lockable.end(), id) != c.lockable.end();
        for (const PresetCase::Kept &k : c.kept) left = left || id == k.symbol;
        if (!left) sound.insert(id);
      }
      EXPECT_EQ(presetPorts(presets.at(name)), sound);

      // From a different program, so that every value the preset leaves alone would show.
      lv2host::Instance lv2(world(), c.uri, 48000.0, 256);
      ASSERT_TRUE(lv2.ok());
      lv2.activate();
      for (const PresetCase::Kept &k : c.kept) lv2.set(k.symbol, k.value);
      const std::string other =
          names.instance->text(vst::effGetProgramNameIndexed, (p + 5) % programs);
      ASSERT_TRUE(lv2.applyPreset(presets.at(other)));
      chunkAfterRun(lv2);
      ASSERT_TRUE(lv2.applyPreset(presets.at(name)));
      for (const PresetCase::Kept &k : c.kept) EXPECT_EQ(lv2.get(k.symbol), k.value) << k.symbol;

      lv2test::VstPlugin vst(c.vstPath);
      ASSERT_TRUE(vst.instance);
      vst.instance->dispatch(vst::effSetProgram, 0, p);
      for (const PresetCase::Kept &k : c.kept)
        if (k.index >= 0) vst.instance->setParameter(k.index, k.normalized);
      EXPECT_EQ(chunkAfterRun(lv2), vst.chunk());
    }
  }
}

// Restoring chunk bytes through the instance's state interface, as a host does.
LV2_State_Status restoreChunk(lv2host::Instance &lv2, const std::vector<uint8_t> &chunk,
                              LV2_URID type) {
  const auto *state = static_cast<const LV2_State_Interface *>(
      lilv_instance_get_extension_data(lv2.lilv(), LV2_STATE__interface));
  if (state == nullptr) return LV2_STATE_ERR_UNKNOWN;
  struct Source {
    const std::vector<uint8_t> &bytes;
    LV2_URID key;
    LV2_URID type;
  } source{chunk, world().urids.map("urn:cobaltmouth:state#chunk"), type};
  const auto retrieve = [](LV2_State_Handle handle, uint32_t key, size_t *size, uint32_t *valueType,
                           uint32_t *flags) -> const void * {
    const auto &s = *static_cast<const Source *>(handle);
    if (key != s.key) return nullptr;
    *size = s.bytes.size();
    *valueType = s.type;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return s.bytes.data();
  };
  return state->restore(lilv_instance_get_handle(lv2.lilv()), retrieve, &source, 0, nullptr);
}

class Lv2State : public ::testing::TestWithParam<const char *> {};

// Settings made through presets and ports travel through lilv's snapshot into a fresh
// instance, and the VST build reads the same bytes back to the same chunk.
TEST_P(Lv2State, SavedStateRestoresIntoAFreshInstance) {
  const char *uri = GetParam();
  const bool vocoder = std::string(uri) == lv2test::kVocoderUri;
  lv2host::Instance first(world(), uri, 44100.0, 256);
  ASSERT_TRUE(first.ok());
  first.activate();
  const std::vector<uint8_t> defaults = chunkAfterRun(first);
  if (vocoder) {
    ASSERT_TRUE(first.applyPreset(lv2test::presetUri(uri, "Chipmunk")));
    first.set("formant", 5.5f);
    first.set("hold", 1.0f);
    first.set("bands", 0.0f);
  } else {
    first.set("bus", 2.0f);
    first.set("level", -9.5f);
    first.set("output", 1.0f);
  }
  const std::vector<uint8_t> saved = chunkAfterRun(first);
  ASSERT_FALSE(saved.empty());
  ASSERT_NE(saved, defaults);

  LilvState *snapshot = first.snapshot();
  ASSERT_NE(snapshot, nullptr);
  lv2host::Instance second(world(), uri, 44100.0, 256);
  ASSERT_TRUE(second.ok());
  second.activate();
  second.restore(snapshot);
  lilv_state_free(snapshot);
  EXPECT_EQ(chunkAfterRun(second), saved);

  lv2test::VstPlugin vst(vocoder ? COBALTMOUTH_PLUGIN_PATH : COBALTMOUTH_SEND_PLUGIN_PATH);
  ASSERT_TRUE(vst.instance);
  std::vector<uint8_t> copy = saved;
  EXPECT_EQ(
      vst.instance->dispatch(vst::effSetChunk, 0, static_cast<intptr_t>(copy.size()), copy.data()),
      1);
  EXPECT_EQ(vst.chunk(), saved);
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, Lv2State,
                         ::testing::Values(lv2test::kVocoderUri, lv2test::kSendUri));

// A chunk the VST build saved restores into the LV2 instance; the restored values stand
// until the host changes a port, and a bad chunk or a wrong type is refused.
TEST(Lv2StateInterface, TakesTheVstChunkAndRefusesOthers) {
  lv2test::VstPlugin vst(COBALTMOUTH_PLUGIN_PATH);
  ASSERT_TRUE(vst.instance);
  vst.instance->dispatch(vst::effSetProgram, 0, 7);
  const std::vector<uint8_t> chunk = vst.chunk();
  const LV2_URID chunkType = world().urids.map(LV2_ATOM__Chunk);

  lv2host::Instance lv2(world(), lv2test::kVocoderUri, 44100.0, 256);
  ASSERT_TRUE(lv2.ok());
  lv2.activate();
  const std::vector<uint8_t> defaults = chunkAfterRun(lv2);
  ASSERT_NE(defaults, chunk);
  EXPECT_EQ(restoreChunk(lv2, chunk, chunkType), LV2_STATE_SUCCESS);
  EXPECT_EQ(chunkAfterRun(lv2), chunk) << "unchanged ports do not override the state";
  lv2.set("dry", 40.0f);
  EXPECT_NE(chunkAfterRun(lv2), chunk) << "a changed port does";

  std::vector<uint8_t> broken = chunk;
  broken[0] = 'X';
  EXPECT_EQ(restoreChunk(lv2, broken, chunkType), LV2_STATE_ERR_UNKNOWN);
  EXPECT_EQ(restoreChunk(lv2, chunk, world().urids.map(LV2_ATOM__String)), LV2_STATE_ERR_BAD_TYPE);
  EXPECT_EQ(restoreChunk(lv2, std::vector<uint8_t>{0x54, 0x4F, 0x56}, chunkType),
            LV2_STATE_ERR_UNKNOWN);
}

// State restored into a fresh, activated instance before its first run stands after that
// run and the next: the control ports, which still hold their defaults, do not overwrite
// it, and saving again gives the restored chunk.
TEST(Lv2StateInterface, StateRestoredBeforeTheFirstRunStands) {
  struct Case {
    const char *uri;
    const char *vstPath;
  };
  const Case cases[] = {{lv2test::kVocoderUri, COBALTMOUTH_PLUGIN_PATH},
                        {lv2test::kSendUri, COBALTMOUTH_SEND_PLUGIN_PATH}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.uri);
    lv2test::VstPlugin vst(c.vstPath);
    ASSERT_TRUE(vst.instance);
    const std::vector<uint8_t> defaults = vst.chunk();
    // Every parameter away from its default.
    for (int i = 0; i < vst.instance->effect()->numParams; ++i)
      vst.instance->setParameter(i, vst.instance->getParameter(i) < 0.5f ? 0.9f : 0.1f);
    const std::vector<uint8_t> chunk = vst.chunk();
    ASSERT_NE(chunk, defaults);

    lv2host::Instance lv2(world(), c.uri, 44100.0, 256);
    ASSERT_TRUE(lv2.ok());
    lv2.activate();
    ASSERT_EQ(restoreChunk(lv2, chunk, world().urids.map(LV2_ATOM__Chunk)), LV2_STATE_SUCCESS);
    EXPECT_EQ(chunkAfterRun(lv2), chunk);
    EXPECT_EQ(chunkAfterRun(lv2), chunk);
  }
}

} // namespace
