// SPDX-License-Identifier: MIT
// Debian's own VST 2.x plug-ins, of every kind hostkit must host, rendered through
// cobaltmouth-render and listed by cobaltmouth-info: each must load, show its parameters and
// do its job on the audio. tools/install-deps.sh installs the packages; on a machine
// without one its case is skipped, under CI it fails.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

// Runs each installed plug-in through the info tool and then the render tool, and judges the
// rendered audio against the input with measurements that suit the plug-in's kind. A table row
// supplies the plug-in path, settings, expected texts, input signal and check; one parameterized
// test carries every row through the same steps. The input is written to a scratch WAV file and
// read back with the output, so the checks compare what the tools read and wrote. A separate test
// covers a setting that is refused.
constexpr int kRate = 48000;
constexpr int kFrames = 2 * kRate;

using Channel = std::vector<float>;

// Picks one channel out of interleaved samples: with two channels, frame 3 of the right one is
// sample 7.
Channel channelOf(const tooltest::Sound &sound, int c) {
  Channel samples;
  for (sf_count_t i = 0; i < sound.info.frames; ++i)
    samples.push_back(sound.samples[static_cast<size_t>(i * sound.info.channels + c)]);
  return samples;
}

// Mean power of the tone at `hz` in samples [from, to).
double tonePower(const Channel &x, double hz, size_t from, size_t to) {
  // Correlating with both cosine and sine makes the result independent of phase, so a delay in the
  // plug-in does not matter. A sine of amplitude A gives about A * A / 4; the checks use ratios,
  // where that factor cancels.
  double re = 0.0;
  double im = 0.0;
  for (size_t i = from; i < to; ++i) {
    const double phase = 2.0 * M_PI * hz * static_cast<double>(i) / kRate;
    const double sample = x[i];
    re += sample * std::cos(phase);
    im += sample * std::sin(phase);
  }
  const double n = static_cast<double>(to - from);
  return (re * re + im * im) / (n * n);
}

// The range must not be empty, or the mean divides zero by zero.
double rms(const Channel &x, size_t from, size_t to) {
  double sum = 0.0;
  for (size_t i = from; i < to; ++i) {
    const double sample = x[i];
    sum += sample * sample;
  }
  return std::sqrt(sum / static_cast<double>(to - from));
}

// Powers take a factor of 10 and levels 20: a ratio of 0.5 is -3 dB as a power but -6 dB as a
// level. tonePower results belong here, rms results in levelDb.
double dB(double powerRatio) { return 10.0 * std::log10(powerRatio); }
double levelDb(double levelRatio) { return 20.0 * std::log10(levelRatio); }

// The inputs: left 100 Hz and 5 kHz, right 150 Hz and 4 kHz, loud; or that for the first
// half second and silence after it (for a reverb's tail); or the same at -40 dB for the
// first second and loud for the second one (for a compressor).
enum class Input { Tones, Burst, QuietThenLoud };

// Returns interleaved stereo, left before right in every frame. The two sines add up to at most
// 0.8 on the left and 0.75 on the right, which stays below full scale. Different frequencies on
// each side let a check notice swapped or mixed channels.
std::vector<float> input(Input kind) {
  std::vector<float> samples;
  for (int i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double gain = 1.0;
    if (kind == Input::Burst && t >= 0.5) gain = 0.0;
    if (kind == Input::QuietThenLoud && t < 1.0) gain = 0.01;
    samples.push_back(static_cast<float>(
        gain * (0.5 * std::sin(2 * M_PI * 100 * t) + 0.3 * std::sin(2 * M_PI * 5000 * t))));
    samples.push_back(static_cast<float>(
        gain * (0.45 * std::sin(2 * M_PI * 150 * t) + 0.3 * std::sin(2 * M_PI * 4000 * t))));
  }
  return samples;
}

using Check = std::function<void(const Channel &inLeft, const Channel &inRight,
                                 const Channel &outLeft, const Channel &outRight)>;

// The settings are passed to the render tool as they stand, ahead of the file names. The mapping
// is looked for as plain text, whereas infoLine is a regular expression, so its dots, plus signs
// and brackets need escaping when meant literally.
struct Case {
  const char *name;
  const char *what;
  const char *package;
  const char *plugin;
  std::vector<std::string> settings;
  const char *mapping;  // what render says on stderr of the channel mapping; "" for none
  const char *infoLine; // a regular expression for one parameter line of cobaltmouth-info
  Input input;
  Check check;
};

