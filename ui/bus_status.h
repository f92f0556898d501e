// SPDX-License-Identifier: MIT
// A bus publisher's status as an editor shows it: "Publishing on Bus 2", "Waiting for the
// bus held by process 1234", "Off", in the colour of what it means.
#pragma once

#include <string>

#include "ui/editor_description.h"
#include "ui/palette.h"

namespace tov::ui {

// `statusMeter` and `holderMeter` are the bus meters' indices, `busParameter` the bus's.
std::string busStatusText(const DisplayState &state, int statusMeter, int holderMeter,
                          int busParameter, const Colour **colour);

} // namespace tov::ui
