// Tool interface: placeholder until the descriptor lands.
#include "framework/plugin.h"

namespace tov {

int32_t Plugin::descriptorRequest(int32_t, void *) { return 0; }

} // namespace tov
