// SPDX-License-Identifier: MIT
// Stands in for ardour7-export in the test of ardour_export.sh's verdict. Called as the
// exporter is (-b float -o OUT SESSION NAME); run k (counted in FAKE_EXPORT_COUNT) does
// the k-th word of FAKE_EXPORT_RUNS:
//   clean     writes "right" to OUT and exits 0
//   nofile    exits 0 and writes nothing
//   teardown  writes "right", reports a corrupted heap as glibc does and aborts on a second
//             thread inside fake_finish_timespan (named as a function of Ardour's teardown)
//   wrong     the same abort after writing "wrong"
//   bare      the abort in the teardown without glibc's report
//   elsewhere the abort with glibc's report outside the teardown (fake_process_cycle)
//   sanitized the teardown abort after an AddressSanitizer report
//   ours      the abort in the teardown while our LV2 vocoder (FAKE_EXPORT_PLUGIN) is on the
//             stack: its instantiate calls the host's URID map, which aborts
//   segv      writes "right" and dies of SIGSEGV
// Every run needs SESSION/state to read "original" and leaves "exported" there, as a run
// that saved the session would: a run again must start from the session as it was.
#include <dlfcn.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string runKind() {
  const char *countPath = std::getenv("FAKE_EXPORT_COUNT");
  const char *runs = std::getenv("FAKE_EXPORT_RUNS");
  if (countPath == nullptr || runs == nullptr) return "";
  int done = 0;
  std::ifstream(countPath) >> done;
  std::ofstream(countPath) << done + 1;
  std::istringstream words(runs);
  std::string kind;
  for (int k = 0; k <= done; ++k)
    if (!(words >> kind)) return "";
  return kind;
}

bool writeOut(const char *path, const char *text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out);
}

void reportHeap() { std::fputs("free(): invalid size\n", stderr); }

LV2_URID abortingMap(LV2_URID_Map_Handle, const char *) {
  reportHeap();
  std::abort();
}

// Instantiates the plug-in with a URID map that aborts, so the abort has it on the stack.
void abortInsidePlugin() {
  const char *path = std::getenv("FAKE_EXPORT_PLUGIN");
  void *library = path != nullptr ? dlopen(path, RTLD_NOW) : nullptr;
  auto *entry =
      library != nullptr
          ? reinterpret_cast<const LV2_Descriptor *(*)(uint32_t)>(dlsym(library, "lv2_descriptor"))
          : nullptr;
  const LV2_Descriptor *descriptor = entry != nullptr ? entry(0) : nullptr;
  if (descriptor == nullptr) {
    std::fprintf(stderr, "fake_export: cannot load the plug-in %s\n", path ? path : "(unset)");
    std::exit(3);
  }
  LV2_URID_Map map{nullptr, abortingMap};
  const LV2_Feature mapFeature{LV2_URID__map, &map};
  const LV2_Feature *features[] = {&mapFeature, nullptr};
  descriptor->instantiate(descriptor, 48000.0, "", features);
  std::exit(3); // not reached: the map aborted
}

} // namespace

// Named as a function of Ardour's teardown, and exported, so the stack shows the name.
extern "C" __attribute__((visibility("default"), noinline)) void
fake_finish_timespan(const char *kind) {
  if (std::strcmp(kind, "ours") == 0) abortInsidePlugin();
  if (std::strcmp(kind, "sanitized") == 0)
    std::fputs("==1==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x1\n", stderr);
  if (std::strcmp(kind, "bare") != 0) reportHeap();
  // Called through a pointer the compiler cannot see as noreturn, so the return address
  // stays inside this function and the stack shows its name.
  void (*volatile die)() = std::abort;
  die();
  std::fputs("fake_export: abort returned\n", stderr);
}

extern "C" __attribute__((visibility("default"), noinline)) void fake_process_cycle() {
  reportHeap();
  void (*volatile die)() = std::abort;
  die();
  std::fputs("fake_export: abort returned\n", stderr);
}

int main(int argc, char **argv) {
  const char *out = nullptr;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-o") == 0) out = argv[i + 1];
  const std::string kind = runKind();
  const std::string state = std::string(argc > 1 ? argv[argc - 2] : "") + "/state";
  std::string before;
  std::ifstream(state) >> before;
  if (before != "original") {
    std::fprintf(stderr, "fake_export: %s reads \"%s\", not \"original\"\n", state.c_str(),
                 before.c_str());
    return 4;
  }
  writeOut(state.c_str(), "exported");
  if (out == nullptr || kind.empty()) {
    std::fputs("fake_export: no -o OUT, FAKE_EXPORT_COUNT or run left in FAKE_EXPORT_RUNS\n",
               stderr);
    return 2;
  }
  if (kind == "nofile") return 0;
  if (!writeOut(out, kind == "wrong" ? "wrong" : "right")) return 2;
  if (kind == "clean") return 0;
  if (kind == "segv") std::raise(SIGSEGV);
  // Ardour aborts on its engine thread, not the main one.
  std::thread engine(kind == "elsewhere" ? [](const char *) { fake_process_cycle(); }
                                         : fake_finish_timespan,
                     kind.c_str());
  engine.join();
  return 0;
}
