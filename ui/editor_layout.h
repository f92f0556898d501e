// SPDX-License-Identifier: MIT
// Where an editor's parts go at scale 1, from its description alone: the display, the
// programs menu, each control (its widget and its value) group by group in rows, and the
// keyboard. The editor draws and hit-tests by it; tests find controls by it.
#pragma once

#include <vector>

#include "ui/editor_description.h"

namespace tov::ui {

struct ControlPlace {
  int parameter = 0;
  Rect widget;
  Rect value; // where the value is shown; a click there types one
};

struct GroupPlace {
  Rect panel;
  size_t firstControl = 0;
};

struct EditorLayout {
  Rect display;
  Rect programs;
  Rect keyboard; // empty without a keyboard
  std::vector<ControlPlace> controls;
  std::vector<GroupPlace> groups;
};

EditorLayout layoutEditor(const EditorDescription &description);

// The editor's scale for a window of this size: as large as fits, within its limits.
double editorScale(const EditorDescription &description, int width, int height);
inline constexpr double kSmallestScale = 0.6;
inline constexpr double kLargestScale = 3.0;

} // namespace tov::ui
