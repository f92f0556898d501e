// SPDX-License-Identifier: MIT
// The vocoder's editor loaded from its bundle as a host loads it, under Xvfb: what a user's
// drag, wheel, double-click, typing and preset choice send to the host, the gestures around
// them, the band display drawn to the meter values it is sent, and what hosts do to an
// editor (resize, hide and show, close, several at once).
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/lv2/lilv_host.h"
#include "tests/ui/editor_fixture.h"
#include "tests/ui/ui_host.h"
#include "ui/editor_layout.h"
#include "ui/palette.h"
#include "ui/vocoder_editor.h"
#include "vocoder/factory_programs.h"
#include "vocoder/meter_table.h"
#include "vocoder/parameter_table.h"

namespace {

using ui_test::pixelsOf;
using ui_test::world;

using namespace cobaltmouth;

constexpr const char *kVocoderUri = "urn:cobaltmouth:vocoder";
const std::string kVocoderUi =
    std::string(COBALTMOUTH_LV2_DIR) + "/cobaltmouth.lv2/cobaltmouth_ui.so";

// The port of `symbol` as the plug-in's description declares it.
uint32_t port(const char *plugin, const std::string &symbol) {
  LilvNode *name = lilv_new_string(world().world, symbol.c_str());
  const LilvPort *p = lilv_plugin_get_port_by_symbol(world().plugin(plugin), name);
  lilv_node_free(name);
  EXPECT_NE(p, nullptr) << symbol;
  return p != nullptr ? lilv_port_get_index(world().plugin(plugin), p) : 0;
}

uint32_t parameterPort(int parameter) {
  return port(kVocoderUri, std::string(kParamTable[parameter].id));
}

const tov::ui::ControlPlace &place(int parameter) {
  static const tov::ui::EditorLayout layout = tov::ui::layoutEditor(tov::ui::vocoderEditor());
  for (const tov::ui::ControlPlace &c : layout.controls)
    if (c.parameter == parameter) return c;
  ADD_FAILURE() << "no control for parameter " << parameter;
  return layout.controls.front();
}

int centreX(const tov::ui::Rect &r) { return static_cast<int>(r.x + r.w / 2); }
int centreY(const tov::ui::Rect &r) { return static_cast<int>(r.y + r.h / 2); }

// The last value written to `port`, or NaN when none was.
float lastWritten(const uitest::UiHost &host, uint32_t p) {
  for (auto w = host.written.rbegin(); w != host.written.rend(); ++w)
    if (w->port == p && w->format == 0) return w->value;
  return NAN;
}

// The gestures sent for `port`, in order.
std::vector<bool> gesturesOf(const uitest::UiHost &host, uint32_t p) {
  std::vector<bool> grabbed;
  for (const uitest::Gesture &g : host.gestures)
    if (g.port == p) grabbed.push_back(g.grabbed);
  return grabbed;
}

// A drag of `dy` window pixels from the centre of `widget`, drawn at `scale`.
void drag(uitest::UiHost &host, const tov::ui::Rect &widget, int dy, bool shift,
          double scale = 1.0) {
  const int x = static_cast<int>(centreX(widget) * scale);
  const int y = static_cast<int>(centreY(widget) * scale);
  host.move(x, y);
  if (shift) host.shift(true);
  host.button(1, true);
  const int steps = 8;
  for (int s = 1; s <= steps; ++s) host.move(x, y + dy * s / steps);
  host.button(1, false);
  if (shift) host.shift(false);
}

// At its own size, asking the host for it; a live carrier and a missing one look different.
TEST(VocoderEditor, LoadsFromItsBundleAndShowsTheCarrierAtAGlance) {
  uitest::UiHost host(kVocoderUi, "urn:cobaltmouth:vocoder#ui", kVocoderUri);
  ASSERT_TRUE(host.ok()) << host.failure();
  EXPECT_EQ(host.width(), static_cast<int>(tov::ui::vocoderEditor().width));
  EXPECT_EQ(host.requestedWidth, static_cast<int>(tov::ui::vocoderEditor().width));
  EXPECT_EQ(host.requestedHeight, static_cast<int>(tov::ui::vocoderEditor().height));
  // A voice's spectrum on the bands, a carrier on bus 2 (the picture in the README).
  host.portEvent(parameterPort(kBus), 1.0f);
  for (int band = 1; band <= 16; ++band) {
    const float mic =
        -20.0f - 2.5f * static_cast<float>(band) + 8.0f * std::sin(static_cast<float>(band) * 0.9f);
    host.portEvent(port(kVocoderUri, "micband" + std::to_string(band)), mic);
    host.portEvent(port(kVocoderUri, "carband" + std::to_string(band)),
                   -14.0f - 1.5f * static_cast<float>(band));
  }
  host.portEvent(port(kVocoderUri, "inputpeak"), -9.0f);
  host.portEvent(port(kVocoderUri, "outputpeak"), -4.0f);
  host.portEvent(port(kVocoderUri, "carrierlevel"), -11.0f);
  host.portEvent(port(kVocoderUri, "carrierblock"), 256.0f);
  host.portEvent(port(kVocoderUri, "carrierstatus"), 3.0f); // live
  cairo_surface_t *live =
      host.screenshot(std::string(COBALTMOUTH_SCREENSHOTS) + "/vocoder_editor.png");
  host.portEvent(port(kVocoderUri, "carrierstatus"), 1.0f); // nothing ever published
  host.portEvent(port(kVocoderUri, "carrierlevel"), -90.0f);
  cairo_surface_t *missing = host.screenshot("");
  ASSERT_TRUE(live != nullptr && missing != nullptr);
  EXPECT_GT(pixelsOf(live, tov::ui::kLive), pixelsOf(missing, tov::ui::kLive) + 50);
  EXPECT_GT(pixelsOf(missing, tov::ui::kSilent), pixelsOf(live, tov::ui::kSilent) + 50);
  cairo_surface_destroy(live);
  cairo_surface_destroy(missing);
}

// The rightmost pixel of `colour` in rows `top` to `bottom`, or -1.
int rightmostOf(cairo_surface_t *shot, const tov::ui::Colour &colour, int top, int bottom) {
  const unsigned char *data = cairo_image_surface_get_data(shot);
  const int stride = cairo_image_surface_get_stride(shot);
  const uint32_t want = (uint32_t{colour.r} << 16) | (uint32_t{colour.g} << 8) | colour.b;
  int rightmost = -1;
  for (int y = top; y <= bottom; ++y) {
    const auto *row = reinterpret_cast<const uint32_t *>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < cairo_image_surface_get_width(shot); ++x)
      if ((row[x] & 0xFFFFFFu) == want) rightmost = std::max(rightmost, x);
  }
  return rightmost;
}

