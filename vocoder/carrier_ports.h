// SPDX-License-Identifier: MIT
// Cobaltmouth's sidechain: the carrier a host may hand over beside the microphone, and the
// switch that chooses between it and the link bus. A table, so the editor shows the switch
// from the same record the plug-in declares.
#pragma once

#include <string_view>

#include "framework/plugin_ports.h"

namespace cobaltmouth {

inline constexpr std::string_view kCarrierSources[] = {"Sidechain", "Link Bus", "Auto"};

inline constexpr tov::SidechainPorts kCarrierPorts{
    "carrier",
    "Carrier",
    "Carrier input, read when Carrier Input is Sidechain",
    "carrierin",
    "Carrier Input",
    "Where the carrier comes from: the sidechain input, the link bus, or on Auto the sidechain "
    "while it sounds and the link bus while it is silent",
    kCarrierSources};

} // namespace cobaltmouth
