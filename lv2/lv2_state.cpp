// SPDX-License-Identifier: MIT
// The LV2 state interface: the same state chunk bytes the other formats save, stored as
// one property, and restored through the same reader. Host thread; firewalls.
#include <lv2/state/state.h>

#include <cstring>

#include "lv2/lv2_instance.h"

namespace tov::lv2 {

namespace {

// Carries the plug-in's state chunk to and from the host's state store. Both functions work
// through a PluginControl made for the call and use the key and type ids the instance mapped; the
// host reaches them through the table extensionData returns. An exception becomes an error status,
// since it must not cross into the host's C code.
LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store,
                      LV2_State_Handle storeHandle, uint32_t, const LV2_Feature *const *) {
  try {
    if (handle == nullptr || store == nullptr) return LV2_STATE_ERR_UNKNOWN;
    auto &instance = *static_cast<Instance *>(handle);
    const std::vector<uint8_t> &chunk = PluginControl(*instance.plugin).writeChunk();
    // The flags tell the host that the bytes can be copied as they are and read on another
    // machine.
    return store(storeHandle, instance.uris.stateChunk, chunk.data(), chunk.size(),
                 instance.uris.atomChunk, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
  } catch (...) {
    return LV2_STATE_ERR_UNKNOWN;
  }
}

LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle retrieveHandle, uint32_t, const LV2_Feature *const *) {
  try {
    if (handle == nullptr || retrieve == nullptr) return LV2_STATE_ERR_UNKNOWN;
    auto &instance = *static_cast<Instance *>(handle);
    size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    const void *data = retrieve(retrieveHandle, instance.uris.stateChunk, &size, &type, &flags);
    if (data == nullptr) return LV2_STATE_ERR_NO_PROPERTY;
    // Data stored under the key with another type is refused before readChunk sees it.
    if (type != instance.uris.atomChunk) return LV2_STATE_ERR_BAD_TYPE;
    if (!PluginControl(*instance.plugin).readChunk(data, size)) return LV2_STATE_ERR_UNKNOWN;
    // Comes after a successful read only: a failed restore leaves the record of port values as it
    // was.
    instance.keepPortValues();
    return LV2_STATE_SUCCESS;
  } catch (...) {
    return LV2_STATE_ERR_UNKNOWN;
  }
}

constexpr LV2_State_Interface kStateInterface{&save, &restore};

} // namespace

const void *extensionData(const char *uri) {
  if (uri != nullptr && std::strcmp(uri, LV2_STATE__interface) == 0) return &kStateInterface;
  return nullptr;
}

} // namespace tov::lv2