// The status line names the sender's block size from the meter port, and leaves it out
// when there is none to tell.
TEST(VocoderEditor, TheCarrierStatusNamesTheSendersBlockSize) {
  std::vector<float> parameters(std::size(kParamTable), 0.0f);
  parameters[kBus] = 1.0f;
  std::vector<float> meters(kMeterTable.size(), kCarrierLevelFloorDb);
  meters[kCarrierStatusMeter] = 3.0f;
  meters[kCarrierLevelMeter] = -11.0f;
  const tov::ui::Colour *colour = nullptr;
  const auto status = [&](float block) {
    meters[kCarrierBlockMeter] = block;
    return tov::ui::vocoderEditor().statusLine({parameters, meters, meters}, &colour);
  };
  EXPECT_EQ(status(256.0f), "Carrier: Bus 2: live, 256-frame blocks, -11 dB");
  EXPECT_EQ(status(0.0f), "Carrier: Bus 2: live, -11 dB");

  uitest::UiHost host(kVocoderUi, "urn:cobaltmouth:vocoder#ui", kVocoderUri);
  ASSERT_TRUE(host.ok()) << host.failure();
  host.portEvent(parameterPort(kBus), 1.0f);
  host.portEvent(port(kVocoderUri, "carrierlevel"), -11.0f);
  host.portEvent(port(kVocoderUri, "carrierstatus"), 3.0f);
  cairo_surface_t *without = host.screenshot("");
  host.portEvent(port(kVocoderUri, "carrierblock"), 256.0f);
  cairo_surface_t *with = host.screenshot("");
  ASSERT_TRUE(without != nullptr && with != nullptr);
  // The status line, beside the title, is drawn in the live colour; the longer text reaches
  // further right (more than the width of "256-frame blocks, " at 13 units, about 100).
  const int shortEnd = rightmostOf(without, tov::ui::kLive, 8, 32);
  const int longEnd = rightmostOf(with, tov::ui::kLive, 8, 32);
  EXPECT_GT(shortEnd, 0);
  EXPECT_GT(longEnd, shortEnd + 60) << shortEnd;
  cairo_surface_destroy(without);
  cairo_surface_destroy(with);
}

