// SPDX-License-Identifier: MIT
// The loaded plug-ins with the host's threads as they really are: one thread processes
// blocks while another writes parameters, changes programs and reads values and texts.
// Meant for the ThreadSanitizer tree as much as for the plain ones: every value the two
// threads share must be shared without a data race.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "hostkit/hostkit.h"

namespace {

struct Subject {
  const char *path;
  int blocks;
};

class ParameterWritesWhileProcessing : public ::testing::TestWithParam<Subject> {};

TEST_P(ParameterWritesWhileProcessing, KeepTheOutputFiniteAndTheLastValueStands) {
  std::string error;
  auto library = hostkit::Library::open(GetParam().path, error);
  ASSERT_TRUE(library) << error;
  // No host callback: the recording host is not made for calls from two threads.
  auto instance = hostkit::Instance::create(library, nullptr);
  ASSERT_TRUE(instance);
  instance->start(44100.0, 256);
  const int parameters = instance->effect()->numParams;
  const int programs = instance->effect()->numPrograms;

  std::atomic<bool> done{false};
  std::atomic<bool> writing{false};
  std::atomic<long> nonFinite{0};
  std::thread audio([&] {
    hostkit::ChannelBuffers in(2, 256), out(2, 256);
    // The blocks start once the writes have, so the two always overlap however the threads
    // are scheduled.
    while (!writing.load()) std::this_thread::yield();
    for (int block = 0; block < GetParam().blocks; ++block) {
      for (int i = 0; i < 256; ++i)
        in.channel(0)[i] = in.channel(1)[i] =
            0.3f * std::sin(0.05f * static_cast<float>(block * 256 + i));
      instance->process(in.pointers(), out.pointers(), 256);
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
          if (!std::isfinite(out.channel(c)[i])) nonFinite.fetch_add(1);
    }
    done.store(true);
  });
  uint32_t seed = 12345;
  long writes = 0;
  do {
    seed = seed * 1664525u + 1013904223u;
    const int index = static_cast<int>(seed >> 8) % parameters;
    instance->setParameter(index, static_cast<float>(seed >> 8 & 0xFFFF) / 65535.0f);
    instance->getParameter((index + 1) % parameters);
    instance->parameterDisplay(index);
    if (writes % 64 == 0)
      instance->dispatch(vst::effSetProgram, 0,
                         static_cast<intptr_t>(seed % static_cast<uint32_t>(programs)));
    ++writes;
    writing.store(true);
  } while (!done.load());
  audio.join();
  EXPECT_EQ(nonFinite.load(), 0);
  for (int index = 0; index < parameters; ++index) {
    instance->setParameter(index, 0.5f);
    EXPECT_NEAR(instance->getParameter(index), 0.5f, 0.5f / static_cast<float>(parameters))
        << index;
  }
}

INSTANTIATE_TEST_SUITE_P(Plugins, ParameterWritesWhileProcessing,
                         ::testing::Values(Subject{COBALTMOUTH_PLUGIN_PATH, 400},
                                           Subject{COBALTMOUTH_SEND_PLUGIN_PATH, 400}));

} // namespace
