// SPDX-License-Identifier: MIT
// The process callback's way into the plug-ins, closed before the client is deactivated.
// jack_deactivate and jack_client_close end JACK's process thread with an asynchronous
// pthread_cancel: landing inside a plug-in, the forced unwind meets the plug-in's exception
// firewall, which swallows it, and the C runtime aborts the program. So the rig closes the
// gate first: no cycle enters the plug-ins after that, and the one inside is waited for.
#pragma once

#include <atomic>

namespace jackrig {

class CycleGate {
public:
  // Audio thread, at the start of a cycle: true when it may run the plug-ins, and must then
  // call leave() when done with them. Two atomic stores and a load; no system call.
  bool enter() {
    inside_.store(true, std::memory_order_seq_cst);
    if (!closed_.load(std::memory_order_seq_cst)) return true;
    inside_.store(false, std::memory_order_release);
    return false;
  }
  void leave() { inside_.store(false, std::memory_order_release); }

  // Main thread: no cycle enters after this; waits for the one inside, calling `pause`
  // between looks, at most `looks` times. False when a cycle was still inside at the end.
  template <typename Pause> bool close(int looks, Pause pause) {
    closed_.store(true, std::memory_order_seq_cst);
    for (int look = 0; look < looks; ++look) {
      if (!inside_.load(std::memory_order_seq_cst)) return true;
      pause();
    }
    return !inside_.load(std::memory_order_seq_cst);
  }

private:
  std::atomic<bool> closed_{false};
  std::atomic<bool> inside_{false};
};

} // namespace jackrig
