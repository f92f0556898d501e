// SPDX-License-Identifier: MIT
#include "jack_options.h"

#include <cstdlib>

#include "web_server.h"

namespace jackrig {

// Turns the command line into a JackOptions and holds the text main prints for --help. The parser
// walks the arguments once, left to right, and writes each accepted value straight into the
// options, so a repeated option keeps its last value and a failed parse can leave the options
// partly filled. Rules that join several options wait until the walk is over. The defaults named
// in the usage text are plain words, while the values are set in JackOptions and the parser, so a
// change to one needs the other.
const char kJackUsage[] =
    "usage: cobaltmouth-jack [options]\n"
    "       cobaltmouth-jack --bridge [--name NAME]\n"
    "  A JACK client running Cobaltmouth: ports mic_l, mic_r, out_l, out_r and midi_in.\n"
    "  --carrier keys     the Cobaltmouth Carrier instrument, played from midi_in, is the\n"
    "                     carrier (default); it publishes on the bus as in a DAW\n"
    "  --carrier follow   the instrument follows the microphone's pitch\n"
    "  --carrier bus N    the carrier is what a sender publishes on link bus N (1 to 4)\n"
    "  --carrier ports    the carrier comes in on the ports carrier_l and carrier_r\n"
    "  --bus N            with keys, follow or ports: the bus the carrier is published on\n"
    "                     (default 1)\n"
    "  --program NAME     the vocoder's factory program, e.g. \"Robot\"\n"
    "  --carrier-program NAME  the instrument's factory program (follow: default\n"
    "                     \"Robot Follow\")\n"
    "  --plugin PATH      the vocoder (default: cobaltmouth.so beside this program)\n"
    "  --carrier-plugin PATH   the instrument (default: cobaltmouth-carrier.so beside it)\n"
    "  --state FILE       load both plug-ins' state from FILE at start, save it there on\n"
    "                     SIGINT, SIGTERM and the page's Save button\n"
    "  --cc FILE          MIDI controllers to parameters, lines \"74 formant\"\n"
    "  --bridge           no vocoder: for each link bus N, ports busN_out_l/r carry what is\n"
    "                     published on it and audio on busN_in_l/r is published on it\n"
    "  --name NAME        the JACK client's name (default cobaltmouth)\n"
    "  --web ADDRESS:PORT where the web page is served (default 127.0.0.1:8765; port 0:\n"
    "                     any free one, printed at start; \"none\": no page)\n"
    "  --help             this text\n"
    "  --version          the version\n"
    "  The JACK server is the default one, or the one JACK_DEFAULT_SERVER names.\n";

namespace {
// Writes bus only when the whole text is a number from 1 to 4. Text without digits leaves end at
// its start, "2x" leaves end on the x, and a number too large for a long comes back as LONG_MAX,
// which the range check refuses.
bool parseBus(const char *text, int &bus) {
  char *end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 4) return false;
  bus = static_cast<int>(value);
  return true;
}
} // namespace

bool parseJackOptions(int argc, const char *const *argv, JackOptions &options, std::string &error) {
  // options.bus cannot tell an explicit 1 from the default 1, and the --bridge check after the
  // loop needs the difference.
  bool busGiven = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    // Returns at once: later arguments and the checks after the loop are skipped, but a bad
    // argument before this one has already failed.
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return true;
    }
    if (arg == "--version") {
      options.version = true;
      return true;
    }
    // Moves i onto the value, and the loop's own ++i then steps past it. The value is taken
    // whatever it looks like, so "--name --web" names the client "--web".
    const auto value = [&](const char *&out) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    const char *text = nullptr;
    if (arg == "--bridge") {
      options.bridge = true;
      continue;
    }
    // An option that takes a value must be listed here and have its own branch below, because the
    // last branch treats whatever is left as --name.
    const bool takesValue = arg == "--carrier" || arg == "--bus" || arg == "--program" ||
                            arg == "--carrier-program" || arg == "--plugin" ||
                            arg == "--carrier-plugin" || arg == "--name" || arg == "--web" ||
                            arg == "--state" || arg == "--cc";
    if (!takesValue) {
      error = arg.size() > 1 && arg[0] == '-' ? "unknown option " + arg + " (see --help)"
                                              : "unexpected argument " + arg + " (see --help)";
      return false;
    }
    if (!value(text)) return false;
    const std::string given = text;
    if (arg == "--carrier") {
      if (given == "keys") {
        options.carrier = CarrierMode::Keys;
      } else if (given == "follow") {
        options.carrier = CarrierMode::Follow;
      } else if (given == "ports") {
        options.carrier = CarrierMode::Ports;
      } else if (given == "bus") {
        options.carrier = CarrierMode::Bus;
        const char *busText = nullptr;
        // A second value is taken here, so "--carrier bus 3" uses three arguments. If it is
        // absent, this message replaces the one value() wrote.
        if (!value(busText) || !parseBus(busText, options.bus)) {
          error = "--carrier bus takes a bus number, 1 to 4";
          return false;
        }
        busGiven = true;
      } else {
        error = "--carrier takes keys, follow, bus N or ports, not \"" + given + "\"";
        return false;
      }
    } else if (arg == "--bus") {
      // Shares its field with --carrier bus N, so the later one counts: "--carrier bus 2 --bus 3"
      // ends on bus 3.
      if (!parseBus(text, options.bus)) {
        error = "--bus takes 1 to 4";
        return false;
      }
      busGiven = true;
    } else if (arg == "--program") {
      options.program = given;
    } else if (arg == "--carrier-program") {
      options.carrierProgram = given;
    } else if (arg == "--plugin") {
      options.plugin = given;
    } else if (arg == "--carrier-plugin") {
      options.carrierPlugin = given;
    } else if (arg == "--state" || arg == "--cc") {
      if (given.empty()) {
        error = arg + " takes a file";
        return false;
      }
      (arg == "--state" ? options.state : options.cc) = given;
    } else if (arg == "--web") {
      std::string address;
      int port = 0;
      // Only a check: address and port are dropped here, and startWeb splits the stored string
      // again.
      if (given != "none" && !splitAddress(given, address, port)) {
        error = "--web takes ADDRESS:PORT or none, not \"" + given + "\"";
        return false;
      }
      options.web = given == "none" ? std::string() : given;
    } else { // --name
      if (given.empty()) {
        error = "--name takes a client name";
        return false;
      }
      options.name = given;
    }
  }
  // An empty string counts as not given. Being after the loop, this works wherever --bridge
  // stands.
  if (options.bridge && (busGiven || !options.program.empty() || !options.carrierProgram.empty() ||
                         !options.state.empty() || !options.cc.empty())) {
    error = "--bridge bridges every bus and runs no plug-in: --bus, --program, "
            "--carrier-program, --state and --cc do not go with it";
    return false;
  }
  // Has to follow the bridge check, which would otherwise take this filled-in name for a
  // --carrier-program the user gave.
  if (options.carrier == CarrierMode::Follow && options.carrierProgram.empty())
    options.carrierProgram = "Robot Follow";
  return true;
}

} // namespace jackrig
