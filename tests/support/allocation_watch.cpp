// SPDX-License-Identifier: MIT
// The allocator and lock replacements behind allocation_watch.h.
#include "tests/support/allocation_watch.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstdlib>

#if !COBALTMOUTH_OWN_ALLOCATOR
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                                         void (*)(const volatile void *));
#endif

namespace allocation_watch {

// The counters are atomics because the replaced functions can run on any thread; nothing is
// counted or made to fail while this is false.
std::atomic<bool> watching{false};
std::atomic<long> allocations{0};
std::atomic<long> outstanding{0};
// Negative means that no allocation is made to fail.
std::atomic<long> failIn{-1};
std::atomic<long> locks{0};

namespace {

// Counts one allocation call; false when this one is to fail.
bool admitAllocation() {
  // Started at 2, failIn lets two allocations through, leaving 1 and then 0; the third finds 0,
  // stores -1 and is refused, and later ones pass again. A refused call still counts in
  // `allocations`.
  if (!watching.load(std::memory_order_relaxed)) return true;
  allocations.fetch_add(1, std::memory_order_relaxed);
  const long left = failIn.load(std::memory_order_relaxed);
  if (left < 0) return true;
  failIn.store(left - 1, std::memory_order_relaxed);
  return left != 0;
}

// A null pointer is a failed allocation, so it holds nothing.
void noteHeld(const void *pointer) {
  if (pointer != nullptr && watching.load(std::memory_order_relaxed))
    outstanding.fetch_add(1, std::memory_order_relaxed);
}

// Releasing a block obtained before watching began also subtracts, so `outstanding` can go below
// zero.
void noteReleased(const void *pointer) {
  if (pointer != nullptr && watching.load(std::memory_order_relaxed))
    outstanding.fetch_sub(1, std::memory_order_relaxed);
}

#if !COBALTMOUTH_OWN_ALLOCATOR
// A static object, so its constructor installs the hooks while the program initialises.
struct SanitizerHooks {
  SanitizerHooks() {
    __sanitizer_install_malloc_and_free_hooks(
        [](const volatile void *pointer, size_t) {
          // The result is dropped because the hook runs once the block exists and cannot refuse
          // it.
          admitAllocation();
          noteHeld(const_cast<const void *>(pointer));
        },
        [](const volatile void *pointer) { noteReleased(const_cast<const void *>(pointer)); });
  }
} sanitizerHooks;
#endif

using LockFunction = int (*)(pthread_mutex_t *);
// RTLD_NEXT searches the objects after this one, so it finds the real function; finding the
// replacement below would make it call itself without end.
LockFunction realLock() {
  static const auto function =
      reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  return function;
}
// Forces the lookup during start-up, so that it does not first happen inside a watched stretch.
const LockFunction resolvedAtStart = realLock();

} // namespace

bool lockReplacementReady() { return resolvedAtStart != nullptr; }

} // namespace allocation_watch

using allocation_watch::admitAllocation;
using allocation_watch::noteHeld;
using allocation_watch::noteReleased;

extern "C" {

__attribute__((visibility("default"))) int pthread_mutex_lock(pthread_mutex_t *mutex) {
  using namespace allocation_watch;
  // Counted before the real call, so a lock that has to wait or returns an error counts as well.
  if (watching.load(std::memory_order_relaxed)) locks.fetch_add(1, std::memory_order_relaxed);
  return realLock()(mutex);
}

#if COBALTMOUTH_OWN_ALLOCATOR
// NOLINTBEGIN(bugprone-reserved-identifier): the C library's names, declared as it defines them
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void __libc_free(void *pointer);
void *__libc_memalign(size_t alignment, size_t size);
// NOLINTEND(bugprone-reserved-identifier)

__attribute__((visibility("default"))) void *malloc(size_t size) {
  if (!admitAllocation()) {
    errno = ENOMEM;
    return nullptr;
  }
  void *pointer = __libc_malloc(size);
  noteHeld(pointer);
  return pointer;
}

__attribute__((visibility("default"))) void *calloc(size_t count, size_t size) {
  if (!admitAllocation()) {
    errno = ENOMEM;
    return nullptr;
  }
  void *pointer = __libc_calloc(count, size);
  noteHeld(pointer);
  return pointer;
}

__attribute__((visibility("default"))) void *realloc(void *pointer, size_t size) {
  // A refusal leaves the old block valid and still counted as held, as realloc promises on
  // failure.
  if (!admitAllocation()) {
    errno = ENOMEM;
    return nullptr;
  }
  void *moved = __libc_realloc(pointer, size);
  // Resizing an existing block leaves the count alone, even if it moves: one block was held and
  // one still is. Only a null `pointer` makes this a new allocation.
  if (pointer == nullptr) noteHeld(moved);
  // glibc frees the block and returns null for size 0; null for any other size means failure, with
  // the old block still held.
  if (pointer != nullptr && size == 0 && moved == nullptr) noteReleased(pointer);
  return moved;
}

__attribute__((visibility("default"))) void free(void *pointer) {
  noteReleased(pointer);
  __libc_free(pointer);
}

__attribute__((visibility("default"))) void *memalign(size_t alignment, size_t size) {
  if (!admitAllocation()) {
    errno = ENOMEM;
    return nullptr;
  }
  void *pointer = __libc_memalign(alignment, size);
  noteHeld(pointer);
  return pointer;
}

__attribute__((visibility("default"))) void *aligned_alloc(size_t alignment, size_t size) {
  // Goes through memalign, which does the counting, so the call is counted once.
  return memalign(alignment, size);
}

__attribute__((visibility("default"))) int posix_memalign(void **out, size_t alignment,
                                                          size_t size) {
  void *pointer = memalign(alignment, size);
  // The error is the return value here, and `*out` keeps its old value on failure.
  if (pointer == nullptr) return ENOMEM;
  *out = pointer;
  return 0;
}
#endif

} // extern "C"
