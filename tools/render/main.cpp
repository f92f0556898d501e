// SPDX-License-Identifier: MIT
// cobaltmouth-render: vocodes a microphone file against a carrier file through a VST 2.x
// plug-in loaded as a host loads it, and writes the output file. The carrier is published
// on the link block by block, in lockstep with the process calls, in a link file private
// to this run.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/hostkit.h"
#include "hostkit/parameters.h"
#include "hostkit/stereo_bridge.h"
#include "link/link_publisher.h"
#include "link/link_reader.h"
#include "midi_carrier.h"
#include "private_link.h"

namespace {

constexpr const char *kUsage =
    "usage: cobaltmouth-render [options] MIC OUT\n"
    "       cobaltmouth-render [--plugin PATH] --list\n"
    "  MIC                microphone (modulator) audio file, mono or stereo\n"
    "  OUT                output file (.wav: 32-bit float, .flac: 24-bit)\n"
    "  --carrier FILE     carrier audio, repeated to the microphone's length (default: none,\n"
    "                     the bus stays silent)\n"
    "  --carrier-midi FILE  a standard MIDI file played as the carrier by the Cobaltmouth\n"
    "                     Carrier instrument on the same bus (instead of --carrier)\n"
    "  --carrier-follow   the one-track chain: the microphone goes through the Cobaltmouth\n"
    "                     Carrier instrument, which follows its pitch, publishes the carrier\n"
    "                     and passes the microphone on to the plug-in, in one process cycle\n"
    "                     (with --carrier-midi, the file's chords are its harmony)\n"
    "  --carrier-program NAME  the instrument's factory program, e.g. \"Saw Choir\" (with\n"
    "                     --carrier-follow, default \"Robot Follow\")\n"
    "  --carrier-plugin PATH   the instrument (default: cobaltmouth-carrier.so beside this\n"
    "                     program)\n"
    "  --plugin PATH      plug-in library (default: cobaltmouth.so beside this program)\n"
    "  --program NAME     factory program applied first, e.g. \"Robot\"\n"
    "  --set NAME=TEXT    a parameter by id or name, as its display text would read\n"
    "                     (repeatable), e.g. --set formant=-5 --set source=Mix\n"
    "  --set-normalized NAME=VALUE\n"
    "                     a parameter as the host's normalized value, 0 to 1 (repeatable),\n"
    "                     for plug-ins that take no text\n"
    "  --list             print the plug-in's parameters (after --program and --set) and\n"
    "                     programs, and exit\n"
    "  --bus N            carrier bus 1 to 4, for the publisher and the plug-in alike\n"
    "  --block N          frames per process call, 1 to 2048 (default 256)\n"
    "  --rate HZ          sample rate given to the plug-in and written (default: MIC's)\n"
    "  --help             this text\n"
    "  --version          the version\n";

struct Options {
  std::string mic;
  std::string out;
  std::string carrier;
  std::string carrierMidi;
  std::string carrierProgram;
  std::string carrierPlugin;
  bool carrierFollow = false;
  std::string plugin;
  std::string program;
  // Settings in the order given: text ones (normalized false) and normalized ones.
  struct Setting {
    std::string text;
    bool normalized;
  };
  std::vector<Setting> sets;
  bool list = false;
  int bus = 0; // 0: as the plug-in's parameter says
  int block = 256;
  double rate = 0.0;
};

// The output is written under a temporary name in its directory and renamed into place
// only when the render succeeded, so a failed or interrupted run leaves an existing file
// alone and no partial file behind.
struct PendingOutput {
  int directory = -1;
  std::string temporary;
  std::string final;
} pending;

// The temporary name as the signal handler reads it, and whether the handler removes it.
char partialName[NAME_MAX + 1];
volatile sig_atomic_t partialArmed = 0;

void removePartialAndRaise(int signal) {
  if (partialArmed != 0) unlinkat(pending.directory, partialName, 0);
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

// SIGINT, SIGTERM and SIGHUP end the run as they would, without the partial file.
void installSignalCleanup() {
  struct sigaction action = {};
  action.sa_handler = removePartialAndRaise;
  sigfillset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// Ends the run with one line on stderr: status 1 for a failure while running, 2 (through
// refuse) for arguments that cannot be used.
[[noreturn]] void die(const std::string &message, int status = 1) {
  if (pending.directory >= 0 && !pending.temporary.empty()) {
    partialArmed = 0;
    unlinkat(pending.directory, pending.temporary.c_str(), 0);
  }
  std::fprintf(stderr, "cobaltmouth-render: %s\n", message.c_str());
  std::exit(status);
}

[[noreturn]] void refuse(const std::string &message) { die(message, 2); }

bool parseInt(const char *text, int &value) {
  char *end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < -1000000000L || v > 1000000000L) return false;
  value = static_cast<int>(v);
  return true;
}

Options parse(int argc, char **argv) {
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (arg == "--version") {
      std::puts("cobaltmouth-render " COBALTMOUTH_VERSION);
      std::exit(0);
    }
    const auto value = [&]() -> const char * {
      if (i + 1 >= argc) refuse(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--carrier") {
      o.carrier = value();
    } else if (arg == "--carrier-midi") {
      o.carrierMidi = value();
    } else if (arg == "--carrier-follow") {
      o.carrierFollow = true;
    } else if (arg == "--carrier-program") {
      o.carrierProgram = value();
    } else if (arg == "--carrier-plugin") {
      o.carrierPlugin = value();
    } else if (arg == "--plugin") {
      o.plugin = value();
    } else if (arg == "--program") {
      o.program = value();
    } else if (arg == "--set") {
      o.sets.push_back({value(), false});
    } else if (arg == "--set-normalized") {
      o.sets.push_back({value(), true});
    } else if (arg == "--list") {
      o.list = true;
    } else if (arg == "--bus") {
      if (!parseInt(value(), o.bus) || o.bus < 1 || o.bus > 4) refuse("--bus takes 1 to 4");
    } else if (arg == "--block") {
      if (!parseInt(value(), o.block) || o.block < 1 || o.block > audiolink::kSlotFrames)
        refuse("--block takes 1 to 2048 frames");
    } else if (arg == "--rate") {
      char *end = nullptr;
      const char *text = value();
      o.rate = std::strtod(text, &end);
      if (end == text || *end != '\0' || !(o.rate >= 1000.0 && o.rate <= 768000.0))
        refuse("--rate takes 1000 to 768000 Hz");
    } else if (arg.size() > 1 && arg[0] == '-') {
      refuse("unknown option " + arg + " (see --help)");
    } else {
      positional.push_back(arg);
    }
  }
  if (o.list && positional.empty()) return o;
  if (o.list) refuse("--list takes no files");
  if (positional.size() != 2) refuse("give a MIC and an OUT file, or --list (see --help)");
  if (!o.carrier.empty() && !o.carrierMidi.empty())
    refuse("--carrier and --carrier-midi exclude each other");
  if (!o.carrier.empty() && o.carrierFollow)
    refuse("--carrier and --carrier-follow exclude each other");
  if (o.carrierFollow && o.carrierProgram.empty()) o.carrierProgram = "Robot Follow";
  o.mic = positional[0];
  o.out = positional[1];
  return o;
}

// An open sound file with its format.
struct SoundFile {
  SNDFILE *file = nullptr;
  SF_INFO info{};
  ~SoundFile() {
    if (file != nullptr) sf_close(file);
  }
};

void openForReading(SoundFile &sound, const std::string &path, const char *role) {
  if (access(path.c_str(), R_OK) != 0)
    die(std::string("cannot read ") + role + " file " + path + ": " + std::strerror(errno));
  sound.file = sf_open(path.c_str(), SFM_READ, &sound.info);
  if (sound.file == nullptr)
    die(std::string("cannot read ") + role + " file " + path + ": " + sf_strerror(nullptr));
  if (sound.info.channels < 1) die(std::string(role) + " file " + path + " has no channels");
}

void openForWriting(SoundFile &sound, const std::string &path, int rate) {
  const size_t dot = path.rfind('.');
  std::string type = dot == std::string::npos ? "" : path.substr(dot + 1);
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (type == "wav")
    sound.info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  else if (type == "flac")
    sound.info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
  else
    refuse("output file " + path + " must end in .wav or .flac");
  sound.info.channels = 2;
  sound.info.samplerate = rate;
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  pending.final = slash == std::string::npos ? path : path.substr(slash + 1);
  if (pending.final.empty()) die("output file " + path + " names a directory");
  pending.directory = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (pending.directory < 0) die("cannot write output file " + path + ": " + std::strerror(errno));
  const std::string temporary = "." + pending.final + ".partial-" + std::to_string(getpid());
  if (temporary.size() >= sizeof partialName) die("output file name " + path + " is too long");
  std::memcpy(partialName, temporary.c_str(), temporary.size() + 1);
  installSignalCleanup();
  // Armed before the file exists, so a signal right after its creation still removes it; a
  // signal before that finds no such name to remove. The name holds this process's id, so
  // it is never another run's.
  partialArmed = 1;
  const int fd =
      openat(pending.directory, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) die("cannot write output file " + path + ": " + std::strerror(errno));
  pending.temporary = temporary;
  sound.file = sf_open_fd(fd, SFM_WRITE, &sound.info, SF_TRUE);
  if (sound.file == nullptr) die("cannot write output file " + path + ": " + sf_strerror(nullptr));
}

// Closes the output and gives it its final name.
void finishOutput(SoundFile &sound, const std::string &path) {
  sf_close(sound.file);
  sound.file = nullptr;
  if (renameat(pending.directory, pending.temporary.c_str(), pending.directory,
               pending.final.c_str()) != 0)
    die("cannot write output file " + path + ": " + std::strerror(errno));
  partialArmed = 0;
  pending.temporary.clear();
}

// Reads `frames` frames as planar stereo (mono doubled, channels past two ignored); returns
// the frames read, the rest zero.
int readStereo(SoundFile &sound, std::vector<float> &interleaved, float *left, float *right,
               int frames) {
  const int channels = sound.info.channels;
  interleaved.resize(static_cast<size_t>(frames) * static_cast<size_t>(channels));
  const sf_count_t got = sf_readf_float(sound.file, interleaved.data(), frames);
  const int n = got > 0 ? static_cast<int>(got) : 0;
  for (int i = 0; i < frames; ++i) {
    const float *frame =
        interleaved.data() + static_cast<size_t>(i) * static_cast<size_t>(channels);
    left[i] = i < n ? frame[0] : 0.0f;
    right[i] = i < n ? frame[channels > 1 ? 1 : 0] : 0.0f;
  }
  return n;
}

// A carrier that repeats from its start whenever it runs out. A read that yields nothing
// ends the pass; a pass that yields nothing (the file was cut short to nothing while being
// read, or cannot be read any more) ends the carrier, and the rest is silence.
class LoopedCarrier {
public:
  explicit LoopedCarrier(SoundFile &sound) : sound_(sound) {}

  void read(float *left, float *right, int frames) {
    int done = 0;
    while (done < frames && !ended_) {
      const int n = readStereo(sound_, scratch_, left + done, right + done, frames - done);
      done += n;
      if (n > 0) passEmpty_ = false;
      if (done == frames) break;
      if (passEmpty_ || sf_seek(sound_.file, 0, SEEK_SET) < 0) ended_ = true;
      passEmpty_ = true;
    }
    std::fill(left + done, left + frames, 0.0f);
    std::fill(right + done, right + frames, 0.0f);
  }

private:
  SoundFile &sound_;
  std::vector<float> scratch_;
  bool ended_ = false;
  bool passEmpty_ = true; // nothing read since the last rewind
};

// Index of the parameter `name` names: an id of the plug-in's descriptor or one of its own
// names (hostkit::findParameterByName). Dies when several parameters share the name.
int parameterIndex(hostkit::Instance &instance, const std::string &name) {
  const hostkit::ParameterMatch match = hostkit::findParameterByName(instance, name);
  if (match.ambiguous)
    refuse("parameter name \"" + name + "\" fits several parameters (--list shows them)");
  return match.index;
}

void applyProgram(hostkit::Instance &instance, const std::string &name) {
  const int count = instance.effect()->numPrograms;
  std::string known;
  for (int i = 0; i < count; ++i) {
    const std::string programName = instance.text(vst::effGetProgramNameIndexed, i);
    if (programName == name) {
      instance.dispatch(vst::effSetProgram, 0, i);
      return;
    }
    known += (i > 0 ? ", " : "") + programName;
  }
  refuse("unknown program \"" + name + "\" (programs: " + known + ")");
}

// What parameter `index` takes, as its display texts read: each text of a parameter with few
// steps ("8, 12 or 16"), else the range ("-12.0 to 12.0 st"). Probes the values through the
// host interface and puts the parameter back.
std::string acceptedValues(hostkit::Instance &instance, int index) {
  constexpr int kProbes = 64;
  constexpr size_t kMostTexts = 8;
  const float saved = instance.getParameter(index);
  std::vector<std::string> texts;
  for (int k = 0; k <= kProbes; ++k) {
    instance.setParameter(index, static_cast<float>(k) / static_cast<float>(kProbes));
    std::string text = instance.parameterDisplay(index);
    if (texts.empty() || texts.back() != text) texts.push_back(std::move(text));
  }
  instance.setParameter(index, saved);
  if (texts.size() > kMostTexts) {
    const std::string unit = instance.text(vst::effGetParamLabel, index);
    return texts.front() + " to " + texts.back() + (unit.empty() ? "" : " " + unit);
  }
  std::string list;
  for (size_t k = 0; k < texts.size(); ++k)
    list += (k == 0 ? "" : k + 1 == texts.size() ? " or " : ", ") + texts[k];
  return list;
}

void applySetting(hostkit::Instance &instance, const std::string &setting, bool normalized) {
  const char *option = normalized ? "--set-normalized" : "--set";
  const size_t equals = setting.find('=');
  if (equals == std::string::npos || equals == 0)
    refuse(std::string(option) + (normalized ? " takes NAME=VALUE" : " takes NAME=TEXT") +
           ", not \"" + setting + "\"");
  const std::string name = setting.substr(0, equals);
  std::string text = setting.substr(equals + 1);
  const int index = parameterIndex(instance, name);
  if (index < 0) refuse("unknown parameter \"" + name + "\" (--list shows the parameters)");
  if (normalized) {
    char *end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(value >= 0.0f && value <= 1.0f))
      refuse("--set-normalized takes a value from 0 to 1 for \"" + name + "\", not \"" + text +
             "\"");
    instance.setParameter(index, value);
    return;
  }
  if (instance.dispatch(vst::effString2Parameter, index, 0, text.data()) == 0)
    refuse(name + " takes " + acceptedValues(instance, index) + ", not \"" + text +
           "\" (or --set-normalized " + name + "=VALUE, 0 to 1)");
}

// The parameters with every name they can be set by, then the programs.
void listPlugin(hostkit::Instance &instance) {
  const std::vector<hostkit::ParameterInfo> parameters = hostkit::describeParameters(instance);
  std::printf("parameters  %zu (--set NAME=TEXT, --set-normalized NAME=VALUE)\n",
              parameters.size());
  for (const hostkit::ParameterInfo &p : parameters) {
    std::string names = p.name;
    std::vector<const std::string *> given = {&p.name};
    for (const std::string *other : {&p.id, &p.label, &p.shortLabel}) {
      if (other->empty()) continue;
      if (std::none_of(given.begin(), given.end(),
                       [&](const std::string *g) { return *g == *other; })) {
        names += ", " + *other;
        given.push_back(other);
      }
    }
    std::string shown = p.display;
    if (!p.unit.empty()) shown += " " + p.unit;
    std::printf("  %3d  %-32s %-16s %.4f\n", p.index, names.c_str(), shown.c_str(),
                static_cast<double>(p.value));
  }
  const int count = instance.effect()->numPrograms;
  std::printf("programs    %d (--program NAME)\n", count);
  for (int i = 0; i < count; ++i)
    std::printf("  %3d  %s\n", i, instance.text(vst::effGetProgramNameIndexed, i).c_str());
}

// The bus the plug-in reads, from its "bus" parameter (choice index 0 to 3).
int selectedBus(hostkit::Instance &instance) {
  const int index = instance.findParameter("bus");
  if (index < 0) return 1;
  return static_cast<int>(std::lround(instance.getParameter(index) * 3.0f)) + 1;
}

class Progress {
public:
  explicit Progress(long total) : total_(total), shown_(isatty(STDERR_FILENO) != 0) {}
  void update(long done) {
    if (!shown_ || total_ <= 0) return;
    const int percent = static_cast<int>(100 * done / total_);
    if (percent == last_) return;
    last_ = percent;
    char bar[41];
    const int filled = percent * 40 / 100;
    for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
    bar[40] = '\0';
    std::fprintf(stderr, "\rrendering [%s] %3d%%", bar, percent);
    if (percent == 100) std::fputc('\n', stderr);
    std::fflush(stderr);
  }

private:
  long total_;
  bool shown_;
  int last_ = -1;
};

} // namespace

