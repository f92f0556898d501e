// SPDX-License-Identifier: MIT
// The LV2 plug-ins choose the link's place by the same rule as every other side: with both
// shared names taken (here by symlinks, as another user could plant them), each maps the
// file in the user's runtime folder. The program runs with a /tmp and a /run of its own
// (tests/tools/private_places.sh), so the names can be taken.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "link/link_layout.h"
#include "tests/lv2/lv2_fixture.h"

namespace {

TEST(Lv2LinkPlace, EveryPluginMeetsTheOthersInTheRuntimeFolder) {
  for (const char *shared : {"/dev/shm/", "/tmp/"})
    ASSERT_EQ(symlink("/run/elsewhere", (std::string(shared) + audiolink::kLinkFileName).c_str()),
              0);
  const std::string runtime =
      "/run/user/" + std::to_string(geteuid()) + "/" + audiolink::kLinkFileName;
  for (const char *uri : {lv2test::kVocoderUri, lv2test::kSendUri, lv2test::kCarrierUri}) {
    SCOPED_TRACE(uri);
    lv2host::Instance instance(lv2test::world(), uri, 48000.0, 256);
    ASSERT_TRUE(instance.ok());
    int mapped = 0;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
      if (line.find(audiolink::kLinkFileName) == std::string::npos) continue;
      EXPECT_NE(line.find(runtime), std::string::npos) << line;
      ++mapped;
    }
    EXPECT_GE(mapped, 1) << "no link file mapped";
  }
  struct stat info = {};
  ASSERT_EQ(stat(runtime.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, static_cast<off_t>(sizeof(audiolink::LinkSegment)));
}

} // namespace
