// SPDX-License-Identifier: MIT
// The tools as hosts of any VST 2.x plug-in, seen from inside a plug-in: the probe plug-in
// (entry point `main` only) logs what render and info send it and what they answer, and its
// outputs show how the channels were mapped.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

// Runs the render and info commands as separate processes on a probe plug-in and judges them by
// the log the probe writes, the tool's text and exit status, and the samples of the output WAV.
// The fixture writes a short stereo input for each test and passes the log path and the probe's
// channel counts through environment variables. A test runs a tool first and reads the log or
// output afterwards. File names stay the same within a test, so loops that check a file delete it
// before each run.
constexpr int kRate = 48000;
// The two sides differ, so swapped channels show. Both values, their mean 0.375 and the sums
// expected below are exact in binary floating point, which lets the samples be compared for
// equality.
constexpr float kLeft = 0.25f;
constexpr float kRight = 0.5f;

// GoogleTest builds a new fixture object for each test, so the scratch folder with its input and
// log is not shared between tests.
class ProbeHosting : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no tool starts without a
    // scratch folder.
    ASSERT_FALSE(scratch.dir().empty());
    std::vector<float> constant;
    // 250 is a multiple of neither 100 nor 64, the block sizes used below, so those renders end
    // with a short block: 50 frames after two of 100, or 58 after three of 64.
    for (int i = 0; i < 250; ++i) {
      constant.push_back(kLeft);
      constant.push_back(kRight);
    }
    tooltest::writeWav(scratch.path("in.wav"), constant, 2, kRate);
  }

  // channels is the probe's "inputs,outputs" pair. The arguments are appended as separate argv
  // entries after the words of the command.
  tooltest::Finished tool(const char *command, const std::vector<std::string> &args,
                          const std::string &channels = "2,2") {
    std::vector<std::string> argv = tooltest::commandWords(command);
    argv.insert(argv.end(), args.begin(), args.end());
    return tooltest::run(argv, 120.0,
                         {{"COBALTMOUTH_PROBE_LOG", scratch.path("probe.log")},
                          {"COBALTMOUTH_PROBE_CHANNELS", channels}});
  }

  // Puts --plugin and the probe's path ahead of args, so callers give only the rest. A test that
  // goes through tool() has to name the plug-in itself.
  tooltest::Finished render(const std::vector<std::string> &args,
                            const std::string &channels = "2,2") {
    std::vector<std::string> all = {"--plugin", COBALTMOUTH_PROBE_PLUGIN_PATH};
    all.insert(all.end(), args.begin(), args.end());
    return tool(COBALTMOUTH_RENDER_COMMAND, all, channels);
  }

  // Reads the log afresh at each call. A log that does not exist gives an empty list, so the
  // comparisons fail instead of the read.
  std::vector<std::string> logLines() {
    std::ifstream file(scratch.path("probe.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  // The first word of every line, without the capability lines of effOpen.
  std::vector<std::string> events() {
    std::vector<std::string> words;
    for (const std::string &line : logLines()) {
      // On a line without a space find returns npos and substr takes the whole line, so a one-word
      // event is kept.
      const std::string word = line.substr(0, line.find(' '));
      if (word != "canDo" && word != "host") words.push_back(word);
    }
    return words;
  }

  // Matches whole lines only; a line with one more field does not count. Position and repetition
  // are ignored, so order has to be checked through events().
  bool logHas(const std::string &line) {
    for (const std::string &l : logLines())
      if (l == line) return true;
    return false;
  }

  tooltest::ScratchDir scratch;
};

using Events = std::vector<std::string>;

TEST_F(ProbeHosting, ToolsDriveThePlugInInHostOrder) {
  struct Case {
    const char *what;
    const char *command;
    std::vector<std::string> args;
    Events expected;
  };
  // With --block 100 the 250 frames take three process calls: 100, 100 and 50. Info also sets the
  // rate and block size but never switches the plug-in on, so close follows directly.
  const Case cases[] = {
      {"render",
       COBALTMOUTH_RENDER_COMMAND,
       {"--plugin", COBALTMOUTH_PROBE_PLUGIN_PATH, "--block", "100", "--rate", "44100",
        scratch.path("in.wav"), scratch.path("out.wav")},
       {"entry", "open", "sampleRate", "blockSize", "on", "startProcess", "process", "process",
        "process", "stopProcess", "off", "close"}},
      {"info",
       COBALTMOUTH_INFO_COMMAND,
       {COBALTMOUTH_PROBE_PLUGIN_PATH},
       {"entry", "open", "sampleRate", "blockSize", "close"}},
  };
  for (const Case &c : cases) {
    // Without this, lines logged by the render case could satisfy the checks of the info case. On
    // the first pass there is no file and the failed removal is ignored.
    std::remove(scratch.path("probe.log").c_str());
    const tooltest::Finished run = tool(c.command, c.args);
    EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
    EXPECT_EQ(events(), c.expected) << c.what;
    // The host knows rate and block size before it opens the plug-in, and says what it is.
    EXPECT_TRUE(logHas("host Cobaltmouth hostkit")) << c.what;
    for (const char *answer :
         {"canDo sendVstTimeInfo=1", "canDo sendVstEvents=1", "canDo receiveVstEvents=1",
          "canDo startStopProcess=1", "canDo offline=0", "canDo sizeWindow=0"})
      EXPECT_TRUE(logHas(answer)) << c.what << ": " << answer;
  }
}

TEST_F(ProbeHosting, RenderAnswersItsRateBlockSizeAndAPlayingTransport) {
  // The input file is at 48000, so the 44100 in the expected lines shows that --rate, not the
  // file, decides what the plug-in is told. The position is the count of frames already processed:
  // 0, then 100, then 200.
  const tooltest::Finished run = render(
      {"--block", "100", "--rate", "44100", scratch.path("in.wav"), scratch.path("out.wav")});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char *line : {"open rate=44100 block=100 level=1", "on rate=44100 block=100 level=1",
                           "process frames=100 position=0 playing=1 rate=44100 tempo=120 level=2",
                           "process frames=100 position=100 playing=1 rate=44100 tempo=120 level=2",
                           "process frames=50 position=200 playing=1 rate=44100 tempo=120 level=2"})
    EXPECT_TRUE(logHas(line)) << line;
}

TEST_F(ProbeHosting, ChannelsAreMappedAsHostsMapThemAndSaidSo) {
  // For "2,2" the left output is 1 * 0.25 + 2 * 0.5 = 1.25 and the right one 100 more. With one
  // input the probe gets the mean, (0.25 + 0.5) / 2 = 0.375. In "3,3" the third input is silent
  // and adds 3 * 0, so the sums stay those of "2,2"; with no inputs only the offsets 0 and 100
  // remain.
  struct Case {
    const char *channels;
    float left;
    float right;
    const char *note; // the whole of stderr
  };
  // Output j is the sum of (i + 1) * input i, plus 100 * j; left 0.25, right 0.5 in.
  const Case cases[] = {
      {"2,2", 1.25f, 101.25f, ""},
      {"1,1", 0.375f, 0.375f,
       "cobaltmouth-render: Probe has 1 input and 1 output: its input takes the mean of left "
       "and right; its output goes to both channels\n"},
      {"2,1", 1.25f, 1.25f,
       "cobaltmouth-render: Probe has 2 inputs and 1 output: its output goes to both "
       "channels\n"},
      {"1,2", 0.375f, 100.375f,
       "cobaltmouth-render: Probe has 1 input and 2 outputs: its input takes the mean of left "
       "and right\n"},
      {"3,3", 1.25f, 101.25f,
       "cobaltmouth-render: Probe has 3 inputs and 3 outputs: inputs 1 and 2 take left and "
       "right, input 3 gets silence; outputs 1 and 2 give left and right, output 3 is "
       "dropped\n"},
      {"8,6", 1.25f, 101.25f,
       "cobaltmouth-render: Probe has 8 inputs and 6 outputs: inputs 1 and 2 take left and "
       "right, inputs 3 to 8 get silence; outputs 1 and 2 give left and right, outputs 3 to 6 "
       "are dropped\n"},
      {"0,2", 0.0f, 100.0f,
       "cobaltmouth-render: Probe has 0 inputs and 2 outputs: it takes no input\n"},
  };
  for (const Case &c : cases) {
    // A run that wrote nothing would otherwise pass on the previous case's output.
    std::remove(scratch.path("out.wav").c_str());
    const tooltest::Finished run =
        render({"--block", "64", scratch.path("in.wav"), scratch.path("out.wav")}, c.channels);
    ASSERT_EQ(run.status, 0) << c.channels << ": " << run.err;
    EXPECT_EQ(run.err, c.note) << c.channels;
    const tooltest::Sound out = tooltest::readWav(scratch.path("out.wav"));
    // Fatal, because the loop below indexes by this count. It also shows that the last block of 58
    // frames is not padded to 64 in the file.
    ASSERT_EQ(out.info.frames, 250) << c.channels;
    for (sf_count_t i = 0; i < out.info.frames; ++i) {
      // Samples are interleaved, left at 2 * i and right at 2 * i + 1. Values such as 101.25 must
      // come back unclipped, far beyond full scale.
      ASSERT_EQ(out.samples[static_cast<size_t>(2 * i)], c.left) << c.channels << " frame " << i;
      ASSERT_EQ(out.samples[static_cast<size_t>(2 * i + 1)], c.right)
          << c.channels << " frame " << i;
    }
  }
  // Kept out of the table because this render must fail: with no output there is nothing to write.
  const tooltest::Finished none = render({scratch.path("in.wav"), scratch.path("out.wav")}, "2,0");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("has no audio outputs"), std::string::npos) << none.err;
}

