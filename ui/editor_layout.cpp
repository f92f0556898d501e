// SPDX-License-Identifier: MIT
#include "ui/editor_layout.h"

#include <algorithm>

namespace tov::ui {

namespace {

// Turns a description into rectangles at scale 1 and picks the scale for a window. A cursor moves
// through the groups from left to right below the display and drops a row when one does not fit.
// The row it ends on then places the keyboard.
constexpr double kHeader = 40;
constexpr double kCellWidth = 78;
constexpr double kCellHeight = 96;
constexpr double kGap = 10;
constexpr double kGroupTitle = 18;
constexpr double kKeyboardHeight = 64;

} // namespace

EditorLayout layoutEditor(const EditorDescription &description) {
  EditorLayout layout;
  const double width = description.width;
  layout.display = {kGap, kHeader, width - 2 * kGap, description.displayHeight};
  layout.programs = {width - 170, 8, 160, 24};
  double x = kGap;
  double y = kHeader + description.displayHeight + (description.displayHeight > 0 ? kGap : 0);
  for (const ControlGroup &group : description.groups) {
    const double groupWidth = static_cast<double>(group.parameters.size()) * kCellWidth;
    // Groups are not split: at width 720, a four-control group (312 wide) at x = 498 would end at
    // 810, past 710, so it starts a new row. One already at the left edge stays, however wide.
    if (x > kGap && x + groupWidth > width - kGap) {
      x = kGap;
      y += kGroupTitle + kCellHeight + kGap;
    }
    // The size is read before the group's controls are added, so it is the index of its first.
    layout.groups.push_back(
        {{x, y, groupWidth, kGroupTitle + kCellHeight}, layout.controls.size()});
    double cellX = x;
    for (int parameter : group.parameters) {
      ControlPlace control;
      control.parameter = parameter;
      control.widget = {cellX + 14, y + kGroupTitle + 16, kCellWidth - 28, 50};
      control.value = {cellX + 2, y + kGroupTitle + 70, kCellWidth - 4, 18};
      layout.controls.push_back(control);
      cellX += kCellWidth;
    }
    x += groupWidth + kGap;
  }
  const double controlsEnd = y + kGroupTitle + kCellHeight;
  if (description.keyboard)
    layout.keyboard = {kGap, controlsEnd + kGap, width - 2 * kGap, kKeyboardHeight};
  return layout;
}

// The tighter side decides: a 420 by 230 editor in an 840 by 345 window gets min(2, 1.5) = 1.5.
double editorScale(const EditorDescription &description, int width, int height) {
  return std::clamp(std::min(width / description.width, height / description.height),
                    kSmallestScale, kLargestScale);
}

} // namespace tov::ui
