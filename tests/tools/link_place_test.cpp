// SPDX-License-Identifier: MIT
// Where the tools find the link file, run as a user runs them: the tools that load a
// plug-in only to look at it or to render leave the user's link places exactly as they
// were, also where the system allows no mount namespace; with both shared names taken by
// someone else, the send tool and info meet this process in the user's own runtime folder.
// The program runs with a private /dev/shm, /tmp and /run (private_places.sh).
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "link/link_publisher.h"
#include "link/link_reader.h"
#include "tool_run.h"

namespace {

using Command = std::vector<std::string>;

const std::string kShmLink = std::string("/dev/shm/") + audiolink::kLinkFileName;
const std::string kTmpLink = std::string("/tmp/") + audiolink::kLinkFileName;
std::string runtimeFolder() { return "/run/user/" + std::to_string(geteuid()); }

// Runs the tool where no mount namespace can be made: a user namespace whose limits allow
// none, as a system without unprivileged user namespaces is for a plain user. The wrapper
// checks that the limit holds before it starts the tool.
Command withoutNamespaces(const Command &tool) {
  static const char *const kNoNamespaces = "echo 0 > /proc/sys/user/max_mnt_namespaces && "
                                           "echo 0 > /proc/sys/user/max_user_namespaces && "
                                           "! unshare --mount true 2>/dev/null && exec \"$@\"";
  Command command = {"unshare", "--user",      "--map-root-user", "sh",
                     "-c",      kNoNamespaces, "no-namespaces"};
  command.insert(command.end(), tool.begin(), tool.end());
  return command;
}

Command tool(const char *joined, const Command &args) {
  Command command = tooltest::commandWords(joined);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// Everything in the three link places: names, owners, modes and contents, the test's own
// scratch folders left out.
std::map<std::string, std::string> placesNow() {
  std::map<std::string, std::string> seen;
  for (const std::string &dir : {std::string("/dev/shm"), std::string("/tmp"), runtimeFolder()}) {
    DIR *listing = opendir(dir.c_str());
    if (listing == nullptr) continue;
    for (dirent *entry; (entry = readdir(listing)) != nullptr;) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || name.rfind("cobaltmouth-tool-test-", 0) == 0) continue;
      std::string path = dir;
      path += '/';
      path += name;
      struct stat info = {};
      lstat(path.c_str(), &info);
      std::string state = std::to_string(info.st_uid);
      state += ' ';
      state += std::to_string(info.st_mode);
      state += ' ';
      if (S_ISREG(info.st_mode)) {
        std::ifstream in(path, std::ios::binary);
        state += std::string(std::istreambuf_iterator<char>(in), {});
      }
      seen[path] = state;
    }
    closedir(listing);
  }
  return seen;
}

// What a host keeps at the link's name before the tool runs.
struct Fixture {
  const char *what;
  std::function<void()> plant;
};

const std::vector<Fixture> &fixtures() {
  static const std::vector<Fixture> all = {
      {"no link file yet", [] {}},
      {"a file of ours in another format",
       [] {
         std::ofstream(kShmLink) << std::string(48, 'f');
         chmod(kShmLink.c_str(), 0644);
       }},
      {"a link file a sender publishes on",
       [] {
         audiolink::LinkSegment *segment = audiolink::openLinkSegment();
         const std::vector<float> block(256, 0.5f);
         audiolink::publishBlock(segment, 1, {block.data(), block.data(), 256});
         audiolink::releaseLinkSegment(segment);
         chmod(kShmLink.c_str(), 0640);
       }},
  };
  return all;
}

void clearPlaces() {
  for (const std::string &path :
       {kShmLink, kTmpLink, runtimeFolder() + "/" + audiolink::kLinkFileName})
    unlink(path.c_str());
}

class LinkPlaces : public ::testing::Test {
protected:
  void SetUp() override { clearPlaces(); }
  void TearDown() override { clearPlaces(); }
  tooltest::ScratchDir scratch;
};

