// SPDX-License-Identifier: MIT
// Writing a bundle's Turtle files into its folder.
#pragma once

#include "lv2/turtle_writer.h"

namespace tov::lv2 {

// Writes manifest.ttl, <stem>.ttl and presets.ttl into `folder`; false when one fails.
bool writeTurtleFiles(const Plugin &plugin, const BundleNames &names, const char *folder);

} // namespace tov::lv2