int main(int argc, char **argv) {
  const Options o = parse(argc, argv);

  // Every file, the plug-in included, is opened before the private mounts are made, so
  // paths under /dev/shm still mean the user's files.
  const std::string pluginPath =
      o.plugin.empty() ? hostkit::defaultPluginPath("cobaltmouth.so") : o.plugin;
  const int pluginFile = open(pluginPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (pluginFile < 0) die("cannot load " + pluginPath + ": " + std::strerror(errno));
  SoundFile mic;
  SoundFile carrier;
  SoundFile out;
  int rate = 48000;
  if (!o.list) {
    openForReading(mic, o.mic, "microphone");
    if (!o.carrier.empty()) openForReading(carrier, o.carrier, "carrier");
    rate = o.rate > 0.0 ? static_cast<int>(std::lround(o.rate)) : mic.info.samplerate;
    openForWriting(out, o.out, rate);
  }
  std::string error;
  std::vector<render::TimedMidi> carrierMidi;
  std::string carrierPath;
  int carrierFile = -1;
  if (!o.list && (!o.carrierMidi.empty() || o.carrierFollow)) {
    if (!o.carrierMidi.empty() && !render::readMidiFile(o.carrierMidi, carrierMidi, error))
      die(error);
    carrierPath = o.carrierPlugin.empty() ? hostkit::defaultPluginPath("cobaltmouth-carrier.so")
                                          : o.carrierPlugin;
    carrierFile = open(carrierPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (carrierFile < 0) die("cannot load " + carrierPath + ": " + std::strerror(errno));
  }

  if (!render::enterPrivateLink(error)) die("cannot make a private link file (" + error + ")");
  audiolink::LinkSegment *segment = audiolink::openLinkSegment();
  if (segment == nullptr) die("cannot open the private link file");

  auto library = hostkit::Library::open(pluginPath, pluginFile, error);
  if (!library) die(error);
  close(pluginFile);
  hostkit::RecordingHost host;
  host.record = false;
  host.sampleRate = rate;
  host.blockSize = o.block;
  host.setTransport(0.0, false);
  auto instance = hostkit::Instance::create(library, &host);
  if (!instance) die(pluginPath + " created no instance");
  instance->configure(rate, o.block);
  if (!o.program.empty()) applyProgram(*instance, o.program);
  if (o.bus > 0) applySetting(*instance, "bus=Bus " + std::to_string(o.bus), false);
  for (const Options::Setting &setting : o.sets)
    applySetting(*instance, setting.text, setting.normalized);
  if (o.list) {
    listPlugin(*instance);
    return 0;
  }
  if (instance->effect()->numOutputs < 1) die(pluginPath + " has no audio outputs");
  const int bus = selectedBus(*instance);
  std::unique_ptr<render::MidiCarrier> midiCarrier;
  if (carrierFile >= 0) {
    midiCarrier =
        render::MidiCarrier::open(carrierPath, carrierFile, std::move(carrierMidi),
                                  o.carrierProgram, o.carrierFollow, bus, rate, o.block, error);
    close(carrierFile);
    if (!midiCarrier) die(error);
  }

  hostkit::StereoBridge bridge(instance->effect()->numInputs, instance->effect()->numOutputs,
                               o.block);
  const std::string mapping = bridge.note();
  if (!mapping.empty())
    std::fprintf(stderr, "cobaltmouth-render: %s has %s\n",
                 instance->text(vst::effGetEffectName).c_str(), mapping.c_str());
  instance->resume();

  std::vector<float> micLeft(static_cast<size_t>(o.block));
  std::vector<float> micRight(static_cast<size_t>(o.block));
  std::vector<float> outLeft(static_cast<size_t>(o.block));
  std::vector<float> outRight(static_cast<size_t>(o.block));
  std::vector<float> carrierLeft(static_cast<size_t>(o.block));
  std::vector<float> carrierRight(static_cast<size_t>(o.block));
  std::vector<float> micScratch;
  LoopedCarrier looped(carrier);
  std::vector<float> interleaved(static_cast<size_t>(o.block) * 2);
  Progress progress(static_cast<long>(mic.info.frames));
  long done = 0;
  for (;;) {
    const int frames = readStereo(mic, micScratch, micLeft.data(), micRight.data(), o.block);
    if (frames == 0) break;
    if (carrier.file != nullptr) {
      looped.read(carrierLeft.data(), carrierRight.data(), frames);
      // Published without a transport position: the reader then takes this very block, as
      // the next publication, in the process call that follows.
      audiolink::LinkBlock block;
      block.left = carrierLeft.data();
      block.right = carrierRight.data();
      block.frames = frames;
      audiolink::publishBlock(segment, bus, block);
    }
    // Following, the instrument comes first on the track: it hears the microphone and
    // passes it on, and the plug-in vocodes it with the carrier published just now.
    if (midiCarrier && o.carrierFollow)
      midiCarrier->play(frames, micLeft.data(), micRight.data());
    else if (midiCarrier)
      midiCarrier->play(frames);
    // A playing transport at this block's first frame, as a DAW gives it.
    host.setTransport(static_cast<double>(done), true);
    bridge.process(*instance, micLeft.data(), micRight.data(), outLeft.data(), outRight.data(),
                   frames);
    for (int i = 0; i < frames; ++i) {
      interleaved[2 * static_cast<size_t>(i)] = outLeft[static_cast<size_t>(i)];
      interleaved[2 * static_cast<size_t>(i) + 1] = outRight[static_cast<size_t>(i)];
    }
    if (sf_writef_float(out.file, interleaved.data(), frames) != frames)
      die("cannot write output file " + o.out + ": " + sf_strerror(out.file));
    done += frames;
    progress.update(done);
  }
  progress.update(static_cast<long>(mic.info.frames));
  instance->close();
  finishOutput(out, o.out);
  return 0;
}