// cobaltmouth-info loads a plug-in, whose instance opens the link: in a namespace of its own
// or, where there is none, in a private folder it removes again. Either way the user's
// places end as they were.
TEST_F(LinkPlaces, InfoAboutAPluginChangesNoLinkPlace) {
  for (const bool namespaces : {true, false}) {
    for (const Fixture &fixture : fixtures()) {
      SCOPED_TRACE(std::string(fixture.what) + (namespaces ? "" : ", no namespaces"));
      clearPlaces();
      fixture.plant();
      const auto before = placesNow();
      const Command info = tool(COBALTMOUTH_INFO_COMMAND, {COBALTMOUTH_PLUGIN_PATH});
      const tooltest::Finished shown = tooltest::run(namespaces ? info : withoutNamespaces(info));
      EXPECT_EQ(shown.status, 0) << shown.err;
      EXPECT_NE(shown.out.find("parameters  21"), std::string::npos) << shown.out;
      EXPECT_EQ(placesNow(), before);
      EXPECT_EQ(shown.err.find("the link file is private in /dev/shm/cobaltmouth-link-") !=
                    std::string::npos,
                !namespaces)
          << shown.err;
      EXPECT_EQ(shown.err.find("opened the shared one"), std::string::npos) << shown.err;
    }
  }
}

// The renderer without a namespace renders on a private link file all the same: the carrier
// it publishes reaches the plug-in, so the output is the one it renders in a namespace.
TEST_F(LinkPlaces, RenderWithoutNamespacesUsesAPrivateLinkFile) {
  const int rate = 22050;
  std::vector<float> mic(static_cast<size_t>(rate)), carrier(2 * static_cast<size_t>(rate));
  for (size_t i = 0; i < mic.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    mic[i] =
        static_cast<float>(0.3 * std::sin(2 * M_PI * 300 * t) * (1.0 + std::sin(2 * M_PI * 3 * t)));
    carrier[2 * i] = carrier[2 * i + 1] =
        static_cast<float>(0.4 * (std::fmod(t * 110.0, 1.0) - 0.5));
  }
  tooltest::writeWav(scratch.path("mic.wav"), mic, 1, rate);
  tooltest::writeWav(scratch.path("carrier.wav"), carrier, 2, rate);
  const auto renderTo = [&](const std::string &out) {
    return tool(COBALTMOUTH_RENDER_COMMAND,
                {"--plugin", COBALTMOUTH_PLUGIN_PATH, "--set", "cons=0", "--carrier",
                 scratch.path("carrier.wav"), scratch.path("mic.wav"), scratch.path(out)});
  };
  const tooltest::Finished isolated = tooltest::run(renderTo("namespace.wav"));
  ASSERT_EQ(isolated.status, 0) << isolated.err;
  const tooltest::Sound reference = tooltest::readWav(scratch.path("namespace.wav"));
  double energy = 0.0;
  for (const float v : reference.samples) energy += static_cast<double>(v) * static_cast<double>(v);
  ASSERT_GT(energy, 1.0) << "the carrier must reach the plug-in";

  for (const Fixture &fixture : fixtures()) {
    SCOPED_TRACE(fixture.what);
    clearPlaces();
    fixture.plant();
    const auto before = placesNow();
    const tooltest::Finished rendered = tooltest::run(withoutNamespaces(renderTo("private.wav")));
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_NE(rendered.err.find("cobaltmouth-render: no mount namespace of its own ("),
              std::string::npos)
        << rendered.err;
    EXPECT_NE(rendered.err.find("the link file is private in /dev/shm/cobaltmouth-link-"),
              std::string::npos)
        << rendered.err;
    EXPECT_EQ(placesNow(), before);
    EXPECT_EQ(tooltest::readWav(scratch.path("private.wav")).samples, reference.samples);
  }
}

// Where /dev/shm has no room for a private link file, the private folder goes to /tmp; none
// is left in either.
TEST_F(LinkPlaces, RenderWithoutNamespacesOnAFullSharedMemoryUsesTmp) {
  tooltest::writeWav(scratch.path("mic.wav"), std::vector<float>(4096, 0.1f), 1, 22050);
  ASSERT_EQ(mount("tmpfs", "/dev/shm", "tmpfs", 0, "size=64k"), 0);
  {
    std::ofstream filler("/dev/shm/filler", std::ios::binary);
    const std::vector<char> chunk(4096, 'x');
    for (int i = 0; i < 32 && filler.write(chunk.data(), 4096); ++i) filler.flush();
  }
  const auto before = placesNow();
  const tooltest::Finished rendered = tooltest::run(withoutNamespaces(
      tool(COBALTMOUTH_RENDER_COMMAND, {"--plugin", COBALTMOUTH_PLUGIN_PATH,
                                        scratch.path("mic.wav"), scratch.path("out.wav")})));
  const auto after = placesNow();
  umount2("/dev/shm", MNT_DETACH);
  EXPECT_EQ(rendered.status, 0) << rendered.err;
  EXPECT_NE(rendered.err.find("the link file is private in /tmp/cobaltmouth-link-"),
            std::string::npos)
      << rendered.err;
  EXPECT_EQ(after, before);
}

