// SPDX-License-Identifier: MIT
#include "lv2/turtle_files.h"

#include <cstdio>
#include <string>

namespace tov::lv2 {

namespace {

// Writes the texts of the Turtle writer to disk one after another, replacing files of the same
// name. The first failure ends the chain, and files written before it stay in the folder.
bool writeFile(const std::string &path, const std::string &text) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror(path.c_str());
    return false;
  }
  // The result is kept so that the file is closed even after a short write.
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

} // namespace

bool writeTurtleFiles(const Plugin &plugin, const BundleNames &names, const char *folder) {
  const std::string base = std::string(folder) + "/";
  return writeFile(base + "manifest.ttl", manifestTurtle(plugin, names)) &&
         writeFile(base + names.stem + ".ttl", pluginTurtle(plugin, names)) &&
         writeFile(base + "presets.ttl", presetsTurtle(plugin, names));
}

} // namespace tov::lv2
