// SPDX-License-Identifier: MIT
// Arbitrary 'TOvs' calls through the dispatcher: a 64-bit value (the request, narrowed
// to 32 bits on the way), a flag byte (bit 0: null pointer), then the record. The record
// is padded with zeros to the room a host provides (a count and one float per parameter
// or meter, whichever are more), so only the plug-in's own reads are at stake.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/fuzz/fuzz_checks.h"
#include "tests/support/state_plugins.h"

using testing_support::MpeZonePlugin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 9) return 0;
  int64_t value;
  std::memcpy(&value, data, sizeof value);
  const auto request = static_cast<int32_t>(value);
  const bool nullPointer = (data[8] & 1) != 0;
  const uint8_t *record = data + 9;
  const size_t recordSize = size - 9;

  auto instance = testing_support::createInstance<MpeZonePlugin>(nullptr);
  auto &plugin = testing_support::pluginOf<MpeZonePlugin>(*instance);
  const size_t room =
      sizeof(int32_t) +
      sizeof(float) * static_cast<size_t>(std::max(plugin.parameterCount(), plugin.meterCount()));
  std::vector<uint8_t> buffer(recordSize > room ? recordSize : room, 0);
  std::memcpy(buffer.data(), record, recordSize);
  int32_t count;
  std::memcpy(&count, buffer.data(), sizeof count);

  const intptr_t result =
      instance->dispatch(vst::effVendorSpecific, vst::fourCC('T', 'O', 'v', 's'),
                         static_cast<intptr_t>(value), nullPointer ? nullptr : buffer.data());
  fuzzing::requireCellsInRange(plugin);
  if (nullPointer) fuzzing::require(result == 0, "a null pointer was used");
  switch (nullPointer ? 0 : request) {
  case 1: {
    const char *text;
    std::memcpy(&text, buffer.data(), sizeof text);
    fuzzing::require(text == tov::PluginControl(plugin).descriptorText().c_str(),
                     "descriptor address");
    fuzzing::require(std::strlen(text) == static_cast<size_t>(result), "descriptor length");
    break;
  }
  case 2:
    fuzzing::require(result == (count == plugin.parameterCount() ? count : 0), "write result");
    fuzzing::require(tov::PluginControl(plugin).resetRequested() == (result != 0),
                     "reset after a write");
    break;
  case 3:
    fuzzing::require(result == plugin.parameterCount(), "read result");
    break;
  case 4:
    fuzzing::require(result == plugin.meterCount(), "meter read result");
    break;
  default:
    fuzzing::require(result == 0, "unknown request answered");
  }
  return 0;
}
