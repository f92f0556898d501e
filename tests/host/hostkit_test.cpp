// SPDX-License-Identifier: MIT
// hostkit as the host of other plug-ins: finding the entry point, the order of the
// lifecycle calls, and parameters found by the plug-in's own names. The probe plug-in logs
// what it is sent.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "hostkit/hostkit.h"
#include "hostkit/parameters.h"

namespace {

// Loads plug-ins through hostkit and checks what it finds, sends and reports. The entry tests
// cover opening by path and by descriptor, and the messages for refused files. The lifecycle tests
// compare the probe's log, a text file named by an environment variable, with the expected order
// of calls. The parameter tests look up keys and read descriptions from both plug-ins.
TEST(HostkitEntry, FindsVstPluginMainElseMainElseSaysWhy) {
  struct Case {
    const char *path;
    int32_t uniqueId; // 0: refused
    const char *error;
  };
  const Case cases[] = {
      {COBALTMOUTH_PLUGIN_PATH, vst::fourCC('Z', 'C', 'm', 't'), ""},
      {COBALTMOUTH_PROBE_PLUGIN_PATH, vst::fourCC('C', 'm', 'P', 'r'), ""},
      // A library without either entry point; its dependencies' symbols do not count.
      {"libm.so.6", 0, "libm.so.6 has no VST entry point (VSTPluginMain or main)"},
      {"/nonexistent/plugin.so", 0, "/nonexistent/plugin.so"},
  };
  for (const Case &c : cases) {
    std::string error;
    auto library = hostkit::Library::open(c.path, error);
    if (c.uniqueId == 0) {
      EXPECT_FALSE(library) << c.path;
      // The message only has to contain the expected text, because the wording around a missing
      // path comes from the system's loader.
      EXPECT_NE(error.find(c.error), std::string::npos) << c.path << ": " << error;
      continue;
    }
    ASSERT_TRUE(library) << c.path << ": " << error;
    hostkit::RecordingHost host;
    auto instance = hostkit::Instance::create(library, &host);
    ASSERT_TRUE(instance) << c.path;
    EXPECT_EQ(instance->effect()->uniqueID, c.uniqueId) << c.path;
  }
}

// Loaded through a descriptor: the path is no longer needed once the file is open.
TEST(HostkitEntry, LoadsThroughADescriptorWhenThePathIsGone) {
  // The process id keeps test processes that run at the same time from using the same file.
  const std::string copy = "/tmp/hostkit-probe-" + std::to_string(getpid()) + ".so";
  {
    // Both streams end with the inner block, so the copy is completely written before it is opened
    // below.
    std::ifstream from(COBALTMOUTH_PROBE_PLUGIN_PATH, std::ios::binary);
    std::ofstream to(copy, std::ios::binary);
    to << from.rdbuf();
  }
  const int fd = open(copy.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The name goes before the library is loaded, but the open descriptor keeps the file's contents
  // alive.
  ASSERT_EQ(unlink(copy.c_str()), 0);
  std::string error;
  auto library = hostkit::Library::open(copy, fd, error);
  // Once the library is loaded, its mappings no longer need the descriptor.
  close(fd);
  ASSERT_TRUE(library) << error;
  hostkit::RecordingHost host;
  auto instance = hostkit::Instance::create(library, &host);
  ASSERT_TRUE(instance);
  EXPECT_EQ(instance->effect()->uniqueID, vst::fourCC('C', 'm', 'P', 'r'));
}

class ProbeLifecycle : public ::testing::Test {
protected:
  void SetUp() override {
    logPath = "/tmp/hostkit-probe-" + std::to_string(getpid()) + ".log";
    // A log left behind by an earlier run would otherwise mix with the lines of this test.
    std::remove(logPath.c_str());
    // Set before the library is opened, so the path is already there for the first line the probe
    // writes.
    setenv("COBALTMOUTH_PROBE_LOG", logPath.c_str(), 1);
    std::string error;
    library = hostkit::Library::open(COBALTMOUTH_PROBE_PLUGIN_PATH, error);
    ASSERT_TRUE(library) << error;
  }
  void TearDown() override {
    unsetenv("COBALTMOUTH_PROBE_LOG");
    std::remove(logPath.c_str());
  }
  // The log's lines without the capability queries of effOpen.
  std::vector<std::string> log() {
    std::ifstream file(logPath);
    std::vector<std::string> lines;
    // Lines starting with "host " are left out as well. rfind with position 0 matches at the start
    // of the line only, so the same words further along do not drop a line.
    for (std::string line; std::getline(file, line);)
      if (line.rfind("canDo ", 0) != 0 && line.rfind("host ", 0) != 0) lines.push_back(line);
    return lines;
  }

  std::string logPath;
  std::shared_ptr<hostkit::Library> library;
  hostkit::RecordingHost host;
};

using Lines = std::vector<std::string>;

TEST_F(ProbeLifecycle, CallsComeInHostOrderWithTheHostsAnswers) {
  struct Case {
    const char *what;
    bool run; // switched on and processed, or closed straight after configuring
    Lines expected;
  };
  const Case cases[] = {
      {"run",
       true,
       {"entry", "open rate=0 block=0 level=1", "sampleRate 44100", "blockSize 64",
        "on rate=44100 block=64 level=1", "startProcess",
        "process frames=64 position=128 playing=1 rate=44100 tempo=120 level=2", "stopProcess",
        "off rate=44100 block=64 level=1", "close"}},
      {"never switched on",
       false,
       {"entry", "open rate=0 block=0 level=1", "sampleRate 44100", "blockSize 64", "close"}},
  };
  for (const Case &c : cases) {
    // The cases share one log path, and each expected list begins with its own "entry", so the
    // file is removed before each case.
    std::remove(logPath.c_str());
    // A host of its own keeps the transport set in one case from reaching the next.
    hostkit::RecordingHost caseHost;
    auto instance = hostkit::Instance::create(library, &caseHost);
    ASSERT_TRUE(instance) << c.what;
    instance->configure(44100.0, 64);
    if (c.run) {
      instance->resume();
      // These values come back in the probe's process line as position=128 and playing=1.
      caseHost.setTransport(128.0, true);
      hostkit::ChannelBuffers in(2, 64), out(2, 64);
      instance->process(in.pointers(), out.pointers(), 64);
    }
    // Destroying the instance sends what is still due: stopProcess, off and close after a run, and
    // only close if it was never switched on. The log must therefore be read after this.
    instance.reset();
    EXPECT_EQ(log(), c.expected) << c.what;
  }
}

TEST_F(ProbeLifecycle, SuspendAndCloseAreSentOnceEach) {
  auto instance = hostkit::Instance::create(library, &host);
  ASSERT_TRUE(instance);
  instance->start(48000.0, 32);
  instance->suspend();
  // The repeated suspend and the repeated close must add no lines: the log holds one stopProcess,
  // one off and one close.
  instance->suspend();
  instance->close();
  instance->close();
  EXPECT_EQ(log(), (Lines{"entry", "open rate=0 block=0 level=1", "sampleRate 48000",
                          "blockSize 32", "on rate=48000 block=32 level=1", "startProcess",
                          "stopProcess", "off rate=48000 block=32 level=1", "close"}));
}

TEST(HostkitParameters, FoundByIdNameLabelOrUniqueNameIgnoringCase) {
  struct Case {
    const char *plugin;
    const char *key;
    int index;
    bool ambiguous;
  };
  // An exact match goes before one that ignores case. "Tone" finds 1 and "TONE" finds 2, but
  // "tone" equals neither exactly and fits both, so it gives -1 and is ambiguous. "Colour" fits
  // nothing and gives -1 without being ambiguous.
  const Case cases[] = {
      {COBALTMOUTH_PROBE_PLUGIN_PATH, "Depth", 0, false},
      {COBALTMOUTH_PROBE_PLUGIN_PATH, "Depth Amount", 0, false}, // its label
      {COBALTMOUTH_PROBE_PLUGIN_PATH, "Dpth", 0, false},         // its short label
      {COBALTMOUTH_PROBE_PLUGIN_PATH, "DEPTH", 0, false},
      {COBALTMOUTH_PROBE_PLUGIN_PATH, "depth amount", 0, false},
      {COBALTMOUTH_PROBE_PLUGIN_PATH, "Tone", 1, false},
      {COBALTMOUTH_PROBE_PLUGIN_PATH, "TONE", 2, false},
      {COBALTMOUTH_PROBE_PLUGIN_PATH, "tone", -1, true},
      {COBALTMOUTH_PROBE_PLUGIN_PATH, "Colour", -1, false},
      {COBALTMOUTH_PROBE_PLUGIN_PATH, "", -1, false},
      // Cobaltmouth: ids of its descriptor first, then its names.
      {COBALTMOUTH_PLUGIN_PATH, "bus", 1, false},
      {COBALTMOUTH_PLUGIN_PATH, "Carrier Bus", 1, false},
      {COBALTMOUTH_PLUGIN_PATH, "carrier bus", 1, false},
      {COBALTMOUTH_PLUGIN_PATH, "out", 0, false},
  };
  for (const Case &c : cases) {
    std::string error;
    auto library = hostkit::Library::open(c.plugin, error);
    ASSERT_TRUE(library) << error;
    // Declared before the instance, so it is destroyed after it and can still answer calls made
    // while the instance closes.
    hostkit::RecordingHost host;
    auto instance = hostkit::Instance::create(library, &host);
    ASSERT_TRUE(instance);
    const hostkit::ParameterMatch match = hostkit::findParameterByName(*instance, c.key);
    EXPECT_EQ(match.index, c.index) << c.plugin << " " << c.key;
    EXPECT_EQ(match.ambiguous, c.ambiguous) << c.plugin << " " << c.key;
  }
}

TEST(HostkitParameters, DescribedWithEveryName) {
  std::string error;
  auto library = hostkit::Library::open(COBALTMOUTH_PLUGIN_PATH, error);
  ASSERT_TRUE(library) << error;
  hostkit::RecordingHost host;
  auto instance = hostkit::Instance::create(library, &host);
  ASSERT_TRUE(instance);
  const std::vector<hostkit::ParameterInfo> parameters = hostkit::describeParameters(*instance);
  // Stops the test on a wrong count, since parameters[1] is used next.
  ASSERT_EQ(parameters.size(), 21u);
  const hostkit::ParameterInfo &bus = parameters[1];
  EXPECT_EQ(bus.id, "bus");
  EXPECT_EQ(bus.name, "Carrier Bus");
  EXPECT_EQ(bus.label, "Carrier Bus");
  EXPECT_EQ(bus.shortLabel, "Carrier");
  EXPECT_EQ(bus.display, "Bus 1");
  // The lowest value stands for the first choice, shown as "Bus 1".
  EXPECT_EQ(bus.value, 0.0f);
  for (const hostkit::ParameterInfo &p : parameters)
    EXPECT_FALSE(p.id.empty()) << "parameter " << p.index;
}

} // namespace
