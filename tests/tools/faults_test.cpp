// SPDX-License-Identifier: MIT
// The tools under faults from outside: a carrier file cut short while it is read, signals
// in the middle of a render, inputs that are not files, a plug-in kept under /dev/shm (which
// the renderer's private namespace hides).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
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

// The FIFO that the probe plug-in waits on in its first process call: once the test has
// opened it, the host is inside that call and stays there until the test closes it.
class Hold {
public:
  explicit Hold(const tooltest::ScratchDir &scratch) : path_(scratch.path("hold")) {
    mkfifo(path_.c_str(), 0600);
  }
  ~Hold() {
    release();
    unlink(path_.c_str());
  }
  std::pair<std::string, std::string> environment() const {
    return {"COBALTMOUTH_PROBE_HOLD", path_};
  }
  // True once the host is held: opening the write end succeeds only while the probe has the
  // read end open.
  bool reached() {
    return eventually(
        [&] { return (fd_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, 60.0);
  }
  // Lets the host go on.
  void release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

private:
  std::string path_;
  int fd_ = -1;
};

// The renderer with the probe plug-in, held in its first process call.
std::vector<std::string> heldRender(const std::vector<std::string> &args) {
  std::vector<std::string> all = {"--plugin", COBALTMOUTH_PROBE_PLUGIN_PATH};
  all.insert(all.end(), args.begin(), args.end());
  return command(COBALTMOUTH_RENDER_COMMAND, all);
}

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
      tooltest::writeWav(scratch.path("mic.wav"), saw(2 * kRate, 1, 140.0), 1, kRate);
      Hold hold(scratch);
      tooltest::Running render(heldRender({"--carrier", scratch.path("carrier.wav"),
                                           scratch.path("mic.wav"), scratch.path("out.wav")}),
                               {hold.environment()});
      ASSERT_TRUE(render.started());
      ASSERT_TRUE(hold.reached());
      ASSERT_TRUE(holdsOpen(render.pid(), scratch.path("carrier.wav")));
      cutShort(scratch.path("carrier.wav"), cut, kCarrierFrames, 2);
      hold.release();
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

// In the sanitizer tree the address sanitizer takes SIGSEGV with a handler of its own, which
// the renderer leaves in place (it reports and ends with status 1, even for a SIGSEGV sent by
// kill): there the renderer runs without it, so the signal is the renderer's as elsewhere.
std::pair<std::string, std::string> noSanitizerSegvHandler() {
  const char *options = std::getenv("ASAN_OPTIONS");
  return {"ASAN_OPTIONS", std::string(options != nullptr ? options : "") +
                              (options != nullptr && *options != '\0' ? ":" : "") +
                              "handle_segv=0"};
}

// Ended by a signal, the renderer ends as the signal would have ended it, and leaves no
// partial file and the earlier output as it was: every signal whose default is to end the
// process, those that dump core included. One that it was started ignoring stays ignored.
TEST_F(ToolFaults, ASignalThatEndsARenderLeavesNoPartialFile) {
  // A signal that dumps core writes no core file here.
  const rlimit noCore = {0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
  struct Case {
    int number;
    bool ignoredAtStart;
  };
  const Case cases[] = {{SIGINT, false},  {SIGTERM, false}, {SIGHUP, false},       {SIGQUIT, false},
                        {SIGPIPE, false}, {SIGUSR1, false}, {SIGUSR2, false},      {SIGALRM, false},
                        {SIGABRT, false}, {SIGSEGV, false}, {SIGRTMIN + 2, false}, {SIGHUP, true},
                        {SIGPIPE, true}};
  const std::vector<float> earlier(400, 0.125f);
  tooltest::writeWav(scratch.path("mic.wav"), saw(kRate / 2, 1, 140.0), 1, kRate);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << strsignal(c.number) << (c.ignoredAtStart ? ", ignored at the start" : ""));
    tooltest::writeWav(scratch.path("out.wav"), earlier, 2, kRate);
    Hold hold(scratch);
    struct sigaction ignore = {}, kept = {};
    ignore.sa_handler = SIG_IGN;
    if (c.ignoredAtStart) sigaction(c.number, &ignore, &kept);
    tooltest::Running render(heldRender({scratch.path("mic.wav"), scratch.path("out.wav")}),
                             {hold.environment(), noSanitizerSegvHandler()});
    if (c.ignoredAtStart) sigaction(c.number, &kept, nullptr);
    ASSERT_TRUE(render.started());
    const std::string partial = scratch.path(".out.wav.partial-" + std::to_string(render.pid()));
    ASSERT_TRUE(hold.reached());
    ASSERT_TRUE(exists(partial));
    render.signal(c.number);
    if (c.ignoredAtStart) {
      hold.release();
      const tooltest::Finished done = render.wait(20.0);
      EXPECT_EQ(done.status, 0) << "ended by " << done.signal << ": " << done.err;
      EXPECT_EQ(tooltest::readWav(scratch.path("out.wav")).info.frames, kRate / 2);
      continue;
    }
    const tooltest::Finished done = render.wait(10.0);
    EXPECT_FALSE(done.timedOut);
    EXPECT_EQ(done.signal, c.number) << "status " << done.status << ": " << done.err;
    EXPECT_FALSE(exists(partial));
    EXPECT_EQ(tooltest::readWav(scratch.path("out.wav")).samples, earlier);
  }
}

// An input that is not a regular file is refused at once with one line, whichever input it
// is: a FIFO would make the open wait for a writer that never comes.
TEST_F(ToolFaults, AnInputThatIsNotARegularFileIsRefusedAtOnce) {
  tooltest::writeWav(scratch.path("mic.wav"), saw(kRate / 2, 1, 140.0), 1, kRate);
  const std::string fifo = scratch.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(scratch.path("folder").c_str(), 0700), 0);
  const std::string mic = scratch.path("mic.wav");
  const std::string out = scratch.path("out.wav");
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string named;
  };
  const Case cases[] = {
      {"microphone", {fifo, out}, fifo},
      {"carrier", {"--carrier", fifo, mic, out}, fifo},
      {"MIDI file", {"--carrier-midi", fifo, mic, out}, fifo},
      {"plug-in", {"--plugin", fifo, mic, out}, fifo},
      {"instrument", {"--carrier-follow", "--carrier-plugin", fifo, mic, out}, fifo},
      {"microphone, a folder", {scratch.path("folder"), out}, scratch.path("folder")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"--plugin", COBALTMOUTH_PLUGIN_PATH};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const tooltest::Finished done = tooltest::run(command(COBALTMOUTH_RENDER_COMMAND, args), 20.0);
    EXPECT_FALSE(done.timedOut) << "the renderer waited on " << c.named;
    EXPECT_EQ(done.status, 1) << done.err;
    EXPECT_NE(done.err.find(c.named + ": not a regular file\n"), std::string::npos) << done.err;
    EXPECT_EQ(std::count(done.err.begin(), done.err.end(), '\n'), 1) << done.err;
    EXPECT_FALSE(exists(out));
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
