// SPDX-License-Identifier: MIT
// The instrument's and the sender's editors loaded from their bundles as a host loads them,
// under Xvfb: the on-screen keyboard plays notes through the instrument's MIDI input, the
// voice lights and the bus status show what the meters say.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>

#include <string>
#include <vector>

#include "carrier/meter_table.h"
#include "tests/lv2/lilv_host.h"
#include "tests/ui/ui_host.h"
#include "ui/carrier_editor.h"
#include "ui/editor_layout.h"
#include "ui/palette.h"
#include "ui/send_editor.h"

namespace {

constexpr const char *kCarrierUri = "urn:cobaltmouth:carrier";
constexpr const char *kSendUri = "urn:cobaltmouth:send";
const std::string kCarrierUi =
    std::string(COBALTMOUTH_LV2_DIR) + "/cobaltmouth-carrier.lv2/cobaltmouth-carrier_ui.so";
const std::string kSendUi =
    std::string(COBALTMOUTH_LV2_DIR) + "/cobaltmouth-send.lv2/cobaltmouth-send_ui.so";

lv2host::World &world() {
  static lv2host::World shared(COBALTMOUTH_LV2_DIR);
  return shared;
}

uint32_t port(const char *plugin, const char *symbol) {
  LilvNode *name = lilv_new_string(world().world, symbol);
  const LilvPort *p = lilv_plugin_get_port_by_symbol(world().plugin(plugin), name);
  lilv_node_free(name);
  EXPECT_NE(p, nullptr) << symbol;
  return p != nullptr ? lilv_port_get_index(world().plugin(plugin), p) : 0;
}

// Pixels of exactly `colour` in a screenshot.
int pixelsOf(cairo_surface_t *shot, const tov::ui::Colour &colour) {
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

TEST(CarrierEditor, TheKeyboardPlaysNotesThroughTheMidiInput) {
  uitest::UiHost host(kCarrierUi, "urn:cobaltmouth:carrier#ui", kCarrierUri);
  ASSERT_TRUE(host.ok());
  const tov::ui::EditorLayout layout = tov::ui::layoutEditor(tov::ui::carrierEditor());
  ASSERT_GT(layout.keyboard.w, 0.0);
  // The lowest white key, low down where no black key lies over it: C3.
  host.move(static_cast<int>(layout.keyboard.x + 5),
            static_cast<int>(layout.keyboard.y + layout.keyboard.h - 5));
  host.button(1, true);
  host.button(1, false);
  const uint32_t events = port(kCarrierUri, "control");
  std::vector<std::vector<uint8_t>> midi;
  for (const uitest::Written &w : host.written) {
    if (w.port != events) continue;
    EXPECT_EQ(w.format, host.map(LV2_ATOM__eventTransfer));
    midi.push_back(w.bytes);
  }
  ASSERT_EQ(midi.size(), 2u);
  EXPECT_EQ(midi[0], (std::vector<uint8_t>{0x90, 48, 100}));
  EXPECT_EQ(midi[1], (std::vector<uint8_t>{0x80, 48, 0}));
}

TEST(CarrierEditor, OneLightPerVoiceSounding) {
  uitest::UiHost host(kCarrierUi, "urn:cobaltmouth:carrier#ui", kCarrierUri);
  ASSERT_TRUE(host.ok());
  int lit[3] = {};
  for (int voices = 0; voices <= 2; ++voices) {
    for (int v = 1; v <= 8; ++v) {
      const std::string symbol = "voice" + std::to_string(v);
      host.portEvent(port(kCarrierUri, symbol.c_str()), v <= voices ? 1.0f : 0.0f);
    }
    cairo_surface_t *shot = host.screenshot(
        voices == 2 ? std::string(COBALTMOUTH_SCREENSHOTS) + "/carrier_editor.png" : "");
    ASSERT_NE(shot, nullptr);
    lit[voices] = pixelsOf(shot, tov::ui::kLive);
    cairo_surface_destroy(shot);
  }
  // Each light adds as many pixels as the first.
  EXPECT_GT(lit[1], lit[0]);
  EXPECT_NEAR(lit[2] - lit[0], 2 * (lit[1] - lit[0]), 4);
}

TEST(SendEditor, TheBusStatusShowsInItsColour) {
  struct Case {
    float status; // 0 off, 1 publishing, 2 waiting
    const tov::ui::Colour *shown;
    const char *shot;
  } cases[] = {{1.0f, &tov::ui::kLive, "/send_editor.png"},
               {2.0f, &tov::ui::kWaiting, ""},
               {0.0f, &tov::ui::kSilent, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    uitest::UiHost host(kSendUi, "urn:cobaltmouth:send#ui", kSendUri);
    ASSERT_TRUE(host.ok());
    host.portEvent(port(kSendUri, "busstatus"), c.status);
    host.portEvent(port(kSendUri, "busholder"), 4242.0f);
    const std::string path =
        *c.shot != '\0' ? std::string(COBALTMOUTH_SCREENSHOTS) + c.shot : std::string();
    cairo_surface_t *shot = host.screenshot(path);
    ASSERT_NE(shot, nullptr);
    for (const tov::ui::Colour *colour : {&tov::ui::kLive, &tov::ui::kWaiting, &tov::ui::kSilent}) {
      if (colour == c.shown)
        EXPECT_GT(pixelsOf(shot, *colour), 100);
      else
        EXPECT_EQ(pixelsOf(shot, *colour), 0);
    }
    cairo_surface_destroy(shot);
  }
}

} // namespace
