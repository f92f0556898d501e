// SPDX-License-Identifier: MIT
// Running the command-line tools as a user runs them, under the target's emulator: start,
// collect stdout and stderr, wait with a bound, and end them whatever happens. Plus the
// sound files and scratch folders the tool tests share.
#pragma once

#include <sndfile.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace tooltest {

// A command given to the test as one text: the emulator words, if any, then the program,
// separated by commas.
std::vector<std::string> commandWords(const std::string &joined);

struct Finished {
  bool timedOut = false; // it had to be killed
  int status = -1;       // exit status, or -1 when ended by a signal
  int signal = 0;        // the signal that ended it, or 0
  std::string out;
  std::string err;
};

// A started tool. The destructor kills and reaps it if it still runs.
class Running {
public:
  Running(std::vector<std::string> argv,
          const std::vector<std::pair<std::string, std::string>> &environment = {});
  ~Running();
  Running(const Running &) = delete;
  Running &operator=(const Running &) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  // Waits up to `seconds` for the tool to end (killing it after that), collecting its output.
  Finished wait(double seconds);
  // True once the tool has printed `text` on stdout, waiting up to `seconds`.
  bool waitForOutput(const std::string &text, double seconds);
  void signal(int number);

private:
  void collect(int timeoutMs);
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool reaped_ = false;
  int rawStatus_ = 0;
  Finished result_;
};

Finished run(const std::vector<std::string> &argv, double seconds = 300.0,
             const std::vector<std::pair<std::string, std::string>> &environment = {});

struct Sound {
  SF_INFO info{};
  std::vector<float> samples; // interleaved
};

void writeWav(const std::string &path, const std::vector<float> &interleaved, int channels,
              int rate);
Sound readWav(const std::string &path);

// A fresh folder under /tmp, removed with everything in it when the object goes.
class ScratchDir {
public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  const std::string &dir() const { return dir_; }

private:
  std::string dir_;
};

// True when the tests run under CI, where a missing package is a failure, not a skip.
bool underCi();

} // namespace tooltest
