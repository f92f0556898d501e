// SPDX-License-Identifier: MIT
#include "send_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "link/link_layout.h"

namespace send {

// The extern declaration in send_options.h gives this const array external linkage. Its ranges and
// defaults repeat the checks in parseSendOptions and the initial values in SendOptions, so change
// them together.
const char kSendUsage[] =
    "usage: cobaltmouth-send [OPTIONS] FILE\n"
    "       cobaltmouth-send [OPTIONS] --chord NOTES\n"
    "Publishes stereo carrier audio on a bus of the Cobaltmouth audio link, paced in real\n"
    "time, until the end, --seconds, Ctrl-C, SIGTERM or SIGHUP.\n"
    "\n"
    "  FILE            audio file to send at its own sample rate (mono goes to both channels)\n"
    "  --chord NOTES   send a saw chord on these MIDI notes instead, e.g. 48,55,60\n"
    "  --bus N         carrier bus, 1 to 4 (default 1)\n"
    "  --block N       frames per published block, 1 to 2048 (default 256)\n"
    "  --rate HZ       sample rate of the chord, 8000 to 192000 (default 44100)\n"
    "  --seconds S     stop after S seconds (default: the file's length; a chord runs until\n"
    "                  stopped)\n"
    "  --loop          start the file again at its end\n"
    "  --help          show this help\n"
    "  --version       show the version\n";

namespace {

// Accepts only text that is a number to its last character: "12x" stops before the end, and an
// empty string leaves end at text. errno is cleared first because strtol sets it on overflow but
// does not reset it on success. On failure `value` keeps what it had.
bool parseInt(const char *text, long low, long high, int &value) {
  char *end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) return false;
  value = static_cast<int>(parsed);
  return true;
}

bool parseDouble(const char *text, double low, double high, double &value) {
  char *end = nullptr;
  errno = 0;
  const double parsed = std::strtod(text, &end);
  // strtod also reads "nan", and a NaN would pass both range comparisons, since each of them is
  // false for it; isfinite catches it.
  if (errno != 0 || end == text || *end != '\0' || !std::isfinite(parsed) || parsed < low ||
      parsed > high)
    return false;
  value = parsed;
  return true;
}

// "48,55,60" gives three notes. An empty item, as in "48,,60" or after a trailing comma, fails in
// parseInt, so success means 1 to 16 notes; ChordCarrier divides by that count. A failure can
// leave the notes read so far in the list.
bool parseNotes(const char *text, std::vector<int> &notes) {
  notes.clear();
  const char *start = text;
  while (true) {
    const char *comma = std::strchr(start, ',');
    const std::string item = comma ? std::string(start, comma) : std::string(start);
    int note = 0;
    // The size is tested before the push, so a sixteenth note is accepted and a seventeenth
    // refused.
    if (!parseInt(item.c_str(), 0, 127, note) || notes.size() == 16) return false;
    notes.push_back(note);
    if (!comma) return true;
    start = comma + 1;
  }
}

} // namespace

// Takes the arguments from left to right, then checks how they combine. Help and version return at
// once, so they need no FILE, but a bad argument before them still fails.
bool parseSendOptions(int argc, const char *const *argv, SendOptions &options, std::string &error) {
  bool rateGiven = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return true;
    }
    if (arg == "--version") {
      options.version = true;
      return true;
    }
    if (arg == "--loop") {
      options.loop = true;
      continue;
    }
    if (arg == "--bus" || arg == "--block" || arg == "--rate" || arg == "--seconds" ||
        arg == "--chord") {
      if (i + 1 == argc) {
        error = arg + " needs a value";
        return false;
      }
      // Takes the next argument as the value even if it starts with a dash: "--chord --loop" fails
      // as a bad chord. The increment keeps the loop from reading the value again as a file name.
      const char *value = argv[++i];
      if (arg == "--bus" && !parseInt(value, 1, audiolink::kBusCount, options.bus)) {
        error = std::string("bus must be 1 to 4, not '") + value + "'";
        return false;
      }
      if (arg == "--block" && !parseInt(value, 1, audiolink::kSlotFrames, options.block)) {
        error = std::string("block size must be 1 to 2048 frames, not '") + value + "'";
        return false;
      }
      if (arg == "--rate" && !parseDouble(value, 8000.0, 192000.0, options.rate)) {
        error = std::string("rate must be 8000 to 192000 Hz, not '") + value + "'";
        return false;
      }
      // parseDouble lets 0 through its range, so it is refused separately: in SendOptions 0 means
      // that no limit was set.
      if (arg == "--seconds" &&
          !(parseDouble(value, 0.0, 1e9, options.seconds) && options.seconds > 0.0)) {
        error = std::string("seconds must be a positive number, not '") + value + "'";
        return false;
      }
      if (arg == "--chord" && !parseNotes(value, options.chord)) {
        error = std::string("chord must be 1 to 16 MIDI notes 0 to 127 separated by commas, "
                            "not '") +
                value + "'";
        return false;
      }
      // options.rate has a default, so its value cannot tell whether the option was given; even
      // "--rate 44100" with a file must be refused below.
      rateGiven = rateGiven || arg == "--rate";
      continue;
    }
    // A lone "-" is not an option and is taken as a file name.
    if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option '" + arg + "' (see --help)";
      return false;
    }
    if (!options.file.empty()) {
      error = "one audio file at a time";
      return false;
    }
    options.file = arg;
  }
  // These checks wait until the loop is done so that the order of the arguments does not matter.
  if (options.file.empty() && options.chord.empty()) {
    error = "nothing to send: give an audio FILE or --chord NOTES (see --help)";
    return false;
  }
  if (!options.file.empty() && !options.chord.empty()) {
    error = "give either an audio FILE or --chord, not both";
    return false;
  }
  if (rateGiven && !options.file.empty()) {
    error = "--rate is for --chord; a file plays at its own sample rate";
    return false;
  }
  return true;
}

} // namespace send
