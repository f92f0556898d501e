// SPDX-License-Identifier: MIT
#include "hostkit/hostkit.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "hostkit/host_opcodes.h"
#include "hostkit/json.h"

namespace hostkit {

namespace {
// Hosts VST plug-ins: finds a library's entry point, makes instances through it, drives them by
// opcode and answers the calls they make back. A plug-in reaches its host through one static
// callback, which picks the RecordingHost from the effect's user field, or from currentHost while
// that field is null. Creating an instance therefore makes the host current before the entry point
// runs and fills in user right after. Configuring comes before resuming, processing lies between
// resume and suspend, and closing ends the instance. EventBlock and ChannelBuffers build the raw
// pointer arrays that plug-in calls take.
RecordingHost *currentHost = nullptr;

#if defined(__SANITIZE_ADDRESS__)
// The plug-in's static C++ runtime allocates its emergency exception pool when loaded and
// never frees it; once the library is unmapped the leak checker sees that block as lost on
// every load. Kept mapped, it stays reachable through the library's own data.
constexpr int kKeepMapped = RTLD_NODELETE;
#else
constexpr int kKeepMapped = 0;
#endif

// True on a thread while it is inside a process call of an instance.
thread_local bool insideProcess = false;

// Needs room for 64 bytes at `ptr`: strncpy pads a short text with NULs through byte 62, and byte
// 63 is set apart because strncpy adds no NUL after a text that fills its limit.
void copyHostText(void *ptr, const char *text) {
  if (ptr == nullptr) return;
  std::strncpy(static_cast<char *>(ptr), text, abi::kHostTextCapacity - 1);
  static_cast<char *>(ptr)[abi::kHostTextCapacity - 1] = '\0';
}

// The match is exact and case-sensitive; 0 means "don't know", so an unlisted capability is not
// denied outright.
intptr_t canDo(const char *capability) {
  if (capability == nullptr) return 0;
  for (const char *yes : {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo",
                          "receiveVstEvents", "receiveVstMidiEvent", "startStopProcess"})
    if (std::strcmp(capability, yes) == 0) return 1;
  return 0;
}
} // namespace

intptr_t RecordingHost::respond(vst::AEffect *effect, int32_t opcode, int32_t index, intptr_t value,
                                void *ptr, float opt) {
  // While the entry point runs, the record has no user yet or there is no record at all, so the
  // host made current last answers.
  RecordingHost *host = effect != nullptr && effect->user != nullptr
                            ? static_cast<RecordingHost *>(effect->user)
                            : currentHost;
  if (host == nullptr) return 0;
  if (host->record) {
    // The lock covers the append alone, so onEvents below runs without it and may itself call
    // callsWith or clear.
    const std::lock_guard<std::mutex> hold(host->callsLock_);
    host->calls.push_back(HostCall{opcode, index, value, opt, effect != nullptr});
  }
  switch (opcode) {
  case vst::audioMasterVersion:
    return host->versionAnswer;
  case vst::audioMasterGetTime:
    // The plug-in gets the address of the host's own timeInfo, not a copy: a later setTransport
    // changes what it sees there, and the host must outlive that use.
    return host->answerTime ? reinterpret_cast<intptr_t>(&host->timeInfo) : 0;
  case vst::audioMasterProcessEvents:
    if (host->onEvents && ptr != nullptr) host->onEvents(*static_cast<vst::VstEvents *>(ptr));
    return 1;
  case abi::audioMasterGetSampleRate:
    // The answer is an integer, so a fractional rate is cut: 44100.5 is told as 44100.
    return static_cast<intptr_t>(host->sampleRate);
  case abi::audioMasterGetBlockSize:
    return host->blockSize;
  case abi::audioMasterGetCurrentProcessLevel:
    return insideProcess ? abi::kVstProcessLevelRealtime : abi::kVstProcessLevelUser;
  case abi::audioMasterGetVendorString:
    copyHostText(ptr, "Cobaltmouth");
    return ptr != nullptr ? 1 : 0;
  case abi::audioMasterGetProductString:
    copyHostText(ptr, "hostkit");
    return ptr != nullptr ? 1 : 0;
  case abi::audioMasterGetVendorVersion:
    return 1000;
  case abi::audioMasterCanDo:
    return canDo(static_cast<const char *>(ptr));
  case abi::audioMasterGetLanguage:
    return abi::kVstLangEnglish;
  case vst::audioMasterUpdateDisplay:
  case abi::audioMasterBeginEdit:
  case abi::audioMasterEndEdit:
    return 1;
  default:
    return 0;
  }
}

RecordingHost::RecordingHost() { makeCurrent(); }
RecordingHost::~RecordingHost() {
  // A host made current later keeps its place. Otherwise the fallback becomes null, and respond
  // answers 0 to calls that carry no user.
  if (currentHost == this) currentHost = nullptr;
}
vst::HostCallback RecordingHost::callback() { return &RecordingHost::respond; }
void RecordingHost::makeCurrent() { currentHost = this; }

std::vector<HostCall> RecordingHost::callsWith(int32_t opcode) const {
  const std::lock_guard<std::mutex> hold(callsLock_);
  std::vector<HostCall> found;
  for (const HostCall &call : calls)
    if (call.opcode == opcode) found.push_back(call);
  return found;
}

void RecordingHost::clear() {
  const std::lock_guard<std::mutex> hold(callsLock_);
  calls.clear();
}

void RecordingHost::setTransport(double samplePosition, bool playing) {
  constexpr double kTempo = 120.0;
  timeInfo = vst::VstTimeInfo{};
  timeInfo.samplePos = samplePosition;
  timeInfo.sampleRate = sampleRate;
  timeInfo.tempo = kTempo;
  // Seconds times quarters per second: sample 120000 at 48000 Hz is 2.5 s, and 120 / 60 = 2
  // quarters a second give 5.0. With the rate still 0 the position stays 0, so configure comes
  // first.
  timeInfo.ppqPos = sampleRate > 0.0 ? samplePosition / sampleRate * kTempo / 60.0 : 0.0;
  // A 4/4 bar is four quarters long: 5.0 / 4 = 1.25 is cut to 1 whole bar, so the current bar
  // began at 4.0.
  timeInfo.barStartPos = 4.0 * static_cast<double>(static_cast<int64_t>(timeInfo.ppqPos / 4.0));
  timeInfo.timeSigNumerator = 4;
  timeInfo.timeSigDenominator = 4;
  timeInfo.flags = vst::kVstTempoValid | vst::kVstPpqPosValid | vst::kVstBarsValid |
                   vst::kVstTimeSigValid | (playing ? vst::kVstTransportPlaying : 0);
  answerTime = true;
}

namespace {
// True when `symbol` lies in the library `handle` itself, not in one it depends on.
bool definedBy(void *handle, void *symbol) {
  // dlsym also searches the libraries `handle` depends on, so the name dladdr gives for the object
  // holding the address is compared with the loader's name for `handle`. A failed lookup on either
  // side counts as not defined.
  link_map *map = nullptr;
  Dl_info info{};
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return false;
  if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr || map->l_name == nullptr)
    return false;
  return std::strcmp(info.dli_fname, map->l_name) == 0;
}

// Loads `loadPath`; messages name `shownPath`.
void *loadEntry(const std::string &loadPath, const std::string &shownPath, std::string &error) {
  // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
  // keeps this library's exports out of the symbol search of those loaded later.
  void *handle = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL | kKeepMapped);
  if (handle == nullptr) {
    const char *why = dlerror();
    error = why != nullptr ? why : "cannot load " + shownPath;
    return nullptr;
  }
  if (void *symbol = dlsym(handle, "VSTPluginMain")) return symbol;
  // Plug-ins older than VSTPluginMain export `main`; only the library's own counts.
  if (void *symbol = dlsym(handle, "main"); symbol != nullptr && definedBy(handle, symbol))
    return symbol;
  error = shownPath + " has no VST entry point (VSTPluginMain or main)";
  dlclose(handle);
  return nullptr;
}
} // namespace

