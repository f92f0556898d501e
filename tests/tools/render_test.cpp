// SPDX-License-Identifier: MIT
// cobaltmouth-render run as a user runs it: files in, a file out, one-line errors, and no
// trace on the link file of the namespace it was started in.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

using tooltest::readWav;
using tooltest::Sound;

constexpr int kRate = 22050;

struct Result {
  int status = -1;
  std::string errors;
};

// Runs the renderer with `args`, collecting what it writes to stderr.
Result render(const std::vector<std::string> &args) {
  std::vector<std::string> command = tooltest::commandWords(COBALTMOUTH_RENDER_COMMAND);
  command.push_back("--plugin");
  command.push_back(COBALTMOUTH_PLUGIN_PATH);
  command.insert(command.end(), args.begin(), args.end());
  const tooltest::Finished finished = tooltest::run(command);
  return {finished.status, finished.err};
}

void writeWav(const std::string &path, const std::vector<float> &interleaved, int channels) {
  tooltest::writeWav(path, interleaved, channels, kRate);
}

class RenderTool : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/cobaltmouth-render-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // A mono microphone of sung syllables and a stereo saw carrier of half its length.
    std::vector<float> mic(static_cast<size_t>(kRate) * 2);
    for (size_t i = 0; i < mic.size(); ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double syllable = std::fmod(t, 0.4) < 0.25 ? 1.0 : 0.0;
      mic[i] = static_cast<float>(0.3 * syllable * (std::fmod(t * 140.0, 1.0) - 0.5) *
                                  (1.0 + std::sin(2 * M_PI * 800 * t)));
    }
    writeWav(path("mic.wav"), mic, 1);
    std::vector<float> carrier(static_cast<size_t>(kRate) * 2);
    for (size_t i = 0; i < carrier.size() / 2; ++i) {
      const double t = static_cast<double>(i) / kRate;
      carrier[2 * i] = static_cast<float>(0.4 * (std::fmod(t * 110.0, 1.0) - 0.5));
      carrier[2 * i + 1] = static_cast<float>(0.4 * (std::fmod(t * 164.8, 1.0) - 0.5));
    }
    writeWav(path("carrier.wav"), carrier, 2);
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string path(const char *name) const { return dir + "/" + name; }

  std::string dir;
};

double energy(const Sound &sound) {
  double sum = 0.0;
  for (float v : sound.samples) {
    const double x = v;
    sum += x * x;
  }
  return sum;
}

TEST_F(RenderTool, VocodesTheCarrierDeterministically) {
  for (const char *name : {"a.wav", "b.wav"}) {
    const Result r = render(
        {"--program", "Robot", "--carrier", path("carrier.wav"), path("mic.wav"), path(name)});
    ASSERT_EQ(r.status, 0) << r.errors;
  }
  const Sound a = readWav(path("a.wav"));
  const Sound b = readWav(path("b.wav"));
  EXPECT_EQ(a.info.channels, 2);
  EXPECT_EQ(a.info.samplerate, kRate);
  EXPECT_EQ(a.info.frames, kRate * 2);
  EXPECT_GT(energy(a), 1.0);
  for (float v : a.samples) ASSERT_TRUE(std::isfinite(v));
  EXPECT_EQ(a.samples, b.samples) << "the carrier is published in lockstep with the blocks";
}

// The carrier is half the microphone's length: repeated, it keeps the second half vocoded.
TEST_F(RenderTool, ShortCarrierRepeatsToTheMicrophonesLength) {
  const Result r = render(
      {"--set", "cons=0", "--carrier", path("carrier.wav"), path("mic.wav"), path("out.wav")});
  ASSERT_EQ(r.status, 0) << r.errors;
  const Sound out = readWav(path("out.wav"));
  ASSERT_EQ(out.info.frames, kRate * 2);
  const size_t half = out.samples.size() / 2;
  double first = 0.0, second = 0.0;
  for (size_t i = 0; i < out.samples.size(); ++i) {
    const double x = out.samples[i];
    (i < half ? first : second) += x * x;
  }
  EXPECT_GT(first, 1.0);
  EXPECT_GT(second, 0.5 * first);
}

TEST_F(RenderTool, SettingsReachThePlugin) {
  // Synth with no carrier and no consonants: nothing to vocode.
  Result r = render({"--set", "cons=0", path("mic.wav"), path("silent.wav")});
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(energy(readWav(path("silent.wav"))), 0.0);
  // The carrier on bus 3 is heard only when the plug-in reads bus 3.
  r = render({"--set", "cons=0", "--bus", "3", "--carrier", path("carrier.wav"), "--block", "100",
              path("mic.wav"), path("bus3.wav")});
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_GT(energy(readWav(path("bus3.wav"))), 1.0);
  r = render({"--set", "cons=0", "--set", "source=Noise", "--set", "bands=8", "--rate", "44100",
              path("mic.wav"), path("noise.flac")});
  ASSERT_EQ(r.status, 0) << r.errors;
  const Sound noise = readWav(path("noise.flac"));
  EXPECT_EQ(noise.info.samplerate, 44100);
  EXPECT_GT(energy(noise), 1.0);
}

