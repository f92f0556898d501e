// SPDX-License-Identifier: MIT
#include "ui/send_editor.h"

#include "publisher/bus_meter_table.h"
#include "sender/parameter_table.h"
#include "ui/bus_status.h"
#include "ui/drawing.h"

namespace tov::ui {

namespace {

using namespace cobaltmouth::send;

// Describes the send plug-in's editor as constant data: two control groups, the tables and a
// status display. The display asks status() for both text and colour on each draw, so the light
// and the words agree.
constexpr int kBusGroup[] = {kBus, kOutput};
constexpr int kLevelGroup[] = {kLevel};
constexpr ControlGroup kGroups[] = {{"BUS", kBusGroup}, {"LEVEL", kLevelGroup}};

std::string status(const DisplayState &state, const Colour **colour) {
  return busStatusText(state, 0, 1, kBus, colour);
}

// The status again, large, with a light in its colour.
void drawStatus(cairo_t *cr, const Rect &area, const DisplayState &state) {
  drawPanel(cr, area);
  // Starts at a valid colour, because the pointer is dereferenced below whatever status() does
  // with it.
  const Colour *colour = &kText;
  const std::string text = status(state, &colour);
  setColour(cr, *colour);
  // Drops any current point, which cairo_arc would otherwise join to the circle with a line.
  cairo_new_path(cr);
  cairo_arc(cr, area.x + 22, area.y + area.h / 2, 8, 0, 6.2832);
  cairo_fill(cr);
  drawText(cr, text, area.x + 40, area.y + area.h / 2 + 6, 16, *colour, true);
}

constexpr EditorDescription kDescription = [] {
  EditorDescription d;
  d.title = "COBALTMOUTH SEND";
  d.parameters = kParamTable;
  d.meters = audiolink::kBusMeterTable;
  d.ports = {2, 2, false, 0, 0, false};
  d.groups = kGroups;
  d.displayHeight = 50;
  // The status is shown here, so statusLine stays null.
  d.drawDisplay = drawStatus;
  d.width = 420;
  d.height = 230;
  return d;
}();

} // namespace

const EditorDescription &sendEditor() { return kDescription; }

} // namespace tov::ui