TEST_F(ProbeHosting, ParametersAreSetByTheirOwnNames) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *shows; // a regular expression over stdout (status 0) or stderr (status 2)
  };
  // Depth's text runs from 0 to 10, so "3" becomes 0.300 and "11" is refused. "tone" equals
  // neither Tone nor TONE exactly and matches both when case is ignored, hence the ambiguity
  // error. The nan case matters because NaN compares false with both limits, so a plain test for
  // below 0 or above 1 would let it through.
  const Case cases[] = {
      // Text through effString2Parameter, by name, by label ignoring case.
      {{"--set", "Depth=3"}, 0, "\n +0  Depth, Depth Amount, Dpth +0\\.300 +0\\.3000\n"},
      {{"--set", "depth amount=7"}, 0, "\n +0  Depth, Depth Amount, Dpth +0\\.700 +0\\.7000\n"},
      {{"--set", "Dpth=10"}, 0, "\n +0  Depth, Depth Amount, Dpth +1\\.000 +1\\.0000\n"},
      // A parameter that takes no text, by its normalized value; the exact name wins over
      // a name that differs only in case.
      {{"--set-normalized", "Tone=0.25"}, 0, "\n +1  Tone +0\\.250 +0\\.2500\n +2  TONE +0\\.000"},
      {{"--set-normalized", "TONE=1"}, 0, "\n +2  TONE +1\\.000 +1\\.0000\n"},
      {{"--program", "Second"}, 0, "programs +2 .*\n +0  First\n +1  Second\n"},
      {{"--set", "Tone=3"},
       2,
       "^cobaltmouth-render: Tone takes 0\\.000 to 1\\.000, not \"3\" \\(or --set-normalized "
       "Tone=VALUE, 0 to 1\\)\n$"},
      {{"--set", "Depth=11"}, 2, "Depth takes 0\\.000 to 1\\.000, not \"11\""},
      {{"--set", "tone=1"}, 2, "parameter name \"tone\" fits several parameters"},
      {{"--set", "Nothing=1"}, 2, "unknown parameter \"Nothing\" \\(--list shows"},
      {{"--set-normalized", "Depth=1.5"}, 2, "takes a value from 0 to 1 for \"Depth\""},
      {{"--set-normalized", "Depth=nan"}, 2, "takes a value from 0 to 1 for \"Depth\""},
      {{"--set-normalized", "Depth"}, 2, "--set-normalized takes NAME=VALUE"},
      {{"--program", "Third"}, 2, "unknown program \"Third\" \\(programs: First, Second\\)"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    // --list makes the successful runs print the values and programs that the patterns look for,
    // with no audio files named.
    args.push_back("--list");
    const tooltest::Finished run = render(args);
    std::ostringstream what;
    for (const std::string &a : c.args) what << a << ' ';
    EXPECT_EQ(run.status, c.status) << what.str() << run.err;
    // Each case has one telling stream: the list on stdout after success, the complaint on stderr
    // after a refusal.
    const std::string &text = c.status == 0 ? run.out : run.err;
    EXPECT_TRUE(std::regex_search(text, std::regex(c.shows))) << what.str() << "\n" << text;
  }
}

// Before effOpen some plug-ins have no texts; info opens the plug-in first, as hosts do.
TEST_F(ProbeHosting, InfoShowsTheParametersOfAnOpenedPlugIn) {
  // Nothing is set here, so Depth at 0.500 and Tone at 0.000 are the values the plug-in starts
  // with. The leading newline in each expected text ties it to the start of a line.
  const tooltest::Finished run = tool(COBALTMOUTH_INFO_COMMAND, {COBALTMOUTH_PROBE_PLUGIN_PATH});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char *line : {"\nname        Probe\n", "\nparameters  3\n",
                           "\n   0 Depth               0.500   [Depth Amount]\n",
                           "\n   1 Tone                0.000 \n", "\nprograms    2\n"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
}

} // namespace
