#include "tests/support/test_plugins.h"

namespace testing_support {

RecordingPlugin::RecordingPlugin() {
  name = "Recorder";
  vendor = "Tests";
  uniqueId = 0x54657374;
  version = 1;
}

tov::ParamSpec floatParam(const char *id, float min, float max, float def, float skew, bool log,
                          int decimals) {
  tov::ParamSpec spec;
  spec.id = id;
  spec.name = id;
  spec.min = min;
  spec.max = max;
  spec.defaultValue = def;
  spec.skew = skew;
  spec.log = log;
  spec.decimals = decimals;
  return spec;
}

} // namespace testing_support