// A host's scale factor opens the editor that much larger; beyond the limits, at them.
TEST(VocoderEditor, OpensAtTheHostsScaleFactor) {
  const auto &editor = tov::ui::vocoderEditor();
  for (float factor : {2.0f, 1.25f, 9.0f}) {
    SCOPED_TRACE(factor);
    uitest::UiHost host(kVocoderUi, "urn:cobaltmouth:vocoder#ui", kVocoderUri, factor);
    ASSERT_TRUE(host.ok()) << host.failure();
    const double held = std::min(static_cast<double>(factor), tov::ui::kLargestScale);
    EXPECT_EQ(host.width(), static_cast<int>(std::lround(editor.width * held)));
    EXPECT_EQ(host.requestedHeight, static_cast<int>(std::lround(editor.height * held)));
  }
}

// Up raises, down lowers: a drag over 200 pixels is the whole range, with Shift 2000.
TEST(VocoderEditor, DraggingFormantMovesItTheRightWayAndAmount) {
  const tov::ParamSpec &formant = kParamTable[kFormant];
  struct Case {
    const char *what;
    int dy;
    bool shift;
    float normalizedChange;
  } cases[] = {{"up", -40, false, 0.2f},
               {"down", 60, false, -0.3f},
               {"up with Shift, fine", -100, true, 0.05f}};
  const uint32_t p = parameterPort(kFormant);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    uitest::UiHost host(kVocoderUi, "urn:cobaltmouth:vocoder#ui", kVocoderUri);
    ASSERT_TRUE(host.ok()) << host.failure();
    host.portEvent(p, 0.0f);
    drag(host, place(kFormant).widget, c.dy, c.shift);
    const float expected = formant.toPlain(formant.toNormalized(0.0f) + c.normalizedChange);
    EXPECT_NEAR(lastWritten(host, p), expected, 0.15f);
    EXPECT_EQ(gesturesOf(host, p), (std::vector<bool>{true, false}));
  }
}

TEST(VocoderEditor, DoubleClickRestoresTheDefaultAndTheWheelSteps) {
  uitest::UiHost host(kVocoderUi, "urn:cobaltmouth:vocoder#ui", kVocoderUri);
  ASSERT_TRUE(host.ok()) << host.failure();
  const uint32_t p = parameterPort(kFormant);
  host.portEvent(p, 7.0f);
  const tov::ui::Rect &knob = place(kFormant).widget;
  host.click(centreX(knob), centreY(knob));
  host.click(centreX(knob), centreY(knob));
  EXPECT_EQ(lastWritten(host, p), kParamTable[kFormant].defaultValue);
  // The wheel: a hundredth of the range up, as a gesture of its own.
  host.gestures.clear();
  host.button(4, true);
  host.button(4, false);
  EXPECT_NEAR(lastWritten(host, p), kParamTable[kFormant].toPlain(0.51f), 1e-3f);
  EXPECT_EQ(gesturesOf(host, p), (std::vector<bool>{true, false}));
}

// A click on the value lets the user type one, read by the parameter's own parser.
TEST(VocoderEditor, TypedValuesAreReadAsTheCommandLineReadsThem) {
  struct Case {
    int parameter;
    const char *text;
    float expected; // NaN: nothing written
  } cases[] = {{kFormant, "-6", -6.0f},
               {kRelease, "200 ms", 200.0f},
               {kOut, "99", 12.0f}, // held to the range
               {kGate, "x", NAN}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    uitest::UiHost host(kVocoderUi, "urn:cobaltmouth:vocoder#ui", kVocoderUri);
    ASSERT_TRUE(host.ok()) << host.failure();
    const tov::ui::Rect &value = place(c.parameter).value;
    host.click(centreX(value), centreY(value));
    host.type(c.text);
    host.key(XK_Return);
    const uint32_t p = parameterPort(c.parameter);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(lastWritten(host, p)));
      EXPECT_TRUE(gesturesOf(host, p).empty());
    } else {
      EXPECT_FLOAT_EQ(lastWritten(host, p), c.expected);
      EXPECT_EQ(gesturesOf(host, p), (std::vector<bool>{true, false}));
    }
  }
}

