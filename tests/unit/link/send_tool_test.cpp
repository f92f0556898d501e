// SPDX-License-Identifier: MIT
// cobaltmouth-send as a user runs it: argument errors, and runs whose blocks a reader in
// this process receives through the (private) link file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/link_bus_claim.h"
#include "link/link_publisher.h"
#include "link/link_reader.h"
#include "link_fixture.h"

extern char **environ;

namespace {

using audiolink::LinkSegment;

std::vector<std::string> split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);)
    if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string contentsOf(const std::string &path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

void sleepMs(long ms) {
  const timespec pause = {ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&pause, nullptr);
}

// One run of the tool (under the target's emulator, whose words are separated by '|'), its stdout
// and stderr in files.
class ToolRun {
public:
  explicit ToolRun(const std::vector<std::string> &args) {
    std::vector<std::string> command = split(COBALTMOUTH_EMULATOR, '|');
    command.push_back(COBALTMOUTH_SEND_PATH);
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &part : command) argv.push_back(part.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ToolRun() {
    if (pid_ > 0 && !finished()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0; }
  bool finished() {
    if (status_ < 0 && pid_ > 0 && waitpid(pid_, &status_, WNOHANG) != pid_) status_ = -1;
    return status_ >= 0;
  }
  // Exit code, or -1 when it did not exit normally within the time.
  int wait(long timeoutMs = 20000) {
    for (long waited = 0; !finished() && waited < timeoutMs; waited += 5) sleepMs(5);
    return finished() && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  void signal(int number) { kill(pid_, number); }
  pid_t pid() const { return pid_; }
  std::string err() const { return contentsOf(err_); }
  std::string out() const { return contentsOf(out_); }

private:
  linktest::TempDir dir_;
  std::string out_ = dir_.file("stdout");
  std::string err_ = dir_.file("stderr");
  pid_t pid_ = -1;
  int status_ = -1;
};

// A float file, so every sample arrives exactly as written.
struct TestFile {
  TestFile(int channelCount, int frameCount, int frameRate)
      : channels(channelCount), frames(frameCount), rate(frameRate) {
    SF_INFO info = {};
    info.channels = channels;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> interleaved;
    for (int i = 0; i < frames; ++i)
      for (int c = 0; c < channels; ++c) interleaved.push_back(sample(i, c));
    sf_writef_float(file, interleaved.data(), frames);
    sf_close(file);
  }
  static float sample(int frame, int channel) {
    return static_cast<float>((frame * 37 + channel * 1011) % 2000) / 2000.0f - 0.5f;
  }
  // The sample a mono file sends on the right channel is its only one.
  float expected(int frame, int channel) const {
    return sample(frame % frames, channels == 1 ? 0 : channel);
  }

  linktest::TempDir dir;
  std::string path = dir.file("carrier.wav");
  int channels, frames, rate;
};

// The tool's link file; this program runs with a private /dev/shm.
LinkSegment *link() {
  static LinkSegment *segment = audiolink::openLinkSegment();
  return segment;
}

// Forgets earlier runs: every bus starts again from publication 1.
void clearLink() {
  for (audiolink::LinkBus &bus : link()->buses) bus.publishCount = 0;
}

double secondsSince(uint64_t start) {
  return static_cast<double>(audiolink::monotonicClockNs() - start) / 1e9;
}

// Keeps the claim word of a bus fresh, token and all, as a holder that renews it does (a
// thread of this program, every few milliseconds), without touching anything else.
class FreshClaim {
public:
  FreshClaim(LinkSegment *segment, int bus)
      : word_(segment->buses[bus - 1].claim), thread_([this] {
          while (!stop_.load()) {
            const uint64_t nowMs = audiolink::monotonicClockNs() / 1000000;
            word_.store((word_.load() & ~uint64_t{0xFFFFFFFF}) | static_cast<uint32_t>(nowMs));
            sleepMs(5);
          }
        }) {}
  ~FreshClaim() {
    stop_.store(true);
    thread_.join();
  }

private:
  std::atomic_ref<uint64_t> word_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One sender per bus: a bus that another sender holds (this program, or a running tool) is
// refused with one line naming the bus and the holder, and nothing is published on it.
TEST(SendTool, ABusInUseIsRefusedNamingTheBusAndItsHolder) {
  clearLink();
  {
    audiolink::BusClaim held(link());
    ASSERT_EQ(held.claim(3), audiolink::ClaimResult::Claimed);
    // Held however long the tool takes to start (under an emulator, on a loaded machine).
    const FreshClaim fresh(link(), 3);
    ToolRun refused({"--bus", "3", "--chord", "60", "--seconds", "5"});
    ASSERT_TRUE(refused.started());
    EXPECT_EQ(refused.wait(), 1);
    EXPECT_EQ(refused.err(), "cobaltmouth-send: bus 3 is in use by another sender (process " +
                                 std::to_string(getpid()) + ")\n");
    EXPECT_EQ(link()->buses[2].publishCount, 0u);
  }

  ToolRun first({"--bus", "2", "--chord", "60", "--seconds", "20"});
  ASSERT_TRUE(first.started());
  const uint64_t start = audiolink::monotonicClockNs();
  while (link()->buses[1].publishCount == 0 && secondsSince(start) < 15) sleepMs(5);
  ASSERT_GT(link()->buses[1].publishCount, 0u) << first.err();
  ToolRun second({"--bus", "2", "--chord", "64", "--seconds", "5"});
  EXPECT_EQ(second.wait(), 1);
  EXPECT_EQ(second.err(), "cobaltmouth-send: bus 2 is in use by another sender (process " +
                              std::to_string(first.pid()) + ")\n");
  ToolRun otherBus({"--bus", "4", "--chord", "64", "--seconds", "0.1"});
  EXPECT_EQ(otherBus.wait(), 0) << otherBus.err();
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait(), 0);
}

// What a hostile process, or a stray write, leaves in the header of a bus this program
// holds: the refused tool names a process only when it is the holder's own, written with
// its claim, and says the holder is unknown otherwise; a renewal by the holder puts its
// name back.
TEST(SendTool, AnInUseMessageNamesTheRealHolderOrNone) {
  clearLink();
  // A process that runs and holds nothing.
  const pid_t bystander = fork();
  if (bystander == 0) {
    pause();
    _exit(0);
  }
  const std::string self = std::to_string(getpid());
  struct Case {
    const char *what;
    std::function<void(audiolink::LinkBus &)> write;
    bool renewAfter;
    std::string named;
  };
  const auto pidOf = [](uint32_t pid) {
    return [pid](audiolink::LinkBus &bus) { std::atomic_ref(bus.senderPid).store(pid); };
  };
  const Case cases[] = {
      {"nothing", [](audiolink::LinkBus &) {}, false, self},
      {"the id of a running process that holds nothing", pidOf(static_cast<uint32_t>(bystander)),
       false, "unknown"},
      {"an id that no process has", pidOf(0x3FFFFFFF), false, "unknown"},
      {"the id of a running process, then the holder renews",
       pidOf(static_cast<uint32_t>(bystander)), true, self},
      {"a claim word of another token",
       [](audiolink::LinkBus &bus) {
         std::atomic_ref(bus.claim).store(std::atomic_ref(bus.claim).load() ^ (uint64_t{1} << 40));
       },
       false, "unknown"},
      {"another check",
       [](audiolink::LinkBus &bus) {
         std::atomic_ref(bus.holderCheck).store(std::atomic_ref(bus.holderCheck).load() + 1);
       },
       false, "unknown"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    audiolink::BusClaim held(link());
    ASSERT_EQ(held.claim(3), audiolink::ClaimResult::Claimed);
    c.write(link()->buses[2]);
    if (c.renewAfter) {
      ASSERT_EQ(held.claim(3), audiolink::ClaimResult::Claimed);
    }
    {
      const FreshClaim fresh(link(), 3);
      ToolRun refused({"--bus", "3", "--chord", "60", "--seconds", "5"});
      ASSERT_TRUE(refused.started());
      EXPECT_EQ(refused.wait(), 1);
      EXPECT_EQ(refused.err(),
                "cobaltmouth-send: bus 3 is in use by another sender (process " + c.named + ")\n");
    }
    std::atomic_ref(link()->buses[2].claim).store(0);
  }
  kill(bystander, SIGKILL);
  waitpid(bystander, nullptr, 0);
}

// The tool gives its bus up when it ends, by its time running out or by a signal: a sender
// that waited takes the bus at once, with no timeout to wait out.
TEST(SendTool, AWaitingSenderTakesTheBusWhenTheToolEnds) {
  for (const bool signalled : {false, true}) {
    SCOPED_TRACE(signalled ? "stopped by SIGTERM" : "its time ran out");
    clearLink();
    ToolRun run({"--bus", "2", "--chord", "60", "--seconds", signalled ? "20" : "1"});
    ASSERT_TRUE(run.started());
    const uint64_t start = audiolink::monotonicClockNs();
    while (link()->buses[1].publishCount == 0 && secondsSince(start) < 15) sleepMs(5);
    ASSERT_GT(link()->buses[1].publishCount, 0u) << run.err();
    audiolink::BusClaim waiting(link());
    EXPECT_EQ(waiting.claim(2), audiolink::ClaimResult::InUse);
    if (signalled) run.signal(SIGTERM);
    EXPECT_EQ(run.wait(), 0) << run.err();
    EXPECT_EQ(waiting.claim(2), audiolink::ClaimResult::Claimed);
  }
}

TEST(SendTool, HelpShowsTheUsage) {
  ToolRun run({"--help"});
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.wait(), 0);
  EXPECT_NE(run.out().find("usage: cobaltmouth-send"), std::string::npos);
  EXPECT_NE(run.out().find("--chord"), std::string::npos);
  EXPECT_EQ(run.err(), "");
}

TEST(SendTool, BadArgumentsGiveOneLineAndAFailure) {
  const TestFile threeChannels(3, 100, 44100);
  linktest::TempDir dir;
  const std::string garbage = dir.file("notes.wav");
  std::ofstream(garbage) << "this is not audio\n";
  struct Case {
    std::vector<std::string> args;
    const char *mentions;
  } cases[] = {
      {{}, "nothing to send"},
      {{dir.file("missing.wav")}, "No such file"},
      {{garbage}, "cannot read"},
      {{threeChannels.path}, "3 channels"},
      {{"--bus", "0", "--chord", "60"}, "bus must be 1 to 4"},
      {{"--bus", "5", "--chord", "60"}, "bus must be 1 to 4"},
      {{"--bus", "two", "--chord", "60"}, "bus must be 1 to 4"},
      {{"--chord", "60", "--bus"}, "needs a value"},
      {{"--block", "0", "--chord", "60"}, "block size"},
      {{"--block", "2049", "--chord", "60"}, "block size"},
      {{"--block", "64k", "--chord", "60"}, "block size"},
      {{"--block", "-1", "--chord", "60"}, "block size"},
      {{"--chord", "48,128"}, "MIDI notes"},
      {{"--chord", "48,,55"}, "MIDI notes"},
      {{"--seconds", "0.2", "--chord", "40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56"},
       "1 to 16 MIDI notes"},
      {{"--chord", "60", "--seconds", "0"}, "seconds"},
      {{"--chord", "60", "--rate", "100"}, "rate"},
      {{"--chord", "60", "--frobnicate"}, "unknown option"},
      {{"--chord", "60", threeChannels.path}, "not both"},
  };
  for (const Case &c : cases) {
    std::string joined;
    for (const std::string &arg : c.args) joined += arg + " ";
    SCOPED_TRACE(joined);
    ToolRun run(c.args);
    ASSERT_TRUE(run.started());
    EXPECT_GT(run.wait(), 0);
    const std::string err = run.err();
    EXPECT_EQ(err.rfind("cobaltmouth-send: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(c.mentions), std::string::npos) << err;
  }
}

// Runs the tool on a file while a reader takes its blocks; every block delivered must be
// the file's frames for that publication, and the run must take the file's playing time.
void sendAndReceive(const TestFile &file, int bus, int block) {
  clearLink();
  const int blocks = (file.frames + block - 1) / block;
  const auto lastBlock = static_cast<uint32_t>(blocks);
  const uint64_t start = audiolink::monotonicClockNs();
  ToolRun run({"--bus", std::to_string(bus), "--block", std::to_string(block), file.path});
  ASSERT_TRUE(run.started());
  audiolink::LinkReader reader(link());
  std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
  std::set<uint32_t> received;
  int damaged = 0;
  while (!run.finished() || !received.count(lastBlock)) {
    if (run.finished() && secondsSince(start) > 30) break;
    // One block read for each one published, as a host on the sender's clock would.
    const uint32_t count = link()->buses[bus - 1].publishCount;
    const bool behind = count > 0 && (!reader.following() || reader.nextPublication() <= count);
    // The last block is read at its own length, as the sender published it.
    const int next = reader.following() ? static_cast<int>(reader.nextPublication()) : 1;
    const int length = std::max(1, std::min(block, file.frames - (next - 1) * block));
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    if (!behind ||
        !reader.read(bus, left.data(), right.data(), length, audiolink::ReadTransport{})) {
      sleepMs(1);
      continue;
    }
    const uint32_t k = reader.nextPublication() - 1;
    if (!received.insert(k).second) {
      sleepMs(1);
      continue;
    }
    const int first = static_cast<int>(k - 1) * block;
    const int frames = std::min(block, file.frames - first);
    for (int i = 0; i < block; ++i) {
      const float wantLeft = i < frames ? file.expected(first + i, 0) : 0.0f;
      const float wantRight = i < frames ? file.expected(first + i, 1) : 0.0f;
      const auto at = static_cast<size_t>(i);
      if (left[at] != wantLeft || right[at] != wantRight) {
        ++damaged;
        break;
      }
    }
  }
  EXPECT_EQ(run.wait(), 0) << run.err();
  EXPECT_GE(secondsSince(start), 0.8 * file.frames / file.rate) << "sent faster than real time";
  EXPECT_EQ(link()->buses[bus - 1].publishCount, static_cast<uint32_t>(blocks));
  EXPECT_EQ(damaged, 0);
  EXPECT_EQ(reader.counters().jumps, 0u) << "a reader on the sender's clock never jumps";
  EXPECT_TRUE(received.count(lastBlock)) << "the last block never arrived";
  EXPECT_GE(received.size(), lastBlock * 9 / 10u) << "of " << blocks;
  EXPECT_NE(run.out().find("bus " + std::to_string(bus)), std::string::npos) << run.out();
}

TEST(SendTool, MonoFileArrivesOnBothChannels) { sendAndReceive(TestFile(1, 13000, 44100), 1, 256); }

TEST(SendTool, StereoFileArrivesOnTheChosenBusInBlocksOfTheChosenSize) {
  sendAndReceive(TestFile(2, 7000, 22050), 3, 300);
}

// From a bus whose publications are new, and from one whose count is about to reach the
// end of its 32 bits: numbers go on from 1 there, never 0.
TEST(SendTool, LoopingFileStartsAgainInsideABlock) {
  for (const uint32_t firstCount : {0u, UINT32_MAX - 9}) {
    SCOPED_TRACE(firstCount);
    clearLink();
    audiolink::LinkBus &bus = link()->buses[3];
    bus.publishCount = firstCount;
    const TestFile file(2, 1000, 8000);
    ToolRun run({"--loop", "--seconds", "0.5", "--bus", "4", file.path});
    ASSERT_TRUE(run.started());
    ASSERT_EQ(run.wait(), 0) << run.err();
    // 0.5 s at 8000 Hz: 4000 frames in 15 blocks of 256 and one of 160.
    std::vector<uint32_t> numbers;
    for (uint32_t k = firstCount; numbers.size() < 16;)
      numbers.push_back(k = audiolink::publicationAfter(k));
    ASSERT_EQ(bus.publishCount, numbers.back());
    // Each block whose slot no later one took.
    for (size_t j = 0; j < numbers.size(); ++j) {
      const uint32_t k = numbers[j];
      const bool overwritten = std::any_of(
          numbers.begin() + static_cast<long>(j) + 1, numbers.end(),
          [&](uint32_t later) { return audiolink::slotOf(later) == audiolink::slotOf(k); });
      if (overwritten) continue;
      SCOPED_TRACE(k);
      const audiolink::LinkSlot &slot = bus.slots[audiolink::slotOf(k)];
      ASSERT_EQ(slot.sequence, 2 * k);
      ASSERT_EQ(slot.frameCount, j == 15 ? 160 : 256);
      for (int i = 0; i < slot.frameCount; ++i) {
        const int frame = static_cast<int>(j) * 256 + i;
        ASSERT_EQ(slot.left[i], file.expected(frame, 0)) << i;
        ASSERT_EQ(slot.right[i], file.expected(frame, 1)) << i;
      }
    }
  }
}

TEST(SendTool, ChordRunsForTheGivenTimeAtTheGivenRate) {
  clearLink();
  const uint64_t start = audiolink::monotonicClockNs();
  ToolRun run({"--chord", "48,55,60", "--rate", "8000", "--seconds", "0.5", "--block", "100",
               "--bus", "2"});
  ASSERT_TRUE(run.started());
  ASSERT_EQ(run.wait(), 0) << run.err();
  EXPECT_GE(secondsSince(start), 0.4);
  audiolink::LinkBus &bus = link()->buses[1];
  ASSERT_EQ(bus.publishCount, 40u);
  float peak = 0.0f;
  for (const audiolink::LinkSlot &slot : bus.slots) {
    EXPECT_EQ(slot.frameCount, 100);
    for (int i = 0; i < 100; ++i) {
      EXPECT_EQ(slot.left[i], slot.right[i]);
      peak = std::max(peak, std::fabs(slot.left[i]));
    }
  }
  EXPECT_GT(peak, 0.2f);
  EXPECT_LE(peak, 1.0f);
}

TEST(SendTool, StopsCleanlyOnSignals) {
  for (int number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(number);
    clearLink();
    ToolRun run({"--chord", "57", "--bus", "2"});
    ASSERT_TRUE(run.started());
    for (int waited = 0; link()->buses[1].publishCount < 5 && waited < 10000; waited += 5)
      sleepMs(5);
    ASSERT_GE(link()->buses[1].publishCount, 5u) << run.err();
    run.signal(number);
    EXPECT_EQ(run.wait(5000), 0);
    const uint32_t after = link()->buses[1].publishCount;
    sleepMs(50);
    EXPECT_EQ(link()->buses[1].publishCount, after) << "still publishing";
  }
}

} // namespace
