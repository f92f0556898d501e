// State chunk: placeholder until the chunk format lands.
#include "framework/plugin.h"

namespace tov {

const std::vector<uint8_t> &Plugin::writeChunk() { return chunkBuffer; }
bool Plugin::readChunk(const void *, size_t) { return false; }

} // namespace tov