// GoogleTest finds this by argument-dependent lookup and prints the description instead of the
// bytes of the struct.
void PrintTo(const Case &c, std::ostream *os) { *os << c.what; }

// 12000 frames, a quarter of a second.
constexpr size_t kSettled = kRate / 4; // past attack times and parameter smoothing

// The samples must be exactly equal, since one output is copied to both channels. ASSERT stops at
// the first difference, which avoids a failure for each later frame, but it leaves only this
// function and not its caller.
void expectMonoOnBoth(const Channel &left, const Channel &right) {
  ASSERT_EQ(left.size(), right.size());
  for (size_t i = 0; i < left.size(); ++i) ASSERT_EQ(left[i], right[i]) << "frame " << i;
}

const Case kCases[] = {
    {"ThreeBandEq",
     "3 Band EQ (DPF, entry point main only): the low band, up to 1 kHz, cut by 24 dB",
     "dpf-plugins-vst",
     "/usr/lib/vst/3BandEQ-vst.so",
     {"--set-normalized", "Low=0", "--set-normalized", "Low-Mid Freq=1"},
     "",
     "\n +0 Low +0\\.0+ dB\n",
     Input::Tones,
     [](const Channel &inL, const Channel &inR, const Channel &outL, const Channel &outR) {
       // The low tones need to fall by only 12 dB, half the nominal cut, while the high tones must
       // stay within 1 dB. The second part shows that the band was cut and not the whole signal.
       const size_t end = inL.size();
       EXPECT_LT(dB(tonePower(outL, 100, kSettled, end) / tonePower(inL, 100, kSettled, end)), -12);
       EXPECT_LT(dB(tonePower(outR, 150, kSettled, end) / tonePower(inR, 150, kSettled, end)), -12);
       EXPECT_NEAR(dB(tonePower(outL, 5000, kSettled, end) / tonePower(inL, 5000, kSettled, end)),
                   0.0, 1.0);
       EXPECT_NEAR(dB(tonePower(outR, 4000, kSettled, end) / tonePower(inR, 4000, kSettled, end)),
                   0.0, 1.0);
     }},
    {"DragonflyRoom",
     "Dragonfly Room Reverb (DPF, entry point main only): a tail after the sound stops",
     "dragonfly-reverb-vst",
     "/usr/lib/lxvst/DragonflyRoomReverb-vst.so",
     {},
     "",
     "\n +0 Dry Level +[0-9.]+ %\n",
     Input::Burst,
     [](const Channel &inL, const Channel &, const Channel &outL, const Channel &outR) {
       // The input stops at frame 24000. The tail is measured from 50 ms later, frames 26400 to
       // 36000, so output that merely lags a little does not pass for reverberation.
       const size_t stop = kRate / 2;
       EXPECT_EQ(rms(inL, stop, stop + kRate / 4), 0.0);
       EXPECT_GT(rms(outL, stop + kRate / 20, stop + kRate / 4), 1e-3);
       EXPECT_GT(rms(outR, stop + kRate / 20, stop + kRate / 4), 1e-3);
     }},
    {"LspCompressorMono",
     "Compressor Mono (LSP, one channel): an input gain of +4 dB set by its own name; a quiet "
     "input gets just that, a loud one is brought down, on both channels",
     "lsp-plugins-vst",
     "/usr/lib/vst/lsp-plugins/compressor-mono.so",
     {"--set-normalized", "g_in=0.6"},
     "1 input and 1 output: its input takes the mean of left and right; its output goes to both "
     "channels",
     "\n +1 g_in +0\\.00 dB +\\[Input gain\\]\n",
     Input::QuietThenLoud,
     [](const Channel &inL, const Channel &inR, const Channel &outL, const Channel &outR) {
       // The plug-in is fed the mean of both channels, so the gain has to be measured against that
       // mean and not against either side.
       Channel mean(inL.size());
       for (size_t i = 0; i < mean.size(); ++i) mean[i] = 0.5f * (inL[i] + inR[i]);
       // The level jumps at frame 48000. Each half is measured only after its own settling time:
       // frames 12000 to 48000 and 60000 to 96000.
       const size_t half = mean.size() / 2;
       const double quiet = levelDb(rms(outL, kSettled, half) / rms(mean, kSettled, half));
       const double loud = levelDb(rms(outL, half + kSettled, mean.size()) /
                                   rms(mean, half + kSettled, mean.size()));
       // 3.98 dB is a level ratio of about 1.58. The loud half is compared with the measured quiet
       // gain, so the 2 dB of reduction counts on top of the input gain.
       EXPECT_NEAR(quiet, 3.98, 0.25);
       EXPECT_LT(loud, quiet - 2.0);
       expectMonoOnBoth(outL, outR);
     }},
    {"ZamComp",
     "ZamComp (2 inputs, 1 output): compressed from a threshold of -80 dB, on both channels",
     "zam-plugins",
     "/usr/lib/vst/ZamComp-vst.so",
     {"--set-normalized", "Threshold=0"},
     "2 inputs and 1 output: its output goes to both channels",
     "\n +4 Threshold +0\\.0+ dB\n",
     Input::Tones,
     [](const Channel &inL, const Channel &, const Channel &outL, const Channel &outR) {
       // Below 0.5 means more than 6 dB of reduction; the lower bound, -80 dB, keeps a silent
       // output from passing as compression.
       const double ratio = rms(outL, kSettled, outL.size()) / rms(inL, kSettled, inL.size());
       EXPECT_LT(ratio, 0.5);
       EXPECT_GT(ratio, 1e-4);
       expectMonoOnBoth(outL, outR);
     }},
    {"IemToolBox",
     "ToolBox (IEM, 64 channels): a gain of -12 dB set as text",
     "iem-plugin-suite-vst",
     "/usr/lib/x86_64-linux-gnu/iem-plugin-suite/vst/libToolBox.so",
     {"--set", "Gain=-12"},
     "64 inputs and 64 outputs: inputs 1 and 2 take left and right, inputs 3 to 64 get silence; "
     "outputs 1 and 2 give left and right, outputs 3 to 64 are dropped",
     "\n +8 Gain +0\\.00 dB\n",
     Input::Tones,
     [](const Channel &inL, const Channel &inR, const Channel &outL, const Channel &outR) {
       // -12 dB is a factor of about 0.251. Comparing frame by frame also checks the timing: the 5
       // kHz tone alone can change by about 0.05 between frames at this gain, far beyond the
       // tolerance, so a shift by one frame would fail.
       const double gain = std::pow(10.0, -12.0 / 20.0);
       for (size_t i = kSettled; i < inL.size(); ++i) {
         ASSERT_NEAR(outL[i], gain * static_cast<double>(inL[i]), 2e-3) << "frame " << i;
         ASSERT_NEAR(outR[i], gain * static_cast<double>(inR[i]), 2e-3) << "frame " << i;
       }
     }},
    {"LspCompDelayStereo",
     "Comp Delay Stereo (LSP, stereo): each channel delayed by 100 samples",
     "lsp-plugins-vst",
     "/usr/lib/vst/lsp-plugins/comp-delay-stereo.so",
     {"--set-normalized", "samp=0.01"},
     "",
     "\n +3 samp +0 samp +\\[Samples\\]\n",
     Input::Tones,
     [](const Channel &inL, const Channel &inR, const Channel &outL, const Channel &outR) {
       // The delay is expected in the output file itself: 100 frames of exact silence, then the
       // input unchanged. Starting the second loop at 100 also keeps i - 100 from wrapping below
       // zero.
       for (size_t i = 0; i < 100; ++i) {
         ASSERT_EQ(outL[i], 0.0f) << "frame " << i;
         ASSERT_EQ(outR[i], 0.0f) << "frame " << i;
       }
       for (size_t i = 100; i < inL.size(); ++i) {
         ASSERT_NEAR(outL[i], inL[i - 100], 1e-6) << "frame " << i;
         ASSERT_NEAR(outR[i], inR[i - 100], 1e-6) << "frame " << i;
       }
     }},
};

