// Minimal dispatcher: closing and identity only. The full opcode table comes next.
#include <cstdlib>
#include <cstring>

#include "host/entry.h"

namespace tov {

intptr_t dispatcher(vst::AEffect *effect, int32_t opcode, int32_t, intptr_t, void *ptr, float) {
  try {
    Plugin *plugin = pluginOf(effect);
    if (plugin == nullptr) return 0;
    switch (opcode) {
    case vst::effClose:
      delete plugin;
      std::free(effect);
      return 0;
    case vst::effGetEffectName:
      if (ptr != nullptr) std::strncpy(static_cast<char *>(ptr), plugin->name, 32);
      return 1;
    default:
      return 0;
    }
  } catch (...) {
    return 0;
  }
}

} // namespace tov
