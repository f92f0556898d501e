// SPDX-License-Identifier: MIT
// A VST 2.x plug-in that shows a host's behaviour to the tests: it exports only the older
// entry point `main`, writes every lifecycle call and every answer of the host it asks for
// to a log file, and mixes its inputs into its outputs in a way that shows which channel
// went where. Like some real plug-ins it renders silence until it was opened and switched
// on, and shows empty parameter texts until opened.
//
// Environment: COBALTMOUTH_PROBE_LOG names the log file (appended to; none: no log),
// COBALTMOUTH_PROBE_CHANNELS gives "INPUTS,OUTPUTS" (default 2,2; each 0 to 8),
// COBALTMOUTH_PROBE_HOLD names a FIFO on which the first process call waits until a test has
// opened it for writing and closed it again, so the test acts while the host is mid-run.
//
// Output channel j, frame n: the sum over inputs i of (i + 1) * input i, plus 100 * j.
// Parameters: 0 "Depth" (label "Depth Amount", short label "Dpth"), takes texts of numbers
// from 0 to 10 as tenths; 1 "Tone" and 2 "TONE" take no text. Programs "First", "Second".
// Its state chunk is the three values.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "hostkit/host_opcodes.h"
#include "vst2/vst_abi.h"

namespace {

constexpr int kParams = 3;
constexpr int kMaxChannels = 8;

struct Probe {
  vst::HostCallback host;
  float values[kParams];
  int program;
  bool opened;
  bool on;
  bool started;
  bool held;
};

Probe *probeOf(vst::AEffect *effect) { return static_cast<Probe *>(effect->object); }

void logLine(const char *format, ...) {
  const char *path = std::getenv("COBALTMOUTH_PROBE_LOG");
  if (path == nullptr || path[0] == '\0') return;
  FILE *file = std::fopen(path, "a");
  if (file == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(file, format, args);
  va_end(args);
  std::fputc('\n', file);
  std::fclose(file);
}

intptr_t ask(vst::AEffect *effect, int32_t opcode, intptr_t value = 0, void *ptr = nullptr) {
  Probe *probe = probeOf(effect);
  return probe->host != nullptr ? probe->host(effect, opcode, 0, value, ptr, 0.0f) : 0;
}

void logHostView(vst::AEffect *effect, const char *event) {
  logLine("%s rate=%ld block=%ld level=%ld", event,
          static_cast<long>(ask(effect, hostkit::abi::audioMasterGetSampleRate)),
          static_cast<long>(ask(effect, hostkit::abi::audioMasterGetBlockSize)),
          static_cast<long>(ask(effect, hostkit::abi::audioMasterGetCurrentProcessLevel)));
}

void logCapabilities(vst::AEffect *effect) {
  char vendor[64] = {};
  char product[64] = {};
  ask(effect, hostkit::abi::audioMasterGetVendorString, 0, vendor);
  ask(effect, hostkit::abi::audioMasterGetProductString, 0, product);
  logLine("host %s %s", vendor, product);
  for (const char *capability : {"sendVstTimeInfo", "sendVstEvents", "receiveVstEvents",
                                 "startStopProcess", "offline", "sizeWindow"}) {
    char text[32];
    std::snprintf(text, sizeof text, "%s", capability);
    logLine("canDo %s=%ld", capability,
            static_cast<long>(ask(effect, hostkit::abi::audioMasterCanDo, 0, text)));
  }
}

const char *const kNames[kParams] = {"Depth", "Tone", "TONE"};

void copyText(void *ptr, const char *text, size_t capacity) {
  if (ptr == nullptr) return;
  std::snprintf(static_cast<char *>(ptr), capacity, "%s", text);
}

intptr_t dispatcher(vst::AEffect *effect, int32_t opcode, int32_t index, intptr_t value, void *ptr,
                    float opt) {
  Probe *probe = probeOf(effect);
  switch (opcode) {
  case vst::effOpen:
    probe->opened = true;
    logHostView(effect, "open");
    logCapabilities(effect);
    return 0;
  case vst::effClose:
    logLine("close");
    std::free(probe);
    std::free(effect);
    return 0;
  case vst::effSetSampleRate:
    logLine("sampleRate %.0f", static_cast<double>(opt));
    return 0;
  case vst::effSetBlockSize:
    logLine("blockSize %ld", static_cast<long>(value));
    return 0;
  case vst::effMainsChanged:
    probe->on = value != 0;
    logHostView(effect, value != 0 ? "on" : "off");
    return 0;
  case vst::effStartProcess:
    probe->started = true;
    logLine("startProcess");
    return 0;
  case vst::effStopProcess:
    probe->started = false;
    logLine("stopProcess");
    return 0;
  case vst::effGetEffectName:
    copyText(ptr, "Probe", 33);
    return 1;
  case vst::effGetParamName:
    if (index < 0 || index >= kParams) return 0;
    copyText(ptr, kNames[index], 32);
    return 0;
  case vst::effGetParamDisplay:
    if (index < 0 || index >= kParams || ptr == nullptr) return 0;
    if (!probe->opened) {
      copyText(ptr, "", 32);
      return 0;
    }
    std::snprintf(static_cast<char *>(ptr), 32, "%.3f", static_cast<double>(probe->values[index]));
    return 0;
  case vst::effGetParameterProperties: {
    if (index != 0 || ptr == nullptr) return 0;
    auto *properties = static_cast<vst::VstParameterProperties *>(ptr);
    std::memset(properties, 0, sizeof *properties);
    copyText(properties->label, "Depth Amount", sizeof properties->label);
    copyText(properties->shortLabel, "Dpth", sizeof properties->shortLabel);
    return 1;
  }
  case vst::effString2Parameter: {
    if (index != 0 || ptr == nullptr) return 0;
    char *end = nullptr;
    const double tenths = std::strtod(static_cast<const char *>(ptr), &end);
    if (end == ptr || *end != '\0' || !(tenths >= 0.0 && tenths <= 10.0)) return 0;
    probe->values[0] = static_cast<float>(tenths / 10.0);
    return 1;
  }
  case vst::effGetChunk:
    if (ptr == nullptr) return 0;
    logLine("getChunk");
    *static_cast<void **>(ptr) = probe->values;
    return sizeof probe->values;
  case vst::effSetChunk:
    logLine("setChunk %ld", static_cast<long>(value));
    if (ptr != nullptr && value == sizeof probe->values)
      std::memcpy(probe->values, ptr, sizeof probe->values);
    return 1;
  case vst::effSetProgram:
    probe->program = static_cast<int>(value);
    logLine("program %d", probe->program);
    return 0;
  case vst::effGetProgram:
    return probe->program;
  case vst::effGetProgramNameIndexed:
    if (index < 0 || index > 1) return 0;
    copyText(ptr, index == 0 ? "First" : "Second", 25);
    return 1;
  default:
    return 0;
  }
}

void setParameter(vst::AEffect *effect, int32_t index, float value) {
  if (index >= 0 && index < kParams) probeOf(effect)->values[index] = value;
}

float getParameter(vst::AEffect *effect, int32_t index) {
  return index >= 0 && index < kParams ? probeOf(effect)->values[index] : 0.0f;
}

void holdOnce(Probe *probe) {
  if (probe->held) return;
  probe->held = true;
  const char *path = std::getenv("COBALTMOUTH_PROBE_HOLD");
  if (path == nullptr || path[0] == '\0') return;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // The open waits for the writer, the reads for its close.
  for (char byte;;) {
    const ssize_t n = read(fd, &byte, 1);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  close(fd);
}

void processReplacing(vst::AEffect *effect, float **inputs, float **outputs, int32_t frames) {
  Probe *probe = probeOf(effect);
  holdOnce(probe);
  const auto *time = reinterpret_cast<const vst::VstTimeInfo *>(
      ask(effect, vst::audioMasterGetTime, vst::kVstPpqPosValid | vst::kVstTempoValid));
  if (time != nullptr)
    logLine("process frames=%d position=%.0f playing=%d rate=%.0f tempo=%.0f level=%ld", frames,
            time->samplePos, (time->flags & vst::kVstTransportPlaying) != 0 ? 1 : 0,
            time->sampleRate, time->tempo,
            static_cast<long>(ask(effect, hostkit::abi::audioMasterGetCurrentProcessLevel)));
  else
    logLine("process frames=%d no time", frames);
  const bool live = probe->opened && probe->on;
  for (int j = 0; j < effect->numOutputs; ++j) {
    for (int n = 0; n < frames; ++n) {
      float sum = 100.0f * static_cast<float>(j);
      for (int i = 0; i < effect->numInputs; ++i) sum += static_cast<float>(i + 1) * inputs[i][n];
      outputs[j][n] = live ? sum : 0.0f;
    }
  }
}

int channelCount(const char *text, int fallback) {
  if (text == nullptr) return fallback;
  const int n = std::atoi(text);
  return n >= 0 && n <= kMaxChannels ? n : fallback;
}

vst::AEffect *probeEntry(vst::HostCallback host) {
  if (host != nullptr && host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
    return nullptr;
  auto *effect = static_cast<vst::AEffect *>(std::calloc(1, sizeof(vst::AEffect)));
  auto *probe = static_cast<Probe *>(std::calloc(1, sizeof(Probe)));
  if (effect == nullptr || probe == nullptr) {
    std::free(effect);
    std::free(probe);
    return nullptr;
  }
  probe->host = host;
  probe->values[0] = 0.5f;
  const char *channels = std::getenv("COBALTMOUTH_PROBE_CHANNELS");
  const char *comma = channels != nullptr ? std::strchr(channels, ',') : nullptr;
  effect->magic = vst::kEffectMagic;
  effect->dispatcher = dispatcher;
  effect->setParameter = setParameter;
  effect->getParameter = getParameter;
  effect->processReplacing = processReplacing;
  effect->numPrograms = 2;
  effect->numParams = kParams;
  effect->numInputs = channelCount(channels, 2);
  effect->numOutputs = channelCount(comma != nullptr ? comma + 1 : nullptr, 2);
  effect->flags = vst::effFlagsCanReplacing | vst::effFlagsProgramChunks;
  effect->ioRatio = 1.0f;
  effect->object = probe;
  effect->uniqueID = vst::fourCC('C', 'm', 'P', 'r');
  effect->version = 1;
  logLine("entry");
  return effect;
}

} // namespace

// The entry point under the name Linux hosts looked for before VSTPluginMain.
extern "C" __attribute__((visibility("default"))) vst::AEffect *
probeMain(vst::HostCallback host) __asm__("main");
extern "C" vst::AEffect *probeMain(vst::HostCallback host) { return probeEntry(host); }