class DebianPlugin : public ::testing::TestWithParam<Case> {};

// Lists the plug-in first and renders it second, and stops at a failed status, since the later
// steps would have no usable output to examine.
TEST_P(DebianPlugin, LoadsListsAndDoesItsJob) {
  const Case &c = GetParam();
  struct stat info;
  if (stat(c.plugin, &info) != 0) {
    // FAIL returns from the test, so the skip below is reached only outside CI.
    if (tooltest::underCi()) FAIL() << c.plugin << " is missing: install " << c.package;
    GTEST_SKIP() << c.plugin << " is missing (tools/install-deps.sh installs " << c.package << ")";
  }
  tooltest::ScratchDir scratch;
  tooltest::writeWav(scratch.path("in.wav"), input(c.input), 2, kRate);

  std::vector<std::string> infoCommand = tooltest::commandWords(COBALTMOUTH_INFO_COMMAND);
  infoCommand.push_back(c.plugin);
  const tooltest::Finished listed = tooltest::run(infoCommand, 120.0);
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_TRUE(std::regex_search(listed.out, std::regex(c.infoLine))) << listed.out;
  // The first digit may not be 0, so a plug-in listed without parameters fails.
  EXPECT_TRUE(std::regex_search(listed.out, std::regex("\nparameters +[1-9][0-9]*\n")))
      << listed.out;

  std::vector<std::string> renderCommand = tooltest::commandWords(COBALTMOUTH_RENDER_COMMAND);
  for (const std::string &word : {std::string("--plugin"), std::string(c.plugin)})
    renderCommand.push_back(word);
  renderCommand.insert(renderCommand.end(), c.settings.begin(), c.settings.end());
  renderCommand.push_back(scratch.path("in.wav"));
  renderCommand.push_back(scratch.path("out.wav"));
  const tooltest::Finished rendered = tooltest::run(renderCommand, 120.0);
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  // When no mapping note is expected, stderr must not contain " has " at all; other messages there
  // are tolerated.
  if (c.mapping[0] == '\0')
    EXPECT_EQ(rendered.err.find(" has "), std::string::npos) << rendered.err;
  else
    EXPECT_NE(rendered.err.find(c.mapping), std::string::npos) << rendered.err;

  const tooltest::Sound in = tooltest::readWav(scratch.path("in.wav"));
  const tooltest::Sound out = tooltest::readWav(scratch.path("out.wav"));
  // The checks index the output by the input's length, so equal frame counts must be established
  // before they run.
  ASSERT_EQ(out.info.frames, in.info.frames);
  ASSERT_EQ(out.info.channels, 2);
  c.check(channelOf(in, 0), channelOf(in, 1), channelOf(out, 0), channelOf(out, 1));
}

