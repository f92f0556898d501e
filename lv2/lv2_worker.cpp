// SPDX-License-Identifier: MIT
// The LV2 worker: work the plug-in asked for from the audio thread (Plugin::requestHostWork)
// runs here, on the host's worker thread, where system calls are allowed. A request carries
// no data; the plug-in reads what to do from its own state. Firewalls.
#include <cstring>

#include "lv2/lv2_instance.h"

namespace tov::lv2 {

namespace {

LV2_Worker_Status work(LV2_Handle handle, LV2_Worker_Respond_Function, LV2_Worker_Respond_Handle,
                       uint32_t, const void *) {
  try {
    if (handle == nullptr) return LV2_WORKER_ERR_UNKNOWN;
    static_cast<Instance *>(handle)->plugin->hostWork();
    return LV2_WORKER_SUCCESS;
  } catch (...) {
    return LV2_WORKER_ERR_UNKNOWN;
  }
}

LV2_Worker_Status workResponse(LV2_Handle, uint32_t, const void *) { return LV2_WORKER_SUCCESS; }

constexpr LV2_Worker_Interface kWorkerInterface{&work, &workResponse, nullptr};

} // namespace

const LV2_Worker_Interface *workerInterface() { return &kWorkerInterface; }

bool Lv2Binding::scheduleHostWork() {
  if (!inRun || schedule == nullptr || schedule->schedule_work == nullptr) return false;
  const uint8_t request = 1;
  return schedule->schedule_work(schedule->handle, sizeof request, &request) == LV2_WORKER_SUCCESS;
}

const void *extensionData(const char *uri) {
  if (uri == nullptr) return nullptr;
  if (std::strcmp(uri, LV2_STATE__interface) == 0) return stateInterface();
  if (std::strcmp(uri, LV2_WORKER__interface) == 0) return workerInterface();
  return nullptr;
}

} // namespace tov::lv2
