// SPDX-License-Identifier: MIT
// Cobaltmouth's state chunk seen by a host: its size and layout, exact round trips, a
// golden chunk that every target must write byte for byte and read back, and refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hostkit/hostkit.h"
#include "vocoder/parameter_table.h"

namespace {

using testing::IsEmpty;

// Drives the loaded plug-in through its host dispatcher and checks the bytes effGetChunk gives and
// the values that stand after effSetChunk. The tests carry state between fresh instances as byte
// vectors and compare parameters by bit pattern. The expected size is computed from the parameter
// table, while the golden file depends on goldenActions: a change to its sequence, to the table's
// ids or to the programs it selects means writing the file anew. The instances of a test share one
// recording host, so their calls land in the same list.
constexpr int kParams = cobaltmouth::kParamCount;

// The golden file holds kGoldenStates chunks, one after another, written by the native
// build with COBALTMOUTH_WRITE_GOLDEN=1 set; every target has to write the same bytes from
// the same host actions, and read them back to the same values.
const std::filesystem::path kGolden =
    std::filesystem::path(COBALTMOUTH_HOST_TEST_DIR) / "golden" / "cobaltmouth_states.chunks";
// With k mod 10 choosing the program, 32 states use each of programs 0 to 9 at least three times.
constexpr int kGoldenStates = 32;
// The header, per parameter its id's length, the id and two values, and an empty extra block.
constexpr size_t chunkSizeOfTable() {
  // 12 bytes of header and 4 of extra block; an entry with a three-letter id such as "out" adds 1
  // + 3 + 8 = 12.
  size_t size = 12 + 4;
  for (const tov::ParamSpec &spec : cobaltmouth::kParamTable) size += 1 + spec.id.size() + 8;
  return size;
}
constexpr size_t kChunkSize = chunkSizeOfTable();

// A file that cannot be opened fails the test but still returns an empty vector, so callers assert
// the size before they index into it.
std::vector<uint8_t> readGolden() {
  std::ifstream file(kGolden, std::ios::binary);
  EXPECT_TRUE(file) << kGolden;
  return std::vector<uint8_t>{std::istreambuf_iterator<char>(file), {}};
}

class StateChunk : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    library = hostkit::Library::open(COBALTMOUTH_PLUGIN_PATH, error);
    ASSERT_TRUE(library) << error;
  }
  std::unique_ptr<hostkit::Instance> create() {
    auto instance = hostkit::Instance::create(library, &host);
    EXPECT_TRUE(instance);
    return instance;
  }
  // The plug-in hands out a pointer to its own memory; the bytes are copied so that a chunk can
  // outlive the instance. A null pointer or a size of 0 or less gives an empty vector.
  static std::vector<uint8_t> getChunk(hostkit::Instance &instance) {
    void *data = nullptr;
    const intptr_t size = instance.dispatch(vst::effGetChunk, 0, 0, &data);
    EXPECT_NE(data, nullptr);
    if (data == nullptr || size <= 0) return {};
    const auto *bytes = static_cast<const uint8_t *>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
  }
  // Returns the plug-in's answer, 1 for a chunk taken and 0 for one refused. The copy is gone on
  // return, so the plug-in has to finish reading it within the call.
  static intptr_t setChunk(hostkit::Instance &instance, const std::vector<uint8_t> &chunk) {
    std::vector<uint8_t> copy = chunk; // the host's own buffer
    return instance.dispatch(vst::effSetChunk, 0, static_cast<intptr_t>(copy.size()), copy.data());
  }
  // Bit patterns make the comparison stricter than float equality, which takes 0.0 and -0.0 as the
  // same.
  static std::vector<uint32_t> valueBits(hostkit::Instance &instance) {
    std::vector<uint32_t> bits;
    for (int i = 0; i < kParams; ++i)
      bits.push_back(std::bit_cast<uint32_t>(instance.getParameter(i)));
    return bits;
  }
  // Golden state k: program k mod 10, then most parameters set by the host to values
  // from a fixed sequence (24-bit fractions, exact in a float).
  static void goldenActions(hostkit::Instance &instance, int k) {
    instance.dispatch(vst::effSetProgram, 0, k % 10);
    uint32_t x = 2463534242u + static_cast<uint32_t>(k) * 7919u;
    for (int i = 0; i < kParams; ++i) {
      x = x * 1664525u + 1013904223u;
      // Modulo 4 the multiplier is 1 and the increment 3, so the low two bits count down by one
      // and every fourth parameter keeps its program's value: 1, 5, 9 and so on for k = 0, but 0,
      // 4, 8 for k = 1.
      if ((x & 3u) == 0) continue;
      instance.setParameter(i, static_cast<float>(x >> 8) / 16777216.0f);
    }
  }

  // Declared before the library and so destroyed after it: the host outlives the fixture's hold on
  // the plug-in.
  hostkit::RecordingHost host;
  std::shared_ptr<hostkit::Library> library;
};

