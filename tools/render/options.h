// SPDX-License-Identifier: MIT
// cobaltmouth-render's command line: its options and their checks.
#pragma once

#include <string>
#include <vector>

namespace render {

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

// The sample rates a render runs at, whether --rate gives one or a sound file does; the
// plug-in takes no other.
inline constexpr double kLowestRate = 1000.0;
inline constexpr double kHighestRate = 768000.0;
inline bool rateAccepted(double hz) { return hz >= kLowestRate && hz <= kHighestRate; }
// How the accepted rates read in a message.
inline constexpr const char *kAcceptedRates = "1000 to 768000 Hz";

// The options of the command line; prints the usage or the version and exits when asked,
// refuses (status 2) what cannot be used.
Options parse(int argc, char **argv);

} // namespace render
