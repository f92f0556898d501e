// SPDX-License-Identifier: MIT
// Opening the link file: creation, claiming, header checks and the refusals that keep
// another user's planted file or link from being used.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/link_reader.h"
#include "link/link_segment.h"
#include "link_fixture.h"

namespace {

using audiolink::LinkSegment;
using linktest::TempDir;

constexpr off_t kSegmentBytes = 526656;
constexpr uid_t kOtherUser = 65534;

// Opens in the given directories; unmaps at the end.
class Opened {
public:
  explicit Opened(std::vector<std::string> directories) : paths_(std::move(directories)) {
    std::vector<const char *> list;
    for (const std::string &path : paths_) list.push_back(path.c_str());
    list.push_back(nullptr);
    segment_ = audiolink::openLinkSegmentIn(list.data());
  }
  ~Opened() { audiolink::closeLinkSegment(segment_); }
  LinkSegment *get() const { return segment_; }

private:
  std::vector<std::string> paths_;
  LinkSegment *segment_;
};

struct stat statOf(const std::string &path) {
  struct stat info = {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

bool exists(const std::string &path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

std::vector<uint8_t> bytesOf(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> headerBytes(uint32_t magic, uint32_t version, size_t size) {
  std::vector<uint8_t> bytes(size, 0);
  for (size_t i = 0; i < 4 && size >= 8; ++i) {
    bytes[i] = static_cast<uint8_t>(magic >> (8 * i));
    bytes[4 + i] = static_cast<uint8_t>(version >> (8 * i));
  }
  return bytes;
}

uint32_t littleEndianWord(const std::vector<uint8_t> &bytes, size_t offset) {
  return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 |
         uint32_t{bytes[offset + 2]} << 16 | uint32_t{bytes[offset + 3]} << 24;
}

int descriptorsTo(const std::string &path) {
  int count = 0;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == path) ++count;
  }
  return count;
}

// A directory in which nobody, root included, can create a file: a read-only tmpfs. That
// needs the private mount namespace the test runs in; elsewhere a plain user gets a
// directory without write permission instead.
class UnwritableDir {
public:
  UnwritableDir() : path_(parent_.file("readonly")) {
    mkdir(path_.c_str(), 0755);
    mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
    if (!mounted_ && geteuid() != 0) chmod(path_.c_str(), 0555);
  }
  ~UnwritableDir() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    chmod(path_.c_str(), 0700);
  }
  bool usable() const { return mounted_ || geteuid() != 0; }
  const std::string &path() const { return path_; }
  std::string linkFile() const { return path_ + "/" + audiolink::kLinkFileName; }

private:
  TempDir parent_;
  std::string path_;
  bool mounted_ = false;
};

bool mapsFile(const std::string &path) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(path) != std::string::npos) return true;
  return false;
}

TEST(LinkSegmentOpen, CreatesAndClaimsAFreshFile) {
  TempDir dir;
  auto opened = std::make_unique<Opened>(std::vector<std::string>{dir.path()});
  ASSERT_NE(opened->get(), nullptr);
  const struct stat info = statOf(dir.linkFile());
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, kSegmentBytes);
  const std::vector<uint8_t> bytes = bytesOf(dir.linkFile());
  const std::vector<uint8_t> magicBytes = {0x4B, 0x4E, 0x4C, 0x50};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), magicBytes);
  EXPECT_EQ(littleEndianWord(bytes, 4), 2u);
  for (size_t bus = 0; bus < 4; ++bus) EXPECT_EQ(littleEndianWord(bytes, 64 + bus * 131648), 0u);
  // The file stays open while mapped, and closing the segment leaves neither behind.
  EXPECT_EQ(descriptorsTo(dir.linkFile()), 1);
  EXPECT_TRUE(mapsFile(dir.linkFile()));
  opened.reset();
  EXPECT_EQ(descriptorsTo(dir.linkFile()), 0);
  EXPECT_FALSE(mapsFile(dir.linkFile()));
}

TEST(LinkSegmentOpen, TwoMappingsShareTheFile) {
  TempDir dir;
  Opened first({dir.path()});
  Opened second({dir.path()});
  ASSERT_NE(first.get(), nullptr);
  ASSERT_NE(second.get(), nullptr);
  ASSERT_NE(first.get(), second.get());
  first.get()->buses[2].slots[5].right[2047] = 0.75f;
  EXPECT_EQ(second.get()->buses[2].slots[5].right[2047], 0.75f);
  EXPECT_EQ(bytesOf(dir.linkFile()).size(), size_t(kSegmentBytes));
}

