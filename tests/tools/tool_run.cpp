// SPDX-License-Identifier: MIT
#include "tool_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

// Starts a command with its stdout and stderr sent into two pipes, gathers what arrives, and ends
// the process at a deadline. Both waiting methods pump the pipes through collect(), which appends
// to one shared result, so output read while looking for a text is still there in the final
// result. The rest writes and reads float WAV files and manages a scratch folder.
extern char **environ;

namespace tooltest {

namespace {
// Monotonic, so setting the system clock cannot stretch or cut short a deadline.
double nowSeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}
} // namespace

// Empty words are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty word.
std::vector<std::string> commandWords(const std::string &joined) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = joined.find(',', start)) != std::string::npos; start = end + 1)
    parts.push_back(joined.substr(start, end - start));
  parts.push_back(joined.substr(start));
  return parts;
}

Running::Running(std::vector<std::string> argv,
                 const std::vector<std::pair<std::string, std::string>> &environment) {
  std::vector<std::string> env;
  // Inherited variables that the caller also sets are dropped, so the child sees one value.
  // Comparing through the '=' keeps PATHX when only PATH is replaced.
  for (char **e = environ; *e != nullptr; ++e) {
    bool replaced = false;
    for (const auto &[name, value] : environment)
      replaced = replaced || std::strncmp(*e, (name + "=").c_str(), name.size() + 1) == 0;
    if (!replaced) env.emplace_back(*e);
  }
  for (const auto &[name, value] : environment) {
    std::string entry = name;
    entry += '=';
    entry += value;
    env.push_back(std::move(entry));
  }
  // These pointers reach into the strings of argv and env, which must stay unchanged until the
  // spawn returns.
  std::vector<char *> args;
  for (std::string &a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<char *> envp;
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int outPipe[2];
  int errPipe[2];
  // Close-on-exec leaves the child only the dup2 copies, which do not carry the flag. On failure
  // pid_ stays -1, so started() is false.
  if (pipe2(outPipe, O_CLOEXEC) != 0) return;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  // The emulator, when there is one, is found on the PATH.
  if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held a write end, its own read would never see end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  out_ = outPipe[0];
  err_ = errPipe[0];
}

Running::~Running() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

// One round: at most one read per pipe. A closed pipe is -1, which poll ignores.
void Running::collect(int timeoutMs) {
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  if (poll(fds, 2, timeoutMs) <= 0) return;
  char buffer[4096];
  for (int i = 0; i < 2; ++i) {
    // A hangup may come without data; the read then returns 0, which closes the pipe.
    if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
    const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      (i == 0 ? result_.out : result_.err).append(buffer, static_cast<size_t>(n));
    } else {
      close(fds[i].fd);
      (i == 0 ? out_ : err_) = -1;
    }
  }
}

// Reading while the tool runs keeps it from blocking on a full pipe. If the tool never started,
// the result keeps its defaults, with status -1.
Finished Running::wait(double seconds) {
  if (pid_ <= 0) return result_;
  const double deadline = nowSeconds() + seconds;
  while (!reaped_) {
    collect(20);
    const pid_t done = waitpid(pid_, &rawStatus_, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
    } else if (nowSeconds() > deadline) {
      result_.timedOut = true;
      kill(pid_, SIGKILL);
      waitpid(pid_, &rawStatus_, 0);
      reaped_ = true;
    }
  }
  // What is left in the pipes, unless a child of the tool still holds them open.
  const double drainUntil = nowSeconds() + 2.0;
  while ((out_ >= 0 || err_ >= 0) && nowSeconds() < drainUntil) collect(20);
  if (WIFEXITED(rawStatus_)) result_.status = WEXITSTATUS(rawStatus_);
  if (WIFSIGNALED(rawStatus_)) result_.signal = WTERMSIG(rawStatus_);
  return result_;
}

// Searches all stdout so far, so text printed earlier or split between reads is found.
bool Running::waitForOutput(const std::string &text, double seconds) {
  const double deadline = nowSeconds() + seconds;
  while (result_.out.find(text) == std::string::npos) {
    if (nowSeconds() > deadline || out_ < 0) return false;
    collect(20);
  }
  return true;
}

void Running::signal(int number) {
  if (pid_ > 0 && !reaped_) kill(pid_, number);
}

Finished run(const std::vector<std::string> &argv, double seconds,
             const std::vector<std::pair<std::string, std::string>> &environment) {
  Running tool(argv, environment);
  return tool.wait(seconds);
}

void writeWav(const std::string &path, const std::vector<float> &interleaved, int channels,
              int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return;
  // The count is in frames: 6 samples in 2 channels are 3 frames.
  sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size()) / channels);
  sf_close(file);
}

Sound readWav(const std::string &path) {
  Sound sound;
  SNDFILE *file = sf_open(path.c_str(), SFM_READ, &sound.info);
  if (file == nullptr) return sound;
  sound.samples.resize(static_cast<size_t>(sound.info.frames * sound.info.channels));
  sf_readf_float(file, sound.samples.data(), sound.info.frames);
  sf_close(file);
  return sound;
}

ScratchDir::ScratchDir() {
  // mkdtemp fills in the X's in place, hence a writable array.
  char pattern[] = "/tmp/cobaltmouth-tool-test-XXXXXX";
  if (mkdtemp(pattern) != nullptr) dir_ = pattern;
}

ScratchDir::~ScratchDir() {
  if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
}

bool underCi() {
  const char *ci = std::getenv("CI");
  return ci != nullptr && ci[0] != '\0';
}

} // namespace tooltest
