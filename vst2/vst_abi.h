// SPDX-License-Identifier: MIT
// Our own definitions of the VST 2.x binary interface: the records, callbacks and
// opcode numbers this plug-in and its test host use, laid out as the interface
// fixes them. Layouts are pinned by the static assertions at the end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vst {

// Fixes the memory picture that the plug-in and the host share across the binary boundary. The
// host reaches the plug-in through the function pointers in AEffect, and the plug-in answers back
// through a HostCallback of the same shape as the dispatcher. In both directions the opcode
// decides what index, value, ptr and opt mean. MIDI and transport data cross as addresses of the
// records below, so field order, widths and padding are all part of the contract.
struct AEffect;

using HostCallback = intptr_t (*)(AEffect *effect, int32_t opcode, int32_t index, intptr_t value,
                                  void *ptr, float opt);
using DispatcherProc = intptr_t (*)(AEffect *effect, int32_t opcode, int32_t index, intptr_t value,
                                    void *ptr, float opt);
using ProcessProc = void (*)(AEffect *effect, float **inputs, float **outputs,
                             int32_t sampleFrames);
using ProcessDoubleProc = void (*)(AEffect *effect, double **inputs, double **outputs,
                                   int32_t sampleFrames);
using SetParameterProc = void (*)(AEffect *effect, int32_t index, float value);
using GetParameterProc = float (*)(AEffect *effect, int32_t index);
using EntryProc = AEffect *(*)(HostCallback callback);

