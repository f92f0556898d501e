// SPDX-License-Identifier: MIT
// A refused host-thread request says where and why on stderr in a debug build, and writes
// nothing in a release build; the answer to the host is the same in both.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/state_plugins.h"

namespace {

using testing_support::MpeZonePlugin;
using testing_support::RecordingPlugin;

// One request and its outcome. A null `file` marks a request that is accepted and so must report
// nothing.
struct Case {
  const char *what;
  std::function<int32_t(tov::Plugin &)> call;
  int32_t answer;
  const char *file;      // the file that refuses, as it names itself
  const char *condition; // the condition it reports, or a part of it
};

// Runs `call` on a fresh plug-in of type P and returns what it wrote on stderr.
template <typename P> std::string stderrOf(const Case &c, int32_t &answer) {
  // The plug-in is built before the capture starts, so output from its constructor cannot be
  // mistaken for a report.
  P plugin;
  testing::internal::CaptureStderr();
  answer = c.call(plugin);
  return testing::internal::GetCapturedStderr();
}

// The answer is compared in both builds; only the expected stderr text depends on NDEBUG.
void expectReport(const Case &c, int32_t answer, const std::string &report) {
  EXPECT_EQ(answer, c.answer);
#ifdef NDEBUG
  EXPECT_EQ(report, "");
#else
  // Leaving here also keeps the null `file` out of std::string, whose constructor requires a real
  // string.
  if (c.file == nullptr) {
    EXPECT_EQ(report, "") << "an accepted request reports nothing";
    return;
  }
  // The checks look for parts of the report, so its line number may change freely. The condition
  // is quoted source text, so rewording it in the framework means updating the row here.
  EXPECT_NE(report.find(std::string(c.file) + ":"), std::string::npos) << report;
  EXPECT_NE(report.find(": refused: "), std::string::npos) << report;
  EXPECT_NE(report.find(c.condition), std::string::npos) << report;
#endif
}

// Taking the bytes by value gives the reader a copy, separate from the buffer that writeChunk()
// returns by reference. The bool becomes 1 or 0 to fit the common answer type.
int32_t readBytes(tov::Plugin &plugin, std::vector<uint8_t> bytes) {
  return tov::PluginControl(plugin).readChunk(bytes.data(), bytes.size()) ? 1 : 0;
}

TEST(RefusalReport, ChunkToolAndMpeRequests) {
  // Each row has to pass the checks that come before the one it names. Sixteen bytes of 0x55, for
  // example, are long enough for the header and fail only on the magic.
  const Case cases[] = {
      {"chunk shorter than its header",
       [](tov::Plugin &p) { return readBytes(p, std::vector<uint8_t>(4)); }, 0,
       "framework/state_chunk.cpp", "data == nullptr || size < kHeaderSize"},
      {"chunk of another kind",
       [](tov::Plugin &p) { return readBytes(p, std::vector<uint8_t>(16, 0x55)); }, 0,
       "framework/state_chunk.cpp", "std::memcmp(bytes, kMagic, sizeof kMagic) != 0"},
      {"chunk cut inside an entry",
       [](tov::Plugin &p) {
         std::vector<uint8_t> bytes = tov::PluginControl(p).writeChunk();
         // The header takes 12 bytes, which leaves 8. An entry needs a length byte, its id and 8
         // value bytes, at least 9, so the first one is already cut.
         bytes.resize(20);
         return readBytes(p, bytes);
       },
       0, "framework/state_chunk.cpp", "1 + length + valueBytes > size - p"},
      {"whole chunk",
       [](tov::Plugin &p) { return readBytes(p, tov::PluginControl(p).writeChunk()); }, 1, nullptr,
       nullptr},
      {"tool request without its record",
       [](tov::Plugin &p) { return tov::PluginControl(p).descriptorRequest(1, nullptr); }, 0,
       "framework/descriptor.cpp", "ptr == nullptr"},
      {"unknown tool request",
       [](tov::Plugin &p) {
         // A real record gets past the null check, so the request number is what is refused.
         int32_t record = 0;
         return tov::PluginControl(p).descriptorRequest(5, &record);
       },
       0, "framework/descriptor.cpp", "request != kDescribe"},
      {"values for another parameter count",
       [](tov::Plugin &p) {
         // The first integer is the count, and 99 differs from the plug-in's own number of
         // parameters.
         int32_t record[2] = {99, 0};
         return tov::PluginControl(p).descriptorRequest(2, record);
       },
       0, "framework/descriptor.cpp", "count != plugin_.parameterCount()"},
      {"MPE record shorter than the settings",
       [](tov::Plugin &p) {
         tov::MpeSettings record{};
         record.size = 4;
         return tov::PluginControl(p).mpeSettingsRequest(1, &record);
       },
       0, "framework/mpe_settings.cpp", "record->size < kMinRecordSize"},
      {"unknown MPE request",
       [](tov::Plugin &p) {
         tov::MpeSettings record{};
         // The full size passes the size check and leaves the request number as the only reason to
         // refuse.
         record.size = sizeof record;
         return tov::PluginControl(p).mpeSettingsRequest(3, &record);
       },
       0, "framework/mpe_settings.cpp", "request != kReadSettings && request != kWriteSettings"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // No row expects -1, so an answer that was never set would fail.
    int32_t answer = -1;
    const std::string report = stderrOf<MpeZonePlugin>(c, answer);
    expectReport(c, answer, report);
  }
}

TEST(RefusalReport, MpeRequestToAPluginWithoutMpe) {
  const Case c = {"no MPE roles",
                  [](tov::Plugin &p) {
                    tov::MpeSettings record{};
                    // The reported condition has two halves. A valid record rules out the first,
                    // so the refusal must come from the missing MPE role.
                    record.size = sizeof record;
                    return tov::PluginControl(p).mpeSettingsRequest(1, &record);
                  },
                  0, "framework/mpe_settings.cpp",
                  "record == nullptr || roles.mpeEnabledParam < 0"};
  int32_t answer = -1;
  const std::string report = stderrOf<RecordingPlugin>(c, answer);
  expectReport(c, answer, report);
}

} // namespace
