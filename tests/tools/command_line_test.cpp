// SPDX-License-Identifier: MIT
// What every tool answers on its command line, alike: --version (one line, status 0),
// --help (the usage on stdout, status 0), arguments it cannot use (one line on stderr,
// status 2) and failures while running (one line on stderr, status 1).
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"

namespace {

struct Case {
  const char *command;
  const char *name;
  std::vector<std::string> args;
  int status;
  const char *shows; // a regular expression over stdout (status 0) or stderr (else)
};

TEST(ToolCommandLines, VersionHelpAndErrorsAlikeInEveryTool) {
  tooltest::ScratchDir scratch;
  tooltest::writeWav(scratch.path("mic.wav"), std::vector<float>(4800, 0.1f), 1, 48000);
  const std::string version = "^cobaltmouth-(info|send|render) " COBALTMOUTH_VERSION "\n$";
  const std::string missing = scratch.path("missing.wav");
  const std::vector<Case> cases = {
      {COBALTMOUTH_INFO_COMMAND, "info", {"--version"}, 0, version.c_str()},
      {COBALTMOUTH_SEND_COMMAND, "send", {"--version"}, 0, version.c_str()},
      {COBALTMOUTH_RENDER_COMMAND, "render", {"--version"}, 0, version.c_str()},
      {COBALTMOUTH_INFO_COMMAND, "info", {"--help"}, 0, "^usage: cobaltmouth-info "},
      {COBALTMOUTH_SEND_COMMAND, "send", {"--help"}, 0, "^usage: cobaltmouth-send "},
      {COBALTMOUTH_RENDER_COMMAND, "render", {"--help"}, 0, "^usage: cobaltmouth-render "},
      // Arguments that cannot be used.
      {COBALTMOUTH_INFO_COMMAND, "info", {"--bogus"}, 2, "unknown option --bogus"},
      {COBALTMOUTH_SEND_COMMAND, "send", {"--bogus"}, 2, "unknown option '--bogus'"},
      {COBALTMOUTH_RENDER_COMMAND, "render", {"--bogus"}, 2, "unknown option --bogus"},
      {COBALTMOUTH_INFO_COMMAND, "info", {"a.so", "b.so"}, 2, "one plug-in at a time"},
      {COBALTMOUTH_SEND_COMMAND, "send", {"--bus", "9", "--chord", "60"}, 2, "bus must be 1 to 4"},
      {COBALTMOUTH_SEND_COMMAND, "send", {}, 2, "nothing to send"},
      {COBALTMOUTH_RENDER_COMMAND, "render", {"--bus", "9"}, 2, "--bus takes 1 to 4"},
      {COBALTMOUTH_RENDER_COMMAND, "render", {scratch.path("mic.wav")}, 2, "give a MIC and an OUT"},
      {COBALTMOUTH_RENDER_COMMAND,
       "render",
       {"--plugin", COBALTMOUTH_PLUGIN_PATH, "--set", "bands=10", scratch.path("mic.wav"),
        scratch.path("out.wav")},
       2,
       "bands takes 8, 12 or 16, not \"10\""},
      // Failures while running.
      {COBALTMOUTH_INFO_COMMAND, "info", {missing}, 1, "cobaltmouth-info: "},
      {COBALTMOUTH_SEND_COMMAND, "send", {missing}, 1, "cobaltmouth-send: "},
      {COBALTMOUTH_RENDER_COMMAND,
       "render",
       {missing, scratch.path("out.wav")},
       1,
       "cannot read microphone file"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> argv = tooltest::commandWords(c.command);
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string what = c.name;
    for (const std::string &a : c.args) what += " " + a;
    SCOPED_TRACE(what);
    const tooltest::Finished run = tooltest::run(argv, 120.0);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 0) {
      EXPECT_TRUE(std::regex_search(run.out, std::regex(c.shows))) << run.out;
      EXPECT_EQ(run.err, "");
    } else {
      // One line, naming the tool, and nothing on stdout.
      EXPECT_TRUE(std::regex_search(run.err, std::regex(c.shows))) << run.err;
      EXPECT_EQ(run.err.rfind("cobaltmouth-" + std::string(c.name) + ": ", 0), 0u) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      EXPECT_EQ(run.out, "");
    }
  }
}

} // namespace
