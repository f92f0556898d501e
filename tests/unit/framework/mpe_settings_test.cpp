// SPDX-License-Identifier: MIT
// The 'MPEs' settings record: reading and writing the zone setup through the role
// parameters, with the host told about every changed value.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "tests/support/state_plugins.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::MpeZonePlugin;
using testing_support::RecordingPlugin;

// Exercises mpeSettingsRequest(), which copies a zone setup between a 64-byte record and the
// plugin's role parameters. A read turns zone and member count into first and last channels; a
// write does the reverse, clamps, and notifies plugin and host of each value that changed. The
// fixture supplies a plugin attached to a recording host, and Record supplies marked memory that
// reveals stray writes. Later tests cover setParameterNotify() and the effect of the MPE switch on
// loading a state chunk.
constexpr int32_t kRead = 1, kWrite = 2;

// A record with room to spare, its bytes past `size` marked so stray writes show.
struct Record {
  // The size goes in after the fill, because it occupies the first four bytes and the fill would
  // overwrite it.
  explicit Record(int32_t size) {
    std::memset(bytes, 0xA5, sizeof bytes);
    std::memcpy(bytes, &size, sizeof size);
  }
  tov::MpeSettings *settings() { return reinterpret_cast<tov::MpeSettings *>(bytes); }
  // Twice the record length, so that a stated size of 128 is backed by real memory and the second
  // half can be checked for stray writes.
  alignas(8) unsigned char bytes[128];
};

// Fields that are not passed in stay zero, including `valid`, and writes accept the record like
// that.
tov::MpeSettings writeRecord(int32_t enabled, int32_t upper, int32_t first, int32_t last,
                             int32_t bend) {
  tov::MpeSettings record{};
  record.size = sizeof record;
  record.enabled = enabled;
  record.upperZone = upper;
  record.firstMemberChannel = first;
  record.lastMemberChannel = last;
  record.pitchBendRange = bend;
  return record;
}

// GoogleTest builds a new fixture for each test, so plugin.changes and host.calls start out
// without entries from other tests.
class MpeSettings : public ::testing::Test {
protected:
  void SetUp() override { testing_support::attachHost(plugin, host, effect); }
  MpeZonePlugin plugin;
  hostkit::RecordingHost host;
  vst::AEffect effect{};
};

// Has its own suite name because GoogleTest does not allow TEST and TEST_F in one suite. The size
// is valid here, so the missing roles are the reason for the 0.
TEST(MpeSettingsWithoutRoles, AnswerZeroAndLeaveTheRecordAlone) {
  RecordingPlugin plugin;
  for (int32_t request : {kRead, kWrite}) {
    Record record(64);
    const Record before = record;
    EXPECT_EQ(tov::PluginControl(plugin).mpeSettingsRequest(request, record.settings()), 0);
    EXPECT_EQ(std::memcmp(record.bytes, before.bytes, sizeof record.bytes), 0);
  }
}

// 64 is the smallest accepted size, and a larger one is accepted as well. Size -64 has to be
// refused as a signed number; taken as unsigned it would look huge and pass. A refused request
// must leave the record as it was.
TEST_F(MpeSettings, RefuseNullShortRecordsAndUnknownRequests) {
  EXPECT_EQ(tov::PluginControl(plugin).mpeSettingsRequest(kRead, nullptr), 0);
  EXPECT_EQ(tov::PluginControl(plugin).mpeSettingsRequest(kWrite, nullptr), 0);
  struct Case {
    int32_t request, size, result;
  };
  const Case cases[] = {{kRead, 63, 0},  {kWrite, 63, 0}, {kRead, -64, 0}, {0, 64, 0},
                        {3, 64, 0},      {-1, 64, 0},     {kRead, 64, 1},  {kRead, 128, 1},
                        {kWrite, 64, 1}, {kWrite, 128, 1}};
  for (const Case &c : cases) {
    Record record(c.size);
    const Record before = record;
    EXPECT_EQ(tov::PluginControl(plugin).mpeSettingsRequest(c.request, record.settings()), c.result)
        << c.request << " " << c.size;
    if (c.result == 0) {
      EXPECT_EQ(std::memcmp(record.bytes, before.bytes, sizeof record.bytes), 0);
    }
    // A record is 64 bytes: what lies beyond them is never touched.
    EXPECT_EQ(std::memcmp(record.bytes + 64, before.bytes + 64, 64), 0);
  }
}

