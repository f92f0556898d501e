// SPDX-License-Identifier: MIT
// The LV2 UI descriptor of an editor: instantiation in the host's parent window
// (ui:parent), the port events and the idle interface.
#pragma once

#include <lv2/ui/ui.h>

#include "ui/editor_description.h"

namespace tov::ui {

// The descriptor of the UI `uri` showing `editor`; one per UI binary.
const LV2UI_Descriptor *editorDescriptor(const char *uri, const EditorDescription &editor);

} // namespace tov::ui
