// The library's exported entry point: one Cobaltmouth Carrier instance per call.
#include "carrier/cobaltmouth_carrier.h"
#include "host/entry.h"

TOV_DEFINE_VST_ENTRY(cobaltmouth::carrier::CobaltmouthCarrier)
