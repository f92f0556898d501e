// SPDX-License-Identifier: MIT
// cobaltmouth-render: vocodes a microphone file against a carrier file through a VST 2.x
// plug-in loaded as a host loads it, and writes the output file. The carrier is published
// on the link block by block, in lockstep with the process calls, in a link file private
// to this run.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "failure.h"
#include "hostkit/hostkit.h"
#include "hostkit/stereo_bridge.h"
#include "link/link_reader.h"
#include "midi_carrier.h"
#include "options.h"
#include "output_file.h"
#include "plugin_settings.h"
#include "private_link.h"
#include "render_loop.h"
#include "sound_file.h"

namespace {

// Everything a run reads and writes, the plug-ins' libraries included.
struct Files {
  std::string pluginPath;
  int pluginFile = -1;
  render::SoundFile mic;
  render::SoundFile carrier;
  render::SoundFile out;
  int rate = 48000;
  std::vector<render::TimedMidi> carrierMidi;
  std::string carrierPath;
  int carrierFile = -1; // -1: no instrument
};

// Opens every file before the private mounts are made, so paths under /dev/shm still mean
// the user's files.
void openFiles(const render::Options &o, Files &files) {
  files.pluginPath = o.plugin.empty() ? hostkit::defaultPluginPath("cobaltmouth.so") : o.plugin;
  files.pluginFile = open(files.pluginPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (files.pluginFile < 0)
    render::die("cannot load " + files.pluginPath + ": " + std::strerror(errno));
  if (o.list) return;
  render::openForReading(files.mic, o.mic, "microphone");
  if (!o.carrier.empty()) render::openForReading(files.carrier, o.carrier, "carrier");
  files.rate = o.rate > 0.0 ? static_cast<int>(std::lround(o.rate)) : files.mic.info.samplerate;
  render::openForWriting(files.out, o.out, files.rate);
  if (o.carrierMidi.empty() && !o.carrierFollow) return;
  std::string error;
  if (!o.carrierMidi.empty() && !render::readMidiFile(o.carrierMidi, files.carrierMidi, error))
    render::die(error);
  files.carrierPath = o.carrierPlugin.empty() ? hostkit::defaultPluginPath("cobaltmouth-carrier.so")
                                              : o.carrierPlugin;
  files.carrierFile = open(files.carrierPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (files.carrierFile < 0)
    render::die("cannot load " + files.carrierPath + ": " + std::strerror(errno));
}

audiolink::LinkSegment *enterPrivateLinkSegment() {
  std::string error;
  toollink::PrivateLink link;
  if (!toollink::enterPrivateLink(link, error))
    render::die("cannot make a private link file (" + error + ")");
  if (!link.note().empty()) std::fprintf(stderr, "cobaltmouth-render: %s\n", link.note().c_str());
  audiolink::LinkSegment *segment = audiolink::openLinkSegment();
  if (segment == nullptr) render::die("cannot open the private link file");
  return segment;
}

// The plug-in as a host holds it: its library, the host it calls back, the instance.
struct Vocoder {
  std::shared_ptr<hostkit::Library> library;
  hostkit::RecordingHost host;
  std::unique_ptr<hostkit::Instance> instance;
};

// Loads the plug-in, configured at the rate and block size, with the command line's
// program, bus and settings applied.
void loadVocoder(const render::Options &o, Files &files, Vocoder &vocoder) {
  std::string error;
  vocoder.library = hostkit::Library::open(files.pluginPath, files.pluginFile, error);
  if (!vocoder.library) render::die(error);
  close(files.pluginFile);
  vocoder.host.record = false;
  vocoder.host.sampleRate = files.rate;
  vocoder.host.blockSize = o.block;
  vocoder.host.setTransport(0.0, false);
  vocoder.instance = hostkit::Instance::create(vocoder.library, &vocoder.host);
  if (!vocoder.instance) render::die(files.pluginPath + " created no instance");
  hostkit::Instance &instance = *vocoder.instance;
  instance.configure(files.rate, o.block);
  if (!o.program.empty()) render::applyProgram(instance, o.program);
  if (o.bus > 0) render::applySetting(instance, "bus=Bus " + std::to_string(o.bus), false);
  for (const render::Options::Setting &setting : o.sets)
    render::applySetting(instance, setting.text, setting.normalized);
}

// The instrument that plays the carrier, when the command line asks for one.
std::unique_ptr<render::MidiCarrier> openCarrierInstrument(const render::Options &o, Files &files,
                                                           int bus) {
  if (files.carrierFile < 0) return nullptr;
  std::string error;
  auto instrument =
      render::MidiCarrier::open(files.carrierPath, files.carrierFile, std::move(files.carrierMidi),
                                o.carrierProgram, o.carrierFollow, bus, files.rate, o.block, error);
  close(files.carrierFile);
  if (!instrument) render::die(error);
  return instrument;
}

// Maps the files' stereo to the plug-in's channels, saying so when they differ.
hostkit::StereoBridge bridgeChannels(hostkit::Instance &instance, int block) {
  hostkit::StereoBridge bridge(instance.effect()->numInputs, instance.effect()->numOutputs, block);
  const std::string mapping = bridge.note();
  if (!mapping.empty())
    std::fprintf(stderr, "cobaltmouth-render: %s has %s\n",
                 instance.text(vst::effGetEffectName).c_str(), mapping.c_str());
  return bridge;
}

} // namespace

int main(int argc, char **argv) {
  const render::Options o = render::parse(argc, argv);
  Files files;
  openFiles(o, files);
  audiolink::LinkSegment *segment = enterPrivateLinkSegment();
  Vocoder vocoder;
  loadVocoder(o, files, vocoder);
  hostkit::Instance &instance = *vocoder.instance;
  if (o.list) {
    render::listPlugin(instance);
    return 0;
  }
  if (instance.effect()->numOutputs < 1) render::die(files.pluginPath + " has no audio outputs");
  const int bus = render::selectedBus(instance);
  const std::unique_ptr<render::MidiCarrier> instrument = openCarrierInstrument(o, files, bus);
  if (const std::string note = toollink::settlePrivateLink(); !note.empty())
    std::fprintf(stderr, "cobaltmouth-render: %s\n", note.c_str());
  hostkit::StereoBridge bridge = bridgeChannels(instance, o.block);
  instance.resume();
  render::renderAll({files.mic, files.carrier, files.out, o.out, segment, bus, o.block,
                     instrument.get(), o.carrierFollow},
                    instance, vocoder.host, bridge);
  instance.close();
  render::finishOutput(files.out, o.out);
  return 0;
}
