// SPDX-License-Identifier: MIT
// The loaded plug-ins against a damaged or hostile link file, as a host meets them: a full
// /dev/shm, a file cut short while instances process, planted files at the link name,
// another user's files at both shared names, many load and unload cycles, two senders on
// one bus. Each case runs in a child process with a /dev/shm, a /tmp and a /run of its own,
// so it starts without a mapping and never meets a real link file; no plug-in is loaded in
// the parent.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/hostkit.h"
#include "link/link_layout.h"

namespace {

const std::string kShmLink = std::string("/dev/shm/") + audiolink::kLinkFileName;
const std::string kTmpLink = std::string("/tmp/") + audiolink::kLinkFileName;
constexpr off_t kSegmentBytes = sizeof(audiolink::LinkSegment);

// Failed checks of the child, reported on stderr and counted in its exit code.
int failures = 0;
void check(bool ok, const std::string &what) {
  if (ok) return;
  std::fprintf(stderr, "check failed: %s\n", what.c_str());
  ++failures;
}

bool fill(const std::string &directory) {
  std::ofstream filler(directory + "/filler", std::ios::binary);
  const std::vector<char> chunk(4096, 'x');
  for (int i = 0;
       i < 4096 && filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size())); ++i)
    filler.flush();
  return true;
}

struct Mounts {
  const char *shmSize; // of the child's /dev/shm
  bool shmFull;
  bool tmpFull;
  bool runtimeFolder = false; // the child's /run holds /run/user/<euid>, private
  const char *runtimeSize = "4m";
};

std::string runtimeFolder() { return "/run/user/" + std::to_string(geteuid()); }
std::string runtimeLink() { return runtimeFolder() + "/" + audiolink::kLinkFileName; }

// Runs `body` in a child with private mounts; the child's exit status (0: all passed).
int inChild(const Mounts &mounts, const std::function<void()> &body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    alarm(120);
    const std::string shmOptions = std::string("size=") + mounts.shmSize;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("tmpfs", "/dev/shm", "tmpfs", 0, shmOptions.c_str()) != 0 ||
        mount("tmpfs", "/tmp", "tmpfs", 0, "size=4m") != 0 ||
        mount("tmpfs", "/run", "tmpfs", 0, "size=64k") != 0) {
      std::perror("private mounts");
      _exit(99);
    }
    if (mounts.runtimeFolder &&
        (mkdir("/run/user", 0755) != 0 || mkdir(runtimeFolder().c_str(), 0700) != 0 ||
         mount("tmpfs", runtimeFolder().c_str(), "tmpfs", 0,
               (std::string("mode=0700,size=") + mounts.runtimeSize).c_str()) != 0)) {
      std::perror("runtime folder");
      _exit(99);
    }
    if (mounts.shmFull) fill("/dev/shm");
    if (mounts.tmpFull) fill("/tmp");
    body();
    std::fflush(nullptr);
    _exit(failures > 90 ? 90 : failures);
  }
  int status = -1;
  waitpid(child, &status, 0);
  return status;
}

off_t sizeOf(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// Lines of /proc/self/maps naming the link file (in either directory).
int linkMappings() {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);)
    if (line.find(audiolink::kLinkFileName) != std::string::npos) ++count;
  return count;
}

int mappingCount() {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);) ++count;
  return count;
}

std::shared_ptr<hostkit::Library> load(const char *path) {
  std::string error;
  auto library = hostkit::Library::open(path, error);
  check(library != nullptr, error);
  return library;
}

// A sender and a vocoder in one host, meeting on bus 1.
struct Chain {
  hostkit::RecordingHost host;
  std::unique_ptr<hostkit::Instance> sender, vocoder;
  hostkit::ChannelBuffers carrier{2, 256}, voice{2, 256}, sent{2, 256}, vocoded{2, 256};
  int frame = 0;