std::shared_ptr<Library> Library::open(const std::string &path, std::string &error) {
  void *symbol = loadEntry(path, path, error);
  if (symbol == nullptr) return nullptr;
  return std::shared_ptr<Library>(new Library(reinterpret_cast<vst::EntryProc>(symbol)));
}

std::shared_ptr<Library> Library::open(const std::string &path, int descriptor,
                                       std::string &error) {
  struct stat opened {};
  if (fstat(descriptor, &opened) != 0) {
    error = "cannot load " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat named {};
  // Device and inode together identify a file, so a path that now leads to another file of the
  // same name does not match, and the descriptor is used.
  if (stat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino)
    return open(path, error);
  void *symbol = loadEntry("/proc/self/fd/" + std::to_string(descriptor), path, error);
  if (symbol == nullptr) return nullptr;
  return std::shared_ptr<Library>(new Library(reinterpret_cast<vst::EntryProc>(symbol)));
}

std::unique_ptr<Instance> Instance::create(std::shared_ptr<Library> library, RecordingHost *host) {
  if (host != nullptr) host->makeCurrent();
  vst::AEffect *effect = library->entry()(host != nullptr ? RecordingHost::callback() : nullptr);
  if (effect == nullptr) return nullptr;
  // Set before effOpen, so that callbacks made while the plug-in opens, and later ones passing
  // this record, reach this host even after another is made current.
  effect->user = host;
  std::unique_ptr<Instance> instance(new Instance(std::move(library), effect, host));
  instance->dispatch(vst::effOpen);
  return instance;
}

std::unique_ptr<Instance> Instance::adopt(vst::AEffect *effect, RecordingHost *host) {
  if (effect == nullptr) return nullptr;
  effect->user = host;
  return std::unique_ptr<Instance>(new Instance(nullptr, effect, host));
}

Instance::~Instance() { close(); }

void Instance::close() {
  if (effect_ == nullptr) return;
  // suspend dispatches through effect_, so it must precede effClose, after which the plug-in may
  // have freed the record. The null pointer then makes a second close, such as the destructor's,
  // do nothing; dispatch and process must not be called any more.
  suspend();
  effect_->dispatcher(effect_, vst::effClose, 0, 0, nullptr, 0.0f);
  effect_ = nullptr;
}

intptr_t Instance::dispatch(int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt) {
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void Instance::setParameter(int32_t index, float value) {
  effect_->setParameter(effect_, index, value);
}

float Instance::getParameter(int32_t index) { return effect_->getParameter(effect_, index); }

void Instance::process(float **inputs, float **outputs, int32_t frames) {
  // The flag is per thread: a plug-in's own threads that ask for the process level during this
  // block still get the user level.
  insideProcess = true;
  if (effect_->processReplacing != nullptr) {
    effect_->processReplacing(effect_, inputs, outputs, frames);
  } else if (effect_->process != nullptr) {
    // The accumulating entry adds to what the buffers hold, so old samples would be mixed into the
    // result; null channels are skipped.
    for (int32_t c = 0; c < effect_->numOutputs; ++c)
      if (outputs[c] != nullptr) std::fill(outputs[c], outputs[c] + frames, 0.0f);
    effect_->process(effect_, inputs, outputs, frames);
  }
  insideProcess = false;
}

std::string Instance::text(int32_t opcode, int32_t index) {
  char buffer[256];
  // A plug-in that ignores the query leaves the zeros in place, which gives an empty string.
  std::memset(buffer, 0, sizeof buffer);
  dispatch(opcode, index, 0, buffer, 0.0f);
  buffer[sizeof buffer - 1] = '\0';
  return buffer;
}

std::vector<std::string> parameterIds(Instance &instance) {
  std::vector<std::string> ids;
  const char *json = nullptr;
  // The plug-in points `json` at its text and returns the length, which alone bounds the reading.
  const intptr_t length =
      instance.dispatch(vst::effVendorSpecific, vst::fourCC('T', 'O', 'v', 's'), 1, &json, 0.0f);
  if (length <= 0 || json == nullptr) return ids;
  JsonValue descriptor;
  std::string error;
  if (!parseJson(std::string_view(json, static_cast<size_t>(length)), descriptor, error))
    return ids;
  const JsonValue *params = descriptor.member("params");
  if (params == nullptr) return ids;
  for (const JsonValue &param : params->items) {
    const JsonValue *id = param.member("id");
    // A parameter without a text id still takes a slot, so that positions in the list stay equal
    // to parameter indices.
    ids.push_back(id != nullptr && id->isString() ? id->text : std::string());
  }
  return ids;
}

int Instance::findParameter(const std::string &id) {
  const std::vector<std::string> ids = parameterIds(*this);
  // An empty id never matches, as it marks parameters without one; of repeated ids the first wins.
  for (size_t i = 0; i < ids.size(); ++i)
    if (!id.empty() && ids[i] == id) return static_cast<int>(i);
  return -1;
}

void Instance::configure(double sampleRate, int32_t blockSize) {
  // The host is updated first, so a plug-in that asks back while handling either opcode gets the
  // new values.
  if (host_ != nullptr) {
    host_->sampleRate = sampleRate;
    host_->blockSize = blockSize;
  }
  dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
  dispatch(vst::effSetBlockSize, 0, blockSize, nullptr, 0.0f);
}

void Instance::resume() {
  dispatch(vst::effMainsChanged, 0, 1, nullptr, 0.0f);
  dispatch(vst::effStartProcess);
  running_ = true;
}

void Instance::suspend() {
  if (!running_) return;
  running_ = false;
  dispatch(vst::effStopProcess);
  dispatch(vst::effMainsChanged, 0, 0, nullptr, 0.0f);
}

std::string defaultPluginPath(const std::string &file) {
  char path[PATH_MAX];
  // readlink writes no NUL, hence the byte kept free for the one added below.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return file;
  path[n] = '\0';
  std::string dir(path);
  const size_t slash = dir.rfind('/');
  // For /opt/kit/bin/tool the directory is /opt/kit/bin, and the fallback is
  // /opt/kit/bin/../lib/vst/ plus the file, returned without checking that it exists.
  dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
  std::string beside = dir + "/" + file;
  if (access(beside.c_str(), R_OK) == 0) return beside;
  return dir + "/../lib/vst/" + file;
}

void EventBlock::addMidi(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2) {
  vst::VstMidiEvent event{};
  event.type = vst::kVstMidiType;
  event.byteSize = sizeof event;
  event.deltaFrames = deltaFrames;
  event.midiData[0] = static_cast<char>(status);
  event.midiData[1] = static_cast<char>(data1);
  event.midiData[2] = static_cast<char>(data2);
  // An index is kept, not an address, because a growing storage_ may move its events.
  slots_.push_back(static_cast<long>(storage_.size()));
  storage_.push_back(event);
}

void EventBlock::addEvent(int32_t type, int32_t deltaFrames) {
  vst::VstMidiEvent event{};
  event.type = type;
  event.byteSize = sizeof event;
  event.deltaFrames = deltaFrames;
  event.midiData[0] = static_cast<char>(0x90); // would read as a note-on if taken for MIDI
  slots_.push_back(static_cast<long>(storage_.size()));
  storage_.push_back(event);
}

void EventBlock::addNull() { slots_.push_back(-1); }

vst::VstEvents *EventBlock::events() {
  // numEvents and reserved take the first two pointer-sized words, the addresses follow.
  static_assert(offsetof(vst::VstEvents, events) == 2 * sizeof(intptr_t));
  // One word per address after the two header words: three slots take five words. The addresses
  // are filled in anew on each call, since an add may have moved storage_.
  header_.assign(2 + slots_.size(), 0);
  auto *block = reinterpret_cast<vst::VstEvents *>(header_.data());
  block->numEvents = static_cast<int32_t>(slots_.size());
  block->reserved = 0;
  auto **addresses = reinterpret_cast<vst::VstEvent **>(header_.data() + 2);
  for (size_t i = 0; i < slots_.size(); ++i) {
    addresses[i] =
        slots_[i] < 0
            ? nullptr
            : reinterpret_cast<vst::VstEvent *>(&storage_[static_cast<size_t>(slots_[i])]);
  }
  return block;
}

ChannelBuffers::ChannelBuffers(int channels, int frames)
    : frames_(frames),
      data_(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames))) {
  // Taken once data_ has its final size; fill changes samples in place, so these addresses stay
  // valid.
  for (auto &channel : data_) pointers_.push_back(channel.data());
}

void ChannelBuffers::fill(float value) {
  for (auto &channel : data_) std::fill(channel.begin(), channel.end(), value);
}

} // namespace hostkit
