// SPDX-License-Identifier: MIT
// Our libraries beside a host's own bus error handler. Each plug-in library carries a fault
// guard of its own, and so does a tool that maps the link itself. Whatever the order in which
// a host loads, instantiates, closes and unloads them, and whenever it installs its handler
// (or none), a bus error of the host's own reaches its handler (or kills the process with
// SIGBUS, as it would without us), no installed handler points into unmapped code, and a link
// file cut short under a mapping is still survived. Each case runs in a child process, which
// ends with a bus error of the host's, of nobody's or sent by another process.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hostkit/hostkit.h"
#include "link/link_clock.h"
#include "link/link_layout.h"
#include "link/link_reader.h"
#include "link/link_segment.h"

namespace {

const std::string kLink = std::string("/dev/shm/") + audiolink::kLinkFileName;
constexpr int kHostHandled = 42;
constexpr int kBlock = 256;

// A child's checks that fail end it at once with this code and a line on stderr.
constexpr int kCheckFailed = 3;
void check(bool ok, const std::string &what) {
  if (ok) return;
  std::fprintf(stderr, "check failed: %s\n", what.c_str());
  std::fflush(nullptr);
  _exit(kCheckFailed);
}

// ---- the host's own handler, which passes on faults that are not its own, as careful
// hosts do (to whatever was installed before it) ----

// What the host's handler does with a fault of its own.
enum class HostHandler {
  exits,    // ends the process with kHostHandled
  jumpsOut, // installed with SA_NODEFER, jumps back: the host touches its file again
  oneShot,  // installed with SA_RESETHAND, returns: the fault repeats under the default
};

struct sigaction hostPrevious;
HostHandler hostKind = HostHandler::exits;
volatile sig_atomic_t hostTouchesOwnFile = 0;
sigjmp_buf hostRecovery;
volatile int hostRecoveries = 0;

void hostHandler(int signal, siginfo_t *info, void *context) {
  if (hostTouchesOwnFile != 0) {
    if (hostKind == HostHandler::jumpsOut) siglongjmp(hostRecovery, 1);
    if (hostKind == HostHandler::oneShot) return;
    _exit(kHostHandled);
  }
  if ((hostPrevious.sa_flags & SA_SIGINFO) != 0) {
    hostPrevious.sa_sigaction(signal, info, context);
    return;
  }
  if (hostPrevious.sa_handler != SIG_DFL && hostPrevious.sa_handler != SIG_IGN) {
    hostPrevious.sa_handler(signal);
    return;
  }
  // Default: the fault repeats on return and ends the process.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  ::sigaction(signal, &fallback, nullptr);
}

void installHostHandler(HostHandler kind) {
  hostKind = kind;
  struct sigaction action = {};
  action.sa_sigaction = hostHandler;
  action.sa_flags = SA_SIGINFO;
  if (kind == HostHandler::jumpsOut) action.sa_flags |= SA_NODEFER;
  if (kind == HostHandler::oneShot) action.sa_flags |= static_cast<int>(SA_RESETHAND);
  sigemptyset(&action.sa_mask);
  check(::sigaction(SIGBUS, &action, &hostPrevious) == 0, "host handler installed");
}

// Maps a file of two pages, cuts it to nothing and touches the second page: a bus error
// outside every link mapping. A host that jumps out of its faults touches it once more and
// ends after the second.
void touchCutFile(const std::string &path, bool hostsOwn) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  check(fd >= 0 && ::ftruncate(fd, 8192) == 0, "scratch file " + path);
  auto *bytes = static_cast<volatile char *>(
      ::mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  check(bytes != MAP_FAILED && ::ftruncate(fd, 0) == 0, "scratch mapping");
  hostTouchesOwnFile = hostsOwn ? 1 : 0;
  if (sigsetjmp(hostRecovery, 0) != 0) {
    hostRecoveries = hostRecoveries + 1;
    if (hostRecoveries == 2) _exit(kHostHandled);
  }
  bytes[4096] = 1;
  hostTouchesOwnFile = 0;
}

// The installed handler is the default, the host's, or code of a library still mapped.
void checkInstalledHandler(const std::string &step) {
  struct sigaction current = {};
  check(::sigaction(SIGBUS, nullptr, &current) == 0, "sigaction");
  void *code = (current.sa_flags & SA_SIGINFO) != 0 ? reinterpret_cast<void *>(current.sa_sigaction)
                                                    : reinterpret_cast<void *>(current.sa_handler);
  if (code == reinterpret_cast<void *>(SIG_DFL) || code == reinterpret_cast<void *>(SIG_IGN))
    return;
  Dl_info where = {};
  check(::dladdr(code, &where) != 0, "after " + step + ": the handler points into unmapped code");
}

bool linkMapped() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(audiolink::kLinkFileName) != std::string::npos) return true;
  return false;
}

