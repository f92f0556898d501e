// SPDX-License-Identifier: MIT
// The smallest plug-in of this framework: a stereo gain. It is built for the tests only, with
// one tov_add_plugin call, and loads in both formats as every plug-in does.
#pragma once

#include "framework/plugin.h"

namespace gain_example {

class GainPlugin : public tov::Plugin {
public:
  GainPlugin();
  // Audio thread: the inputs times the gain.
  void render(const tov::ProcessBlock &block) override;
};

} // namespace gain_example
