// SPDX-License-Identifier: MIT
// The editors' colours, by role. The tests find the band display's bars by these.
#pragma once

#include <cstdint>

namespace tov::ui {

struct Colour {
  uint8_t r, g, b;
  constexpr double red() const { return r / 255.0; }
  constexpr double green() const { return g / 255.0; }
  constexpr double blue() const { return b / 255.0; }
};

inline constexpr Colour kBackground{24, 27, 34};
inline constexpr Colour kPanel{36, 41, 51};
inline constexpr Colour kText{220, 224, 232};
inline constexpr Colour kDimText{130, 138, 152};
inline constexpr Colour kAccent{96, 170, 255};     // knob arcs, switches that are on
inline constexpr Colour kMicBar{80, 160, 255};     // the microphone's band levels
inline constexpr Colour kCarrierBar{255, 170, 60}; // the carrier's band levels
inline constexpr Colour kPeakHold{250, 250, 250};
inline constexpr Colour kLive{90, 210, 120};    // a carrier or bus that is heard
inline constexpr Colour kSilent{220, 80, 80};   // nothing heard: no sender, stale, off
inline constexpr Colour kWaiting{230, 200, 80}; // waiting for a bus, or a stale one

} // namespace tov::ui
