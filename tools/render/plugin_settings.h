// SPDX-License-Identifier: MIT
// The plug-in's program and parameters as the command line sets them, and its listing.
#pragma once

#include <string>

#include "hostkit/hostkit.h"

namespace render {

// Applies the factory program `name`, or refuses naming the programs there are.
void applyProgram(hostkit::Instance &instance, const std::string &name);
// Applies NAME=TEXT (a display text, or with `normalized` the host's value 0 to 1), or
// refuses saying what the parameter takes.
void applySetting(hostkit::Instance &instance, const std::string &setting, bool normalized);
// Prints the parameters with every name they can be set by, then the programs.
void listPlugin(hostkit::Instance &instance);
// The bus the plug-in reads, from its "bus" parameter (choice index 0 to 3).
int selectedBus(hostkit::Instance &instance);

} // namespace render