// A file found at the name is looked at before anything about it changes: one that is
// refused keeps its size, its bytes and its permissions.
TEST(LinkSegmentOpen, HeadersAreClaimedOrRefused) {
  struct Case {
    const char *what;
    uint32_t magic, version;
    size_t size;
    bool used;
    uint32_t magicAfter, versionAfter;
  } cases[] = {
      {"empty file", 0, 0, 0, true, 0x504C4E4B, 2},
      {"short zero file", 0, 0, 100, true, 0x504C4E4B, 2},
      {"magic with version 0", 0x504C4E4B, 0, kSegmentBytes, true, 0x504C4E4B, 2},
      {"current header", 0x504C4E4B, 2, kSegmentBytes, true, 0x504C4E4B, 2},
      {"version 1", 0x504C4E4B, 1, kSegmentBytes, false, 0x504C4E4B, 1},
      {"version 3", 0x504C4E4B, 3, kSegmentBytes, false, 0x504C4E4B, 3},
      {"foreign magic", 0x12345678, 0, kSegmentBytes, false, 0x12345678, 0},
      {"magic bytes reversed", 0x4B4E4C50, 2, kSegmentBytes, false, 0x4B4E4C50, 2},
      {"no magic, other version", 0, 7, kSegmentBytes, false, 0, 7},
      {"another program's small file", 0x6D6F6F73, 1, 48, false, 0x6D6F6F73, 1},
      {"short file of another version", 0x504C4E4B, 1, 48, false, 0x504C4E4B, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeFile(dir.linkFile(), headerBytes(c.magic, c.version, c.size));
    chmod(dir.linkFile().c_str(), 0644);
    Opened opened({dir.path()});
    EXPECT_EQ(opened.get() != nullptr, c.used);
    const std::vector<uint8_t> bytes = bytesOf(dir.linkFile());
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(littleEndianWord(bytes, 0), c.magicAfter);
    EXPECT_EQ(littleEndianWord(bytes, 4), c.versionAfter);
    EXPECT_EQ(bytes.size(), c.used ? std::max<size_t>(c.size, kSegmentBytes) : c.size);
    EXPECT_EQ(statOf(dir.linkFile()).st_mode & 0777, c.used ? 0600u : 0644u);
  }
}

TEST(LinkSegmentOpen, LargerFileKeepsItsSize) {
  TempDir dir;
  writeFile(dir.linkFile(), headerBytes(0x504C4E4B, 2, kSegmentBytes + 4096));
  Opened opened({dir.path()});
  ASSERT_NE(opened.get(), nullptr);
  EXPECT_EQ(statOf(dir.linkFile()).st_size, kSegmentBytes + 4096);
}

TEST(LinkSegmentOpen, UnusableDirectoriesFallToTheNextOne) {
  struct Case {
    const char *what;
    std::function<void(const TempDir &first)> plant;
  } cases[] = {
      {"missing directory", [](const TempDir &first) { rmdir(first.path().c_str()); }},
      {"directory in the file's place",
       [](const TempDir &first) { mkdir(first.linkFile().c_str(), 0700); }},
      {"fifo in the file's place",
       [](const TempDir &first) { mkfifo(first.linkFile().c_str(), 0600); }},
      {"symlink to another file",
       [](const TempDir &first) {
         writeFile(first.file("victim"), {1, 2, 3});
         symlink(first.file("victim").c_str(), first.linkFile().c_str());
       }},
      {"dangling symlink",
       [](const TempDir &first) {
         symlink(first.file("created-through-link").c_str(), first.linkFile().c_str());
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir first, second;
    c.plant(first);
    Opened opened({first.path(), second.path()});
    ASSERT_NE(opened.get(), nullptr);
    EXPECT_EQ(statOf(second.linkFile()).st_size, kSegmentBytes);
    if (exists(first.file("victim"))) {
      EXPECT_EQ(bytesOf(first.file("victim")), (std::vector<uint8_t>{1, 2, 3}));
    }
    EXPECT_FALSE(exists(first.file("created-through-link")));
  }
}

// A file the opening refuses is named with the reason on stderr in a debug build only.
TEST(LinkSegmentOpen, RefusalsAreReportedInDebugBuilds) {
  struct Case {
    const char *what;
    std::function<void(const TempDir &dir)> plant;
    const char *condition;
  } cases[] = {
      {"fifo in the file's place", [](const TempDir &dir) { mkfifo(dir.linkFile().c_str(), 0600); },
       "check.verdict != LinkFileVerdict::Usable"},
      {"symlink in the file's place",
       [](const TempDir &dir) { symlink(dir.file("elsewhere").c_str(), dir.linkFile().c_str()); },
       "fd < 0"},
      {"header of another version",
       [](const TempDir &dir) {
         writeFile(dir.linkFile(), headerBytes(0x504C4E4B, 3, kSegmentBytes));
         chmod(dir.linkFile().c_str(), 0600);
       },
       "check.verdict != LinkFileVerdict::Usable"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.plant(dir);
    testing::internal::CaptureStderr();
    const bool opened = Opened({dir.path()}).get() != nullptr;
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(opened);
#ifdef NDEBUG
    EXPECT_EQ(report, "");
#else
    EXPECT_NE(report.find("link/link_segment.cpp:"), std::string::npos) << report;
    EXPECT_NE(report.find(": refused: "), std::string::npos) << report;
    EXPECT_NE(report.find(c.condition), std::string::npos) << report;
#endif
  }
  TempDir fresh;
  testing::internal::CaptureStderr();
  EXPECT_NE(Opened({fresh.path()}).get(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "")
      << "an opening that succeeds reports nothing";
}

TEST(LinkSegmentOpen, FileOfAnotherUserIsLeftAlone) {
  TempDir first, second;
  writeFile(first.linkFile(), {});
  // Only real root can give a file away (a user namespace's root cannot).
  if (chown(first.linkFile().c_str(), kOtherUser, kOtherUser) != 0)
    GTEST_SKIP() << "cannot give a file to another user here";
  Opened opened({first.path(), second.path()});
  ASSERT_NE(opened.get(), nullptr);
  EXPECT_EQ(statOf(first.linkFile()).st_size, 0) << "neither extended nor claimed";
  EXPECT_EQ(statOf(second.linkFile()).st_size, kSegmentBytes);
}

TEST(LinkSegmentOpen, UnwritableFirstDirectoryFallsBackToTheSecond) {
  UnwritableDir first;
  if (!first.usable()) GTEST_SKIP() << "no private mount namespace for a read-only directory";
  TempDir second;
  Opened opened({first.path(), second.path()});
  ASSERT_NE(opened.get(), nullptr);
  EXPECT_FALSE(exists(first.linkFile()));
  EXPECT_EQ(statOf(second.linkFile()).st_size, kSegmentBytes);
}

// Files another program left at the name: a second name of one of our files is never
// used (it would be grown and overwritten), a file others may open is made private first.
TEST(LinkSegmentOpen, PlantedFilesAreRefusedOrMadePrivate) {
  struct Case {
    const char *what;
    mode_t mode;    // of the planted file
    bool hardLink;  // planted as a second name of another file
    bool usedFirst; // the first directory serves
    mode_t modeAfter;
  } cases[] = {
      {"hard link to another file", 0600, true, false, 0600},
      {"hard link, group writable", 0660, true, false, 0660},
      {"writable by everyone", 0666, false, true, 0600},
      {"readable by the group", 0640, false, true, 0600},
      {"readable by others", 0604, false, true, 0600},
      {"own file", 0600, false, true, 0600},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir first, second;
    const std::string planted = c.hardLink ? first.file("victim") : first.linkFile();
    // Another file of ours has content; a file left at the name is empty, so it is claimed.
    writeFile(planted, c.hardLink ? std::vector<uint8_t>{1, 2, 3} : std::vector<uint8_t>{});
    chmod(planted.c_str(), c.mode);
    if (c.hardLink) {
      ASSERT_EQ(link(planted.c_str(), first.linkFile().c_str()), 0);
    }
    Opened opened({first.path(), second.path()});
    ASSERT_NE(opened.get(), nullptr);
    EXPECT_EQ(exists(second.linkFile()), !c.usedFirst);
    EXPECT_EQ(statOf(first.linkFile()).st_mode & 0777, c.modeAfter);
    if (c.hardLink) {
      EXPECT_EQ(bytesOf(planted), (std::vector<uint8_t>{1, 2, 3}));
    }
  }
}

// A tiny file system, filled up: the segment's space cannot be had there, so the directory
// counts as unusable (before, the first write into the mapping raised SIGBUS). That holds
// for a missing file as for a full-size one whose pages were never allocated.
TEST(LinkSegmentOpen, FullFileSystemFallsToTheNextDirectory) {
  struct Case {
    const char *what;
    bool sparseFile;
  } cases[] = {{"no file yet", false}, {"sparse full-size file", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir parent, second;
    const std::string full = parent.file("full");
    mkdir(full.c_str(), 0755);
    if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=256k") != 0)
      GTEST_SKIP() << "no private mount namespace for a small file system";
    const std::string link = full + "/" + audiolink::kLinkFileName;
    if (c.sparseFile) {
      const int fd = open(link.c_str(), O_RDWR | O_CREAT, 0600);
      ASSERT_EQ(ftruncate(fd, kSegmentBytes), 0);
      close(fd);
    }
    {
      std::ofstream filler(full + "/filler", std::ios::binary);
      const std::vector<char> chunk(4096, 'x');
      for (int i = 0;
           i < 1024 && filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size())); ++i)
        filler.flush();
    }
    {
      Opened opened({full, second.path()});
      ASSERT_NE(opened.get(), nullptr);
      EXPECT_EQ(statOf(second.linkFile()).st_size, kSegmentBytes);
      opened.get()->buses[3].slots[7].right[2047] = 1.0f; // every page is backed
    }
    Opened none({full});
    EXPECT_EQ(none.get(), nullptr);
    // A file this process made and could not reserve is gone again; one it found stays.
    EXPECT_EQ(exists(link), c.sparseFile);
    umount2(full.c_str(), MNT_DETACH);
  }
}

TEST(LinkSegmentOpen, NoUsableDirectoryGivesNull) {
  TempDir dir;
  mkdir(dir.linkFile().c_str(), 0700);
  Opened none({dir.path() + "/missing", dir.path()});
  EXPECT_EQ(none.get(), nullptr);
  Opened empty({});
  EXPECT_EQ(empty.get(), nullptr);
}

TEST(LinkSegmentOpen, RefusedHeaderIsNotRememberedAndLeavesNoMapping) {
  TempDir dir;
  writeFile(dir.linkFile(), headerBytes(0x504C4E4B, 1, kSegmentBytes));
  {
    Opened refused({dir.path()});
    EXPECT_EQ(refused.get(), nullptr);
  }
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    EXPECT_EQ(line.find(dir.linkFile()), std::string::npos) << line;
  // Once the file holds the current header the next open uses it.
  writeFile(dir.linkFile(), headerBytes(0x504C4E4B, 2, kSegmentBytes));
  Opened used({dir.path()});
  EXPECT_NE(used.get(), nullptr);
}

// Only with a private /dev/shm (the test run provides one and says so) is the shipped path
// safe to use.
TEST(LinkSegmentProcess, OpensTheSharedMemoryFileOnceForTheProcess) {
  if (std::getenv("COBALTMOUTH_PRIVATE_SHM") == nullptr)
    GTEST_SKIP() << "needs a private /dev/shm, as the test run gives it";
  const std::string path = std::string("/dev/shm/") + audiolink::kLinkFileName;
  ASSERT_FALSE(exists(path)) << "the test needs a private /dev/shm";
  LinkSegment *segment = audiolink::openLinkSegment();
  ASSERT_NE(segment, nullptr);
  EXPECT_EQ(audiolink::openLinkSegment(), segment);
  EXPECT_EQ(audiolink::openLinkSegment(), segment);
  const struct stat info = statOf(path);
  EXPECT_EQ(info.st_size, kSegmentBytes);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, geteuid());
  // Removing the file does not make the process open it again.
  unlink(path.c_str());
  EXPECT_EQ(audiolink::openLinkSegment(), segment);
  EXPECT_FALSE(exists(path));
  // Four holds: the mapping goes with the last release, and the next open maps anew.
  for (int hold = 0; hold < 4; ++hold) {
    EXPECT_TRUE(mapsFile(path + " (deleted)")) << hold;
    audiolink::releaseLinkSegment(segment);
  }
  EXPECT_FALSE(mapsFile(path));
  LinkSegment *again = audiolink::openLinkSegment();
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(exists(path));
  audiolink::releaseLinkSegment(again);
  EXPECT_FALSE(mapsFile(path));
}

} // namespace
