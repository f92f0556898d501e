// SPDX-License-Identifier: MIT
// Releases what the C++ runtime carried inside the plug-in allocated for itself, when the
// host unloads the library (or at exit, for one that stays loaded: those that carry the
// link's fault guard). Without it each load and unload cycle (hosts do this when they scan
// plug-ins) would leave the runtime's emergency exception arena behind.
namespace __gnu_cxx {      // NOLINT(bugprone-reserved-identifier): the C++ runtime's namespace
void __freeres() noexcept; // NOLINT(bugprone-reserved-identifier): the runtime's own function
} // namespace __gnu_cxx

namespace {

__attribute__((destructor)) void releaseRuntime() { __gnu_cxx::__freeres(); }

} // namespace