// The row's name becomes the end of the test name, as in
// Kinds/DebianPlugin.LoadsListsAndDoesItsJob/ZamComp. GoogleTest requires such names to be unique
// and free of spaces and punctuation, which is why the description is kept apart.
INSTANTIATE_TEST_SUITE_P(Kinds, DebianPlugin, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &test) {
                           return std::string(test.param.name);
                         });

// A plug-in that takes no text has its parameter found by its own name all the same, and
// the refusal says how to set it instead.
TEST(DebianPluginSettings, ANameTheTextOfWhichIsRefusedIsStillFound) {
  const char *plugin = "/usr/lib/vst/lsp-plugins/compressor-mono.so";
  struct stat info;
  if (stat(plugin, &info) != 0) {
    if (tooltest::underCi()) FAIL() << plugin << " is missing: install lsp-plugins-vst";
    GTEST_SKIP() << plugin << " is missing";
  }
  std::vector<std::string> command = tooltest::commandWords(COBALTMOUTH_RENDER_COMMAND);
  // 6 lies inside the range that the message reports, so the refusal concerns setting by text and
  // not the size of the value.
  for (const char *word : {"--plugin", plugin, "--set", "g_in=6", "--list"})
    command.push_back(word);
  const tooltest::Finished run = tooltest::run(command, 120.0);
  EXPECT_EQ(run.status, 2);
  // Finding g_in with its range in the message shows that the name was resolved before the value
  // was refused; an unknown name could not report a range.
  EXPECT_NE(run.err.find("g_in takes -inf to 60.00 dB, not \"6\" (or --set-normalized g_in=VALUE"),
            std::string::npos)
      << run.err;
}

} // namespace
