// Small plug-in classes that exercise framework branches Cobaltmouth does not use.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "framework/plugin.h"

namespace testing_support {

// Records every parameterChanged call; renders nothing.
class RecordingPlugin : public tov::Plugin {
public:
  RecordingPlugin();
  void render(const tov::ProcessBlock &) override {}
  void parameterChanged(int index, float plainValue) override {
    changes.emplace_back(index, plainValue);
  }
  std::vector<std::pair<int, float>> changes;
};

// A float parameter with the given range and mapping, for mapping tests.
tov::ParamSpec floatParam(const char *id, float min, float max, float def, float skew = 1.0f,
                          bool log = false, int decimals = 2);

} // namespace testing_support
