// The library's exported entry point: one Cobaltmouth instance per call.
#include "host/entry.h"
#include "vocoder/cobaltmouth.h"

TOV_DEFINE_VST_ENTRY(cobaltmouth::Cobaltmouth)