off_t linkSize() {
  struct stat info = {};
  return ::stat(kLink.c_str(), &info) == 0 ? info.st_size : -1;
}

// ---- the libraries, driven as a host drives each format ----

LV2_URID mapUri(LV2_URID_Map_Handle handle, const char *uri) {
  auto &uris = *static_cast<std::map<std::string, LV2_URID> *>(handle);
  return uris.emplace(uri, static_cast<LV2_URID>(uris.size() + 1)).first->second;
}

struct Library {
  const char *path = nullptr;
  bool lv2 = false;
  void *handle = nullptr;
  std::unique_ptr<hostkit::Instance> vst;
  const LV2_Descriptor *descriptor = nullptr;
  LV2_Handle lv2Instance = nullptr;
};

class Host {
public:
  Host() {
    const struct {
      char name;
      const char *path;
      bool lv2;
    } known[] = {
        {'v', COBALTMOUTH_PLUGIN_PATH, false},
        {'s', COBALTMOUTH_SEND_PLUGIN_PATH, false},
        {'c', COBALTMOUTH_CARRIER_PLUGIN_PATH, false},
        {'V', COBALTMOUTH_LV2_PLUGIN_PATH, true},
        {'S', COBALTMOUTH_LV2_SEND_PLUGIN_PATH, true},
        {'C', COBALTMOUTH_LV2_CARRIER_PLUGIN_PATH, true},
    };
    for (const auto &library : known) {
      libraries_[library.name].path = library.path;
      libraries_[library.name].lv2 = library.lv2;
    }
  }

  // Steps, each of two letters: the library (v, s, c: the vocoder, sender and carrier in
  // VST 2.x; V, S, C: the same in LV2) and what happens to it (+ loaded, i instantiated,
  // x its instance closed, - unloaded); or one of
  //   H, Hj, Hr  the host installs its handler (one that exits, jumps out of its faults or
  //              is one-shot: see HostHandler); Hi: the host ignores bus errors,
  //   T, t       the program maps the link itself, as the tools do, and lets it go,
  //   L          the link file is cut to nothing while the open VST instances process and
  //              the program's own mapping is read,
  //   =          the host's own action is the installed one again (its handler, or the
  //              default).
  void run(const std::string &steps) {
    std::istringstream words(steps);
    for (std::string step; words >> step;) {
      perform(step);
      checkInstalledHandler(step);
    }
  }

private:
  void perform(const std::string &step) {
    if (step == "Hi") {
      hostHandlerInstalled_ = false;
      return check(::signal(SIGBUS, SIG_IGN) != SIG_ERR, "host ignores bus errors");
    }
    if (step[0] == 'H') {
      hostHandlerInstalled_ = true;
      return installHostHandler(step == "Hj"   ? HostHandler::jumpsOut
                                : step == "Hr" ? HostHandler::oneShot
                                               : HostHandler::exits);
    }
    if (step == "T") {
      toolSegment_ = audiolink::openLinkSegment();
      return check(toolSegment_ != nullptr, "the program maps the link");
    }
    if (step == "t") {
      audiolink::releaseLinkSegment(toolSegment_);
      toolSegment_ = nullptr;
      return;
    }
    if (step == "L") return cutTheLink();
    if (step == "=") return checkHostsActionInstalled();
    check(step.size() == 2 && libraries_.count(step[0]) == 1, "step " + step);
    Library &library = libraries_.at(step[0]);
    switch (step[1]) {
    case '+':
      library.handle = ::dlopen(library.path, RTLD_NOW | RTLD_LOCAL);
      return check(library.handle != nullptr, std::string("dlopen ") + library.path);
    case 'i':
      instantiate(library);
      return check(linkMapped(), step + " maps the link");
    case 'x':
      library.vst.reset();
      if (library.lv2Instance != nullptr) library.descriptor->cleanup(library.lv2Instance);
      library.lv2Instance = nullptr;
      return;
    case '-':
      check(::dlclose(library.handle) == 0, "dlclose");
      library.handle = nullptr;
      return;
    default:
      check(false, "step " + step);
    }
  }

