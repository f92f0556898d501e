// SPDX-License-Identifier: MIT
// cobaltmouth-info: loads a VST 2.x plug-in the way a host does and prints what the host
// sees of it: identity, channel layout, flags, parameters and programs, keeping the
// plug-in off the user's link file. With --link it shows the user's link file instead.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "hostkit/hostkit.h"
#include "hostkit/parameters.h"
#include "link_status.h"
#include "private_link.h"

namespace {
// What the plug-in is told before it is asked anything, as a host that opened it would.
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;

constexpr const char *kUsage =
    "usage: cobaltmouth-info [PLUGIN.so | --link]\n"
    "  PLUGIN.so   a VST 2.x plug-in library (default: cobaltmouth.so beside this program)\n"
    "  --link      the link file in use, why the places before it were not, and its\n"
    "              buses: senders, blocks and readers (read only)\n"
    "  --help      this text\n"
    "  --version   the version\n";

// Wrong arguments: one line on stderr, status 2.
int refuse(const std::string &message) {
  std::fprintf(stderr, "cobaltmouth-info: %s\n", message.c_str());
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--link") == 0)
    return info::printLinkStatus(stdout, stderr);
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("cobaltmouth-info " COBALTMOUTH_VERSION);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' && argv[i][1] != '\0')
      return refuse(std::string("unknown option ") + argv[i] + " (see --help)");
  }
  if (argc > 2) return refuse("one plug-in at a time (see --help)");
  const std::string path = argc == 2 ? argv[1] : hostkit::defaultPluginPath("cobaltmouth.so");
  // The plug-in is opened before the private link hides /dev/shm, where it may be kept; the
  // instance it makes then meets only the private link file, never the user's.
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    std::fprintf(stderr, "cobaltmouth-info: cannot load %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return 1;
  }
  std::string error;
  toollink::PrivateLink link;
  if (!toollink::enterPrivateLink(link, error)) {
    std::fprintf(stderr, "cobaltmouth-info: cannot make a private link file (%s)\n", error.c_str());
    return 1;
  }
  if (!link.note().empty()) std::fprintf(stderr, "cobaltmouth-info: %s\n", link.note().c_str());
  auto library = hostkit::Library::open(path, file, error);
  close(file);
  if (!library) {
    std::fprintf(stderr, "cobaltmouth-info: %s\n", error.c_str());
    return 1;
  }
  hostkit::RecordingHost host;
  host.record = false;
  host.sampleRate = kSampleRate;
  host.blockSize = kBlockSize;
  host.setTransport(0.0, false);
  auto instance = hostkit::Instance::create(library, &host);
  if (!instance) {
    std::fprintf(stderr, "cobaltmouth-info: %s created no instance\n", path.c_str());
    return 1;
  }
  instance->configure(kSampleRate, kBlockSize);
  if (const std::string note = toollink::settlePrivateLink(); !note.empty())
    std::fprintf(stderr, "cobaltmouth-info: %s\n", note.c_str());
  const vst::AEffect &e = *instance->effect();
  const int32_t id = e.uniqueID;
  std::printf("plug-in     %s\n", path.c_str());
  std::printf("name        %s\n", instance->text(vst::effGetEffectName).c_str());
  std::printf("vendor      %s\n", instance->text(vst::effGetVendorString).c_str());
  std::printf("unique id   '%c%c%c%c' (0x%08X)\n", (id >> 24) & 0xFF, (id >> 16) & 0xFF,
              (id >> 8) & 0xFF, id & 0xFF, static_cast<unsigned>(id));
  std::printf("version     %d\n", e.version);
  std::printf("channels    %d in, %d out\n", e.numInputs, e.numOutputs);
  std::printf("flags       0x%X\n", static_cast<unsigned>(e.flags));
  std::printf("parameters  %d\n", e.numParams);
  for (const hostkit::ParameterInfo &p : hostkit::describeParameters(*instance)) {
    std::printf("  %2d %-14s %10s %s", p.index, p.name.c_str(), p.display.c_str(), p.unit.c_str());
    if (!p.label.empty() && p.label != p.name) std::printf("  [%s]", p.label.c_str());
    std::printf("\n");
  }
  std::printf("programs    %d\n", e.numPrograms);
  for (int i = 0; i < e.numPrograms; ++i) {
    std::printf("  %2d %s\n", i, instance->text(vst::effGetProgramNameIndexed, i).c_str());
  }
  return 0;
}
