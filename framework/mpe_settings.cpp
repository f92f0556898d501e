// MPE settings: placeholder until the MPE interface lands.
#include "framework/plugin.h"

namespace tov {

int32_t Plugin::mpeSettingsRequest(int32_t, MpeSettings *) { return 0; }
void Plugin::setParameterNotify(int, float) {}

} // namespace tov
