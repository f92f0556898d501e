// SPDX-License-Identifier: MIT
// Cobaltmouth Carrier's editor: a light per voice, the bus status, every parameter in its
// group, and a keyboard that plays notes through the instrument's MIDI input.
#pragma once

#include "ui/editor_description.h"

namespace tov::ui {

const EditorDescription &carrierEditor();

} // namespace tov::ui
