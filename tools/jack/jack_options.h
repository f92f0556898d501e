// SPDX-License-Identifier: MIT
// Command line of cobaltmouth-jack.
#pragma once

#include <string>

namespace jackrig {

// Where the vocoder's carrier comes from.
enum class CarrierMode {
  Keys,   // the carrier instrument, played from midi_in, in the same cycle
  Follow, // the carrier instrument following the microphone, in the same cycle
  Bus,    // a link bus, published by senders elsewhere, as in a DAW
  Ports   // the carrier_l and carrier_r ports, published on the bus and read back
};

struct JackOptions {
  CarrierMode carrier = CarrierMode::Keys;
  int bus = 1;                        // the bus the carrier travels on
  bool bridge = false;                // bridge the link's buses to JACK ports instead of vocoding
  std::string program;                // the vocoder's factory program
  std::string carrierProgram;         // the instrument's (follow: default "Robot Follow")
  std::string plugin;                 // empty: the default vocoder
  std::string carrierPlugin;          // empty: the default instrument
  std::string name = "cobaltmouth";   // the JACK client's name
  std::string web = "127.0.0.1:8765"; // where the web page is served; empty: nowhere
  std::string state;                  // the state file; empty: none
  std::string cc;                     // the MIDI controller map; empty: none
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name. On failure returns false with a one-line
// message in `error`.
bool parseJackOptions(int argc, const char *const *argv, JackOptions &options, std::string &error);

extern const char kJackUsage[];

} // namespace jackrig
