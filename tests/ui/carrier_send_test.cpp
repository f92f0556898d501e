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
#include "carrier/parameter_table.h"
#include "tests/lv2/lilv_host.h"
#include "tests/ui/editor_fixture.h"
#include "tests/ui/ui_host.h"
#include "ui/carrier_editor.h"
#include "ui/editor_layout.h"
#include "ui/palette.h"
#include "ui/send_editor.h"

namespace {

using ui_test::pixelsOf;
using ui_test::world;

constexpr const char *kCarrierUri = "urn:cobaltmouth:carrier";
constexpr const char *kSendUri = "urn:cobaltmouth:send";
const std::string kCarrierUi =
    std::string(COBALTMOUTH_LV2_DIR) + "/cobaltmouth-carrier.lv2/cobaltmouth-carrier_ui.so";
const std::string kSendUi =
    std::string(COBALTMOUTH_LV2_DIR) + "/cobaltmouth-send.lv2/cobaltmouth-send_ui.so";

uint32_t port(const char *plugin, const char *symbol) {
  LilvNode *name = lilv_new_string(world().world, symbol);
  const LilvPort *p = lilv_plugin_get_port_by_symbol(world().plugin(plugin), name);
  lilv_node_free(name);
  EXPECT_NE(p, nullptr) << symbol;
  return p != nullptr ? lilv_port_get_index(world().plugin(plugin), p) : 0;
}

// Pixels in the green of a live voice at any brightness (green well above red and blue).
int greenPixels(cairo_surface_t *shot) {
  const unsigned char *data = cairo_image_surface_get_data(shot);
  const int stride = cairo_image_surface_get_stride(shot);
  int count = 0;
  for (int y = 0; y < cairo_image_surface_get_height(shot); ++y) {
    const auto *row = reinterpret_cast<const uint32_t *>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < cairo_image_surface_get_width(shot); ++x) {
      const int r = static_cast<int>((row[x] >> 16) & 0xFF);
      const int g = static_cast<int>((row[x] >> 8) & 0xFF);
      const int b = static_cast<int>(row[x] & 0xFF);
      if (g > r + 40 && g > b + 40) ++count;
    }
  }
  return count;
}

TEST(CarrierEditor, TheKeyboardPlaysNotesThroughTheMidiInput) {
  uitest::UiHost host(kCarrierUi, "urn:cobaltmouth:carrier#ui", kCarrierUri);
  ASSERT_TRUE(host.ok()) << host.failure();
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
  ASSERT_TRUE(host.ok()) << host.failure();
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
    ASSERT_TRUE(host.ok()) << host.failure();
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

// The editor and a running instrument joined only through ports, as a host joins them: the
// keyboard's note reaches the instrument's MIDI input, its voice meter comes back, and the
// editor lights that voice; the Unison written from the editor makes the note four voices.
TEST(CarrierEditor, PlaysARunningInstrumentThroughItsPorts) {
  constexpr uint32_t kFrames = 256;
  lv2host::Instance plugin(world(), kCarrierUri, 48000.0, kFrames);
  ASSERT_TRUE(plugin.ok());
  plugin.activate();
  uitest::UiHost host(kCarrierUi, "urn:cobaltmouth:carrier#ui", kCarrierUri);
  ASSERT_TRUE(host.ok()) << host.failure();
  const tov::ui::EditorLayout layout = tov::ui::layoutEditor(tov::ui::carrierEditor());
  const uint32_t events = port(kCarrierUri, "control");
  // What the editor wrote goes to the instance: values to their ports, MIDI to its input.
  size_t forwarded = 0;
  const auto forward = [&] {
    for (; forwarded < host.written.size(); ++forwarded) {
      const uitest::Written &w = host.written[forwarded];
      if (w.port == events && w.bytes.size() == 3) {
        plugin.queueMidi(kFrames, w.bytes[0], w.bytes[1], w.bytes[2]);
      } else if (w.format == 0) {
        const LilvPort *p = lilv_plugin_get_port_by_index(world().plugin(kCarrierUri), w.port);
        plugin.set(lilv_node_as_string(lilv_port_get_symbol(world().plugin(kCarrierUri), p)),
                   w.value);
      }
    }
    for (int b = 0; b < 8; ++b) plugin.run(kFrames);
    for (int v = 1; v <= 8; ++v) {
      const std::string symbol = "voice" + std::to_string(v);
      host.portEvent(port(kCarrierUri, symbol.c_str()), plugin.get(symbol));
    }
  };
  const auto voicesSounding = [&plugin] {
    int sounding = 0;
    for (int v = 1; v <= 8; ++v) sounding += plugin.get("voice" + std::to_string(v)) > 0.0f;
    return sounding;
  };
  for (const tov::ui::ControlPlace &c : layout.controls) {
    if (c.parameter != cobaltmouth::carrier::kUnison) continue;
    host.move(static_cast<int>(c.widget.x + c.widget.w / 2),
              static_cast<int>(c.widget.y + c.widget.h / 2));
    for (int turn = 0; turn < 3; ++turn) {
      host.button(4, true);
      host.button(4, false);
    }
  }
  host.move(static_cast<int>(layout.keyboard.x + 5),
            static_cast<int>(layout.keyboard.y + layout.keyboard.h - 5));
  host.button(1, true);
  forward();
  EXPECT_EQ(voicesSounding(), 4);
  cairo_surface_t *lit = host.screenshot("");
  host.button(1, false);
  for (int k = 0; k < 40; ++k) forward(); // the release dies away
  EXPECT_EQ(voicesSounding(), 0);
  cairo_surface_t *dark = host.screenshot("");
  ASSERT_TRUE(lit != nullptr && dark != nullptr);
  // Four lights, each some hundreds of pixels.
  EXPECT_GT(greenPixels(lit), greenPixels(dark) + 4 * 100) << "the voices sounding are lit";
  cairo_surface_destroy(lit);
  cairo_surface_destroy(dark);
  plugin.deactivate();
}

} // namespace
