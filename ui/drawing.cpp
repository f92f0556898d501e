// SPDX-License-Identifier: MIT
#include "ui/drawing.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tov::ui {

namespace {

// Paints the editors' widgets and level bars with cairo, in whatever units the context's current
// transform defines. Shapes are built as a path, then given a colour and filled or stroked.
// Nothing is kept between calls except what stays in the context: colour, font, line width and,
// after text, a current point. That leftover point is why several shapes begin with a fresh path.
// Bars and marks take a fraction, which dbFraction can derive from a level, and have their edges
// rounded to device pixels.
constexpr double kPi = 3.14159265358979;

// Only the four corners are drawn: cairo_arc joins each one to the end of the last with a straight
// line, which makes the sides. With y pointing down the angles run clockwise, from the top right
// corner round to the top left. The path is left for the caller to fill.
void roundedRect(cairo_t *cr, const Rect &r, double radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.x + r.w - radius, r.y + radius, radius, -kPi / 2, 0);
  cairo_arc(cr, r.x + r.w - radius, r.y + r.h - radius, radius, 0, kPi / 2);
  cairo_arc(cr, r.x + radius, r.y + r.h - radius, radius, kPi / 2, kPi);
  cairo_arc(cr, r.x + radius, r.y + radius, radius, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// A rectangle snapped to the surface's pixels, whatever the scale.
void pixelRect(cairo_t *cr, double x, double y, double w, double h) {
  double x0 = x, y0 = y, x1 = x + w, y1 = y + h;
  cairo_user_to_device(cr, &x0, &y0);
  cairo_user_to_device(cr, &x1, &y1);
  x0 = std::round(x0);
  y0 = std::round(y0);
  x1 = std::round(x1);
  y1 = std::round(y1);
  // cairo_restore brings back the transform but leaves the path alone, so the rectangle stays in
  // device pixels for the caller's fill. At scale 1.5, y from 10 to 15 becomes 15 to 22.5, rounded
  // to rows 15 to 23.
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
  cairo_restore(cr);
}

} // namespace

void setColour(cairo_t *cr, const Colour &colour) {
  cairo_set_source_rgb(cr, colour.red(), colour.green(), colour.blue());
}

void drawText(cairo_t *cr, std::string_view text, double x, double y, double size,
              const Colour &colour, bool bold) {
  // A string_view need not end in a null, which cairo_show_text requires, hence the copy.
  const std::string line(text);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  setColour(cr, colour);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, line.c_str());
}

void drawCentredText(cairo_t *cr, std::string_view text, double centreX, double y, double size,
                     const Colour &colour) {
  const std::string line(text);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, line.c_str(), &extents);
  setColour(cr, colour);
  // The ink is centred, not the advance: a text 20 wide with a bearing of 1, centred on 50, starts
  // at 39 so that its ink covers 40 to 60.
  cairo_move_to(cr, centreX - extents.width / 2 - extents.x_bearing, y);
  cairo_show_text(cr, line.c_str());
}

void drawPanel(cairo_t *cr, const Rect &area) {
  cairo_new_path(cr);
  roundedRect(cr, area, 6);
  setColour(cr, kPanel);
  cairo_fill(cr);
}

void drawKnob(cairo_t *cr, const Rect &area, float normalized, bool active) {
  const double cx = area.x + area.w / 2;
  const double cy = area.y + area.h / 2 + 4;
  // The 2 units taken off are half the arc's line width, so the stroke's outer edge stays within
  // half the shorter side.
  const double radius = std::min(area.w, area.h) / 2 - 2;
  const double amount = std::clamp(static_cast<double>(normalized), 0.0, 1.0);
  // The arc opens downwards: 0 points to the lower left, 0.5 straight up (0.75 pi + 0.75 pi = 1.5
  // pi) and 1 to the lower right.
  const double start = kPi * 0.75;
  const double sweep = kPi * 1.5;
  cairo_new_path(cr); // no line from where text left off
  cairo_set_line_width(cr, 4);
  setColour(cr, kBackground);
  cairo_arc(cr, cx, cy, radius, start, start + sweep);
  cairo_stroke(cr);
  setColour(cr, active ? kText : kAccent);
  cairo_arc(cr, cx, cy, radius, start, start + sweep * amount);
  cairo_stroke(cr);
  const double angle = start + sweep * amount;
  cairo_set_line_width(cr, 2);
  setColour(cr, kText);
  cairo_move_to(cr, cx, cy);
  cairo_line_to(cr, cx + std::cos(angle) * (radius - 6), cy + std::sin(angle) * (radius - 6));
  cairo_stroke(cr);
}

