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
  // The release the bundle is built for (the project's version): the LV2 version follows it.
  int releaseMajor = 0;
  int releaseMinor = 0;
  int releasePatch = 0;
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

// The LV2 version of the release a bundle is built for. A released build's minor version is
// even and non-zero and grows with every release, so it is twice the release's major and
// minor digits (20 for 1.0.0, 22 for 1.1.0); the micro version is the release's patch
// number. The VST 2.x version stays the plug-in's own (1000).
int lv2MinorVersion(const BundleNames &names);
int lv2MicroVersion(const BundleNames &names);

} // namespace tov::lv2
