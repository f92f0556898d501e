// SPDX-License-Identifier: MIT
// The editors' drawing, in editor units: the widgets every editor uses and the level bars
// of the displays.
#pragma once

#include <cairo.h>

#include <string_view>

#include "ui/editor_description.h"
#include "ui/palette.h"

namespace tov::ui {

void setColour(cairo_t *cr, const Colour &colour);
void drawText(cairo_t *cr, std::string_view text, double x, double y, double size,
              const Colour &colour, bool bold);
void drawCentredText(cairo_t *cr, std::string_view text, double centreX, double y, double size,
                     const Colour &colour);
void drawPanel(cairo_t *cr, const Rect &area);
void drawKnob(cairo_t *cr, const Rect &area, float normalized, bool active);
void drawSwitch(cairo_t *cr, const Rect &area, bool on);
void drawMenuBox(cairo_t *cr, const Rect &area, std::string_view text, bool open);
void drawValueBox(cairo_t *cr, const Rect &area, std::string_view text, bool editing);
void drawKey(cairo_t *cr, const Rect &area, bool white, bool down);
// A filled bar from the bottom of `area` up to `fraction` (0 to 1) of its height, in
// whole pixels of the surface, so its height can be read back from a screenshot.
void drawBar(cairo_t *cr, const Rect &area, double fraction, const Colour &colour);
// A thin line across `area` at `fraction` of its height: a peak hold.
void drawMark(cairo_t *cr, const Rect &area, double fraction, const Colour &colour);
// Where `db` falls between `floorDb` (0) and `topDb` (1).
double dbFraction(float db, float floorDb, float topDb);

} // namespace tov::ui
