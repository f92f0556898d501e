// SPDX-License-Identifier: MIT
// The progress bar on stderr, shown only when stderr is a terminal.
#pragma once

#include <unistd.h>

#include <cstdio>

namespace render {

class Progress {
public:
  explicit Progress(long total) : total_(total), shown_(isatty(STDERR_FILENO) != 0) {}
  void update(long done) {
    if (!shown_ || total_ <= 0) return;
    const int percent = static_cast<int>(100 * done / total_);
    if (percent == last_) return;
    last_ = percent;
    char bar[41];
    const int filled = percent * 40 / 100;
    for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
    bar[40] = '\0';
    std::fprintf(stderr, "\rrendering [%s] %3d%%", bar, percent);
    if (percent == 100) std::fputc('\n', stderr);
    std::fflush(stderr);
  }

private:
  long total_;
  bool shown_;
  int last_ = -1;
};

} // namespace render
