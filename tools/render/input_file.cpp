// SPDX-License-Identifier: MIT
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace render {

int openRegularFile(const std::string &path, std::string &error) {
  // O_NONBLOCK makes the open of a FIFO return at once; the check is on the descriptor, so
  // the name cannot be swapped for another file between the check and the reads.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  struct stat info;
  const bool known = fstat(fd, &info) == 0;
  if (known && !S_ISREG(info.st_mode)) {
    error = "not a regular file";
  } else if (known && fcntl(fd, F_SETFL, 0) == 0) {
    return fd;
  } else {
    error = std::strerror(errno);
  }
  close(fd);
  return -1;
}

} // namespace render