// The lower zone counts up from channel 1 and the upper zone counts down from 14, so the first
// upper member is 15 minus the member count: 5 members give 10 to 14, and 15 members give 0 to 14.
// The member count is held to 1..15 during the read, while the bend range is passed on as stored.
// Reading sends nothing to the host.
TEST_F(MpeSettings, ReadDescribesTheZoneFromTheRoleParameters) {
  struct Case {
    float enabled, zone, channels, bend;
    int32_t upper, first, last;
  };
  const Case cases[] = {
      {1, 0, 5, 48, 0, 1, 5},    // lower zone, 5 members
      {1, 1, 5, 48, 1, 10, 14},  // upper zone, 5 members
      {0, 0, 0, 2, 0, 1, 1},     // no members counts as one
      {1, 1, 0, 2, 1, 14, 14},   //
      {1, 0, 20, 150, 0, 1, 15}, // more than 15 counts as 15; the bend range is not clamped
      {0, 1, 20, -12, 1, 0, 14}, //
  };
  for (const Case &c : cases) {
    plugin.setParameterPlain(MpeZonePlugin::kEnabled, c.enabled);
    plugin.setParameterPlain(MpeZonePlugin::kZone, c.zone);
    plugin.setParameterPlain(MpeZonePlugin::kChannels, c.channels);
    plugin.setParameterPlain(MpeZonePlugin::kBend, c.bend);
    Record record(64);
    ASSERT_EQ(tov::PluginControl(plugin).mpeSettingsRequest(kRead, record.settings()), 1);
    const tov::MpeSettings &s = *record.settings();
    EXPECT_EQ(s.size, 64);
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.enabled, c.enabled != 0 ? 1 : 0);
    EXPECT_EQ(s.upperZone, c.upper);
    EXPECT_EQ(s.firstMemberChannel, c.first) << c.zone << " " << c.channels;
    EXPECT_EQ(s.lastMemberChannel, c.last) << c.zone << " " << c.channels;
    EXPECT_EQ(s.pitchBendRange, static_cast<int32_t>(c.bend));
    EXPECT_THAT(s.reserved, testing::Each(0));
  }
  EXPECT_THAT(host.calls, IsEmpty());
}

// The record as a host lays it out: 32-bit words at fixed byte offsets, whatever order the
// struct declares its fields in.
int32_t wordAt(const Record &record, size_t offset) {
  // Copying the bytes avoids reading the buffer through a pointer of another type.
  int32_t word;
  std::memcpy(&word, record.bytes + offset, sizeof word);
  return word;
}

void putWord(Record &record, size_t offset, int32_t word) {
  std::memcpy(record.bytes + offset, &word, sizeof word);
}

