// SPDX-License-Identifier: MIT
#include "options.h"

#include <cstdio>
#include <cstdlib>

#include "failure.h"
#include "link/link_layout.h"

namespace render {
namespace {

// Turns the command line into an Options value, or ends the run with a message. Arguments are read
// once from left to right, with single values checked as they appear; rules between options wait
// until the loop is done, so their order on the line does not matter. Both stages count on refuse
// not returning. The limits written in this text are literal and have to be kept in step with the
// checks below.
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

// Accepts a decimal number only when it fills the whole text, so "12x" and an empty text fail and
// leave value untouched. strtol clamps an overflowing number to the limits of long, which the
// range test then rejects; that range also makes the cast to int lossless.
bool parseInt(const char *text, int &value) {
  char *end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < -1000000000L || v > 1000000000L) return false;
  value = static_cast<int>(v);
  return true;
}

} // namespace

Options parse(int argc, char **argv) {
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      // Takes effect as soon as it is reached: a bad option earlier on the line is refused first,
      // and later ones are not looked at.
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (arg == "--version") {
      std::puts("cobaltmouth-render " COBALTMOUTH_VERSION);
      std::exit(0);
    }
    // Moves i past the value, so the loop does not read it as an option. The next argument is
    // taken whatever it looks like: after "--set", even "--list" becomes the value.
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
      // Settings add up in the order given, while a repeated single-value option keeps its last
      // value.
      o.sets.push_back({value(), false});
    } else if (arg == "--set-normalized") {
      o.sets.push_back({value(), true});
    } else if (arg == "--list") {
      o.list = true;
    } else if (arg == "--bus") {
      // Without this option bus stays 0, which the range test keeps from being given explicitly.
      if (!parseInt(value(), o.bus) || o.bus < 1 || o.bus > 4) refuse("--bus takes 1 to 4");
    } else if (arg == "--block") {
      // The limit comes from the link's slot size, but the message spells it out, so a change to
      // kSlotFrames needs a change to the text as well.
      if (!parseInt(value(), o.block) || o.block < 1 || o.block > audiolink::kSlotFrames)
        refuse("--block takes 1 to 2048 frames");
    } else if (arg == "--rate") {
      char *end = nullptr;
      const char *text = value();
      o.rate = std::strtod(text, &end);
      // strtod also reads "nan", which fails both comparisons in rateAccepted and is refused like
      // any other bad rate.
      if (end == text || *end != '\0' || !rateAccepted(o.rate))
        refuse(std::string("--rate takes ") + kAcceptedRates);
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" does not come here but counts as a file name.
      refuse("unknown option " + arg + " (see --help)");
    } else {
      positional.push_back(arg);
    }
  }
  // Listing needs no files, so it returns before the checks on carriers and leaves mic and out
  // empty.
  if (o.list && positional.empty()) return o;
  if (o.list) refuse("--list takes no files");
  if (positional.size() != 2) refuse("give a MIC and an OUT file, or --list (see --help)");
  // A MIDI carrier together with --carrier-follow is allowed, as the file then supplies the
  // harmony; only recorded carrier audio rules out the other two.
  if (!o.carrier.empty() && !o.carrierMidi.empty())
    refuse("--carrier and --carrier-midi exclude each other");
  if (!o.carrier.empty() && o.carrierFollow)
    refuse("--carrier and --carrier-follow exclude each other");
  // The default is filled in after the loop, so a --carrier-program given before or after
  // --carrier-follow wins over it.
  if (o.carrierFollow && o.carrierProgram.empty()) o.carrierProgram = "Robot Follow";
  o.mic = positional[0];
  o.out = positional[1];
  return o;
}

} // namespace render
