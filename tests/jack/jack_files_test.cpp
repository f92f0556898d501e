// SPDX-License-Identifier: MIT
// The files cobaltmouth-jack keeps: the state file (its format, and its atomic replacement
// even when the process dies between writing and renaming) and the controller map.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cc_map.h"
#include "state_file.h"
#include "tests/tools/tool_run.h"

namespace {

// Tests the state file and controller map through the string and file functions of jackrig.
// Encoded chunks must decode to the same keys and bytes, and damaged text must be refused with a
// message. The file tests write into a scratch directory, and one forks a child that exits inside
// a write. The map tests check the parsed entries and the line number named in each refusal.
TEST(StateFile, RoundTripsChunksOfAnyBytes) {
  // The length is given because a plain literal would end at its first zero byte. The newlines and
  // the text "vocoder 3" inside the chunk resemble the format's own key and size line, so only a
  // reader that goes by size gets it back whole.
  const std::string binary("\0\n\xff vocoder 3\n", 14);
  const std::vector<jackrig::SavedChunk> chunks = {{"vocoder", binary}, {"carrier", ""}};
  std::vector<jackrig::SavedChunk> read;
  std::string error;
  ASSERT_TRUE(jackrig::decodeState(jackrig::encodeState(chunks), read, error)) << error;
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].key, "vocoder");
  EXPECT_EQ(read[0].bytes, binary);
  EXPECT_EQ(read[1].key, "carrier");
  EXPECT_EQ(read[1].bytes, "");
}

TEST(StateFile, RefusesDamagedFiles) {
  const std::string good = jackrig::encodeState({{"vocoder", "abcdef"}});
  // The entries built on the whole of good start with a valid chunk, so what is refused is the
  // tail. In the last one, size 2 covers "ab" and the X stands where the newline belongs.
  const std::vector<std::string> bad = {
      "",
      "some other file\n",
      good.substr(0, good.size() - 1), // cut short
      good.substr(0, good.size() - 3), // cut in the chunk
      good + "carrier 99999999999\n",  // a size past the end
      good + "carrier x\n\n",          // no size
      good + "carrier -1\n\n",         // a negative size
      good + " 0\n\n",                 // no key
      good + "carrier 2\nabX",         // no end of chunk
  };
  for (const std::string &text : bad) {
    // Fresh for each text, so a message left by the previous one cannot satisfy the check on
    // error.
    std::vector<jackrig::SavedChunk> read;
    std::string error;
    EXPECT_FALSE(jackrig::decodeState(text, read, error)) << text;
    EXPECT_FALSE(error.empty());
  }
}

std::string contents(const std::string &path) {
  std::string bytes;
  bool missing = false;
  std::string error;
  EXPECT_TRUE(jackrig::readWholeFile(path, bytes, missing, error)) << error;
  return bytes;
}

TEST(StateFile, ACrashBetweenWritingAndRenamingLeavesTheOldFile) {
  tooltest::ScratchDir scratch;
  const std::string path = scratch.path("rig.state");
  std::string error;
  ASSERT_TRUE(jackrig::writeFileAtomically(path, "old state", error)) << error;
  // A child process writes the new state and dies just before the rename.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string childError;
    // The callback runs once the new bytes are written and before the rename. _exit ends the child
    // there without running destructors or exit handlers or flushing output buffers copied from
    // the parent.
    jackrig::writeFileAtomically(path, "new state", childError, [] { _exit(3); });
    // Reached only if the callback never ran; status 0 then fails the parent's check for 3.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 3) << "the child died between writing and renaming";
  EXPECT_EQ(contents(path), "old state");
  // The next save replaces it whole.
  ASSERT_TRUE(jackrig::writeFileAtomically(path, "newer state", error)) << error;
  EXPECT_EQ(contents(path), "newer state");
}

TEST(StateFile, AFailedWriteLeavesTheOldFileAndSaysWhy) {
  tooltest::ScratchDir scratch;
  std::string error;
  EXPECT_FALSE(jackrig::writeFileAtomically(scratch.path("no/such/folder/rig.state"), "x", error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
  std::string bytes;
  bool missing = false;
  EXPECT_FALSE(jackrig::readWholeFile(scratch.path("absent"), bytes, missing, error));
  // Tells a file that does not exist from one that could not be read.
  EXPECT_TRUE(missing);
}

TEST(CcMap, ReadsAssignmentsAndSkipsCommentsAndBlankLines) {
  std::vector<jackrig::CcAssignment> map;
  std::string error;
  ASSERT_TRUE(jackrig::parseCcMap("# foot controller\n74 formant\n\n  1   mix \n", map, error))
      << error;
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[0].controller, 74);
  EXPECT_EQ(map[0].id, "formant");
  EXPECT_EQ(map[0].line, 2);
  EXPECT_EQ(map[1].controller, 1);
  EXPECT_EQ(map[1].id, "mix");
}

TEST(CcMap, RefusesWhatIsNotAnAssignment) {
  // Each text is paired with a part of the message it must produce. Controller 120 is refused
  // because MIDI reserves 120 to 127 for channel mode messages.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"74\n", "line 1"},
      {"formant 74\n", "line 1"},
      {"# ok\n120 formant\n", "line 2"},
      {"-1 formant\n", "line 1"},
      {"74 formant extra\n", "line 1"},
      {"7 out\n7 formant\n", "line 2 maps controller 7 a second time"},
  };
  for (const auto &[text, reason] : bad) {
    std::vector<jackrig::CcAssignment> map;
    std::string error;
    EXPECT_FALSE(jackrig::parseCcMap(text, map, error)) << text;
    EXPECT_NE(error.find(reason), std::string::npos) << text << ": " << error;
  }
}

} // namespace