// Checks the layout without the struct's field names, so reordering the fields would fail here
// even if the other tests still passed. Bytes 28 to 63 must read as zero, which means that a read
// clears the 0xA5 marks left by Record.
TEST_F(MpeSettings, RecordFieldsSitAtTheirByteOffsets) {
  struct Case {
    float enabled, zone, channels, bend;
    int32_t words[7]; // size, valid, enabled, upperZone, first, last, pitchBendRange
  };
  const Case cases[] = {
      {1, 0, 15, 48, {64, 1, 1, 0, 1, 15, 48}},
      {0, 1, 5, 24, {64, 1, 0, 1, 10, 14, 24}},
  };
  for (const Case &c : cases) {
    plugin.setParameterPlain(MpeZonePlugin::kEnabled, c.enabled);
    plugin.setParameterPlain(MpeZonePlugin::kZone, c.zone);
    plugin.setParameterPlain(MpeZonePlugin::kChannels, c.channels);
    plugin.setParameterPlain(MpeZonePlugin::kBend, c.bend);
    Record record(64);
    ASSERT_EQ(tov::PluginControl(plugin).mpeSettingsRequest(kRead, record.settings()), 1);
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(wordAt(record, 4 * i), c.words[i]) << "byte " << 4 * i;
    for (size_t offset = 28; offset < 64; ++offset) EXPECT_EQ(record.bytes[offset], 0) << offset;
  }

  // Only bytes 8 to 27 are filled in. `valid` and the bytes after the bend range keep their 0xA5
  // marks, and the write must succeed regardless of them.
  Record written(64);
  putWord(written, 8, 1);   // enabled
  putWord(written, 12, 1);  // upper zone
  putWord(written, 16, 3);  // first member channel: 12 members
  putWord(written, 20, 9);  // last member channel, not used by the upper zone
  putWord(written, 24, 20); // pitch-bend range
  ASSERT_EQ(tov::PluginControl(plugin).mpeSettingsRequest(kWrite, written.settings()), 1);
  EXPECT_EQ(plugin.plainValue(MpeZonePlugin::kEnabled), 1.0f);
  EXPECT_EQ(plugin.plainValue(MpeZonePlugin::kZone), 1.0f);
  EXPECT_EQ(plugin.plainValue(MpeZonePlugin::kChannels), 12.0f);
  EXPECT_EQ(plugin.plainValue(MpeZonePlugin::kBend), 20.0f);
}

TEST_F(MpeSettings, ReadRoundsRolesHalfAwayFromZero) {
  // Float role parameters whose plain values map exactly, so the rounding shows.
  RecordingPlugin floats;
  // The ids are added in the order of the role indices passed to setMpeRoles() below. The range is
  // 256 wide, a power of two, so 4.5 maps to 132.5 / 256 and back without any rounding error that
  // could hide the halves.
  for (const char *id : {"switch", "on", "zone", "channels", "bend", "lock"}) {
    floats.addParameter(testing_support::floatParam(id, -128.0f, 128.0f, 0.0f));
  }
  floats.setMpeRoles({0, 1, 2, 3, 4, 5});
  floats.setParameterPlain(1, 0.5f);
  floats.setParameterPlain(2, 0.5f);
  floats.setParameterPlain(3, 4.5f);
  floats.setParameterPlain(4, -2.5f);
  // Halves move away from zero: 0.5 counts as on, 4.5 becomes 5 and -2.5 becomes -3.
  const tov::MpeSetup setup = floats.readMpeSettings();
  EXPECT_TRUE(setup.enabled);
  EXPECT_TRUE(setup.upperZone);
  EXPECT_EQ(setup.channels, 5);
  EXPECT_EQ(setup.bendRange, -3);
}