void drawSwitch(cairo_t *cr, const Rect &area, bool on) {
  const Rect track{area.x + area.w / 2 - 20, area.y + area.h / 2 - 9, 40, 18};
  cairo_new_path(cr);
  roundedRect(cr, track, 9);
  setColour(cr, on ? kAccent : kBackground);
  cairo_fill(cr);
  setColour(cr, kText);
  cairo_new_path(cr);
  // The thumb's radius of 7 inside a track 18 high leaves a rim of 2 units all round at either
  // end.
  cairo_arc(cr, on ? track.x + track.w - 9 : track.x + 9, track.y + 9, 7, 0, 2 * kPi);
  cairo_fill(cr);
  drawCentredText(cr, on ? "On" : "Off", area.x + area.w / 2, area.y + area.h + 16, 11,
                  on ? kText : kDimText);
}

void drawMenuBox(cairo_t *cr, const Rect &area, std::string_view text, bool open) {
  cairo_new_path(cr);
  roundedRect(cr, area, 4);
  setColour(cr, open ? kAccent : kBackground);
  cairo_fill(cr);
  drawText(cr, text, area.x + 6, area.y + area.h / 2 + 4, 11, kText, false);
  setColour(cr, kDimText);
  const double ax = area.x + area.w - 12;
  const double ay = area.y + area.h / 2 - 2;
  cairo_move_to(cr, ax, ay);
  cairo_line_to(cr, ax + 7, ay);
  cairo_line_to(cr, ax + 3.5, ay + 5);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void drawValueBox(cairo_t *cr, const Rect &area, std::string_view text, bool editing) {
  if (editing) {
    cairo_new_path(cr);
    roundedRect(cr, area, 3);
    setColour(cr, kBackground);
    cairo_fill(cr);
  }
  drawCentredText(cr, text, area.x + area.w / 2, area.y + 13, 11, editing ? kAccent : kDimText);
}

void drawKey(cairo_t *cr, const Rect &area, bool white, bool down) {
  cairo_rectangle(cr, area.x, area.y, area.w, area.h);
  if (down)
    setColour(cr, kAccent);
  else
    setColour(cr, white ? kText : kBackground);
  cairo_fill(cr);
}

// Levels outside the range stick to its ends, and topDb must lie above floorDb. With a floor of
// -60 and a top of 0, -15 dB gives 45 / 60 = 0.75.
double dbFraction(float db, float floorDb, float topDb) {
  return std::clamp((static_cast<double>(db) - static_cast<double>(floorDb)) /
                        static_cast<double>(topDb - floorDb),
                    0.0, 1.0);
}

void drawBar(cairo_t *cr, const Rect &area, double fraction, const Colour &colour) {
  const double height = area.h * std::clamp(fraction, 0.0, 1.0);
  // y grows downwards, so the bar starts at the bottom less its height: a quarter of an area 100
  // high begins 75 below its top.
  pixelRect(cr, area.x, area.y + area.h - height, area.w, height);
  setColour(cr, colour);
  cairo_fill(cr);
}

void drawMark(cairo_t *cr, const Rect &area, double fraction, const Colour &colour) {
  const double y = area.y + area.h * (1.0 - std::clamp(fraction, 0.0, 1.0));
  // The line ends where a bar of the same fraction begins, so a peak equal to the level sits
  // directly on top of the bar.
  pixelRect(cr, area.x, y - 1, area.w, 1);
  setColour(cr, colour);
  cairo_fill(cr);
}

} // namespace tov::ui
