// The library's exported entry point: one Cobaltmouth Send instance per call.
#include "host/entry.h"
#include "sender/cobaltmouth_send.h"

TOV_DEFINE_VST_ENTRY(cobaltmouth::CobaltmouthSend)
