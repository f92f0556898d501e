// SPDX-License-Identifier: MIT
// A stereo pass-through that takes 20 ms of the monotonic clock for every block, far longer
// than a JACK period, with a carrier bus choice as the rig sets on a vocoder. Built for the
// tests only.
#pragma once

#include "framework/plugin.h"

namespace slow_example {

class SlowPlugin : public tov::Plugin {
public:
  SlowPlugin();
  // Audio thread: the inputs, after 20 ms.
  void render(const tov::ProcessBlock &block) override;
};

} // namespace slow_example