// The programs menu sets what the program's LV2 preset sets: the sound, not the routing.
TEST(VocoderEditor, ThePresetMenuAppliesAProgram) {
  const tov::ui::EditorLayout layout = tov::ui::layoutEditor(tov::ui::vocoderEditor());
  for (int program : {2, 6}) {
    SCOPED_TRACE(kProgramNames[program]);
    uitest::UiHost host(kVocoderUi, "urn:cobaltmouth:vocoder#ui", kVocoderUri);
    ASSERT_TRUE(host.ok()) << host.failure();
    host.click(centreX(layout.programs), centreY(layout.programs));
    // The menu opens under the button, one 20-unit row per program.
    const int rowY = static_cast<int>(layout.programs.y + layout.programs.h + 20 * program + 10);
    host.click(centreX(layout.programs), rowY);
    for (int p = 0; p < kParamCount; ++p) {
      SCOPED_TRACE(kParamTable[p].id);
      const float written = lastWritten(host, parameterPort(p));
      if (kParamTable[p].routing)
        EXPECT_TRUE(std::isnan(written));
      else
        EXPECT_EQ(written, kProgramValues[p][program]);
    }
  }
}

// The LV2-only Carrier Input switch sits in the carrier group, a menu of the port's three
// choices: a choice reaches the carrierin port inside its gestures, the host's value is
// taken, and a program leaves the switch as it is.
TEST(VocoderEditor, TheCarrierInputSwitchChoosesThroughItsPort) {
  const tov::ui::EditorLayout layout = tov::ui::layoutEditor(tov::ui::vocoderEditor());
  const uint32_t carrierIn = port(kVocoderUri, "carrierin");
  size_t at = 0;
  while (at < layout.controls.size() && layout.controls[at].parameter != kParamCount) ++at;
  ASSERT_LT(at, layout.controls.size()) << "no Carrier Input control";
  const size_t carrierGroup = 3;
  EXPECT_GE(at, layout.groups[carrierGroup].firstControl);
  EXPECT_LT(at, layout.groups[carrierGroup + 1].firstControl);
  const tov::ui::Rect &widget = layout.controls[at].widget;

  // The menu opens under the switch (moved up where it would pass the editor's foot), one
  // 20-unit row per choice: "Sidechain", "Link Bus", "Auto".
  const double menuTop = std::min(widget.y + widget.h, tov::ui::vocoderEditor().height - 3 * 20.0);
  for (const int choice : {1, 0}) {
    SCOPED_TRACE(choice);
    uitest::UiHost host(kVocoderUi, "urn:cobaltmouth:vocoder#ui", kVocoderUri);
    ASSERT_TRUE(host.ok()) << host.failure();
    host.click(centreX(widget), centreY(widget));
    host.click(centreX(widget), static_cast<int>(menuTop + 20 * choice + 10));
    EXPECT_EQ(lastWritten(host, carrierIn), static_cast<float>(choice));
    EXPECT_EQ(gesturesOf(host, carrierIn), (std::vector<bool>{true, false}));
  }
  uitest::UiHost host(kVocoderUi, "urn:cobaltmouth:vocoder#ui", kVocoderUri);
  ASSERT_TRUE(host.ok()) << host.failure();
  host.click(centreX(layout.programs), centreY(layout.programs));
  host.click(centreX(layout.programs),
             static_cast<int>(layout.programs.y + layout.programs.h + 50));
  EXPECT_TRUE(std::isnan(lastWritten(host, carrierIn))) << "a program changed Carrier Input";
  // Set by the host, the switch shows the port's value.
  host.portEvent(carrierIn, 1.0f);
  cairo_surface_t *linkBus = host.screenshot("");
  host.portEvent(carrierIn, 2.0f);
  cairo_surface_t *automatic = host.screenshot("");
  ASSERT_TRUE(linkBus != nullptr && automatic != nullptr);
  EXPECT_NE(pixelsOf(linkBus, tov::ui::kText), pixelsOf(automatic, tov::ui::kText))
      << "the switch's text did not follow the port";
  cairo_surface_destroy(linkBus);
  cairo_surface_destroy(automatic);
}

// Columns of the band display in the microphone's colour, bar by bar from the left: each
// bar's height in pixels.
std::vector<int> micBarHeights(cairo_surface_t *shot, const tov::ui::Rect &area, double scale) {
  const unsigned char *data = cairo_image_surface_get_data(shot);
  const int stride = cairo_image_surface_get_stride(shot);
  const uint32_t mic = (uint32_t{tov::ui::kMicBar.r} << 16) | (uint32_t{tov::ui::kMicBar.g} << 8) |
                       tov::ui::kMicBar.b;
  std::vector<int> heights;
  bool inBar = false;
  for (int x = static_cast<int>(area.x * scale); x < static_cast<int>((area.x + area.w) * scale);
       ++x) {
    int count = 0;
    for (int y = static_cast<int>(area.y * scale); y < static_cast<int>((area.y + area.h) * scale);
         ++y) {
      const auto *row =
          reinterpret_cast<const uint32_t *>(data + static_cast<ptrdiff_t>(y) * stride);
      if ((row[x] & 0xFFFFFFu) == mic) ++count;
    }
    if (count > 0 && !inBar) heights.push_back(count);
    if (count > 0 && inBar) heights.back() = std::max(heights.back(), count);
    inBar = count > 0;
  }
  return heights;
}