TEST_F(StateChunk, IsTheHeaderEntriesAndAnEmptyExtraBlock) {
  auto instance = create();
  const std::vector<uint8_t> chunk = getChunk(*instance);
  ASSERT_EQ(chunk.size(), kChunkSize);
  EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 4), "TOVP");
  // Two little-endian 32-bit numbers, 2 and the parameter count.
  EXPECT_EQ(std::vector<uint8_t>(chunk.begin() + 4, chunk.begin() + 12),
            (std::vector<uint8_t>{2, 0, 0, 0, static_cast<uint8_t>(kParams), 0, 0, 0}));
  size_t p = 12;
  for (int i = 0; i < kParams; ++i) {
    const std::string id(cobaltmouth::kParamTable[i].id);
    // Fatal, because the next entry's position is reckoned from this length.
    ASSERT_EQ(chunk[p], id.size()) << i;
    EXPECT_EQ(std::string(chunk.begin() + long(p) + 1, chunk.begin() + long(p + 1 + id.size())),
              id);
    float normalized;
    // Skips the length byte, the id and the first of the two values; memcpy because the float may
    // lie at an unaligned address.
    std::memcpy(&normalized, &chunk[p + 1 + id.size() + 4], 4); // little-endian targets only
    EXPECT_EQ(normalized, instance->getParameter(i)) << id;
    p += 9 + id.size();
  }
  // kChunkSize follows the table, so it would move along with a changed id; the literal holds the
  // layout still: 302 + 4 = 306 bytes.
  EXPECT_EQ(p, 302u);
  EXPECT_EQ(std::vector<uint8_t>(chunk.begin() + 302, chunk.end()),
            (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(StateChunk, RestoresEveryNormalizedValueExactly) {
  const float values[] = {0.0f, 1.0f, 1e-7f, 0.99999994f, 1.0f / 3.0f, 0.123456789f, 0.70710677f};
  for (size_t start = 0; start < std::size(values); ++start) {
    auto writer = create();
    auto reader = create();
    for (int i = 0; i < kParams; ++i) {
      // The start shifts the list, so over the seven rounds each parameter takes each value: with
      // start 2, parameter 6 gets values[8 % 7], which is 1.0f.
      writer->setParameter(i, values[(start + size_t(i)) % std::size(values)]);
    }
    // Drops what creating and setting up the two instances may have recorded, so the check below
    // sees the chunk calls alone.
    host.clear();
    ASSERT_EQ(setChunk(*reader, getChunk(*writer)), 1);
    EXPECT_EQ(valueBits(*reader), valueBits(*writer)) << "pattern " << start;
    EXPECT_THAT(host.calls, IsEmpty()) << "a state load tells the host nothing";
  }
}

TEST_F(StateChunk, KeepsTheProgramIndexOutOfTheState) {
  auto writer = create();
  auto reader = create();
  writer->dispatch(vst::effSetProgram, 0, 3);
  // Differs from the writer's 3, so an index carried in the chunk would show.
  reader->dispatch(vst::effSetProgram, 0, 5);
  ASSERT_EQ(setChunk(*reader, getChunk(*writer)), 1);
  EXPECT_EQ(reader->dispatch(vst::effGetProgram), 5);
  EXPECT_EQ(valueBits(*reader), valueBits(*writer));
}

TEST_F(StateChunk, EveryTargetWritesTheGoldenChunks) {
  std::vector<uint8_t> written;
  for (int k = 0; k < kGoldenStates; ++k) {
    auto instance = create();
    goldenActions(*instance, k);
    const std::vector<uint8_t> chunk = getChunk(*instance);
    ASSERT_EQ(chunk.size(), kChunkSize);
    written.insert(written.end(), chunk.begin(), chunk.end());
  }
  // Setting the variable to any value, even 0, rewrites the file instead of comparing.
  if (std::getenv("COBALTMOUTH_WRITE_GOLDEN") != nullptr) {
    std::ofstream(kGolden, std::ios::binary)
        .write(reinterpret_cast<const char *>(written.data()), std::streamsize(written.size()));
    GTEST_SKIP() << "wrote " << kGolden;
  }
  const std::vector<uint8_t> golden = readGolden();
  // Fatal, so that the loop cannot index past a missing or short file.
  ASSERT_EQ(golden.size(), written.size());
  for (size_t i = 0; i < written.size(); ++i) {
    EXPECT_EQ(int(written[i]), int(golden[i]))
        << "state " << i / kChunkSize << ", byte " << i % kChunkSize;
  }
}

TEST_F(StateChunk, EveryTargetReadsTheGoldenChunksBack) {
  const std::vector<uint8_t> golden = readGolden();
  ASSERT_EQ(golden.size(), kGoldenStates * kChunkSize);
  for (int k = 0; k < kGoldenStates; ++k) {
    auto expected = create();
    goldenActions(*expected, k);
    auto reader = create();
    // State 2 covers bytes 612 to 917 when a chunk has 306.
    const auto begin = golden.begin() + long(size_t(k) * kChunkSize);
    ASSERT_EQ(setChunk(*reader, std::vector<uint8_t>(begin, begin + long(kChunkSize))), 1);
    EXPECT_EQ(valueBits(*reader), valueBits(*expected)) << "state " << k;
  }
}

TEST_F(StateChunk, RefusesWhatIsNoChunkAndKeepsTheValues) {
  auto instance = create();
  // Moves the good chunk away from a new instance's values, so that a refused chunk applied in
  // part could show in the reader.
  instance->setParameter(cobaltmouth::kDrive, 0.8f);
  const std::vector<uint8_t> good = getChunk(*instance);
  auto reader = create();
  const auto before = valueBits(*reader);
  std::vector<uint8_t> foreign = good;
  foreign[0] = 'X';
  EXPECT_EQ(setChunk(*reader, foreign), 0);
  // One byte short of the 12-byte header.
  EXPECT_EQ(setChunk(*reader, std::vector<uint8_t>(good.begin(), good.begin() + 11)), 0);
  EXPECT_EQ(reader->dispatch(vst::effSetChunk, 0, long(good.size()), nullptr), 0);
  EXPECT_EQ(valueBits(*reader), before);
  EXPECT_EQ(instance->dispatch(vst::effGetChunk, 0, 0, nullptr), 0);
}

} // namespace
