// SPDX-License-Identifier: MIT
// The tools under faults from outside: a carrier file cut short while it is read, signals
// in the middle of a render, a plug-in kept under /dev/shm (which the renderer's private
// namespace hides).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

constexpr int kRate = 22050;

std::vector<std::string> command(const char *joined, const std::vector<std::string> &args) {
  std::vector<std::string> argv = tooltest::commandWords(joined);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::vector<float> saw(int frames, int channels, double hz) {
  std::vector<float> samples;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      samples.push_back(static_cast<float>(0.4 * (std::fmod(i * hz * (c + 1) / kRate, 1.0) - 0.5)));
  return samples;
}

std::string fileBytes(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool exists(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Waits until `test` holds, for at most `seconds`.
template <class Test> bool eventually(Test test, double seconds) {
  for (int i = 0; i < static_cast<int>(seconds * 50); ++i) {
    if (test()) return true;
    usleep(20000);
  }
  return test();
}

// True when process `pid` has `path` open.
bool holdsOpen(pid_t pid, const std::string &path) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd/";
  for (int fd = 0; fd < 256; ++fd) {
    char target[PATH_MAX];
    const ssize_t n = readlink((dir + std::to_string(fd)).c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == path) return true;
  }
  return false;
}

// A microphone file fed through a named pipe, so the test decides when the renderer gets
// its audio: the bytes of a complete WAV file, handed over in two parts.
class PipedMicrophone {
public:
  PipedMicrophone(const tooltest::ScratchDir &scratch, int frames)
      : path_(scratch.path("mic.wav")) {
    tooltest::writeWav(scratch.path("mic-source.wav"), saw(frames, 1, 140.0), 1, kRate);
    bytes_ = fileBytes(scratch.path("mic-source.wav"));
    mkfifo(path_.c_str(), 0600);
    // A renderer that stops reading (it was signalled, or failed) makes a write fail with
    // EPIPE instead of ending the test program.
    signal(SIGPIPE, SIG_IGN);
  }
  ~PipedMicrophone() {
    if (fd_ >= 0) close(fd_);
  }
  const std::string &path() const { return path_; }

  // Opens the pipe once the renderer reads it, and writes the header and `share` of the file.
  bool open(double share) {
    if (!eventually(
            [&] { return (fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; },
            60.0))
      return false;
    return writeUpTo(static_cast<size_t>(share * static_cast<double>(bytes_.size())));
  }
  // Writes the rest and closes the pipe.
  bool finish() {
    const bool ok = writeUpTo(bytes_.size());
    close(fd_);
    fd_ = -1;
    return ok;
  }

private:
  // Gives up when the reader takes nothing for 10 seconds.
  bool writeUpTo(size_t end) {
    while (written_ < end) {
      pollfd ready = {fd_, POLLOUT, 0};
      if (poll(&ready, 1, 10000) != 1) return false;
      const ssize_t n = write(fd_, bytes_.data() + written_, end - written_);
      if (n < 0 && errno == EAGAIN) continue;
      if (n <= 0) return false;
      written_ += static_cast<size_t>(n);
    }
    return true;
  }
  std::string path_;
  std::string bytes_;
  int fd_ = -1;
  size_t written_ = 0;
};

// How the carrier file is cut short: to nothing, or to its header alone.
enum class Cut { ToNothing, ToHeader };

void cutShort(const std::string &path, Cut cut, int frames, int channels) {
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  const off_t header = info.st_size - static_cast<off_t>(frames) * channels * 4;
  ASSERT_EQ(truncate(path.c_str(), cut == Cut::ToNothing ? 0 : header), 0) << std::strerror(errno);
}

class ToolFaults : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_FALSE(scratch.dir().empty()); }
  tooltest::ScratchDir scratch;
};

// A read that yields nothing ends the carrier: render finishes with the rest of the
// carrier silent, and send --loop ends with a message, instead of spinning for ever.
TEST_F(ToolFaults, ACarrierCutShortWhileReadEndsIt) {
  constexpr int kCarrierFrames = kRate / 2;
  for (const Cut cut : {Cut::ToNothing, Cut::ToHeader}) {
    const char *what = cut == Cut::ToNothing ? "cut to nothing" : "cut to its header";
    tooltest::writeWav(scratch.path("carrier.wav"), saw(kCarrierFrames, 2, 110.0), 2, kRate);
    {
      SCOPED_TRACE(std::string("render, carrier ") + what);
      std::remove(scratch.path("out.wav").c_str());
      std::remove(scratch.path("mic.wav").c_str());
      PipedMicrophone mic(scratch, 2 * kRate);
      tooltest::Running render(
          command(COBALTMOUTH_RENDER_COMMAND,
                  {"--plugin", COBALTMOUTH_PLUGIN_PATH, "--carrier", scratch.path("carrier.wav"),
                   mic.path(), scratch.path("out.wav")}));
      ASSERT_TRUE(render.started());
      ASSERT_TRUE(mic.open(0.25));
      ASSERT_TRUE(
          eventually([&] { return holdsOpen(render.pid(), scratch.path("carrier.wav")); }, 60.0));
      cutShort(scratch.path("carrier.wav"), cut, kCarrierFrames, 2);
      EXPECT_TRUE(mic.finish()) << "the renderer stopped reading its microphone";
      const tooltest::Finished done = render.wait(20.0);
      EXPECT_FALSE(done.timedOut);
      EXPECT_EQ(done.status, 0) << done.err;
      EXPECT_EQ(tooltest::readWav(scratch.path("out.wav")).info.frames, 2 * kRate);
    }
    {
      SCOPED_TRACE(std::string("send --loop, carrier ") + what);
      tooltest::writeWav(scratch.path("carrier.wav"), saw(kCarrierFrames, 2, 110.0), 2, kRate);
      tooltest::Running send(
          command(COBALTMOUTH_SEND_COMMAND, {"--loop", scratch.path("carrier.wav")}));
      ASSERT_TRUE(send.waitForOutput("sending", 60.0));
      cutShort(scratch.path("carrier.wav"), cut, kCarrierFrames, 2);
      const tooltest::Finished done = send.wait(10.0);
      EXPECT_FALSE(done.timedOut) << "send --loop went on after its file was cut short";
      EXPECT_EQ(done.status, 1);
      EXPECT_NE(done.err.find("holds no audio any more"), std::string::npos) << done.err;
    }
  }
}

TEST_F(ToolFaults, SignalsStopSendLoopingAFile) {
  tooltest::writeWav(scratch.path("carrier.wav"), saw(kRate / 4, 2, 110.0), 2, kRate);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(number));
    tooltest::Running send(
        command(COBALTMOUTH_SEND_COMMAND, {"--loop", scratch.path("carrier.wav")}));
    ASSERT_TRUE(send.waitForOutput("sending", 60.0));
    usleep(300000); // past the first loop pass
    send.signal(number);
    const tooltest::Finished done = send.wait(10.0);
    EXPECT_FALSE(done.timedOut);
    EXPECT_EQ(done.status, 0) << done.err;
  }
}