  void checkHostsActionInstalled() const {
    struct sigaction current = {};
    check(::sigaction(SIGBUS, nullptr, &current) == 0, "sigaction");
    if (hostHandlerInstalled_)
      check((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == hostHandler,
            "the host's handler is installed again");
    else
      check((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL,
            "the default action is back");
  }

  void instantiate(Library &library) {
    if (library.lv2) {
      auto entry =
          reinterpret_cast<LV2_Descriptor_Function>(::dlsym(library.handle, "lv2_descriptor"));
      check(entry != nullptr, "lv2_descriptor");
      library.descriptor = entry(0);
      check(library.descriptor != nullptr, "descriptor");
      library.lv2Instance =
          library.descriptor->instantiate(library.descriptor, 48000.0, "", features_);
      return check(library.lv2Instance != nullptr, "LV2 instance");
    }
    auto entry = reinterpret_cast<vst::EntryProc>(::dlsym(library.handle, "VSTPluginMain"));
    check(entry != nullptr, "VSTPluginMain");
    vst::AEffect *effect = entry(hostkit::RecordingHost::callback());
    check(effect != nullptr, "VST instance");
    library.vst = hostkit::Instance::adopt(effect, &host_);
    library.vst->dispatch(vst::effOpen);
    library.vst->start(48000.0, kBlock);
    processOpenInstances();
  }

  void processOpenInstances() {
    for (auto &[name, library] : libraries_)
      if (library.vst) library.vst->process(in_.pointers(), out_.pointers(), kBlock);
  }

  // The first access to the cut file faults in whichever mapping comes first, through
  // whichever handler is installed; the next blocks map the file again and give it its
  // size back.
  void cutTheLink() {
    check(::truncate(kLink.c_str(), 0) == 0, "cut the link file");
    for (int round = 0; round < 2; ++round) {
      processOpenInstances();
      if (toolSegment_ != nullptr) {
        static_cast<void>(
            *reinterpret_cast<volatile uint32_t *>(&toolSegment_->buses[3].publishCount));
        audiolink::healLinkMappings(audiolink::monotonicClockNs());
      }
    }
    check(linkSize() == static_cast<off_t>(sizeof(audiolink::LinkSegment)),
          "the link file has its size again");
  }

  std::map<char, Library> libraries_;
  hostkit::RecordingHost host_;
  hostkit::ChannelBuffers in_{2, kBlock}, out_{2, kBlock};
  audiolink::LinkSegment *toolSegment_ = nullptr;
  bool hostHandlerInstalled_ = false;
  std::map<std::string, LV2_URID> uris_;
  LV2_URID_Map map_{&uris_, mapUri};
  LV2_Feature mapFeature_{LV2_URID__map, &map_};
  const LV2_Feature *features_[2] = {&mapFeature_, nullptr};
};

// Where the last fault lies.
enum class Fault {
  hostsOwn, // in a file of the host's own
  nobodys,  // in a file nobody claims, which the host's handler passes on
  sent,     // no fault: a bus error sent with kill, as another process sends one
};

// How the child ends.
enum class Ends {
  hostHandler, // the host's handler ends it with kHostHandled
  busError,    // the default action kills it with SIGBUS
  carriesOn,   // nothing ends it: it exits with 0
};

// A child that has not ended by then is killed: a handler that returns from a fault without
// answering it makes the fault repeat for ever. It is killed too when the test ends first.
constexpr int kChildLimitMs = 10000;

// Runs the steps in a child, then faults outside the link; the child's wait status.
int statusAfter(const std::string &steps, Fault fault) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Whatever a sanitizer runtime installed, the test's choice comes first.
    ::signal(SIGBUS, SIG_DFL);
    ::unlink(kLink.c_str());
    try {
      Host host;
      host.run(steps);
      if (fault == Fault::sent)
        ::kill(::getpid(), SIGBUS);
      else
        touchCutFile("/dev/shm/scratch", fault == Fault::hostsOwn);
    } catch (...) {
      check(false, "an exception");
    }
    _exit(0);
  }
  int status = -1;
  for (int waited = 0; waited < kChildLimitMs; waited += 10) {
    if (::waitpid(child, &status, WNOHANG) == child) return status;
    ::usleep(10000);
  }
  std::fprintf(stderr, "the child did not end in %d ms\n", kChildLimitMs);
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return status;
}

std::string describe(int status) {
  if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

struct Case {
  const char *what;
  const char *steps; // see Host::run
  Fault fault;
  Ends ends;
};

void expectEnd(const Case &c) {
  SCOPED_TRACE(std::string(c.what) + ": " + c.steps);
  const int status = statusAfter(c.steps, c.fault);
  if (c.ends == Ends::hostHandler)
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kHostHandled) << describe(status);
  else if (c.ends == Ends::busError)
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) << describe(status);
  else
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status);
}