  Chain() {
    sender = hostkit::Instance::create(load(COBALTMOUTH_SEND_PLUGIN_PATH), &host);
    vocoder = hostkit::Instance::create(load(COBALTMOUTH_PLUGIN_PATH), &host);
    check(sender && vocoder, "instances");
    if (!sender || !vocoder) _exit(98);
    vocoder->setParameter(vocoder->findParameter("cons"), 0.0f);
    sender->start(48000.0, 256);
    vocoder->start(48000.0, 256);
  }
  // Processes `blocks` blocks through both; the vocoder's mean square output.
  double run(int blocks) {
    double energy = 0.0;
    for (int block = 0; block < blocks; ++block) {
      for (int i = 0; i < 256; ++i, ++frame) {
        carrier.channel(0)[i] = carrier.channel(1)[i] = (frame / 100) % 2 == 0 ? 0.5f : -0.5f;
        voice.channel(0)[i] = voice.channel(1)[i] =
            0.3f * std::sin(2.0f * 3.14159265f * 300.0f * static_cast<float>(frame) / 48000.0f);
      }
      sender->process(carrier.pointers(), sent.pointers(), 256);
      vocoder->process(voice.pointers(), vocoded.pointers(), 256);
      for (int i = 0; i < 256; ++i) {
        const float v = vocoded.channel(0)[i];
        energy += static_cast<double>(v * v);
      }
    }
    return energy / (256.0 * blocks);
  }
};

// A full file system gets no file: one made there and not given its space is removed again.
TEST(LinkFaults, FullSharedMemoryFallsBackOrGoesWithoutALink) {
  struct Case {
    const char *what;
    bool tmpFull;
    bool runtimeFolder;
    const char *runtimeSize;
    const std::string *usedLink; // where the two plug-ins meet, or null
  } cases[] = {{"/tmp has room", false, false, "4m", &kTmpLink},
               {"both full", true, false, "4m", nullptr},
               {"both full, the user's runtime folder has room", true, true, "4m", nullptr},
               {"all three full", true, true, "256k", nullptr}};
  const std::string runtime = runtimeLink();
  cases[2].usedLink = &runtime;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int status = inChild({"256k", true, c.tmpFull, c.runtimeFolder, c.runtimeSize}, [&] {
      Chain chain;
      const double energy = chain.run(60);
      check(c.usedLink != nullptr ? energy > 1e-6 : energy == 0.0,
            "vocoded energy " + std::to_string(energy));
      for (const std::string *link : {&kShmLink, &kTmpLink, &runtime})
        check(sizeOf(*link) == (link == c.usedLink ? kSegmentBytes : -1),
              *link + " has " + std::to_string(sizeOf(*link)) + " bytes");
    });
    EXPECT_EQ(status, 0);
  }
}

