// SPDX-License-Identifier: MIT
// cobaltmouth-jack's command line, as the other tools answer theirs: --version and --help
// (status 0), arguments it cannot use (one line on stderr, status 2) and failures while
// running, such as no JACK server (one line on stderr, status 1).
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"

namespace {

struct Case {
  std::vector<std::string> args;
  int status;
  const char *shows; // a regular expression over stdout (status 0) or stderr (else)
};

TEST(JackCommandLine, VersionHelpAndErrors) {
  const std::vector<Case> cases = {
      {{"--version"}, 0, "^cobaltmouth-jack " COBALTMOUTH_VERSION "\n$"},
      {{"--help"}, 0, "^usage: cobaltmouth-jack "},
      {{"--bogus"}, 2, "^cobaltmouth-jack: unknown option --bogus"},
      {{"extra"}, 2, "^cobaltmouth-jack: unexpected argument extra"},
      {{"--carrier"}, 2, "--carrier needs a value"},
      {{"--carrier", "synth"}, 2, "--carrier takes keys, follow, bus N or ports, not \"synth\""},
      {{"--carrier", "bus"}, 2, "--carrier bus takes a bus number, 1 to 4"},
      {{"--carrier", "bus", "5"}, 2, "--carrier bus takes a bus number, 1 to 4"},
      {{"--bus", "0"}, 2, "--bus takes 1 to 4"},
      {{"--name", ""}, 2, "--name takes a client name"},
      {{"--bridge", "--program", "Robot"}, 2, "--bridge bridges every bus"},
      // No server of that name runs: a failure while running.
      {{"--carrier", "bus", "1"}, 1, "^cobaltmouth-jack: no JACK server is running\n"},
  };
  const std::vector<std::string> command = tooltest::commandWords(COBALTMOUTH_JACK_COMMAND);
  for (const Case &c : cases) {
    std::string shown;
    for (const std::string &a : c.args) shown += " " + a;
    SCOPED_TRACE(shown);
    std::vector<std::string> argv = command;
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const tooltest::Finished finished =
        tooltest::run(argv, 60.0, {{"JACK_DEFAULT_SERVER", "cobaltmouth-no-such-server"}});
    EXPECT_EQ(finished.status, c.status) << finished.err;
    const std::string &text = c.status == 0 ? finished.out : finished.err;
    EXPECT_TRUE(std::regex_search(text, std::regex(c.shows))) << text;
    if (c.status != 0) {
      EXPECT_EQ(std::count(finished.err.begin(), finished.err.end(), '\n'), 1) << finished.err;
      EXPECT_TRUE(finished.out.empty()) << finished.out;
    }
  }
}

} // namespace