TEST(SignalHandlers, TheHostsOwnFaultReachesItsHandlerInEveryOrder) {
  const Case cases[] = {
      {"two libraries, the first unloaded first", "H v+ s+ vi si vx sx v-", Fault::hostsOwn,
       Ends::hostHandler},
      {"both unloaded, first in first out", "H v+ s+ vi si vx sx v- s-", Fault::hostsOwn,
       Ends::hostHandler},
      {"both unloaded, last in first out", "H v+ vi s+ si sx s- vx = v- =", Fault::hostsOwn,
       Ends::hostHandler},
      {"host between", "v+ vi H s+ si vx v- sx s-", Fault::hostsOwn, Ends::hostHandler},
      {"host after, all unloaded", "v+ vi s+ si c+ ci H cx c- vx v- sx s-", Fault::hostsOwn,
       Ends::hostHandler},
      {"both formats and the program's own mapping",
       "T v+ V+ vi Vi s+ S+ si Si t c+ C+ ci Ci "
       "vx Vx v- H V- sx cx s- Sx S- Cx c- C-",
       Fault::hostsOwn, Ends::hostHandler},
      {"loaded again after an unload", "H v+ vi s+ si vx v- v+ vi sx s- vx v-", Fault::hostsOwn,
       Ends::hostHandler},
  };
  for (const Case &c : cases) expectEnd(c);
}

TEST(SignalHandlers, WithoutAHostHandlerAFaultKillsByBusError) {
  const Case cases[] = {
      {"none, the first unloaded first", "v+ vi s+ si vx v- sx s-", Fault::nobodys, Ends::busError},
      {"none, last in first out", "v+ vi s+ si sx s- vx = v-", Fault::nobodys, Ends::busError},
      {"the program's own mapping around a plug-in", "T v+ vi vx t = v-", Fault::nobodys,
       Ends::busError},
      {"none, still loaded", "V+ Vi c+ ci", Fault::nobodys, Ends::busError},
      // A host's handler passes on what it does not own to the handler it found: ours.
      {"host between, passing on", "v+ vi H s+ si vx v- sx s-", Fault::nobodys, Ends::busError},
      {"host after, passing on", "v+ vi s+ si H vx sx v- s-", Fault::nobodys, Ends::busError},
      {"all three in both formats", "C+ Ci v+ S+ vi Si c+ ci Cx C- vx Sx S- v- cx c-",
       Fault::nobodys, Ends::busError},
  };
  for (const Case &c : cases) expectEnd(c);
}

// The link's own faults are still handled, whichever of our handlers is installed on top.
TEST(SignalHandlers, ACutLinkIsSurvivedAfterAnyOrder) {
  const Case cases[] = {
      {"the sender's below the vocoder's, the vocoder gone", "H v+ s+ si vi vx v- L sx s-",
       Fault::hostsOwn, Ends::hostHandler},
      {"a closed library's handler on top", "v+ vi s+ si c+ ci sx s- L cx c- vx v-", Fault::nobodys,
       Ends::busError},
      {"the program's own mapping below an unloaded library's", "T v+ vi s+ si vx v- L sx s- L t",
       Fault::nobodys, Ends::busError},
      {"host after, passing on", "s+ si v+ vi H L vx v- L sx s-", Fault::hostsOwn,
       Ends::hostHandler},
  };
  for (const Case &c : cases) expectEnd(c);
}

// The host's action, reached through ours, works as it was installed: its handler with its
// own mask and flags, an ignored bus error that was sent stays ignored. Without our
// libraries the same cases end the same way.
TEST(SignalHandlers, TheHostsHandlerRunsAsItWasInstalled) {
  const Case cases[] = {
      {"jumps out, alone", "Hj", Fault::hostsOwn, Ends::hostHandler},
      {"jumps out, below two plug-ins", "Hj v+ vi s+ si", Fault::hostsOwn, Ends::hostHandler},
      {"jumps out, below an idle guard", "Hj v+ vi s+ si vx v-", Fault::hostsOwn,
       Ends::hostHandler},
      {"one-shot, alone", "Hr", Fault::hostsOwn, Ends::busError},
      {"one-shot, below two plug-ins", "Hr v+ vi S+ Si", Fault::hostsOwn, Ends::busError},
      {"ignoring, sent", "Hi v+ vi s+ si", Fault::sent, Ends::carriesOn},
      {"default, sent", "v+ vi s+ si", Fault::sent, Ends::busError},
  };
  for (const Case &c : cases) expectEnd(c);
}

} // namespace
