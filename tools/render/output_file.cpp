// SPDX-License-Identifier: MIT
#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "failure.h"

namespace render {
namespace {

struct PendingOutput {
  int directory = -1;
  std::string temporary;
  std::string final;
};
PendingOutput pending;

// The temporary name as the signal handler reads it, and whether the handler removes it.
char partialName[NAME_MAX + 1];
volatile sig_atomic_t partialArmed = 0;

// A fault of the program's own, which comes back when the instruction runs again.
bool recurs(int signal, const siginfo_t *info) {
  return info != nullptr && info->si_code > 0 &&
         (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL);
}

// Removes the partial file, then lets the signal take its default action: a fault recurs at
// once, any other signal is raised again (held until the handler returns).
void removePartialAndRaise(int signal, siginfo_t *info, void *) {
  if (partialArmed != 0) unlinkat(pending.directory, partialName, 0);
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  if (!recurs(signal, info)) raise(signal);
}

// Every signal that would end the run, so that none of them leaves the partial file: those
// whose default action ends the process, as far as they can be caught, real-time ones
// included. One that does not end this run is left as it is: ignored from the start (nohup's
// SIGHUP, a shell's SIGPIPE), or taken by a handler already there (a profiler's SIGPROF, a
// sanitizer's SIGSEGV).
void installSignalCleanup() {
  std::vector<int> ending = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,   SIGTRAP,   SIGABRT,
                             SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV,  SIGUSR2,   SIGPIPE,
                             SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ,  SIGVTALRM, SIGPROF,
                             SIGIO,   SIGPWR,  SIGSYS,  SIGSTKFLT};
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) ending.push_back(signal);
  struct sigaction action = {};
  action.sa_sigaction = removePartialAndRaise;
  action.sa_flags = SA_SIGINFO;
  sigfillset(&action.sa_mask);
  for (const int signal : ending) {
    struct sigaction current = {};
    if (sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
        current.sa_handler != SIG_DFL)
      continue;
    sigaction(signal, &action, nullptr);
  }
}

} // namespace

void openForWriting(SoundFile &sound, const std::string &path, int rate) {
  const size_t dot = path.rfind('.');
  std::string type = dot == std::string::npos ? "" : path.substr(dot + 1);
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (type == "wav")
    sound.info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  else if (type == "flac")
    sound.info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
  else
    refuse("output file " + path + " must end in .wav or .flac");
  sound.info.channels = 2;
  sound.info.samplerate = rate;
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  pending.final = slash == std::string::npos ? path : path.substr(slash + 1);
  if (pending.final.empty()) die("output file " + path + " names a directory");
  pending.directory = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (pending.directory < 0) die("cannot write output file " + path + ": " + std::strerror(errno));
  const std::string temporary = "." + pending.final + ".partial-" + std::to_string(getpid());
  if (temporary.size() >= sizeof partialName) die("output file name " + path + " is too long");
  std::memcpy(partialName, temporary.c_str(), temporary.size() + 1);
  installSignalCleanup();
  // Armed before the file exists, so a signal right after its creation still removes it; a
  // signal before that finds no such name to remove. The name holds this process's id, so
  // it is never another run's.
  partialArmed = 1;
  const int fd =
      openat(pending.directory, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) die("cannot write output file " + path + ": " + std::strerror(errno));
  pending.temporary = temporary;
  sound.file = sf_open_fd(fd, SFM_WRITE, &sound.info, SF_TRUE);
  if (sound.file == nullptr) die("cannot write output file " + path + ": " + sf_strerror(nullptr));
}

void finishOutput(SoundFile &sound, const std::string &path) {
  sf_close(sound.file);
  sound.file = nullptr;
  if (renameat(pending.directory, pending.temporary.c_str(), pending.directory,
               pending.final.c_str()) != 0)
    die("cannot write output file " + path + ": " + std::strerror(errno));
  partialArmed = 0;
  pending.temporary.clear();
}

void removePartialOutput() {
  if (pending.directory >= 0 && !pending.temporary.empty()) {
    partialArmed = 0;
    unlinkat(pending.directory, pending.temporary.c_str(), 0);
  }
}

} // namespace render