// Interrupted, the renderer ends by the signal as a program does, leaves no partial file
// and the earlier output as it was.
TEST_F(ToolFaults, ASignalDuringRenderLeavesNoPartialFile) {
  const std::vector<float> earlier(400, 0.125f);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(number));
    std::remove(scratch.path("mic.wav").c_str());
    tooltest::writeWav(scratch.path("out.wav"), earlier, 2, kRate);
    PipedMicrophone mic(scratch, kRate);
    tooltest::Running render(
        command(COBALTMOUTH_RENDER_COMMAND,
                {"--plugin", COBALTMOUTH_PLUGIN_PATH, mic.path(), scratch.path("out.wav")}));
    ASSERT_TRUE(render.started());
    const std::string partial = scratch.path(".out.wav.partial-" + std::to_string(render.pid()));
    ASSERT_TRUE(mic.open(0.5));
    ASSERT_TRUE(eventually([&] { return exists(partial); }, 60.0));
    render.signal(number);
    const tooltest::Finished done = render.wait(10.0);
    EXPECT_FALSE(done.timedOut);
    EXPECT_EQ(done.signal, number) << "status " << done.status << ": " << done.err;
    EXPECT_FALSE(exists(partial));
    EXPECT_EQ(tooltest::readWav(scratch.path("out.wav")).samples, earlier);
  }
}

// The renderer loads a plug-in from wherever it was named, /dev/shm included, and renders
// exactly as from the build tree.
TEST_F(ToolFaults, APlugInUnderDevShmStillLoads) {
  tooltest::writeWav(scratch.path("mic.wav"), saw(kRate / 2, 1, 140.0), 1, kRate);
  tooltest::writeWav(scratch.path("carrier.wav"), saw(kRate / 2, 2, 110.0), 2, kRate);
  const auto renderWith = [&](const std::string &plugin, const std::string &out) {
    return tooltest::run(command(COBALTMOUTH_RENDER_COMMAND,
                                 {"--plugin", plugin, "--carrier", scratch.path("carrier.wav"),
                                  scratch.path("mic.wav"), out}));
  };
  const tooltest::Finished reference = renderWith(COBALTMOUTH_PLUGIN_PATH, scratch.path("ref.wav"));
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::vector<float> expected = tooltest::readWav(scratch.path("ref.wav")).samples;
  ASSERT_FALSE(expected.empty());
  const std::string pluginBytes = fileBytes(COBALTMOUTH_PLUGIN_PATH);
  for (const std::string &dir : {std::string("/dev/shm"), scratch.dir()}) {
    SCOPED_TRACE(dir);
    const std::string copy = dir + "/cobaltmouth-copy-" + std::to_string(getpid()) + ".so";
    std::ofstream(copy, std::ios::binary) << pluginBytes;
    const tooltest::Finished run = renderWith(copy, scratch.path("copy.wav"));
    std::remove(copy.c_str());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(tooltest::readWav(scratch.path("copy.wav")).samples, expected);
  }
}

} // namespace
