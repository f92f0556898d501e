// SPDX-License-Identifier: MIT
// The state chunk: its byte layout, round trips, chunks from older versions and other
// builds, partial application, the lock mask and hostile input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "tests/support/state_plugins.h"
#include "tests/unit/framework/chunk_bytes.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::Build;
using testing_support::ChunkBytes;
using testing_support::ExtraStatePlugin;
using testing_support::floatParam;
using testing_support::MpeZonePlugin;
using testing_support::RangePlugin;
using testing_support::RecordingPlugin;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The size is passed apart from the vector so that a test can present only the front of a longer
// chunk.
bool load(tov::Plugin &plugin, const std::vector<uint8_t> &bytes, size_t size) {
  return tov::PluginControl(plugin).readChunk(bytes.data(), size);
}
bool load(tov::Plugin &plugin, const std::vector<uint8_t> &bytes) {
  return load(plugin, bytes, bytes.size());
}

// Comparing bits is stricter than comparing floats: it tells -0.0 from 0.0, and a NaN equals
// itself.
std::vector<uint32_t> cellBits(const tov::Plugin &plugin) {
  std::vector<uint32_t> bits;
  for (int i = 0; i < plugin.parameterCount(); ++i)
    bits.push_back(std::bit_cast<uint32_t>(plugin.normalizedValue(i)));
  return bits;
}

// Returns the first parameter with this id, or -1 if there is none. Tests look indices up by id
// because the two builds number their parameters differently.
int indexOf(const tov::Plugin &plugin, const std::string &id) {
  for (int i = 0; i < plugin.parameterCount(); ++i)
    if (plugin.parameterSpec(i).id == id) return i;
  return -1;
}

// Normalized values that stress exactness: ends, the smallest steps, thirds, odd bits.
float awkwardValue(int i) {
  // 0.99999994 is the largest float below 1 and 1.4e-45 the smallest above 0. Passing such values
  // through the plain range and back could change them.
  static const float values[] = {0.0f,        1.0f,         1e-7f,       0.99999994f,
                                 1.0f / 3.0f, 0.123456789f, 0.5f,        0.70710677f,
                                 0.2500001f,  1.4e-45f,     0.87654321f, 0.015625f};
  // The index wraps around after twelve values, so plug-ins with more parameters work too. It must
  // not be negative.
  return values[static_cast<size_t>(i) % (sizeof values / sizeof values[0])];
}

class LayoutPlugin : public RecordingPlugin {
public:
  // The ids differ in length so that the second entry is found only if the first one's length byte
  // is right. The defaults normalize to 0.5 (2 in 0..4) and 0 (-1 in -1..1).
  LayoutPlugin() {
    addParameter(floatParam("ab", 0.0f, 4.0f, 2.0f));
    addParameter(floatParam("x", -1.0f, 1.0f, -1.0f));
  }
  void saveExtraState(std::vector<uint8_t> &out) override { out = {0xAA, 0xBB, 0xCC}; }
};

