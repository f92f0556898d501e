// SPDX-License-Identifier: MIT
// Cobaltmouth's editor: the band display (each band's microphone and carrier level with
// peak holds, the input and output peaks), the carrier's status and every parameter.
#pragma once

#include "ui/editor_description.h"

namespace tov::ui {

// The dB range the band display shows, bottom to top.
inline constexpr float kBandDisplayFloorDb = -72.0f;
inline constexpr float kBandDisplayTopDb = 6.0f;

const EditorDescription &vocoderEditor();

} // namespace tov::ui
