// SPDX-License-Identifier: MIT
// The two meters every bus publisher reports, as a table editors can read too.
#pragma once

#include "framework/meter_descriptor.h"
#include "link/link_sender_claim.h"

namespace audiolink {

// What a publisher reports after every block: whether it publishes, and who holds its bus.
inline constexpr tov::MeterSpec kBusMeterTable[] = {
    {"busstatus", "Bus Status", "", 0, 2,
     "Publishing on its bus, waiting for the sender that holds it, or off", kSenderStatusTexts},
    {"busholder",
     "Bus Holder",
     "",
     0,
     4194304,
     "Process id of the sender holding the bus, 0 when none",
     {},
     true},
};

} // namespace audiolink