TEST(VocoderEditor, BandBarsStandAsHighAsTheirLevels) {
  uitest::UiHost host(kVocoderUi, "urn:cobaltmouth:vocoder#ui", kVocoderUri);
  ASSERT_TRUE(host.ok()) << host.failure();
  host.portEvent(parameterPort(kBands), 2.0f); // 16 bands
  const float levels[] = {-54.0f, -36.0f, -18.0f, 0.0f};
  for (int band = 1; band <= 16; ++band) {
    const float db = band <= 4 ? levels[band - 1] : -90.0f;
    host.portEvent(port(kVocoderUri, "micband" + std::to_string(band)), db);
    host.portEvent(port(kVocoderUri, "carband" + std::to_string(band)), -20.0f);
  }
  const tov::ui::EditorLayout layout = tov::ui::layoutEditor(tov::ui::vocoderEditor());
  const auto fraction = [](float db) -> double {
    return (db - tov::ui::kBandDisplayFloorDb) /
           (tov::ui::kBandDisplayTopDb - tov::ui::kBandDisplayFloorDb);
  };
  for (double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    if (scale != 1.0)
      host.resizeParent(static_cast<int>(tov::ui::vocoderEditor().width * scale),
                        static_cast<int>(tov::ui::vocoderEditor().height * scale));
    cairo_surface_t *shot =
        host.screenshot(std::string(COBALTMOUTH_SCREENSHOTS) +
                        (scale == 1.0 ? "/vocoder_meters.png" : "/vocoder_meters_large.png"));
    ASSERT_NE(shot, nullptr);
    const std::vector<int> heights = micBarHeights(shot, layout.display, scale);
    cairo_surface_destroy(shot);
    ASSERT_EQ(heights.size(), 4u) << "only the bands with a level show a bar";
    // Heights in proportion to the levels' places on the scale, to a pixel or two.
    for (int b = 0; b < 4; ++b) {
      const double expected =
          static_cast<double>(heights[3]) * fraction(levels[b]) / fraction(levels[3]);
      EXPECT_NEAR(heights[static_cast<size_t>(b)], expected, 2.0) << "band " << b + 1;
    }
  }
}

// Hidden and shown, resized, closed while another runs on: an editor draws on and takes
// its own events only.
TEST(VocoderEditor, SurvivesWhatHostsDoWithSeveralOpen) {
  uitest::UiHost first(kVocoderUi, "urn:cobaltmouth:vocoder#ui", kVocoderUri);
  uitest::UiHost second(kVocoderUi, "urn:cobaltmouth:vocoder#ui", kVocoderUri);
  ASSERT_TRUE(first.ok()) << first.failure();
  ASSERT_TRUE(second.ok()) << second.failure();
  const uint32_t p = parameterPort(kFormant);
  first.hide();
  first.show();
  first.resizeParent(700, 380);
  EXPECT_EQ(first.width(), 700);
  // Smaller now: the knob is where the scale puts it, and a drag moves as far per unit.
  const double scale = tov::ui::editorScale(tov::ui::vocoderEditor(), 700, 380);
  ASSERT_LT(scale, 1.0);
  first.portEvent(p, 0.0f);
  drag(first, place(kFormant).widget, -20, false, scale);
  const tov::ParamSpec &formant = kParamTable[kFormant];
  EXPECT_NEAR(lastWritten(first, p), formant.toPlain(0.5f + static_cast<float>(20 / scale / 200)),
              0.2f);
  second.portEvent(p, 3.0f);
  for (int k = 0; k < 50; ++k)
    second.portEvent(port(kVocoderUri, "micband1"), -10.0f - static_cast<float>(k));
  second.idle();
  EXPECT_TRUE(std::isnan(lastWritten(second, p))) << "the other editor's drag is not its own";
  first.close();
  second.show(); // the host brings its other window to the front
  drag(second, place(kFormant).widget, -40, false);
  EXPECT_NEAR(lastWritten(second, p), formant.toPlain(formant.toNormalized(3.0f) + 0.2f), 0.15f);
}

} // namespace
