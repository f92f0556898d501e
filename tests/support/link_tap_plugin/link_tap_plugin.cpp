// SPDX-License-Identifier: MIT
// A VST 2.x effect that shows the tool tests what a tool published on the link: each
// process call writes out the slot on bus 1 whose position is the host's position for the
// call and whose length is the call's, found by looking at the slots themselves (no
// reader's choice in between). Frames it finds no such slot for are 8.0, far above any
// carrier. Two inputs (ignored), two outputs, no parameters.
// Built a second time with COBALTMOUTH_TAP_SHARED_PLACES, it opens the link in /dev/shm or
// /tmp whatever its host program says, as builds from before the private link place did.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "link/link_layout.h"
#include "link/link_reader.h"
#include "link/link_segment.h"
#include "vst2/vst_abi.h"

namespace {

struct Tap {
  vst::HostCallback host;
  audiolink::LinkSegment *segment;
};

Tap *tapOf(vst::AEffect *effect) { return static_cast<Tap *>(effect->object); }

#ifdef COBALTMOUTH_TAP_SHARED_PLACES
audiolink::LinkSegment *openLink() {
  static constexpr const char *kShared[] = {"/dev/shm", "/tmp", nullptr};
  return audiolink::openLinkSegmentIn(kShared);
}
void closeLink(audiolink::LinkSegment *segment) { audiolink::closeLinkSegment(segment); }
#else
audiolink::LinkSegment *openLink() { return audiolink::openLinkSegment(); }
void closeLink(audiolink::LinkSegment *segment) { audiolink::releaseLinkSegment(segment); }
#endif

intptr_t dispatcher(vst::AEffect *effect, int32_t opcode, int32_t, intptr_t, void *ptr, float) {
  switch (opcode) {
  case vst::effClose:
    closeLink(tapOf(effect)->segment);
    std::free(tapOf(effect));
    std::free(effect);
    return 0;
  case vst::effGetEffectName:
    if (ptr != nullptr) std::strcpy(static_cast<char *>(ptr), "Link Tap");
    return 1;
  default:
    return 0;
  }
}

void setParameter(vst::AEffect *, int32_t, float) {}
float getParameter(vst::AEffect *, int32_t) { return 0.0f; }

const audiolink::LinkSlot *slotAt(const audiolink::LinkSegment *segment, double position,
                                  int32_t frames) {
  if (segment == nullptr) return nullptr;
  for (const audiolink::LinkSlot &slot : segment->buses[0].slots)
    if (slot.hasPosition != 0 && std::fabs(slot.samplePosition - position) < 0.5 &&
        slot.frameCount == frames)
      return &slot;
  return nullptr;
}

void processReplacing(vst::AEffect *effect, float **, float **outputs, int32_t frames) {
  const Tap &tap = *tapOf(effect);
  const auto *time = reinterpret_cast<const vst::VstTimeInfo *>(
      tap.host != nullptr ? tap.host(effect, vst::audioMasterGetTime, 0, 0, nullptr, 0.0f) : 0);
  const audiolink::LinkSlot *slot =
      time != nullptr ? slotAt(tap.segment, time->samplePos, frames) : nullptr;
  for (int32_t n = 0; n < frames; ++n) {
    outputs[0][n] = slot != nullptr ? slot->left[n] : 8.0f;
    outputs[1][n] = slot != nullptr ? slot->right[n] : 8.0f;
  }
}

vst::AEffect *tapEntry(vst::HostCallback host) {
  auto *effect = static_cast<vst::AEffect *>(std::calloc(1, sizeof(vst::AEffect)));
  auto *tap = static_cast<Tap *>(std::calloc(1, sizeof(Tap)));
  if (effect == nullptr || tap == nullptr) {
    std::free(effect);
    std::free(tap);
    return nullptr;
  }
  tap->host = host;
  tap->segment = openLink();
  effect->magic = vst::kEffectMagic;
  effect->dispatcher = dispatcher;
  effect->setParameter = setParameter;
  effect->getParameter = getParameter;
  effect->processReplacing = processReplacing;
  effect->numInputs = 2;
  effect->numOutputs = 2;
  effect->flags = vst::effFlagsCanReplacing;
  effect->ioRatio = 1.0f;
  effect->object = tap;
  effect->uniqueID = vst::fourCC('C', 'm', 'T', 'p');
  effect->version = 1;
  return effect;
}

} // namespace

extern "C" __attribute__((visibility("default"))) vst::AEffect *
VSTPluginMain(vst::HostCallback host) {
  return tapEntry(host);
}
