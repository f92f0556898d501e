// SPDX-License-Identifier: MIT
#include "ui/carrier_editor.h"

#include <string>

#include "carrier/factory_programs.h"
#include "carrier/meter_table.h"
#include "carrier/parameter_table.h"
#include "ui/bus_status.h"
#include "ui/drawing.h"

namespace tov::ui {

namespace {

using namespace cobaltmouth::carrier;

// Each of these arrays holds the parameter indices of one group, and kGroups pairs it with its
// title. A new parameter belongs to no group until it is listed here.
constexpr int kBusGroup[] = {kBus, kOutput, kKeepBus};
constexpr int kOscillator[] = {kLevel, kWave, kPulseWidth, kDetune, kNoise, kUnison, kSpread};
constexpr int kEnvelope[] = {kAttack, kDecay, kSustain, kRelease, kGlide, kBendRange};
constexpr int kPlayGroup[] = {kPlay, kKey, kScale, kHarmony, kRetune, kHold};
constexpr int kVibrato[] = {kVibratoRate, kVibratoDepth, kVibratoDelay};
constexpr int kMpeGroup[] = {kMpe, kMpeZone, kMpeChannels, kMpeBendRange};
constexpr ControlGroup kGroups[] = {{"BUS", kBusGroup},      {"OSCILLATOR", kOscillator},
                                    {"ENVELOPE", kEnvelope}, {"PLAY", kPlayGroup},
                                    {"VIBRATO", kVibrato},   {"MPE", kMpeGroup}};

// The table is indexed by parameter first, then by program.
float programValue(int parameter, int program) { return kProgramValues[parameter][program]; }
// As the LV2 presets: the routing and whatever a lock can hold back stay.
bool keptByPrograms(int parameter) {
  // Either condition is enough to keep a parameter; a zero in kLockBits means that no lock covers
  // it.
  return kParamTable[parameter].routing || kLockBits[parameter] != 0;
}

std::string status(const DisplayState &state, const Colour **colour) {
  // The 0 and 1 are the indices of the status and holder meters, so they must follow any
  // reordering of the meter table.
  return busStatusText(state, 0, 1, kBus, colour);
}

// One light per voice, as bright as its envelope.
void drawVoices(cairo_t *cr, const Rect &area, const DisplayState &state) {
  drawPanel(cr, area);
  drawText(cr, "VOICES", area.x + 8, area.y + 16, 11, kDimText, true);
  // Of the 100 units held back, 90 lie left of the lights for the label and 10 to their right.
  // With a width of 900 and 16 voices, the step would be 50 and the first centre 115 from the left
  // edge.
  const double step = (area.w - 100) / kVoiceMeterCount;
  for (int v = 0; v < kVoiceMeterCount; ++v) {
    const float level = state.meters[static_cast<size_t>(kVoiceMeter) + static_cast<size_t>(v)];
    const double x = area.x + 90 + step * v + step / 2;
    const double y = area.y + area.h / 2 + 4;
    setColour(cr, kBackground);
    // cairo_arc draws a line from any current point to the start of the arc, so a point left by
    // earlier drawing has to go first. cairo_fill clears the path, which is why the second arc
    // needs no such call.
    cairo_new_path(cr);
    cairo_arc(cr, x, y, 11, 0, 6.2832);
    cairo_fill(cr);
    // A voice at zero shows just the dark disc. Above that, opacity starts at 0.25 so that a quiet
    // voice can still be seen; a level of 0.5 gives 0.625.
    if (level > 0.0f) {
      cairo_set_source_rgba(cr, kLive.red(), kLive.green(), kLive.blue(),
                            0.25 + 0.75 * static_cast<double>(level));
      cairo_arc(cr, x, y, 9, 0, 6.2832);
      cairo_fill(cr);
    }
    drawCentredText(cr, std::to_string(v + 1), x, area.y + area.h - 4, 9, kDimText);
  }
}

// The lambda sets the fields by name and runs at compile time, so the description is ready before
// any code can ask for it.
constexpr EditorDescription kDescription = [] {
  EditorDescription d;
  d.title = "COBALTMOUTH CARRIER";
  d.parameters = kParamTable;
  d.meters = kMeterTable;
  d.ports = {2, 2, false, 0, 0, false};
  d.groups = kGroups;
  d.programNames = kProgramNames;
  d.programValue = programValue;
  d.keptByPrograms = keptByPrograms;
  d.displayHeight = 56;
  d.drawDisplay = drawVoices;
  d.statusLine = status;
  d.keyboard = true;
  d.width = 1080;
  d.height = 560;
  return d;
}();

} // namespace

// The reference is to a constant that lives as long as the program; the caller does not own it.
const EditorDescription &carrierEditor() { return kDescription; }

} // namespace tov::ui
