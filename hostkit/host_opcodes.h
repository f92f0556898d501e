// SPDX-License-Identifier: MIT
// The host side of the VST 2.x interface that hostkit answers on top of vst2/vst_abi.h:
// the host callback opcodes a plug-in may ask, and the answers they take.
#pragma once

#include <cstdint>

namespace hostkit::abi {

enum HostQuery : int32_t {
  audioMasterCurrentId = 2,
  audioMasterIdle = 3,
  audioMasterWantMidi = 6,
  audioMasterIOChanged = 13,
  audioMasterGetSampleRate = 16,
  audioMasterGetBlockSize = 17,
  audioMasterGetInputLatency = 18,
  audioMasterGetOutputLatency = 19,
  audioMasterGetCurrentProcessLevel = 23,
  audioMasterGetVendorString = 32,
  audioMasterGetProductString = 33,
  audioMasterGetVendorVersion = 34,
  audioMasterCanDo = 37,
  audioMasterGetLanguage = 38,
  audioMasterBeginEdit = 43,
  audioMasterEndEdit = 44,
};

// audioMasterGetCurrentProcessLevel answers.
constexpr intptr_t kVstProcessLevelUser = 1;
constexpr intptr_t kVstProcessLevelRealtime = 2;

constexpr intptr_t kVstLangEnglish = 1;

// Vendor and product texts the host writes are at most 63 characters and a NUL.
constexpr int kHostTextCapacity = 64;

} // namespace hostkit::abi