// Another local user took both shared names first (or left something else there): every
// plug-in of this user goes on to the user's own runtime folder, meets the others there and
// leaves the planted files as they were. Only real root can give a file to another user.
TEST(LinkFaults, NamesTakenInBothSharedPlacesMeetInTheUsersOwnFolder) {
  constexpr uid_t kOtherUser = 4242;
  struct Plant {
    const char *what;
    std::function<bool(const std::string &path)> make; // false: cannot here
  } plants[] = {
      {"another user's file",
       [](const std::string &path) {
         std::ofstream(path) << "theirs";
         return chmod(path.c_str(), 0644) == 0 && chown(path.c_str(), kOtherUser, kOtherUser) == 0;
       }},
      {"another user's file anyone may write",
       [](const std::string &path) {
         std::ofstream(path) << "theirs";
         return chmod(path.c_str(), 0666) == 0 && chown(path.c_str(), kOtherUser, kOtherUser) == 0;
       }},
      {"a symlink",
       [](const std::string &path) { return symlink("/run/elsewhere", path.c_str()) == 0; }},
      {"a file of ours in another format",
       [](const std::string &path) {
         std::ofstream(path) << std::string(48, 'f');
         return chmod(path.c_str(), 0644) == 0;
       }},
  };
  const std::string runtime = runtimeLink();
  for (const Plant &plant : plants) {
    SCOPED_TRACE(plant.what);
    const int status = inChild({"8m", false, false, true}, [&] {
      struct stat before[2] = {};
      for (int i = 0; i < 2; ++i) {
        const std::string &path = i == 0 ? kShmLink : kTmpLink;
        if (!plant.make(path)) _exit(77);
        lstat(path.c_str(), &before[i]);
      }
      {
        Chain chain;
        check(chain.run(40) > 1e-6, "the plug-ins meet");
        check(sizeOf(runtime) == kSegmentBytes, "the link file is in the runtime folder");
        // Each plug-in library maps the file there, and nothing else at the link's name.
        for (const char *library : {COBALTMOUTH_PLUGIN_PATH, COBALTMOUTH_SEND_PLUGIN_PATH,
                                    COBALTMOUTH_CARRIER_PLUGIN_PATH}) {
          hostkit::RecordingHost host;
          auto instance = hostkit::Instance::create(load(library), &host);
          std::ifstream maps("/proc/self/maps");
          for (std::string line; std::getline(maps, line);)
            if (line.find(audiolink::kLinkFileName) != std::string::npos)
              check(line.find(runtime) != std::string::npos, std::string(library) + ": " + line);
        }
      }
      for (int i = 0; i < 2; ++i) {
        const std::string &path = i == 0 ? kShmLink : kTmpLink;
        struct stat after = {};
        lstat(path.c_str(), &after);
        check(after.st_size == before[i].st_size && after.st_mode == before[i].st_mode &&
                  after.st_uid == before[i].st_uid && after.st_mtime == before[i].st_mtime,
              path + " was changed");
      }
    });
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
      std::fprintf(stderr, "not planted here (no other user to give it to): %s\n", plant.what);
      continue;
    }
    EXPECT_EQ(status, 0);
  }
}

