// SPDX-License-Identifier: MIT
#include "lv2/atom_sequence_io.h"

#include <lv2/atom/util.h>

#include <cstddef>
#include <cstring>

namespace tov::lv2 {

// A null port, another type or a body too small leaves cursor_ null, so next() returns false from
// the start.
SequenceReader::SequenceReader(const void *port, LV2_URID sequenceType) {
  if (port == nullptr) return;
  LV2_Atom header;
  std::memcpy(&header, port, sizeof header);
  if (header.type != sequenceType || header.size < sizeof(LV2_Atom_Sequence_Body)) return;
  const auto *bytes = static_cast<const uint8_t *>(port);
  cursor_ = bytes + sizeof(LV2_Atom_Sequence);
  // The atom's size leaves out its own 8-byte header: with size 8, end_ equals cursor_ and the
  // sequence is empty.
  end_ = bytes + sizeof(LV2_Atom) + header.size;
}

bool SequenceReader::next(SequenceEvent &event) {
  if (cursor_ == nullptr || end_ - cursor_ < static_cast<ptrdiff_t>(sizeof(LV2_Atom_Event)))
    return false;
  LV2_Atom_Event header;
  std::memcpy(&header, cursor_, sizeof header);
  const uint8_t *body = cursor_ + sizeof header;
  // Compares with the bytes left, so no pointer is formed past the end; the null cursor makes
  // later calls fail too.
  if (header.body.size > static_cast<size_t>(end_ - body)) {
    cursor_ = nullptr;
    return false;
  }
  event.frames = header.time.frames;
  event.type = header.body.type;
  event.size = header.body.size;
  // Points into the port's buffer, so it holds only as long as that buffer's contents.
  event.body = body;
  const size_t padded = lv2_atom_pad_size(header.body.size);
  // The last event may lack its padding: a 3-byte body pads to 8, and with fewer left the cursor
  // stops at end_.
  cursor_ = padded <= static_cast<size_t>(end_ - body) ? body + padded : end_;
  return true;
}

bool SequenceWriter::start(void *port, LV2_URID sequenceType) {
  port_ = nullptr;
  if (port == nullptr) return false;
  LV2_Atom stated;
  std::memcpy(&stated, port, sizeof stated);
  if (stated.size < sizeof(LV2_Atom_Sequence_Body)) return false;
  const LV2_Atom_Sequence empty = {{sizeof(LV2_Atom_Sequence_Body), sequenceType}, {0, 0}};
  std::memcpy(port, &empty, sizeof empty);
  port_ = static_cast<uint8_t *>(port);
  used_ = sizeof(LV2_Atom_Sequence_Body);
  // The host's capacity comes from the copy taken earlier, as the empty header has overwritten it
  // in the port.
  capacity_ = stated.size;
  return true;
}

bool SequenceWriter::append(int64_t frames, LV2_URID type, const uint8_t *body, uint32_t size) {
  if (port_ == nullptr) return false;
  // A 3-byte body takes 16 + 8 = 24 bytes, moving used_ from 8 to 32.
  const uint64_t eventSize = sizeof(LV2_Atom_Event) + uint64_t{lv2_atom_pad_size(size)};
  if (used_ + eventSize > capacity_) return false;
  LV2_Atom_Event header;
  header.time.frames = frames;
  header.body.type = type;
  header.body.size = size;
  uint8_t *at = port_ + sizeof(LV2_Atom) + used_;
  std::memcpy(at, &header, sizeof header);
  std::memcpy(at + sizeof header, body, size);
  used_ += static_cast<uint32_t>(eventSize);
  // Updated with every event, so the port holds a complete sequence without a closing call.
  std::memcpy(port_ + offsetof(LV2_Atom, size), &used_, sizeof used_);
  return true;
}

} // namespace tov::lv2