// A copy of `source` (a WAV file of 32-bit floats) whose header gives `rate`.
void copyAtRate(const std::string &source, const std::string &copy, uint32_t rate) {
  std::ifstream in(source, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.compare(12, 4, "fmt "), 0) << source;
  uint16_t channels;
  std::memcpy(&channels, bytes.data() + 22, 2);
  const uint32_t byteRate = rate * channels * 4;
  std::memcpy(bytes.data() + 24, &rate, 4);
  std::memcpy(bytes.data() + 28, &byteRate, 4);
  std::ofstream(copy, std::ios::binary) << bytes;
}

TEST_F(RenderTool, FailuresAreOneLineAndLeaveTheOutputAlone) {
  writeWav(path("keep.wav"), std::vector<float>(200, 0.25f), 2);
  // Files at rates the plug-in cannot run at, as --rate refuses them.
  for (const uint32_t rate : {1u, 999u, 768001u, 2000000u}) {
    const std::string at = std::to_string(rate);
    copyAtRate(path("mic.wav"), dir + "/mic-" + at + ".wav", rate);
    copyAtRate(path("carrier.wav"), dir + "/carrier-" + at + ".wav", rate);
  }
  // Status 2 for arguments that cannot be used, 1 for failures while running.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{"--program", "Robo", path("mic.wav"), path("keep.wav")}, 2, "unknown program \"Robo\""},
      {{"--set", "nosuch=1", path("mic.wav"), path("keep.wav")}, 2, "unknown parameter \"nosuch\""},
      {{"--set", "mic=Middle", path("mic.wav"), path("keep.wav")},
       2,
       "mic takes Left, Right or Sum, not \"Middle\""},
      {{"--set", "formant", path("mic.wav"), path("keep.wav")}, 2, "--set takes NAME=TEXT"},
      {{path("missing.wav"), path("keep.wav")}, 1, "cannot read microphone file"},
      {{"--carrier", path("missing.wav"), path("mic.wav"), path("keep.wav")},
       1,
       "cannot read carrier file"},
      {{"--block", "4096", path("mic.wav"), path("keep.wav")}, 2, "--block takes 1 to 2048"},
      {{"--rate", "999", path("mic.wav"), path("keep.wav")}, 2, "--rate takes 1000 to 768000 Hz"},
      {{path("mic-1.wav"), path("keep.wav")},
       1,
       "microphone file " + path("mic-1.wav") + " is at 1 Hz; a render takes 1000 to 768000 Hz"},
      {{path("mic-999.wav"), path("keep.wav")}, 1, "is at 999 Hz; a render takes 1000"},
      {{path("mic-768001.wav"), path("keep.wav")}, 1, "is at 768001 Hz; a render takes 1000"},
      {{path("mic-2000000.wav"), path("keep.wav")}, 1, "is at 2000000 Hz; a render takes 1000"},
      // A rate given with --rate does not make a file's own rate one the plug-in runs at.
      {{"--rate", "44100", path("mic-2000000.wav"), path("keep.wav")}, 1, "is at 2000000 Hz"},
      {{"--carrier", path("carrier-1.wav"), path("mic.wav"), path("keep.wav")},
       1,
       "carrier file " + path("carrier-1.wav") + " is at 1 Hz; a render takes 1000 to 768000 Hz"},
      {{"--carrier", path("carrier-2000000.wav"), path("mic.wav"), path("keep.wav")},
       1,
       "is at 2000000 Hz; a render takes 1000"},
  };
  for (const Case &c : cases) {
    const Result r = render(c.args);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
    EXPECT_EQ(readWav(path("keep.wav")).samples, std::vector<float>(200, 0.25f)) << c.message;
  }
  struct stat info;
  EXPECT_NE(stat(path("keep.wav.partial").c_str(), &info), 0);
}

// The renderer's link file lives in a namespace of its own; this (private) /dev/shm stays
// empty.
TEST_F(RenderTool, LeavesNoLinkFileBehind) {
  const Result r = render({"--carrier", path("carrier.wav"), path("mic.wav"), path("x.wav")});
  ASSERT_EQ(r.status, 0) << r.errors;
  struct stat info;
  EXPECT_NE(stat("/dev/shm/zembra7_pelorix_link_v1", &info), 0);
}

} // namespace
