// SPDX-License-Identifier: MIT
#include "ui/vocoder_editor.h"

#include <cmath>
#include <string>

#include "ui/drawing.h"
#include "vocoder/carrier_ports.h"
#include "vocoder/factory_programs.h"
#include "vocoder/meter_table.h"
#include "vocoder/parameter_table.h"

namespace tov::ui {

namespace {

using namespace cobaltmouth;

// Describes the vocoder's editor as constant data, together with the callbacks that the generic
// editor calls through it. The control groups hold indices into the parameter table, and the
// program callbacks look up the factory tables by the same indices. The two drawing and status
// callbacks work only from the DisplayState they are given and keep nothing between calls, so
// meter indices and parameter indices must match the tables set in the description.
constexpr int kInput[] = {kMic, kMicGain};
constexpr int kBandsAndFilters[] = {kBands, kFormant, kFocus, kHold};
constexpr int kEnvelopeAndGate[] = {kAttack, kRelease, kGate, kCons};
// The sidechain's source switch, the control after the parameters (LV2 only, as the editor is).
constexpr int kCarrierInput = kParamCount;
constexpr int kCarrierGroup[] = {kBus, kSource, kCarrier, kCarrierInput};
constexpr int kBandLevels[] = {kLow, kLoMid, kHiMid, kHigh};
constexpr int kOutput[] = {kDry, kDrive, kWidth, kOut};
constexpr ControlGroup kGroups[] = {{"INPUT", kInput},
                                    {"BANDS AND FILTERS", kBandsAndFilters},
                                    {"ENVELOPE AND GATE", kEnvelopeAndGate},
                                    {"CARRIER", kCarrierGroup},
                                    {"BAND LEVELS", kBandLevels},
                                    {"OUTPUT", kOutput}};

// The table is indexed by parameter first, then by program.
float programValue(int parameter, int program) { return kProgramValues[parameter][program]; }
bool keptByPrograms(int parameter) { return kParamTable[parameter].routing; }

// Maps the choice's index to a count: 0 gives 8, 1 gives 12, anything higher 16. The value arrives
// as a float, hence the rounding. The result is never 0, so drawBands() can divide by it.
int bandCount(const DisplayState &state) {
  const auto choice = static_cast<int>(std::lround(state.parameters[kBands]));
  return choice <= 0 ? 8 : choice == 1 ? 12 : 16;
}

// Bars for the microphone (left of each band's pair) and the carrier (right), a scale in
// dB, and the input and output peaks at the right.
void drawBands(cairo_t *cr, const Rect &area, const DisplayState &state) {
  drawPanel(cr, area);
  // Leaves 34 at the left for the dB labels, 90 at the right for the two peak meters, and 20 below
  // for the band numbers. An area of 980 by 200 leaves bars of 856 by 170.
  const Rect bars{area.x + 34, area.y + 10, area.w - 34 - 90, area.h - 30};
  // Lines fall every 12 dB from the floor: -72, -60 and so on up to 0. The next would be 12, above
  // the top of 6, so the loop stops after seven.
  for (int step = 0; kBandDisplayFloorDb + 12.0f * static_cast<float>(step) <= kBandDisplayTopDb;
       ++step) {
    const float db = kBandDisplayFloorDb + 12.0f * static_cast<float>(step);
    // Cairo's y grows downwards, so the fraction is turned over to put the floor at the bottom.
    const double y =
        bars.y + bars.h * (1.0 - dbFraction(db, kBandDisplayFloorDb, kBandDisplayTopDb));
    drawText(cr, std::to_string(static_cast<int>(db)), area.x + 4, y + 4, 10, kDimText, false);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.06);
    cairo_rectangle(cr, bars.x, y, bars.w, 1);
    cairo_fill(cr);
  }
  const int bands = bandCount(state);
  // With 16 bands in 856 units a slot is 53.5 wide and each bar about 19.3; the inset of 0.12 and
  // the two bars leave a gap before the next pair.
  const double slot = bars.w / bands;
  const double barWidth = slot * 0.36;
  for (int b = 0; b < bands; ++b) {
    const double x = bars.x + slot * b + slot * 0.12;
    const Rect mic{x, bars.y, barWidth, bars.h};
    const Rect carrier{x + barWidth + 1, bars.y, barWidth, bars.h};
    // Levels and peak holds share the same meter indices; the flag only chooses which span is
    // read.
    const auto fraction = [&state](int meter, bool peak) {
      const float db = (peak ? state.meterPeaks : state.meters)[static_cast<size_t>(meter)];
      return dbFraction(db, kBandDisplayFloorDb, kBandDisplayTopDb);
    };
    drawBar(cr, mic, fraction(kMicBandMeter + b, false), kMicBar);
    drawBar(cr, carrier, fraction(kCarrierBandMeter + b, false), kCarrierBar);
    drawMark(cr, mic, fraction(kMicBandMeter + b, true), kPeakHold);
    drawMark(cr, carrier, fraction(kCarrierBandMeter + b, true), kPeakHold);
    drawCentredText(cr, std::to_string(b + 1), x + barWidth, bars.y + bars.h + 14, 9, kDimText);
  }
  // Input and output peaks.
  const char *labels[] = {"IN", "OUT"};
  const int meters[] = {kInputPeakMeter, kOutputPeakMeter};
  for (int k = 0; k < 2; ++k) {
    // The two meters start 80 and 40 from the right edge, inside the 90 kept free of bars.
    const Rect meter{area.x + area.w - 80 + 40 * k, bars.y, 22, bars.h};
    cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
    cairo_rectangle(cr, meter.x, meter.y, meter.w, meter.h);
    cairo_fill(cr);
    const float db = state.meters[static_cast<size_t>(meters[k])];
    // Above 0 dB the bar turns red; the scale runs on to 6 dB, so the excess can be seen.
    drawBar(cr, meter, dbFraction(db, kBandDisplayFloorDb, kBandDisplayTopDb),
            db > 0.0f ? kSilent : kLive);
    drawMark(cr, meter,
             dbFraction(state.meterPeaks[static_cast<size_t>(meters[k])], kBandDisplayFloorDb,
                        kBandDisplayTopDb),
             kPeakHold);
    drawCentredText(cr, labels[k], meter.x + meter.w / 2, bars.y + bars.h + 14, 9, kDimText);
  }
}

// "Sidechain", "Bus 2: live, 256-frame blocks", "Bus 3: no sender", "Bus 1: stale",
// "No link".
std::string carrierStatus(const DisplayState &state, const Colour **colour) {
  // The status code arrives as a float meter and is rounded back to an integer for the switch.
  const auto status = static_cast<int>(std::lround(state.meters[kCarrierStatusMeter]));
  // The parameter counts buses from 0, the text from 1: a value of 1 reads "Bus 2".
  const int bus = static_cast<int>(std::lround(state.parameters[kBus])) + 1;
  const std::string busName = "Bus " + std::to_string(bus);
  const float level = state.meters[kCarrierLevelMeter];
  // A level of -18.4 reads ", -18 dB"; one at or below the floor reads ", silent".
  const std::string levelText =
      level > kCarrierLevelFloorDb
          ? ", " + std::to_string(static_cast<int>(std::lround(level))) + " dB"
          : ", silent";
  // A code without a case of its own is shown as no link.
  switch (status) {
  case kCarrierFromSidechain:
    *colour = level > kCarrierLevelFloorDb ? &kLive : &kWaiting;
    return "Carrier: Sidechain" + levelText;
  case 3: {
    *colour = &kLive;
    // A block size of 0 or less is left out of the text.
    const long block = std::lround(state.meters[kCarrierBlockMeter]);
    const std::string blockText =
        block > 0 ? ", " + std::to_string(block) + "-frame blocks" : std::string();
    return "Carrier: " + busName + ": live" + blockText + levelText;
  }
  case 2:
    *colour = &kWaiting;
    return "Carrier: " + busName + ": stale";
  case 1:
    *colour = &kSilent;
    return "Carrier: " + busName + ": no sender";
  default:
    *colour = &kSilent;
    return "Carrier: no link";
  }
}

constexpr EditorDescription kDescription = [] {
  EditorDescription d;
  d.title = "COBALTMOUTH";
  d.parameters = kParamTable;
  d.meters = kMeterTable;
  d.ports = {2, 2, true, 0, 0, false};
  // Needed by kCarrierInput in the carrier group: that index lies just past the parameter table
  // and names this switch.
  d.sidechain = &kCarrierPorts;
  d.groups = kGroups;
  d.programNames = kProgramNames;
  d.programValue = programValue;
  d.keptByPrograms = keptByPrograms;
  d.displayHeight = 200;
  d.drawDisplay = drawBands;
  d.statusLine = carrierStatus;
  // At this width layoutEditor() puts the six groups in two rows of three, the second ending at
  // 488, just inside the height. Wider groups or a taller display need a new size.
  d.width = 1000;
  d.height = 500;
  return d;
}();

} // namespace

// The constant lives as long as the program, so callers may keep its address.
const EditorDescription &vocoderEditor() { return kDescription; }

} // namespace tov::ui
