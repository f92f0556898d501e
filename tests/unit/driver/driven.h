// SPDX-License-Identifier: MIT
// A test plug-in instance behind a recording host, with buffers to process.
#pragma once

#include <memory>

#include "tests/support/test_plugins.h"

namespace testing_support {

constexpr int kFrames = 256;

// An instance of plug-in class T behind a recording host, with stereo buffers.
template <class T = ProbePlugin> class Driven {
public:
  explicit Driven(bool withHost = true)
      : instance(testing_support::createInstance<T>(withHost ? &host : nullptr)),
        plugin(testing_support::pluginOf<T>(*instance)) {
    host.clear();
  }
  void process(int frames = kFrames) { instance->process(in.pointers(), out.pointers(), frames); }
  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void *ptr = nullptr,
                    float opt = 0.0f) {
    return instance->dispatch(opcode, index, value, ptr, opt);
  }
  void send(hostkit::EventBlock &events) { dispatch(vst::effProcessEvents, 0, 0, events.events()); }

  hostkit::RecordingHost host;
  std::unique_ptr<hostkit::Instance> instance;
  T &plugin;
  hostkit::ChannelBuffers in{2, 1024};
  hostkit::ChannelBuffers out{2, 1024};
};

} // namespace testing_support
