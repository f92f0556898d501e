// SPDX-License-Identifier: MIT
// What an editor shows, as data: the plug-in's parameter and meter tables, its port counts,
// its controls in groups, its factory programs and the displays of its own. The editor
// (editor.h) lays the controls out from this; nothing here is placed by hand per control.
#pragma once

#include <cairo.h>

#include <span>
#include <string>
#include <string_view>

#include "framework/meter_descriptor.h"
#include "framework/parameter_descriptor.h"
#include "framework/plugin_ports.h"
#include "lv2/lv2_ports.h"

namespace tov::ui {

struct ControlGroup {
  std::string_view title;
  // Indices into the parameter table; the index after its last names the sidechain's source
  // switch, when the description has one.
  std::span<const int> parameters;
};

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  bool contains(double px, double py) const {
    return px >= x && px < x + w && py >= y && py < y + h;
  }
};

// What a display draws from: the plain parameter values and the meter values the host
// sent last, and the highest value each meter reached lately (its peak hold).
struct DisplayState {
  std::span<const float> parameters;
  std::span<const float> meters;
  std::span<const float> meterPeaks;
};

struct EditorDescription {
  std::string_view title;
  std::span<const ParamSpec> parameters;
  std::span<const MeterSpec> meters;
  lv2::PortCounts ports;
  // The sidechain pair's source switch, an LV2 control port beside the parameters (null:
  // none); shown as a menu like a choice parameter, left as it is by programs.
  const SidechainPorts *sidechain = nullptr;
  std::span<const ControlGroup> groups;
  // Factory programs: names, and the plain value of parameter p in program k.
  std::span<const char *const> programNames;
  float (*programValue)(int parameter, int program) = nullptr;
  // Parameters a program leaves as they are (routing, and what locks hold back).
  bool (*keptByPrograms)(int parameter) = nullptr;
  // The plug-in's own display above the controls, in editor units, and what draws it.
  double displayHeight = 0;
  void (*drawDisplay)(cairo_t *cr, const Rect &area, const DisplayState &state) = nullptr;
  // One status line under the title (where the carrier comes from, the bus), and its colour.
  std::string (*statusLine)(const DisplayState &state, const struct Colour **colour) = nullptr;
  // An on-screen keyboard that plays notes through the plug-in's MIDI input.
  bool keyboard = false;
  // The editor's size at scale 1.
  double width = 720;
  double height = 480;
};

} // namespace tov::ui