// Members are 15 minus the first channel for the upper zone, and simply the last channel for the
// lower zone; the other channel field is ignored. That is why zone 2 with channels 3 to 7 gives 7
// members and not 5. Only the value 1 selects the upper zone. Members are held to 1..15 and the
// bend range to 0..96. With INT_MIN as first channel, the plain 32-bit subtraction would overflow,
// yet the result has to be 15.
TEST_F(MpeSettings, WriteClampsAndReadsTheZone) {
  struct Case {
    const char *what;
    tov::MpeSettings record;
    float zone, channels, bend;
  };
  const Case cases[] = {
      {"upper, first member 3", writeRecord(1, 1, 3, 14, 48), 1, 12, 48},
      {"zone 2 is the lower zone", writeRecord(1, 2, 3, 7, 48), 0, 7, 48},
      {"bend range above 96", writeRecord(1, 0, 1, 4, 200), 0, 4, 96},
      {"bend range below 0", writeRecord(1, 0, 1, 4, -5), 0, 4, 0},
      {"no members", writeRecord(1, 0, 1, 0, 2), 0, 1, 2},
      {"upper, first member 15", writeRecord(1, 1, 15, 14, 2), 1, 1, 2},
      {"lower, 40 members", writeRecord(1, 0, 1, 40, 2), 0, 15, 2},
      {"upper, first member INT_MIN", writeRecord(1, 1, INT_MIN, 0, INT_MAX), 1, 15, 96},
      {"upper, first member INT_MAX", writeRecord(1, 1, INT_MAX, 0, INT_MIN), 1, 1, 0},
      {"lower, last member INT_MIN", writeRecord(0, 0, 0, INT_MIN, 0), 0, 1, 0},
  };
  for (const Case &c : cases) {
    // The request takes a pointer to a mutable record, so it gets a copy and the table stays
    // const.
    tov::MpeSettings record = c.record;
    ASSERT_EQ(tov::PluginControl(plugin).mpeSettingsRequest(kWrite, &record), 1) << c.what;
    EXPECT_EQ(plugin.plainValue(MpeZonePlugin::kEnabled), c.record.enabled != 0 ? 1 : 0) << c.what;
    EXPECT_EQ(plugin.plainValue(MpeZonePlugin::kZone), c.zone) << c.what;
    EXPECT_EQ(plugin.plainValue(MpeZonePlugin::kChannels), c.channels) << c.what;
    EXPECT_EQ(plugin.plainValue(MpeZonePlugin::kBend), c.bend) << c.what;
  }
  EXPECT_FALSE(tov::PluginControl(plugin).resetRequested());
}

// The switch follows the enabled role and comes last, after the four roles of the record. The host
// receives normalized values, whereas the record holds plain ones. An unchanged role is skipped,
// so repeating the record is silent, and clearing `enabled` reports just that role and the switch.
TEST_F(MpeSettings, WriteNotifiesEachChangedRoleThenTheSwitch) {
  tov::MpeSettings record = writeRecord(1, 1, 3, 14, 12);
  ASSERT_EQ(tov::PluginControl(plugin).mpeSettingsRequest(kWrite, &record), 1);
  std::vector<int> changed, automated;
  for (const auto &change : plugin.changes) changed.push_back(change.first);
  for (const auto &call : host.calls) {
    EXPECT_EQ(call.opcode, vst::audioMasterAutomate);
    EXPECT_EQ(call.value, 0);
    EXPECT_TRUE(call.hadEffect);
    EXPECT_EQ(call.opt, plugin.normalizedValue(call.index)) << call.index;
    automated.push_back(call.index);
  }
  const auto order =
      ElementsAre(MpeZonePlugin::kEnabled, MpeZonePlugin::kZone, MpeZonePlugin::kChannels,
                  MpeZonePlugin::kBend, MpeZonePlugin::kSwitch);
  EXPECT_THAT(changed, order);
  EXPECT_THAT(automated, order);
  EXPECT_EQ(plugin.plainValue(MpeZonePlugin::kSwitch), 1.0f);

  plugin.changes.clear();
  host.clear();
  ASSERT_EQ(tov::PluginControl(plugin).mpeSettingsRequest(kWrite, &record), 1);
  EXPECT_THAT(plugin.changes, IsEmpty()) << "the same setup again changes nothing";
  EXPECT_THAT(host.calls, IsEmpty());

  record.enabled = 0;
  ASSERT_EQ(tov::PluginControl(plugin).mpeSettingsRequest(kWrite, &record), 1);
  // `changed` still holds the five entries of the first write and has to be emptied before it is
  // filled again.
  changed.clear();
  for (const auto &change : plugin.changes) changed.push_back(change.first);
  EXPECT_THAT(changed, ElementsAre(MpeZonePlugin::kEnabled, MpeZonePlugin::kSwitch));
  EXPECT_EQ(host.calls.size(), 2u);
  EXPECT_EQ(plugin.plainValue(MpeZonePlugin::kSwitch), 0.0f);
}

