// SPDX-License-Identifier: MIT
#include "ui/bus_status.h"

#include <cmath>

#include "link/link_sender_claim.h"

namespace tov::ui {

std::string busStatusText(const DisplayState &state, int statusMeter, int holderMeter,
                          int busParameter, const Colour **colour) {
  // Meters hold floats, so the value is rounded before the cast; truncation would turn 0.999 into
  // 0, a different status.
  const auto status = static_cast<audiolink::SenderStatus>(
      std::lround(state.meters[static_cast<size_t>(statusMeter)]));
  // The parameter counts buses from 0 and the text from 1: a value of 1 reads "Bus 2".
  const long bus = std::lround(state.parameters[static_cast<size_t>(busParameter)]) + 1;
  switch (status) {
  case audiolink::SenderStatus::Publishing:
    *colour = &kLive;
    return "Publishing on Bus " + std::to_string(bus);
  case audiolink::SenderStatus::Waiting:
    *colour = &kWaiting;
    return "Waiting for Bus " + std::to_string(bus) + ", held by process " +
           std::to_string(std::lround(state.meters[static_cast<size_t>(holderMeter)]));
  // Any other value lands here too, so *colour is set on every path.
  default:
    *colour = &kSilent;
    return "Off";
  }
}

} // namespace tov::ui