// A plug-in built before the private link place (here a tap that opens the shared places
// whatever its host says) is named: it uses the user's link after all.
TEST_F(LinkPlaces, RenderWithoutNamespacesNamesAPluginThatOpensTheSharedLink) {
  tooltest::writeWav(scratch.path("mic.wav"), std::vector<float>(4096, 0.1f), 1, 22050);
  struct Case {
    const char *plugin;
    bool named;
  } cases[] = {{COBALTMOUTH_LINK_TAP_PLUGIN_PATH, false},
               {COBALTMOUTH_SHARED_LINK_TAP_PLUGIN_PATH, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.plugin);
    const tooltest::Finished rendered = tooltest::run(withoutNamespaces(
        tool(COBALTMOUTH_RENDER_COMMAND,
             {"--plugin", c.plugin, scratch.path("mic.wav"), scratch.path("out.wav")})));
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_EQ(rendered.err.find("cobaltmouth-render: a plug-in does not know the private link "
                                "file and opened the shared one\n") != std::string::npos,
              c.named)
        << rendered.err;
  }
}

// Someone else took both shared names first: this process, the send tool and info all go to
// the user's runtime folder, and info says why the shared names were passed over.
TEST_F(LinkPlaces, NamesTakenInBothSharedPlacesMeetInTheRuntimeFolder) {
  struct Plant {
    const char *what;
    std::function<bool(const std::string &)> make; // false: cannot here
    const char *reason;                            // as info gives it
  } plants[] = {
      {"another user's files",
       [](const std::string &path) {
         std::ofstream(path) << "theirs";
         return chown(path.c_str(), 4242, 4242) == 0;
       },
       "belongs to another user (uid 4242)"},
      {"symlinks", [](const std::string &path) { return symlink("/run/x", path.c_str()) == 0; },
       "not a regular file (a symlink, a folder or a device)"},
      {"files of another format",
       [](const std::string &path) {
         std::ofstream(path) << std::string(48, 'f');
         return true;
       },
       "holds another program's data or another version"},
  };
  const std::string used = runtimeFolder() + "/" + audiolink::kLinkFileName;
  for (const Plant &plant : plants) {
    SCOPED_TRACE(plant.what);
    clearPlaces();
    if (!plant.make(kShmLink) || !plant.make(kTmpLink)) {
      std::fprintf(stderr, "not planted here (no other user to give it to): %s\n", plant.what);
      continue;
    }
    audiolink::LinkSegment *segment = audiolink::openLinkSegment();
    ASSERT_NE(segment, nullptr);
    struct stat info = {};
    ASSERT_EQ(stat(used.c_str(), &info), 0) << "this process's link is in the runtime folder";

    const tooltest::Finished sent =
        tooltest::run(tool(COBALTMOUTH_SEND_COMMAND, {"--bus", "2", "--chord", "48,55", "--block",
                                                      "512", "--seconds", "0.1"}));
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_GE(std::atomic_ref<uint32_t>(segment->buses[1].publishCount).load(), 4u)
        << "the send tool published where this process reads";

    const tooltest::Finished shown = tooltest::run(tool(COBALTMOUTH_INFO_COMMAND, {"--link"}));
    EXPECT_EQ(shown.status, 0) << shown.err;
    std::string expected = "link file   " + used + "\n";
    for (const std::string &path : {kShmLink, kTmpLink}) {
      expected += "  not used  " + path + ": ";
      expected += plant.reason;
      expected += '\n';
    }
    expected += "bus 1\n";
    EXPECT_EQ(shown.out.substr(0, expected.size()), expected) << shown.out;
    audiolink::releaseLinkSegment(segment);
  }
}

// With nowhere to go, info names every place and what it found there.
TEST_F(LinkPlaces, InfoWithoutALinkFileSaysWhatEachPlaceHolds) {
  std::ofstream(kTmpLink) << std::string(48, 'f');
  const tooltest::Finished shown = tooltest::run(tool(COBALTMOUTH_INFO_COMMAND, {"--link"}));
  EXPECT_EQ(shown.status, 1);
  EXPECT_EQ(shown.err, "cobaltmouth-info: no link file of ours\n  " + kShmLink +
                           ": none there\n  " + kTmpLink +
                           ": holds another program's data or another version\n  " +
                           runtimeFolder() + "/" + audiolink::kLinkFileName + ": none there\n");
  struct stat info = {};
  EXPECT_NE(stat(kShmLink.c_str(), &info), 0) << "looking created a file";
}

} // namespace
