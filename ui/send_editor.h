// SPDX-License-Identifier: MIT
// Cobaltmouth Send's editor: its bus status, the bus, the level and the output mode.
#pragma once

#include "ui/editor_description.h"

namespace tov::ui {

const EditorDescription &sendEditor();

} // namespace tov::ui
