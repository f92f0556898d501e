// cobaltmouth-render with --carrier-midi: a standard MIDI file played by the carrier
// instrument becomes the carrier, so the microphone is vocoded on the chord's pitches.
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "midi_bytes.h"
#include "tests/support/tone_analysis.h"

extern char **environ;

namespace {

constexpr int kRate = 22050;

struct Result {
  int status = -1;
  std::string errors;
};

// Runs the renderer (under the emulator when there is one) with `args`, collecting stderr.
Result render(std::vector<std::string> args) {
  std::vector<std::string> command;
  const std::string words = COBALTMOUTH_RENDER_COMMAND;
  for (size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
    end = words.find(',', start);
    command.push_back(words.substr(start, end - start));
  }
  for (const char *fixed :
       {"--plugin", COBALTMOUTH_PLUGIN_PATH, "--carrier-plugin", COBALTMOUTH_CARRIER_PLUGIN_PATH})
    command.push_back(fixed);
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &a : command) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t child = -1;
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) child = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  Result result;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    result.errors.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return result;
}

class RenderMidi : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/cobaltmouth-render-midi-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // A broadband microphone: every band of the vocoder hears it.
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    std::vector<float> mic(kRate * 2);
    uint32_t state = 1;
    for (float &s : mic) {
      state = state * 1664525u + 1013904223u;
      s = 0.3f * static_cast<float>(static_cast<int32_t>(state)) / 2147483648.0f;
    }
    SNDFILE *file = sf_open(path("mic.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_writef_float(file, mic.data(), static_cast<sf_count_t>(mic.size()));
    sf_close(file);
    // An A major chord (A3, C#4, E4) held for the whole two seconds.
    using namespace miditest;
    const Bytes midi = join({header(0, 1, 480), track({{0, {0x90, 57, 100}},
                                                       {0, {0x90, 61, 100}},
                                                       {0, {0x90, 64, 100}},
                                                       {2400, {0x80, 57, 0}},
                                                       {0, {0x80, 61, 0}},
                                                       {0, {0x80, 64, 0}}})});
    std::ofstream(path("chord.mid"), std::ios::binary)
        .write(reinterpret_cast<const char *>(midi.data()), static_cast<long>(midi.size()));
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string path(const char *name) const { return dir + "/" + name; }

  std::string dir;
};

std::vector<float> leftChannel(const std::string &path) {
  SF_INFO info{};
  SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<float> interleaved(static_cast<size_t>(info.frames * info.channels));
  sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  std::vector<float> left(static_cast<size_t>(info.frames));
  for (size_t i = 0; i < left.size(); ++i) left[i] = interleaved[i * info.channels];
  return left;
}

// The output holds the chord's notes and not the notes between them.
TEST_F(RenderMidi, VocodesOnTheChordsPitches) {
  const Result r = render({"--set", "cons=0", "--bus", "3", "--carrier-midi", path("chord.mid"),
                           "--carrier-program", "Saw Choir", path("mic.wav"), path("out.wav")});
  ASSERT_EQ(r.status, 0) << r.errors;
  const std::vector<float> out = leftChannel(path("out.wav"));
  ASSERT_EQ(out.size(), static_cast<size_t>(kRate * 2));
  // One second from the middle, after the attack.
  const float *middle = out.data() + kRate / 2;
  auto power = [&](double note) {
    return testing_support::tonePower(middle, kRate, kRate, testing_support::noteHz(note));
  };
  const double weakestNote = std::min({power(57), power(61), power(64)});
  for (double between : {56.0, 58.5, 59.0, 62.5, 66.0})
    EXPECT_LT(power(between), 0.01 * weakestNote) << between;
  EXPECT_GT(weakestNote, 1e-3);
}

TEST_F(RenderMidi, RefusesAMissingOrBrokenFileAndTwoCarriers) {
  std::ofstream(path("broken.mid")) << "MThd not really";
  struct Case {
    std::vector<std::string> args;
    const char *message;
  };
  const Case cases[] = {
      {{"--carrier-midi", path("missing.mid"), path("mic.wav"), path("x.wav")},
       "cannot read MIDI file"},
      {{"--carrier-midi", path("broken.mid"), path("mic.wav"), path("x.wav")},
       "not a standard MIDI file"},
      {{"--carrier-midi", path("chord.mid"), "--carrier", path("mic.wav"), path("mic.wav"),
        path("x.wav")},
       "exclude each other"},
      {{"--carrier-midi", path("chord.mid"), "--carrier-program", "Nothing", path("mic.wav"),
        path("x.wav")},
       "no program \"Nothing\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    const Result r = render(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    EXPECT_EQ(access(path("x.wav").c_str(), F_OK), -1);
  }
}

} // namespace
