// SPDX-License-Identifier: MIT
#include "state_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace jackrig {

namespace {
// Keeps the plug-ins' state in one file: captureState collects a chunk per plug-in, encodeState
// and decodeState convert between chunks and file text, and restoreChunk hands a chunk back to its
// plug-in. The text is this first line, then for each chunk its key, a space, its size, a newline,
// the bytes and a newline. The size tells where a chunk ends, so its bytes may hold newlines or
// zeros, but a key must hold neither space nor newline. Writing goes through a second file and a
// rename, so a failed write leaves the old state in place.
constexpr char kMagic[] = "cobaltmouth-jack state 1\n";
// No chunk of ours comes near this; a larger count is a damaged file.
constexpr size_t kLargestChunk = 16u << 20;
} // namespace

std::string encodeState(const std::vector<SavedChunk> &chunks) {
  std::string text = kMagic;
  for (const SavedChunk &chunk : chunks) {
    text += chunk.key;
    text += ' ';
    text += std::to_string(chunk.bytes.size());
    text += '\n';
    text += chunk.bytes;
    text += '\n';
  }
  return text;
}

bool decodeState(const std::string &text, std::vector<SavedChunk> &chunks, std::string &error) {
  chunks.clear();
  if (text.compare(0, sizeof kMagic - 1, kMagic) != 0) {
    error = "not a cobaltmouth-jack state file";
    return false;
  }
  // A file with nothing after the first line is valid and gives no chunks.
  size_t at = sizeof kMagic - 1;
  while (at < text.size()) {
    const size_t space = text.find(' ', at);
    const size_t line = text.find('\n', at);
    if (space == std::string::npos || line == std::string::npos || space > line || space == at) {
      error = "a damaged state file (no chunk header at byte " + std::to_string(at) + ")";
      return false;
    }
    const std::string count = text.substr(space + 1, line - space - 1);
    char *end = nullptr;
    // A number too large for the type comes back as its maximum, which the limit below refuses.
    const unsigned long long given = std::strtoull(count.c_str(), &end, 10);
    // Held to the largest chunk first, so the size fits a size_t on every target.
    const size_t size = given > kLargestChunk ? kLargestChunk + 1 : static_cast<size_t>(given);
    // strtoull would accept a leading sign or blank, hence the digit test. The length test must
    // come before text[line + 1 + size] is read.
    if (count.empty() || *end != '\0' || count[0] < '0' || count[0] > '9' || size > kLargestChunk ||
        line + 1 + size + 1 > text.size() || text[line + 1 + size] != '\n') {
      error =
          "a damaged state file (a chunk's size does not fit at byte " + std::to_string(at) + ")";
      return false;
    }
    chunks.push_back({text.substr(at, space - at), text.substr(line + 1, size)});
    // Steps over the bytes and their newline: for "carrier 3\nabc\n" at 0, line is 9 and the next
    // header starts at 14.
    at = line + 1 + size + 1;
  }
  return true;
}

std::vector<SavedChunk>
captureState(const std::vector<std::pair<std::string, hostkit::Instance *>> &plugins) {
  std::vector<SavedChunk> chunks;
  for (const auto &[key, instance] : plugins) {
    void *data = nullptr;
    const intptr_t size = instance->dispatch(vst::effGetChunk, 0, 0, &data);
    // A plug-in that returns no chunk is left out of the file. The bytes are copied, so the result
    // does not depend on the plug-in's memory.
    if (size > 0 && data != nullptr)
      chunks.push_back(
          {key, std::string(static_cast<const char *>(data), static_cast<size_t>(size))});
  }
  return chunks;
}

bool restoreChunk(const std::vector<SavedChunk> &chunks, const std::string &key,
                  hostkit::Instance &instance) {
  for (const SavedChunk &chunk : chunks) {
    // The first chunk with the key is used; having none counts as success and leaves the instance
    // untouched.
    if (chunk.key != key) continue;
    std::string copy = chunk.bytes;
    return instance.dispatch(vst::effSetChunk, 0, static_cast<intptr_t>(copy.size()),
                             copy.data()) != 0;
  }
  return true;
}

bool writeFileAtomically(const std::string &path, const std::string &bytes, std::string &error,
                         const std::function<void()> &beforeRename) {
  // Stays in the target's folder because rename cannot cross file systems; the process id keeps
  // two running programs off each other's file.
  const std::string fresh = path + ".new-" + std::to_string(getpid());
  const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot write " + fresh + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the bytes, so the loop goes on from done.
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<size_t>(wrote);
  }
  // The data must be on disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  const bool written = done == bytes.size() && fsync(fd) == 0;
  // Saved now because close may change errno.
  const int writeErrno = errno;
  if (close(fd) != 0 || !written) {
    error = "cannot write " + fresh + ": " + std::strerror(written ? errno : writeErrno);
    unlink(fresh.c_str());
    return false;
  }
  // At this point the new file is complete and path still holds the old one.
  if (beforeRename) beforeRename();
  if (rename(fresh.c_str(), path.c_str()) != 0) {
    error = "cannot replace " + path + ": " + std::strerror(errno);
    unlink(fresh.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder's entry.
  const size_t slash = path.rfind('/');
  // "a/b" gives "a/", and a bare name gives the current folder. A failed sync here is not
  // reported, as the rename has already happened.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

bool readWholeFile(const std::string &path, std::string &bytes, bool &missing, std::string &error) {
  missing = false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Lets loadState start from the defaults when there is no file yet, while other failures stop
    // the program.
    missing = errno == ENOENT;
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = "cannot read " + path + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
    if (bytes.size() > 4 * kLargestChunk) {
      error = path + " is too large for a state file";
      close(fd);
      return false;
    }
  }
  close(fd);
  return true;
}

} // namespace jackrig
