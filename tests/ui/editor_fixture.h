// SPDX-License-Identifier: MIT
// What the editor tests share: the lilv world of the three bundles, and pixel counts in a
// screenshot.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>

#include "tests/lv2/lilv_host.h"
#include "ui/palette.h"

namespace ui_test {

// One world per test program: lilv reads the bundles once.
inline lv2host::World &world() {
  static lv2host::World shared(
      COBALTMOUTH_LV2_DIR, {"cobaltmouth.lv2", "cobaltmouth-send.lv2", "cobaltmouth-carrier.lv2"});
  return shared;
}

// Pixels of exactly `colour` in a screenshot.
inline int pixelsOf(cairo_surface_t *shot, const tov::ui::Colour &colour) {
  const unsigned char *data = cairo_image_surface_get_data(shot);
  const int stride = cairo_image_surface_get_stride(shot);
  const uint32_t want = (uint32_t{colour.r} << 16) | (uint32_t{colour.g} << 8) | colour.b;
  int count = 0;
  for (int y = 0; y < cairo_image_surface_get_height(shot); ++y) {
    const auto *row = reinterpret_cast<const uint32_t *>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < cairo_image_surface_get_width(shot); ++x)
      if ((row[x] & 0xFFFFFFu) == want) ++count;
  }
  return count;
}

} // namespace ui_test
