// Carrier reader: placeholder that delivers silence until the reader lands.
#include "link/link_reader.h"

#include <algorithm>

namespace audiolink {

LinkSegment *openLinkSegment() { return nullptr; }

void LinkReader::reset() {
  hasRead = false;
  lastTimeInfoValid = false;
  lastPlaying = false;
  lastPosition = 0.0;
  lastPublication = 0;
  busIndex = -1;
}

bool LinkReader::read(int, float *left, float *right, int frames, bool, bool, double) {
  if (left == nullptr || right == nullptr || frames < 1) return false;
  std::fill(left, left + frames, 0.0f);
  std::fill(right, right + frames, 0.0f);
  return false;
}

} // namespace audiolink
