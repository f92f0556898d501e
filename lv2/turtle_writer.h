// SPDX-License-Identifier: MIT
// The Turtle description of a plug-in's LV2 bundle, written from its parameter and program
// tables: the manifest, the plug-in with its ports, and one preset per program.
#pragma once

#include <cstdint>
#include <string>

#include "framework/plugin.h"

namespace tov::lv2 {

struct BundleNames {
  std::string uri;         // the plug-in's URI
  std::string binary;      // the shared library's file name inside the bundle
  std::string stem;        // the plug-in description is <stem>.ttl
  std::string pluginClass; // an lv2core class name, "SpectralPlugin"
  std::string comment;     // one line on what the plug-in does
  std::string uiBinary;    // the editor's library inside the bundle; empty for none
};

// The editor's URI: the plug-in's with "#ui".
std::string uiUri(const BundleNames &names);

std::string manifestTurtle(const Plugin &plugin, const BundleNames &names);
std::string pluginTurtle(const Plugin &plugin, const BundleNames &names);
std::string presetsTurtle(const Plugin &plugin, const BundleNames &names);

// True when the presets set parameter `index`: they hold the sound and leave the routing,
// and every parameter a lock switch can hold back from programs (so a preset never
// overrides a lock: the LV2 host, not the plug-in, applies it).
bool inPresets(const Plugin &plugin, size_t index);

// The URI of program `index`'s preset.
std::string presetUri(const BundleNames &names, int index);

// A number as Turtle reads it back to the same 32-bit float.
std::string turtleNumber(float value);

// The LV2 version of plug-in version `version` (VST style, 1000 for 1.0.0): a released
// build's minor version is even and non-zero, so it is twice the release's major and minor
// digits (20 for 1.0.0, 22 for 1.1.0); the micro version is the last two digits.
int lv2MinorVersion(int32_t version);
int lv2MicroVersion(int32_t version);

} // namespace tov::lv2
