// Cobaltmouth: the stereo vocoder plug-in class.
#pragma once

#include "framework/plugin.h"

namespace cobaltmouth {

class Cobaltmouth : public tov::Plugin {
public:
  Cobaltmouth();
  ~Cobaltmouth() override;

  void render(const tov::ProcessBlock &block) override;
};

} // namespace cobaltmouth