// Uses the lower zone, where the last channel equals the member count, so 9 members come back as
// channels 1 to 9.
TEST_F(MpeSettings, WriteThenReadGivesTheSameSetup) {
  tov::MpeSettings written = writeRecord(1, 0, 1, 9, 24);
  ASSERT_EQ(tov::PluginControl(plugin).mpeSettingsRequest(kWrite, &written), 1);
  Record read(64);
  ASSERT_EQ(tov::PluginControl(plugin).mpeSettingsRequest(kRead, read.settings()), 1);
  EXPECT_EQ(read.settings()->enabled, 1);
  EXPECT_EQ(read.settings()->upperZone, 0);
  EXPECT_EQ(read.settings()->firstMemberChannel, 1);
  EXPECT_EQ(read.settings()->lastMemberChannel, 9);
  EXPECT_EQ(read.settings()->pitchBendRange, 24);
}

// The mix range ends at 100, so 150 is stored as 100 and the host is told 1.0, its normalized
// form. Setting the value it already has stays silent.
TEST_F(MpeSettings, SetParameterNotifyTellsTheHostOnlyAboutChanges) {
  plugin.setParameterNotify(MpeZonePlugin::kMix, 50.0f); // the current value
  EXPECT_THAT(plugin.changes, IsEmpty());
  EXPECT_THAT(host.calls, IsEmpty());
  plugin.setParameterNotify(MpeZonePlugin::kMix, 150.0f);
  EXPECT_THAT(plugin.changes, ElementsAre(std::make_pair(int(MpeZonePlugin::kMix), 100.0f)));
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].opcode, vst::audioMasterAutomate);
  EXPECT_EQ(host.calls[0].index, MpeZonePlugin::kMix);
  EXPECT_EQ(host.calls[0].opt, 1.0f);

  // Only the plain value is compared: one that clamps to the stored value is written and
  // told again.
  plugin.changes.clear();
  host.clear();
  plugin.setParameterNotify(MpeZonePlugin::kMix, 200.0f);
  EXPECT_THAT(plugin.changes, ElementsAre(std::make_pair(int(MpeZonePlugin::kMix), 100.0f)));
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].opt, 1.0f);

  plugin.changes.clear();
  host.clear();
  // kCount is the first index past the last parameter, so both neighbours of the valid range are
  // covered.
  for (int index : {-1, int(MpeZonePlugin::kCount)}) plugin.setParameterNotify(index, 1.0f);
  EXPECT_THAT(plugin.changes, IsEmpty()) << "an index outside the parameters is ignored";
  EXPECT_THAT(host.calls, IsEmpty());

  MpeZonePlugin unbound; // no host: the value still changes
  unbound.setParameterNotify(MpeZonePlugin::kMix, 25.0f);
  EXPECT_EQ(unbound.normalizedValue(MpeZonePlugin::kMix), 0.25f);
}

// Turning MPE on turns the switch on, which then holds lock-bit-0 parameters back from a
// state load.
TEST_F(MpeSettings, EnablingMpeLocksParametersAgainstStateLoads) {
  // The source differs from the target in two parameters, cutoff and glide. The lock keeps cutoff
  // at its old value while glide takes the loaded 0.9, which proves that the chunk was really
  // applied. readChunk() still reports success although a parameter was held back.
  MpeZonePlugin source;
  source.writeNormalized(MpeZonePlugin::kCutoff, 0.9f);
  source.writeNormalized(MpeZonePlugin::kGlide, 0.9f);
  const std::vector<uint8_t> chunk = tov::PluginControl(source).writeChunk();
  const float cutoff = plugin.normalizedValue(MpeZonePlugin::kCutoff);
  tov::MpeSettings record = writeRecord(1, 0, 1, 15, 48);
  ASSERT_EQ(tov::PluginControl(plugin).mpeSettingsRequest(kWrite, &record), 1);
  ASSERT_TRUE(tov::PluginControl(plugin).readChunk(chunk.data(), chunk.size()));
  EXPECT_EQ(plugin.normalizedValue(MpeZonePlugin::kCutoff), cutoff);
  EXPECT_EQ(plugin.normalizedValue(MpeZonePlugin::kGlide), 0.9f);
}

} // namespace
