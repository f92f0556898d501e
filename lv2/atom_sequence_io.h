// SPDX-License-Identifier: MIT
// Reading and writing the events of an atom sequence port by copying their headers. Hosts
// hand sequences on 4-byte boundaries too (Ardour does), where the 8-byte event stamps
// cannot be read through typed pointers; copies read and write them at any address.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstdint>

namespace tov::lv2 {

// One event of a sequence: its stamp, its body's type and size, and its body's bytes.
struct SequenceEvent {
  int64_t frames = 0;
  uint32_t type = 0;
  uint32_t size = 0;
  const uint8_t *body = nullptr;
};

// The events of a sequence in order. A sequence of another type, or an event that claims
// more bytes than the sequence holds, ends the reading.
class SequenceReader {
public:
  SequenceReader(const void *port, LV2_URID sequenceType);
  bool next(SequenceEvent &event);

private:
  const uint8_t *cursor_ = nullptr;
  const uint8_t *end_ = nullptr;
};

// Appends events to an output sequence port within the capacity the host stated in the
// port's atom size before the run.
class SequenceWriter {
public:
  // Starts an empty sequence; false (and nothing written) when the port holds too little.
  bool start(void *port, LV2_URID sequenceType);
  void stop() { port_ = nullptr; }
  bool started() const { return port_ != nullptr; }
  // False, with nothing written, when the event does not fit.
  bool append(int64_t frames, LV2_URID type, const uint8_t *body, uint32_t size);

private:
  uint8_t *port_ = nullptr;
  uint32_t used_ = 0;     // the sequence's body size so far
  uint32_t capacity_ = 0; // the body size the host allows
};

} // namespace tov::lv2
