// SPDX-License-Identifier: MIT
// Command line of cobaltmouth-send.
#pragma once

#include <string>
#include <vector>

namespace send {

struct SendOptions {
  std::string file;       // audio file to send; empty with a chord
  std::vector<int> chord; // MIDI notes of the built-in saw chord; empty with a file
  int bus = 1;
  int block = 256;
  double rate = 44100.0; // sample rate of the chord
  double seconds = 0.0;  // 0: the file's length, or until stopped
  bool loop = false;
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name. On failure returns false with a one-line
// message in `error`.
bool parseSendOptions(int argc, const char *const *argv, SendOptions &options, std::string &error);

extern const char kSendUsage[];

} // namespace send