constexpr int32_t fourCC(char a, char b, char c, char d) {
  // Each char passes through uint8_t first, because a negative char would sign-extend and
  // overwrite the higher bytes. The shifts are done unsigned so that a first byte of 0x80 or more
  // does not overflow a signed value.
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                              static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

// The bytes 0x56, 0x73, 0x74 and 0x50 pack to 0x56737450, first character highest.
constexpr int32_t kEffectMagic = fourCC('V', 's', 't', 'P');

// AEffect::flags
constexpr int32_t effFlagsCanReplacing = 0x10;
constexpr int32_t effFlagsProgramChunks = 0x20;
// Flags combine by OR: createEffect gives an instrument 0x10 + 0x20 + 0x100 = 0x130, and other
// plug-ins 0x30.
constexpr int32_t effFlagsIsSynth = 0x100;

// Fields may not be reordered, resized or inserted, since the host reads them by offset. With
// 8-byte pointers the compiler adds 4 bytes after `magic` and 4 after `flags`; with 4-byte
// pointers there is no padding.
struct AEffect {
  int32_t magic;
  DispatcherProc dispatcher;
  // The older accumulating call; createEffect leaves it null and fills processReplacing.
  ProcessProc process;
  SetParameterProc setParameter;
  GetParameterProc getParameter;
  int32_t numPrograms;
  int32_t numParams;
  int32_t numInputs;
  int32_t numOutputs;
  int32_t flags;
  intptr_t resvd1;
  intptr_t resvd2;
  int32_t initialDelay;
  int32_t realQualities;
  int32_t offQualities;
  float ioRatio;
  // Belongs to the plug-in side: createEffect stores the Plugin pointer here and pluginOf casts it
  // back, so it must hold a Plugin or null.
  void *object;
  void *user;
  int32_t uniqueID;
  int32_t version;
  ProcessProc processReplacing;
  ProcessDoubleProc processDoubleReplacing;
  char future[56];
};

// Dispatcher opcodes (plug-in side).
enum EffectOpcode : int32_t {
  // These numbers travel between separately built binaries, so they are written out and keep their
  // gaps; renumbering one would turn a host's request into a different one.
  effOpen = 0,
  effClose = 1,
  effSetProgram = 2,
  effGetProgram = 3,
  effSetProgramName = 4,
  effGetProgramName = 5,
  effGetParamLabel = 6,
  effGetParamDisplay = 7,
  effGetParamName = 8,
  effSetSampleRate = 10,
  effSetBlockSize = 11,
  effMainsChanged = 12,
  effEditGetRect = 13,
  effEditOpen = 14,
  effEditClose = 15,
  effEditIdle = 19,
  effGetChunk = 23,
  effSetChunk = 24,
  effProcessEvents = 25,
  effCanBeAutomated = 26,
  effString2Parameter = 27,
  effGetProgramNameIndexed = 29,
  effGetInputProperties = 33,
  effGetOutputProperties = 34,
  effGetPlugCategory = 35,
  effSetSpeakerArrangement = 42,
  effSetBypass = 44,
  effGetEffectName = 45,
  effGetVendorString = 47,
  effGetProductString = 48,
  effGetVendorVersion = 49,
  effVendorSpecific = 50,
  effCanDo = 51,
  effGetTailSize = 52,
  effIdle = 53,
  effGetParameterProperties = 56,
  effGetVstVersion = 58,
  effGetSpeakerArrangement = 69,
  effStartProcess = 71,
  effStopProcess = 72,
  effSetProcessPrecision = 77,
  effGetNumMidiInputChannels = 78,
  effGetNumMidiOutputChannels = 79,
};

// Host callback opcodes.
enum HostOpcode : int32_t {
  audioMasterAutomate = 0,
  audioMasterVersion = 1,
  // The answer is the address of a VstTimeInfo carried in an intptr_t, with 0 meaning none;
  // `value` carries the mask of wanted fields.
  audioMasterGetTime = 7,
  // Here `ptr` addresses a block laid out like VstEvents.
  audioMasterProcessEvents = 8,
  audioMasterUpdateDisplay = 42,
};

constexpr intptr_t kPlugCategEffect = 1;
constexpr intptr_t kPlugCategSynth = 2;
constexpr intptr_t kVstProcessPrecision32 = 0;
constexpr intptr_t kVstVersion = 2400;

// Events.
constexpr int32_t kVstMidiType = 1;
constexpr int32_t kVstSysExType = 6;

// The common start of an event. `type` must be checked before casting to a specific record, as
// takeEvents does; the 16 data bytes cover the same space as noteLength through reserved2 in
// VstMidiEvent.
struct VstEvent {
  int32_t type;
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  char data[16];
};

struct VstMidiEvent {
  int32_t type;
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  int32_t noteLength;
  int32_t noteOffset;
  // Three bytes carry the message; sendMidi leaves the fourth at zero.
  char midiData[4];
  char detune;
  char noteOffVelocity;
  char reserved1;
  char reserved2;
};

// The header as the interface declares it; `events` really holds numEvents addresses.
struct VstEvents {
  int32_t numEvents;
  intptr_t reserved;
  // The declared bound of 2 is no limit: with 8-byte pointers, three events take 16 + 3 * 8 = 40
  // bytes, beyond this struct's own 32. HostEventStaging repeats these leading fields so its
  // longer array lines up.
  VstEvent *events[2];
};

// Transport.
constexpr int32_t kVstTransportChanged = 1;
constexpr int32_t kVstTransportPlaying = 1 << 1;
constexpr int32_t kVstTransportCycleActive = 1 << 2;
constexpr int32_t kVstTransportRecording = 1 << 3;
// The valid bits serve twice: readTransport sends a mask of them as its request, and the flags of
// the answer tell which fields were really filled.
constexpr int32_t kVstNanosValid = 1 << 8;
constexpr int32_t kVstPpqPosValid = 1 << 9;
constexpr int32_t kVstTempoValid = 1 << 10;
constexpr int32_t kVstBarsValid = 1 << 11;
constexpr int32_t kVstCyclePosValid = 1 << 12;
constexpr int32_t kVstTimeSigValid = 1 << 13;

// Fields with a valid bit mean something only when that bit is set in `flags`; takeTransport
// leaves the block's value alone otherwise. samplePos has no such bit here and is read
// unconditionally.
struct VstTimeInfo {
  double samplePos;
  double sampleRate;
  double nanoSeconds;
  double ppqPos;
  double tempo;
  double barStartPos;
  double cycleStartPos;
  double cycleEndPos;
  int32_t timeSigNumerator;
  int32_t timeSigDenominator;
  int32_t smpteOffset;
  int32_t smpteFrameRate;
  int32_t samplesToNextClock;
  int32_t flags;
};

// Pin and parameter properties.
constexpr int32_t kVstPinIsActive = 1 << 0;
constexpr int32_t kVstPinIsStereo = 1 << 1;

// The parts add up without padding: 64 + 4 + 4 + 8 + 48 = 128 bytes.
struct VstPinProperties {
  char label[64];
  int32_t flags;
  int32_t arrangementType;
  char shortLabel[8];
  char future[48];
};

constexpr int32_t kVstParameterIsSwitch = 1 << 0;
constexpr int32_t kVstParameterUsesIntegerMinMax = 1 << 1;
// Bit 2 is not named here, so this value is 8 rather than 4.
constexpr int32_t kVstParameterUsesIntStep = 1 << 3;

// The int16_t fields come in a group of four, 8 bytes in all, which keeps categoryLabel at 112
// with no padding.
struct VstParameterProperties {
  float stepFloat;
  float smallStepFloat;
  float largeStepFloat;
  char label[64];
  int32_t flags;
  int32_t minInteger;
  int32_t maxInteger;
  int32_t stepInteger;
  int32_t largeStepInteger;
  char shortLabel[8];
  int16_t displayIndex;
  int16_t category;
  int16_t numParametersInCategory;
  int16_t reserved;
  char categoryLabel[24];
  char future[16];
};

// Layout checks: 64-bit targets (x86_64, AArch64) and 32-bit ARM.
constexpr bool kPointers64 = sizeof(void *) == 8;
// Other pointer sizes stop the build, because the paired numbers below cover only these two.
static_assert(sizeof(void *) == 8 || sizeof(void *) == 4);
static_assert(sizeof(AEffect) == (kPointers64 ? 192 : 144));
static_assert(offsetof(AEffect, magic) == 0);
static_assert(offsetof(AEffect, dispatcher) == (kPointers64 ? 8 : 4));
static_assert(offsetof(AEffect, numPrograms) == (kPointers64 ? 40 : 20));
static_assert(offsetof(AEffect, flags) == (kPointers64 ? 56 : 36));
// With 8-byte pointers `flags` ends at 60 and resvd1 is aligned up to 64; with 4-byte pointers it
// follows directly at 40.
static_assert(offsetof(AEffect, resvd1) == (kPointers64 ? 64 : 40));
static_assert(offsetof(AEffect, initialDelay) == (kPointers64 ? 80 : 48));
static_assert(offsetof(AEffect, ioRatio) == (kPointers64 ? 92 : 60));
static_assert(offsetof(AEffect, object) == (kPointers64 ? 96 : 64));
static_assert(offsetof(AEffect, uniqueID) == (kPointers64 ? 112 : 72));
static_assert(offsetof(AEffect, processReplacing) == (kPointers64 ? 120 : 80));
static_assert(offsetof(AEffect, processDoubleReplacing) == (kPointers64 ? 128 : 84));
// The tail closes the record: 136 + 56 = 192, or 88 + 56 = 144.
static_assert(offsetof(AEffect, future) == (kPointers64 ? 136 : 88));

static_assert(sizeof(VstEvent) == 32);
// Matching sizes let a VstMidiEvent stand wherever a VstEvent address is expected.
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, deltaFrames) == 8);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, reserved2) == 31);
static_assert(offsetof(VstEvents, events) == (kPointers64 ? 16 : 8));

// Eight doubles and six 32-bit integers: 64 + 24 = 88, the same for both pointer sizes.
static_assert(sizeof(VstTimeInfo) == 88);
static_assert(offsetof(VstTimeInfo, ppqPos) == 24);
static_assert(offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, cycleEndPos) == 56);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, flags) == 84);

static_assert(sizeof(VstPinProperties) == 128);
static_assert(offsetof(VstPinProperties, flags) == 64);
static_assert(offsetof(VstPinProperties, shortLabel) == 72);

// No pointers inside, so one set of offsets serves both targets.
static_assert(sizeof(VstParameterProperties) == 152);
static_assert(offsetof(VstParameterProperties, label) == 12);
static_assert(offsetof(VstParameterProperties, flags) == 76);
static_assert(offsetof(VstParameterProperties, minInteger) == 80);
static_assert(offsetof(VstParameterProperties, largeStepInteger) == 92);
static_assert(offsetof(VstParameterProperties, shortLabel) == 96);
static_assert(offsetof(VstParameterProperties, displayIndex) == 104);
static_assert(offsetof(VstParameterProperties, categoryLabel) == 112);

} // namespace vst