TEST(ChunkWriter, PluginWithoutParametersWritesSixteenBytes) {
  RecordingPlugin plugin;
  // Magic, version 2, an entry count of 0 and an extra length of 0, four bytes each. The writer
  // puts the extra length in even when there are no extra bytes.
  EXPECT_THAT(tov::PluginControl(plugin).writeChunk(),
              ElementsAre('T', 'O', 'V', 'P', 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
}

TEST(ChunkWriter, WritesEntriesAndExtraBlockLittleEndian) {
  LayoutPlugin plugin;
  // An entry is a length byte, the id without a terminator, then the plain and the normalized
  // float. Least significant byte first, 2.0 (0x40000000) ends in 0x40 and -1.0 (0xBF800000) ends
  // in 0x80, 0xBF.
  EXPECT_THAT(tov::PluginControl(plugin).writeChunk(),
              ElementsAre('T', 'O', 'V', 'P', 2, 0, 0, 0, 2, 0, 0, 0, // header
                          2, 'a', 'b', 0, 0, 0, 0x40, 0, 0, 0, 0x3F,  // 2.0, 0.5
                          1, 'x', 0, 0, 0x80, 0xBF, 0, 0, 0, 0,       // -1.0, 0.0
                          3, 0, 0, 0, 0xAA, 0xBB, 0xCC));             // extra block
}

TEST(ChunkWriter, RebuildsTheSameBufferInPlace) {
  ExtraStatePlugin plugin;
  const std::vector<uint8_t> &first = tov::PluginControl(plugin).writeChunk();
  EXPECT_EQ(&first, &tov::PluginControl(plugin).lastChunk());
  const uint8_t *storage = first.data();
  // A real copy is needed: `first` refers to the plug-in's own buffer, which the next writeChunk()
  // overwrites.
  const std::vector<uint8_t> before = first;
  plugin.writeNormalized(1, 0.25f);
  const std::vector<uint8_t> &second = tov::PluginControl(plugin).writeChunk();
  // Same address and same size: a chunk of unchanged length is rebuilt without moving the storage.
  // A caller who needs the old bytes afterwards has to copy them first.
  EXPECT_EQ(second.data(), storage);
  EXPECT_EQ(second.size(), before.size());
  EXPECT_NE(second, before);
}

TEST(ChunkWriter, CutsIdsAt255Bytes) {
  // Descriptors hold views of their ids: the texts outlive both plug-ins.
  const std::string longest(255, 'a'), tooLong(300, 'b');
  RecordingPlugin writer, reader;
  for (RecordingPlugin *plugin : {&writer, &reader}) {
    plugin->addParameter(floatParam(longest.c_str(), 0, 1, 0));
    plugin->addParameter(floatParam(tooLong.c_str(), 0, 1, 0));
  }
  writer.writeNormalized(0, 0.4f);
  writer.writeNormalized(1, 0.6f);
  const std::vector<uint8_t> chunk = tov::PluginControl(writer).writeChunk();
  // Each entry takes 1 + 255 + 8 = 264 bytes, so the total is 12 + 528 + 4 = 544.
  ASSERT_EQ(chunk.size(), 12u + 2 * (9 + 255) + 4);
  // This is the length byte of the second entry, at offset 276. It must read 255; storing 300 in a
  // byte without cutting the id would leave 44 and misplace everything after it.
  EXPECT_EQ(chunk[12 + 9 + 255], 255);
  ASSERT_TRUE(load(reader, chunk));
  EXPECT_EQ(reader.normalizedValue(0), 0.4f);
  EXPECT_EQ(reader.normalizedValue(1), 0.0f) << "a shortened id matches no parameter";
}

// Both plug-ins must have the same parameters and ranges, and the reader's lock switches must be
// off, or some values would be converted or held back.
template <typename P> void expectExactRoundTrip(P &writer, P &reader) {
  for (int i = 0; i < writer.parameterCount(); ++i) writer.writeNormalized(i, awkwardValue(i + 3));
  const std::vector<uint8_t> chunk = tov::PluginControl(writer).writeChunk();
  // Drops anything recorded earlier, so the list below holds only the calls made by the load.
  reader.changes.clear();
  ASSERT_TRUE(load(reader, chunk));
  EXPECT_EQ(cellBits(reader), cellBits(writer));
  ASSERT_EQ(reader.changes.size(), static_cast<size_t>(reader.parameterCount()));
  for (int i = 0; i < reader.parameterCount(); ++i) {
    // The writer lists parameters by index and the reader applies entries in chunk order, so the
    // notifications come in index order, one for each parameter.
    EXPECT_EQ(reader.changes[static_cast<size_t>(i)].first, i);
    EXPECT_EQ(reader.changes[static_cast<size_t>(i)].second, reader.plainValue(i));
  }
  // A completed read also asks for a reset.
  EXPECT_TRUE(tov::PluginControl(reader).resetRequested());
}

TEST(ChunkRoundTrip, RestoresEveryNormalizedValueExactly) {
  {
    MpeZonePlugin writer, reader;
    expectExactRoundTrip(writer, reader);
  }
  {
    // With the later build on both sides no range differs, so each stored normalized value is
    // taken as it is.
    RangePlugin writer(Build::Later), reader(Build::Later);
    expectExactRoundTrip(writer, reader);
  }
}

TEST(ChunkRoundTrip, HandsTheExtraBytesBack) {
  ExtraStatePlugin writer, reader;
  // Zeros, 0xFF and the magic letters are ordinary data here. The block is delimited by its length
  // alone, not by a terminator or by searching.
  writer.extra = {0, 1, 2, 0xFF, 'T', 'O', 'V', 'P'};
  ASSERT_TRUE(load(reader, tov::PluginControl(writer).writeChunk()));
  // `loaded` keeps one element per call, so this also checks that the bytes arrive in a single
  // call.
  EXPECT_THAT(reader.loaded, ElementsAre(writer.extra));
}

TEST(ChunkRoundTrip, ChangesNoProgramAndTellsTheHostNothing) {
  MpeZonePlugin writer, reader;
  // The program is chosen before the host is attached, so anything this call might send stays out
  // of `host.calls`.
  reader.setProgram(1);
  hostkit::RecordingHost host;
  vst::AEffect effect{};
  testing_support::attachHost(reader, host, effect);
  writer.writeNormalized(MpeZonePlugin::kLevel, 0.9f);
  ASSERT_TRUE(load(reader, tov::PluginControl(writer).writeChunk()));
  EXPECT_EQ(reader.normalizedValue(MpeZonePlugin::kLevel), 0.9f);
  EXPECT_EQ(reader.currentProgram(), 1);
  EXPECT_THAT(host.calls, IsEmpty());
}

// A chunk written by the earlier build, read by the later one: entries are found by id,
// and every value whose range or mapping changed keeps its plain value.
TEST(ChunkAcrossBuilds, KeepsPlainValuesWhereTheMappingChanged) {
  RangePlugin earlier(Build::Earlier), later(Build::Later);
  earlier.setParameterPlain(indexOf(earlier, "release"), 60.0f);
  earlier.setParameterPlain(indexOf(earlier, "mode"), 2.0f);
  earlier.setParameterPlain(indexOf(earlier, "depth"), 25.0f);
  earlier.setParameterPlain(indexOf(earlier, "steps"), 4.0f);
  earlier.writeNormalized(indexOf(earlier, "gain"), 0.3f);
  // "legacy" exists only in the earlier build; its entry must be stepped over without disturbing
  // those around it.
  earlier.writeNormalized(indexOf(earlier, "legacy"), 0.1f);
  // "fresh" exists only in the later build, so no entry can reach it and its value before the load
  // is the expected one.
  const float freshBefore = later.normalizedValue(indexOf(later, "fresh"));

  ASSERT_TRUE(load(later, tov::PluginControl(earlier).writeChunk()));
  struct Expect {
    const char *id;
    float normalized;
  };
  const Expect expected[] = {
      {"release", 0.48962f}, // ln 12 / ln 160, from plain 60 in 5..800
      {"mode", 2.0f / 3.0f}, // text 2 of now four texts
      {"depth", 0.25f},      // plain 25 without the skew
      {"steps", 0.2f},       // plain 4 in 0..20
      {"gain", 0.3f},        // unchanged range: the stored normalized value
      {"fresh", freshBefore} // no entry: untouched
  };
  for (const Expect &e : expected) {
    EXPECT_NEAR(later.normalizedValue(indexOf(later, e.id)), e.normalized, 1e-5f) << e.id;
  }
  // The loop above allows 1e-5 because converted values pass through a mapping. An unchanged range
  // needs no conversion, so the stored value must come back exactly.
  EXPECT_EQ(later.normalizedValue(indexOf(later, "gain")), 0.3f);
  std::vector<int> changed;
  for (const auto &change : later.changes) changed.push_back(change.first);
  EXPECT_THAT(changed, ElementsAre(1, 2, 3, 4, 0)) << "in chunk order, legacy skipped";
}

TEST(ChunkVersions, ShortEntriesOfVersionsZeroAndOneCarryPlainValues) {
  for (uint32_t version : {0u, 1u}) {
    RangePlugin plugin(Build::Later);
    // In these versions an entry holds only the plain float after its id. Taking it for the longer
    // layout would swallow four bytes of the next entry. Plain 1 of four mode texts becomes 1 / (4
    // - 1).
    const auto chunk = ChunkBytes(version, 2).entry("release", 60.0f).entry("mode", 1.0f).u32(0);
    ASSERT_TRUE(load(plugin, chunk.bytes)) << version;
    EXPECT_NEAR(plugin.normalizedValue(indexOf(plugin, "release")), 0.48962f, 1e-5f);
    EXPECT_NEAR(plugin.normalizedValue(indexOf(plugin, "mode")), 1.0f / 3.0f, 1e-6f);
  }
}

TEST(ChunkVersions, LaterVersionsUseTheVersionTwoLayout) {
  // The two large numbers have their top bit set. Compared as signed integers they would be
  // negative and fall into the old short layout.
  for (uint32_t version : {3u, 0x80000000u, 0xFFFFFFFFu}) {
    RangePlugin plugin(Build::Later);
    // No extra block follows the entries, and the read still succeeds.
    const auto chunk =
        ChunkBytes(version, 2).entry("gain", -12.0f, 1.0f / 3.0f).entry("fresh", 0.5f, 0.5f);
    ASSERT_TRUE(load(plugin, chunk.bytes)) << version;
    EXPECT_EQ(plugin.normalizedValue(indexOf(plugin, "gain")), 1.0f / 3.0f);
    EXPECT_EQ(plugin.normalizedValue(indexOf(plugin, "fresh")), 0.5f);
  }
}

// One float parameter from 0 to 100 receiving (plain, normalized) pairs.
TEST(ChunkValueChoice, KeepsTheNormalizedValueOnlyWhileItMatchesThePlainValue) {
  struct Case {
    const char *what;
    float plain, normalized, expected;
  };
  // Plain 50 matches 0.5. Being off by 0.004 keeps the stored normalized value, while 0.006 makes
  // the plain value win: 50.006 / 100 = 0.50006. A NaN plain value cannot match either, even
  // beside a usable 0.5, and ends at the bottom of the range.
  const Case cases[] = {
      {"within tolerance", 50.004f, 0.5f, 0.5f},
      {"beyond tolerance", 50.006f, 0.5f, 0.50006f},
      {"normalized above 1", 20.0f, 1.5f, 0.2f},
      {"normalized below 0", 20.0f, -0.25f, 0.2f},
      {"normalized NaN", 20.0f, kNaN, 0.2f},
      {"plain NaN", kNaN, 0.5f, 0.0f},
      {"both NaN", kNaN, kNaN, 0.0f},
      {"plain +inf, normalized NaN", kInf, kNaN, 1.0f},
      {"plain -inf, normalized NaN", -kInf, kNaN, 0.0f},
      {"plain far outside the range", 1e30f, 2.0f, 1.0f},
  };
  for (const Case &c : cases) {
    RecordingPlugin plugin;
    // The default normalizes to 0.1, which no row expects, so an entry that was not applied would
    // fail.
    plugin.addParameter(floatParam("p", 0.0f, 100.0f, 10.0f));
    ASSERT_TRUE(load(plugin, ChunkBytes(2, 1).entry("p", c.plain, c.normalized).u32(0).bytes));
    const float stored = plugin.normalizedValue(0);
    EXPECT_NEAR(stored, c.expected, 1e-6f) << c.what;
    ASSERT_EQ(plugin.changes.size(), 1u) << c.what;
    // Listeners get the plain value of the cell as stored, not the raw number from the chunk,
    // which may be NaN or infinite.
    EXPECT_EQ(plugin.changes[0].second, plugin.plainValue(0)) << c.what;
  }
}

TEST(ChunkReader, RefusesAbsentShortOrForeignDataWithoutChange) {
  ExtraStatePlugin writer;
  writer.writeNormalized(0, 1.0f);
  const std::vector<uint8_t> good = tov::PluginControl(writer).writeChunk();
  // One foreign copy differs in the last magic byte and the other in the first, so all four
  // positions cannot be skipped by checking just one end.
  std::vector<uint8_t> foreign = good;
  foreign[3] = 'Q';
  std::vector<uint8_t> lowerCase = good;
  lowerCase[0] = 't';

  struct Case {
    const char *what;
    const void *data;
    size_t size;
  };
  // The null pointer comes with a full size, so the size check cannot be what refuses it. Eleven
  // bytes is one short of the header.
  const Case cases[] = {{"absent", nullptr, good.size()},
                        {"11 bytes", good.data(), 11},
                        {"no bytes", good.data(), 0},
                        {"other magic", foreign.data(), foreign.size()},
                        {"lower-case magic", lowerCase.data(), lowerCase.size()}};
  for (const Case &c : cases) {
    ExtraStatePlugin plugin;
    const auto before = cellBits(plugin);
    EXPECT_FALSE(tov::PluginControl(plugin).readChunk(c.data, c.size)) << c.what;
    EXPECT_EQ(cellBits(plugin), before) << c.what;
    EXPECT_THAT(plugin.changes, IsEmpty()) << c.what;
    EXPECT_THAT(plugin.loaded, IsEmpty()) << c.what;
    // A refused chunk must not ask for a reset either, since nothing changed.
    EXPECT_FALSE(tov::PluginControl(plugin).resetRequested()) << c.what;
  }
}

TEST(ChunkReader, HeaderAloneSucceedsAndRequestsAReset) {
  ExtraStatePlugin plugin;
  const auto before = cellBits(plugin);
  // Twelve bytes with an entry count of 0 and no extra length form a valid chunk: it changes no
  // value, but it counts as a completed read.
  ASSERT_TRUE(load(plugin, ChunkBytes(2, 0).bytes));
  EXPECT_EQ(cellBits(plugin), before);
  EXPECT_THAT(plugin.changes, IsEmpty());
  EXPECT_THAT(plugin.loaded, IsEmpty());
  EXPECT_TRUE(tov::PluginControl(plugin).resetRequested());
}

// Cut a three-entry chunk with a three-byte extra block at every length: complete entries
// stay applied, a cut entry fails the read, and the extra bytes arrive only when whole.
TEST(ChunkReader, AppliesCompleteEntriesUpToACut) {
  ExtraStatePlugin writer;
  writer.extra = {7, 8, 9};
  writer.writeNormalized(0, 0.1f);
  writer.writeNormalized(1, 0.2f);
  writer.writeNormalized(2, 0.3f);
  const std::vector<uint8_t> chunk = tov::PluginControl(writer).writeChunk();
  // The ids "gain", "tone" and "pan" have 4, 4 and 3 letters, and each entry adds 9 bytes, so
  // entries end at 25, 38 and 50. The extra length and its three bytes bring the whole to 57.
  const size_t entryEnds[] = {12 + 9 + 4, 12 + 9 + 4 + 9 + 4, 12 + 9 + 4 + 9 + 4 + 9 + 3};
  ASSERT_EQ(chunk.size(), entryEnds[2] + 4 + 3);

  // Starts at the bare header, because anything shorter is refused before an entry is looked at.
  for (size_t size = 12; size <= chunk.size(); ++size) {
    ExtraStatePlugin reader;
    const auto defaults = cellBits(reader);
    // Counts the entries that fit completely: a size of 37 gives one, 38 gives two.
    size_t complete = 0;
    while (complete < 3 && entryEnds[complete] <= size) ++complete;
    const bool ok = load(reader, chunk, size);
    // From 50 bytes on the read succeeds even if the extra block is cut; below that it fails,
    // although the values already applied stay.
    EXPECT_EQ(ok, complete == 3) << size;
    EXPECT_EQ(tov::PluginControl(reader).resetRequested(), complete == 3) << size;
    ASSERT_EQ(reader.changes.size(), complete) << size;
    for (size_t i = 0; i < 3; ++i) {
      const float expected =
          i < complete ? writer.normalizedValue(int(i)) : std::bit_cast<float>(defaults[i]);
      EXPECT_EQ(reader.normalizedValue(int(i)), expected) << size << " entry " << i;
    }
    // Sizes 50 to 56 hold a missing or partial block, which is dropped. Only the full 57 bytes
    // deliver it.
    EXPECT_EQ(reader.loaded.size(), size == chunk.size() ? 1u : 0u) << size;
  }
}

TEST(ChunkReader, SkipsUnknownIdsAndLetsTheLastRepeatWin) {
  ExtraStatePlugin plugin;
  // The count of 5 includes the unknown and the empty id: skipped entries still occupy their place
  // in the chunk.
  const auto chunk = ChunkBytes(2, 5)
                         .entry("gain", 3.0f, 0.75f)
                         .entry("nope", 1.0f, 0.5f)
                         .entry("", 1.0f, 0.5f)
                         .entry("tone", 10.0f, 0.1f)
                         .entry("tone", 30.0f, 0.3f)
                         .u32(0);
  ASSERT_TRUE(load(plugin, chunk.bytes));
  EXPECT_EQ(plugin.normalizedValue(0), 0.75f);
  EXPECT_NEAR(plugin.normalizedValue(1), 0.3f, 1e-7f);
  EXPECT_EQ(plugin.normalizedValue(2), 0.5f) << "no entry for pan";
  // One call for "gain" and two for "tone". A repeated entry is applied and reported each time,
  // not merged beforehand.
  EXPECT_EQ(plugin.changes.size(), 3u);
}

// Ids match by their exact bytes, and an id that two parameters share finds the first.
TEST(ChunkReader, MatchesWholeIdsAndTheFirstParameterWithThem) {
  RecordingPlugin plugin;
  plugin.addParameter(floatParam("dup", 0, 1, 0));
  plugin.addParameter(floatParam("dup", 0, 1, 0));
  plugin.addParameter(floatParam("gain", 0, 1, 0));
  // "ga" is a prefix of "gain", "gainx" extends it and "Gain" differs only in case. None of them
  // may match.
  const auto chunk = ChunkBytes(2, 4)
                         .entry("dup", 0.25f, 0.25f)
                         .entry("ga", 0.5f, 0.5f)
                         .entry("gainx", 0.75f, 0.75f)
                         .entry("Gain", 1.0f, 1.0f)
                         .u32(0);
  ASSERT_TRUE(load(plugin, chunk.bytes));
  EXPECT_THAT(plugin.changes, ElementsAre(std::make_pair(0, 0.25f)));
  EXPECT_EQ(plugin.normalizedValue(1), 0.0f);
  EXPECT_EQ(plugin.normalizedValue(2), 0.0f);
}

TEST(ChunkReader, ExtraBlockIsOptionalAndMustBeWhole) {
  // Builds a new chunk on each call, so the bytes one case appends do not leak into the next.
  const auto entries = [] { return ChunkBytes(2, 1).entry("pan", 0.0f, 0.5f); };
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    // The expected calls, one inner vector each; an empty list means the plug-in is not called at
    // all, which is also the outcome for a length of zero.
    std::vector<std::vector<uint8_t>> loaded;
  };
  std::vector<Case> cases;
  cases.push_back({"no extra block", entries().bytes, {}});
  cases.push_back({"two bytes of the length", entries().u8(1).u8(0).bytes, {}});
  cases.push_back({"length zero", entries().u32(0).bytes, {}});
  cases.push_back({"length past the end", entries().u32(4).u8(1).u8(2).u8(3).bytes, {}});
  // Adding this length to a 32-bit offset would wrap around and look small, so the check has to
  // hold against the bytes that remain.
  cases.push_back({"length 0xFFFFFFFF", entries().u32(0xFFFFFFFFu).u8(1).bytes, {}});
  cases.push_back({"trailing bytes ignored", entries().u32(2).u8(5).u8(6).u8(7).bytes, {{5, 6}}});
  for (const Case &c : cases) {
    ExtraStatePlugin plugin;
    EXPECT_TRUE(load(plugin, c.bytes)) << c.what;
    EXPECT_EQ(plugin.normalizedValue(2), 0.5f) << c.what;
    EXPECT_EQ(plugin.loaded, c.loaded) << c.what;
    // A damaged extra block does not fail the read: the entries are complete, so the result is
    // true and the reset is requested.
    EXPECT_TRUE(tov::PluginControl(plugin).resetRequested()) << c.what;
  }
}

TEST(ChunkReader, SurvivesCountsFarBeyondTheData) {
  ExtraStatePlugin plugin;
  // The count promises over four billion entries and the data holds one. That one is applied, then
  // the read fails at the end of the data.
  auto chunk = ChunkBytes(2, 0xFFFFFFFFu).entry("gain", -6.0f, 0.5f);
  EXPECT_FALSE(load(plugin, chunk.bytes));
  EXPECT_EQ(plugin.normalizedValue(0), 0.5f);
  // An id length that runs past the end.
  EXPECT_FALSE(load(plugin, ChunkBytes(2, 1).u8(255).u8('g').bytes));
}

// Lock bits hold parameters back while their switch is on; the switches are read before
// the chunk is applied, so a chunk cannot unlock what it writes.
TEST(ChunkLocks, HoldBackLockedParametersWhileTheirSwitchIsOn) {
  MpeZonePlugin source;
  source.writeNormalized(MpeZonePlugin::kCutoff, 0.11f);
  source.writeNormalized(MpeZonePlugin::kGlide, 0.22f);
  source.writeNormalized(MpeZonePlugin::kMix, 0.33f);
  source.writeNormalized(MpeZonePlugin::kLevel, 0.44f);
  const std::vector<uint8_t> chunk = tov::PluginControl(source).writeChunk(); // both switches off

  struct Case {
    bool mpeSwitch, lockSwitch;
    std::vector<int> held;
  };
  // The MPE switch holds cutoff, the lock switch holds glide, and either one holds mix. Level has
  // no lock and loads in every row.
  const Case cases[] = {
      {false, false, {}},
      {true, false, {MpeZonePlugin::kCutoff, MpeZonePlugin::kMix}},
      {false, true, {MpeZonePlugin::kGlide, MpeZonePlugin::kMix}},
      {true, true, {MpeZonePlugin::kCutoff, MpeZonePlugin::kGlide, MpeZonePlugin::kMix}},
  };
  for (const Case &c : cases) {
    MpeZonePlugin plugin;
    plugin.writeNormalized(MpeZonePlugin::kSwitch, c.mpeSwitch ? 1.0f : 0.0f);
    plugin.writeNormalized(MpeZonePlugin::kLock, c.lockSwitch ? 1.0f : 0.0f);
    // Only the switches were written on `plugin`, so a held parameter still has its default, which
    // this untouched instance supplies.
    const MpeZonePlugin fresh;
    // Held parameters do not make the read fail.
    ASSERT_TRUE(load(plugin, chunk));
    for (int i : {MpeZonePlugin::kCutoff, MpeZonePlugin::kGlide, MpeZonePlugin::kMix,
                  MpeZonePlugin::kLevel}) {
      const bool held = std::find(c.held.begin(), c.held.end(), i) != c.held.end();
      EXPECT_EQ(plugin.normalizedValue(i),
                held ? fresh.normalizedValue(i) : source.normalizedValue(i))
          << "switch " << c.mpeSwitch << " lock " << c.lockSwitch << " parameter " << i;
    }
    // The chunk carries this switch as off, and it is stored even when it was on and holding
    // others back.
    EXPECT_EQ(plugin.normalizedValue(MpeZonePlugin::kSwitch), 0.0f) << "the switch itself loads";
  }
}

TEST(ChunkLocks, AreIgnoredWithoutAnMpeEnableParameter) {
  MpeZonePlugin source, plugin;
  source.writeNormalized(MpeZonePlugin::kCutoff, 0.11f);
  source.writeNormalized(MpeZonePlugin::kMix, 0.33f);
  // Only the enable role is removed from the copy; the other roles and the lock bits stay as they
  // were.
  tov::MpeRoles roles = plugin.mpeRoles();
  roles.mpeEnabledParam = -1;
  plugin.setMpeRoles(roles);
  // With the role in place, these two switches would hold back both cutoff and mix. Both load
  // here, so the lock switch has no effect on its own either.
  plugin.writeNormalized(MpeZonePlugin::kSwitch, 1.0f);
  plugin.writeNormalized(MpeZonePlugin::kLock, 1.0f);
  ASSERT_TRUE(load(plugin, tov::PluginControl(source).writeChunk()));
  EXPECT_EQ(plugin.normalizedValue(MpeZonePlugin::kCutoff), 0.11f);
  EXPECT_EQ(plugin.normalizedValue(MpeZonePlugin::kMix), 0.33f);
}

} // namespace