// A file cut short while sender and vocoder process (a clean-up script, a crashed tool): the
// host lives on, and the link comes back by itself: the file is given its size again, or
// made again when it was removed too, and mapped anew, in the place it was in.
TEST(LinkFaults, AFileCutShortWhileProcessingComesBackByItself) {
  struct Case {
    const char *what;
    off_t cut;
    bool removed;
    bool sharedNamesTaken; // the file is in the user's runtime folder
  } cases[] = {{"emptied", 0, false, false},
               {"header page left", 4096, false, false},
               {"emptied and removed", 0, true, false},
               {"emptied and removed in the runtime folder", 0, true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int status = inChild({"8m", false, false, true}, [&] {
      const std::string link = c.sharedNamesTaken ? runtimeLink() : kShmLink;
      if (c.sharedNamesTaken) {
        check(symlink("/run/elsewhere", kShmLink.c_str()) == 0, "symlink in /dev/shm");
        check(symlink("/run/elsewhere", kTmpLink.c_str()) == 0, "symlink in /tmp");
      }
      Chain chain;
      check(chain.run(40) > 1e-6, "vocoded before the cut");
      check(truncate(link.c_str(), c.cut) == 0, "truncate");
      if (c.removed) check(unlink(link.c_str()) == 0, "unlink");
      chain.run(40);
      check(chain.run(20) > 1e-6, "vocoded again after the cut");
      check(sizeOf(link) == kSegmentBytes, "the file has its size again");
    });
    EXPECT_EQ(status, 0) << "the host process must live on";
  }
}

TEST(LinkFaults, PlantedFilesAtTheLinkName) {
  struct Case {
    const char *what;
    bool hardLink;
    mode_t mode;
  } cases[] = {{"hard link to another file", true, 0600}, {"file others may write", false, 0666}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int status = inChild({"8m", false, false}, [&] {
      const std::string victim = "/dev/shm/precious";
      std::ofstream(c.hardLink ? victim : kShmLink) << "";
      if (c.hardLink) {
        std::ofstream(victim) << "keep me";
        check(link(victim.c_str(), kShmLink.c_str()) == 0, "hard link");
      }
      chmod(kShmLink.c_str(), c.mode);
      Chain chain;
      check(chain.run(40) > 1e-6, "the plug-ins meet");
      struct stat info = {};
      stat(kShmLink.c_str(), &info);
      if (c.hardLink) {
        std::ifstream in(victim);
        const std::string kept{std::istreambuf_iterator<char>(in), {}};
        check(kept == "keep me", "the other file is untouched");
        check(sizeOf(kTmpLink) == kSegmentBytes, "the link went to /tmp");
      } else {
        check((info.st_mode & 0777) == 0600, "group and other bits taken away");
        check(info.st_size == kSegmentBytes, "the file is used");
      }
    });
    EXPECT_EQ(status, 0);
  }
}

// Opens the library with dlopen and closes it again, as a scanning host does.
bool loadCreateUnload(const char *path, int instances) {
  void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return false;
  auto entry = reinterpret_cast<vst::EntryProc>(dlsym(handle, "VSTPluginMain"));
  hostkit::RecordingHost host;
  {
    std::vector<std::unique_ptr<hostkit::Instance>> open;
    for (int i = 0; i < instances && entry != nullptr; ++i) {
      vst::AEffect *effect = entry(hostkit::RecordingHost::callback());
      if (effect != nullptr) open.push_back(hostkit::Instance::adopt(effect, &host));
    }
    check(static_cast<int>(open.size()) == instances, "instances created");
    if (instances > 1) check(linkMappings() == 1, "instances share one mapping");
  }
  return dlclose(handle) == 0;
}

TEST(LinkFaults, LoadAndUnloadCyclesLeaveNoMapping) {
  for (const char *path : {COBALTMOUTH_PLUGIN_PATH, COBALTMOUTH_SEND_PLUGIN_PATH}) {
    SCOPED_TRACE(path);
    const int status = inChild({"8m", false, false}, [&] {
      check(loadCreateUnload(path, 3), "first cycle");
      [[maybe_unused]] const int after = mappingCount();
      for (int cycle = 0; cycle < 40; ++cycle) check(loadCreateUnload(path, 1), "cycle");
      check(linkMappings() == 0, "no mapping of the link file left");
#if !defined(__SANITIZE_ADDRESS__) // whose allocator maps more memory as it goes
      check(mappingCount() <= after, "mappings grew from " + std::to_string(after) + " to " +
                                         std::to_string(mappingCount()));
#endif
    });
    EXPECT_EQ(status, 0);
  }
}

TEST(LinkFaults, TwoSendersOnOneBusPublishAsOne) {
  const int status = inChild({"8m", false, false}, [&] {
    auto library = load(COBALTMOUTH_SEND_PLUGIN_PATH);
    hostkit::RecordingHost host;
    auto first = hostkit::Instance::create(library, &host);
    auto second = hostkit::Instance::create(library, &host);
    first->start(48000.0, 256);
    second->start(48000.0, 256);
    const int fd = open(kShmLink.c_str(), O_RDONLY);
    const auto publishCount = [fd] {
      uint32_t count = 0;
      check(pread(fd, &count, 4, 64) == 4, "read the link file");
      return count;
    };
    hostkit::ChannelBuffers a(2, 256), b(2, 256), out(2, 256);
    a.fill(0.25f);
    b.fill(-0.5f);
    for (int block = 0; block < 20; ++block) {
      first->process(a.pointers(), out.pointers(), 256);
      second->process(b.pointers(), out.pointers(), 256);
    }
    check(publishCount() == 20,
          "only the first sender published: " + std::to_string(publishCount()));
    float sample = 0.0f;
    check(pread(fd, &sample, 4, 64 + 64 + 3 * 16448 + 40 + 100 * 4) == 4 && sample == 0.25f,
          "the blocks are the first sender's");
    // Once the first is gone, the second takes the bus when it is prepared again.
    first.reset();
    second->dispatch(vst::effMainsChanged, 0, 0);
    second->start(44100.0, 256);
    for (int block = 0; block < 5; ++block) second->process(b.pointers(), out.pointers(), 256);
    check(publishCount() == 25, "the second sender took over");
    close(fd);
  });
  EXPECT_EQ(status, 0);
}

} // namespace
