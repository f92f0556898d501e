// SPDX-License-Identifier: MIT
// Arbitrary 'MPEs' calls through the dispatcher, on a plug-in with MPE roles and lock
// bits: a 64-bit value (the request, narrowed to 32 bits on the way), a 128-byte record
// (missing bytes are zero), then start values for the parameters as 32-bit floats.
// Bytes 64 to 127 of the record must survive every request.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tests/fuzz/fuzz_checks.h"
#include "tests/support/state_plugins.h"

using testing_support::MpeZonePlugin;

// Splits the input, makes one call and checks the outcome against the request. With 150 bytes, 8
// are the value, 128 the record, and the last 14 give three start values with 2 bytes unused. An
// input under 8 bytes has no request and is skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8) return 0;
  int64_t value;
  std::memcpy(&value, data, sizeof value);
  // The expected outcome must be worked out from the narrowed number: 0x100000001 counts as
  // request 1.
  const auto request = static_cast<int32_t>(value);
  // Aligned because the bytes are later accessed through an MpeSettings pointer.
  alignas(8) uint8_t record[128] = {};
  const size_t recordBytes = size - 8 < sizeof record ? size - 8 : sizeof record;
  std::memcpy(record, data + 8, recordBytes);
  uint8_t before[sizeof record];
  std::memcpy(before, record, sizeof record);

  hostkit::RecordingHost host;
  auto instance = testing_support::createInstance<MpeZonePlugin>(&host);
  auto &plugin = testing_support::pluginOf<MpeZonePlugin>(*instance);
  const uint8_t *values = data + 8 + recordBytes;
  const size_t valueCount = (size - 8 - recordBytes) / sizeof(float);
  for (size_t i = 0; i < valueCount && i < static_cast<size_t>(plugin.parameterCount()); ++i) {
    float start;
    std::memcpy(&start, values + sizeof start * i, sizeof start);
    instance->setParameter(static_cast<int32_t>(i), start);
  }
  fuzzing::requireCellsInRange(plugin);
  // Forgets the calls made while the start values were set, so the checks below see only what the
  // request itself caused.
  host.clear();

  auto *settings = reinterpret_cast<tov::MpeSettings *>(record);
  const intptr_t result =
      instance->dispatch(vst::effVendorSpecific, vst::fourCC('M', 'P', 'E', 's'),
                         static_cast<intptr_t>(value), record);
  fuzzing::requireCellsInRange(plugin);
  fuzzing::require(std::memcmp(record + 64, before + 64, 64) == 0, "bytes past 64 touched");
  // Only a lower bound on size counts: a record claiming 1000 bytes is still served, while 63 is
  // refused. A refusal must return 0, leave the record as it was and make no host call.
  const bool served = (request == 1 || request == 2) && settings->size >= 64;
  fuzzing::require(result == (served ? 1 : 0), "result");
  if (!served) {
    fuzzing::require(std::memcmp(record, before, sizeof record) == 0, "refused record touched");
    fuzzing::require(host.calls.empty(), "refused request told the host");
  } else if (request == 1) {
    fuzzing::require(settings->valid == 1, "valid");
    fuzzing::require(settings->firstMemberChannel >= 0 && settings->lastMemberChannel <= 15 &&
                         settings->firstMemberChannel <= settings->lastMemberChannel,
                     "member channels");
    for (uint8_t byte : settings->reserved) fuzzing::require(byte == 0, "reserved bytes");
    fuzzing::require(host.calls.empty(), "a read told the host");
  } else {
    // The result of a write is read back from the plug-in, as the record may hold numbers outside
    // the limits, such as 200 channels, that must have been clamped on the way in.
    const tov::MpeSetup setup = plugin.readMpeSettings();
    fuzzing::require(setup.channels >= 1 && setup.channels <= 15, "channels clamped");
    fuzzing::require(setup.bendRange >= 0 && setup.bendRange <= 96, "bend range clamped");
    fuzzing::require(plugin.plainValue(MpeZonePlugin::kSwitch) == (setup.enabled ? 1.0f : 0.0f),
                     "switch follows MPE");
    // A write that sends nothing to the host passes as well; the loop only limits the kind of
    // call.
    for (const hostkit::HostCall &call : host.calls) {
      fuzzing::require(call.opcode == vst::audioMasterAutomate, "only automation is sent");
    }
  }
  return 0;
}
