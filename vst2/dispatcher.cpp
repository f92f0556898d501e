// SPDX-License-Identifier: MIT
// The dispatcher: answers every opcode the host sends through the effect record. It keeps
// no state of its own; it reads the plug-in's declarations and hands the rest to the
// instance's PluginControl. Nothing leaves it by exception: a failure answers 0.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "vst2/entry.h"
#include "vst2/vst_binding.h"

namespace tov {

namespace {

// These limits count characters without the closing NUL, so a buffer needs one byte more: a
// program name can take 25 bytes.
constexpr int32_t kProgramNameLimit = 24;
constexpr int32_t kParamTextLimit = 31;
constexpr int32_t kEffectNameLimit = 32;
constexpr int32_t kVendorLimit = 64;
constexpr int32_t kProductLimit = 64;
constexpr int32_t kPropertyLabelLimit = 63;
constexpr int32_t kPropertyShortLabelLimit = 7;
constexpr int32_t kMidiChannels = 16;

// Carried in the index argument of effVendorSpecific, where vendorSpecific tells the two private
// interfaces apart by them.
constexpr int32_t kMpeSettingsCode = vst::fourCC('M', 'P', 'E', 's');
constexpr int32_t kToolInterfaceCode = vst::fourCC('T', 'O', 'v', 's');

// Copies `source` up to its end, a NUL or `limit` characters, whichever comes first, then
// writes one NUL: the destination receives at most limit + 1 bytes.
void copyText(char *destination, std::string_view source, int32_t limit) {
  // The limit and size tests must come before the read, since a string_view need not end in a NUL.
  // With limit 7, "Resonance" leaves "Resonan" in bytes 0 to 6 and the NUL in byte 7. The count is
  // in bytes, so a multi-byte character can be cut in two.
  int32_t n = 0;
  while (n < limit && static_cast<size_t>(n) < source.size() &&
         source[static_cast<size_t>(n)] != '\0') {
    destination[n] = source[static_cast<size_t>(n)];
    ++n;
  }
  destination[n] = '\0';
}

// The same for a NUL-terminated text; a null source is empty.
void copyText(char *destination, const char *source, int32_t limit) {
  // Building a string_view from a null pointer is undefined, so null is replaced before the other
  // overload sees it.
  copyText(destination, source != nullptr ? std::string_view(source) : std::string_view(), limit);
}

// Indices come straight from the host; a caller must pass this test before it uses specOf or
// parameterText.
bool isParameter(const Plugin &plugin, int32_t index) {
  return index >= 0 && index < plugin.parameterCount();
}

// Does no range check of its own.
const ParamSpec &specOf(const Plugin &plugin, int32_t index) { return plugin.parameterSpec(index); }

// Toward zero, saturated to the int range; NaN gives 0.
int32_t truncateToInt(float x) {
  // Must come first: NaN fails both range tests below and would reach the cast, which is undefined
  // for it.
  if (!(x == x)) return 0;
  // As a float this constant rounds up to 2147483648, the first value the cast cannot hold. The
  // next float below it, 2147483520, still converts exactly.
  if (x >= 2147483647.0f) return INT32_MAX;
  if (x <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(x);
}

// Answers 0 whether or not a name was written, so the return value tells the host nothing. A
// plug-in without programs shows one called "Default".
intptr_t currentProgramName(const Plugin &plugin, char *out) {
  if (out == nullptr) return 0;
  // setProgram keeps the current program inside the list.
  if (plugin.programCount() == 0) {
    copyText(out, "Default", kProgramNameLimit);
  } else {
    copyText(out, plugin.program(plugin.currentProgram()).name.c_str(), kProgramNameLimit);
  }
  return 0;
}

// Here the result does tell whether the index names a program, even when `out` is null and nothing
// is copied. An empty list counts as a single program at index 0, matching currentProgramName.
intptr_t indexedProgramName(const Plugin &plugin, int32_t index, char *out) {
  const int32_t count = plugin.programCount();
  const char *name = nullptr;
  if (count == 0) {
    if (index != 0) return 0;
    name = "Default";
  } else {
    if (index < 0 || index >= count) return 0;
    name = plugin.program(index).name.c_str();
  }
  if (out != nullptr) copyText(out, name, kProgramNameLimit);
  return 1;
}

intptr_t pinProperties(int32_t index, int32_t pinCount, const char *word, void *ptr) {
  if (index < 0 || index >= pinCount || ptr == nullptr) return 0;
  auto *pin = static_cast<vst::VstPinProperties *>(ptr);
  // Clears the fields that are not set below, so the host never reads leftovers of its own memory.
  std::memset(pin, 0, sizeof *pin);
  pin->flags = vst::kVstPinIsActive;
  // Marks the first pin of a pair, and only if its partner exists: of three pins, index 0 gets the
  // flag, index 1 is the second half, and index 2 has no partner.
  if (index % 2 == 0 && index + 1 < pinCount) pin->flags |= vst::kVstPinIsStereo;
  // Formatted in full, then cut to the field: 63 characters of label, 7 of short label.
  char formatted[32];
  // Names count from one: index 0 gives "In 1" here and "In1" as the short label.
  std::snprintf(formatted, sizeof formatted, "%s %d", word, index + 1);
  copyText(pin->label, formatted, sizeof pin->label - 1);
  std::snprintf(formatted, sizeof formatted, "%s%d", word, index + 1);
  copyText(pin->shortLabel, formatted, sizeof pin->shortLabel - 1);
  return 1;
}

intptr_t parameterProperties(const Plugin &plugin, int32_t index, void *ptr) {
  if (!isParameter(plugin, index) || ptr == nullptr) return 0;
  const ParamSpec &spec = specOf(plugin, index);
  auto *properties = static_cast<vst::VstParameterProperties *>(ptr);
  // A Float parameter relies on this: its case adds nothing, so it goes out with zero flags and
  // just the two labels.
  std::memset(properties, 0, sizeof *properties);
  copyText(properties->label, spec.name, kPropertyLabelLimit);
  copyText(properties->shortLabel, spec.name, kPropertyShortLabelLimit);
  switch (spec.kind) {
  case ParamKind::Int:
  case ParamKind::Choice:
    properties->flags = vst::kVstParameterUsesIntegerMinMax | vst::kVstParameterUsesIntStep;
    // Fractions are dropped toward zero, so bounds of -1.5 and 3.7 would be reported as -1 and 3.
    properties->minInteger = truncateToInt(spec.min);
    properties->maxInteger = truncateToInt(spec.max);
    properties->stepInteger = 1;
    properties->largeStepInteger = 1;
    break;
  case ParamKind::Bool:
    properties->flags = vst::kVstParameterIsSwitch;
    break;
  case ParamKind::Float:
    break;
  }
  return 1;
}

// Answers by VST 2 custom: 1 for yes, -1 for no, 0 for don't know. The match is exact, including
// case.
intptr_t canDo(const Plugin &plugin, const char *text) {
  if (text == nullptr) return 0;
  const auto is = [text](const char *entry) { return std::strcmp(text, entry) == 0; };
  if (is("receiveVstEvents") || is("receiveVstMidiEvent")) {
    return plugin.takesMidi() ? 1 : -1;
  }
  if (is("sendVstEvents") || is("sendVstMidiEvent")) return plugin.ports().midiOut ? 1 : -1;
  if (is("receiveVstTimeInfo")) return 1;
  // A plug-in with no MPE switch parameter (-1) answers "don't know" here, not a firm no as for
  // MIDI.
  if (is("MPE") || is("tovMPESettings")) return plugin.mpeRoles().mpeEnabledParam != -1 ? 1 : 0;
  if (is("bypass") || is("offline")) return -1;
  return 0;
}

intptr_t vendorSpecific(PluginControl control, int32_t index, intptr_t value, void *ptr) {
  const auto request = static_cast<int32_t>(value);
  if (index == kMpeSettingsCode) {
    return control.mpeSettingsRequest(request, static_cast<MpeSettings *>(ptr));
  }
  if (index == kToolInterfaceCode) return control.descriptorRequest(request, ptr);
  return 0;
}

intptr_t getChunk(PluginControl control, void *ptr) {
  if (ptr == nullptr) return 0;
  // The host gets the address of this vector's bytes, not a copy: they stay the plug-in's to free,
  // and the address holds only while the vector keeps its storage.
  const std::vector<uint8_t> &chunk = control.writeChunk();
  *static_cast<const void **>(ptr) = chunk.data();
  return static_cast<intptr_t>(chunk.size());
}

intptr_t setChunk(PluginControl control, intptr_t size, void *ptr) {
  // A negative size names no data; passed on it would read far beyond the host's bytes.
  if (size < 0) return 0;
  return control.readChunk(ptr, static_cast<size_t>(size)) ? 1 : 0;
}

intptr_t dispatch(vst::AEffect *effect, Plugin &plugin, int32_t opcode, int32_t index,
                  intptr_t value, void *ptr, float opt) {
  // The same address as ptr, meaningful only for opcodes that pass text; the others must use ptr.
  char *text = static_cast<char *>(ptr);
  PluginControl control(plugin);
  const PluginIdentity &identity = plugin.identity();
  switch (opcode) {
  case vst::effClose:
    // Ends the life of both objects, so `plugin` and `effect` must not be used after this case.
    // The pairing matters: the plug-in must come from new, the record from malloc or its kin.
    delete &plugin;
    std::free(effect);
    return 0;
  case vst::effSetProgram:
    plugin.setProgram(static_cast<int32_t>(value));
    return 0;
  case vst::effGetProgram:
    return plugin.currentProgram();
  case vst::effGetProgramName:
    return currentProgramName(plugin, text);
  case vst::effGetParamLabel:
    if (!isParameter(plugin, index) || text == nullptr) return 0;
    copyText(text, specOf(plugin, index).unit, kParamTextLimit);
    return 0;
  case vst::effGetParamDisplay:
    if (!isParameter(plugin, index) || text == nullptr) return 0;
    // Copied within the one expression, so the characters are still alive even if parameterText
    // returns a temporary string.
    copyText(text, plugin.parameterText(index).c_str(), kParamTextLimit);
    return 0;
  case vst::effGetParamName:
    if (!isParameter(plugin, index) || text == nullptr) return 0;
    copyText(text, specOf(plugin, index).name, kParamTextLimit);
    return 0;
  case vst::effSetSampleRate:
    // The rate travels in the float argument, while the block size below comes in `value`.
    control.setSampleRate(static_cast<double>(opt));
    return 0;
  case vst::effSetBlockSize:
    control.setBlockSize(static_cast<int32_t>(value));
    return 0;
  case vst::effMainsChanged:
    if (value != 0)
      control.startUp();
    else
      control.switchOff();
    return 0;
  case vst::effGetChunk:
    return getChunk(control, ptr);
  case vst::effSetChunk:
    return setChunk(control, value, ptr);
  case vst::effProcessEvents:
    takeEvents(control.midiIn(), static_cast<const vst::VstEvents *>(ptr));
    return 1;
  case vst::effCanBeAutomated:
    // The && keeps specOf from being called with an index out of range.
    return isParameter(plugin, index) && specOf(plugin, index).automatable ? 1 : 0;
  case vst::effString2Parameter:
    if (!isParameter(plugin, index) || text == nullptr) return 0;
    return plugin.setParameterFromText(index, text) ? 1 : 0;
  case vst::effGetProgramNameIndexed:
    return indexedProgramName(plugin, index, text);
  case vst::effGetInputProperties:
    return pinProperties(index, plugin.ports().audioInputs, "In", ptr);
  case vst::effGetOutputProperties:
    return pinProperties(index, plugin.ports().audioOutputs, "Out", ptr);
  case vst::effGetPlugCategory:
    return identity.isInstrument ? vst::kPlugCategSynth : vst::kPlugCategEffect;
  case vst::effGetEffectName:
    // A null buffer skips the copy but still answers 1; the vendor and product strings behave
    // alike.
    if (text != nullptr) copyText(text, identity.name, kEffectNameLimit);
    return 1;
  case vst::effGetVendorString:
    if (text != nullptr) copyText(text, identity.vendor, kVendorLimit);
    return 1;
  case vst::effGetProductString:
    // The same name as effGetEffectName but with a longer limit: a 40-character name arrives whole
    // here and cut to 32 there.
    if (text != nullptr) copyText(text, identity.name, kProductLimit);
    return 1;
  case vst::effGetVendorVersion:
    return identity.version;
  case vst::effVendorSpecific:
    return vendorSpecific(control, index, value, ptr);
  case vst::effCanDo:
    return canDo(plugin, text);
  case vst::effGetTailSize:
    return identity.tailSize;
  case vst::effGetParameterProperties:
    return parameterProperties(plugin, index, ptr);
  case vst::effGetVstVersion:
    return vst::kVstVersion;
  case vst::effSetProcessPrecision:
    // Accepts 32-bit processing only; a request for any other precision gets 0.
    return value == vst::kVstProcessPrecision32 ? 1 : 0;
  case vst::effGetNumMidiInputChannels:
    return plugin.takesMidi() ? kMidiChannels : 0;
  case vst::effGetNumMidiOutputChannels:
    return plugin.ports().midiOut ? kMidiChannels : 0;
  default:
    return 0;
  }
}

} // namespace

// The catch covers the whole call, because an exception must not unwind into the host. It does not
// undo what a case had already changed before it threw.
intptr_t dispatcher(vst::AEffect *effect, int32_t opcode, int32_t index, intptr_t value, void *ptr,
                    float opt) {
  try {
    Plugin *plugin = pluginOf(effect);
    if (plugin == nullptr) return 0;
    return dispatch(effect, *plugin, opcode, index, value, ptr, opt);
  } catch (...) {
    return 0;
  }
}

} // namespace tov
