// SPDX-License-Identifier: MIT
// tov::ui::Editor: one plug-in editor in an X11 window of its own inside the host's
// (ui:parent), drawn with cairo and driven by the host's idle calls. It sees the plug-in
// only through its ports: parameter values in and out, meter values in, MIDI out.
#pragma once

#include <cairo.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <string>
#include <vector>

#include "lv2/lv2_ports.h"
#include "ui/editor_description.h"
#include "ui/editor_layout.h"
#include "ui/x11.h"

namespace tov::ui {

// What the host gave the editor.
struct HostLink {
  LV2UI_Write_Function write = nullptr;
  LV2UI_Controller controller = nullptr;
  const LV2UI_Touch *touch = nullptr;   // null when the host offers no gestures
  const LV2UI_Resize *resize = nullptr; // null when the host takes no size requests
  LV2_URID eventTransfer = 0;           // 0 when the host maps no URIDs: no keyboard
  LV2_URID midiEvent = 0;
  // The host's scale factor (ui:scaleFactor), 0 when it gives none: the editor opens at its
  // size times this.
  float scaleFactor = 0.0f;
};

class Editor {
public:
  Editor(const EditorDescription &description, Window parent, const HostLink &host);
  ~Editor();
  Editor(const Editor &) = delete;
  Editor &operator=(const Editor &) = delete;

  bool ok() const { return window_ != 0; }
  Window window() const { return window_; }
  // A value the host sends for a port: a parameter's or a meter's.
  void portEvent(uint32_t port, uint32_t size, uint32_t format, const void *buffer);
  // The host's idle call: takes the window's events and draws what changed.
  void idle();

private:
  struct Popup {
    bool open = false;
    int parameter = -1; // -1: the programs
    Rect area;
    std::vector<std::string> items;
  };

  void layout();
  void draw();
  void drawControl(cairo_t *cr, const ControlPlace &control);
  void drawPopup(cairo_t *cr);
  void drawKeyboard(cairo_t *cr);
  void handle(const XEvent &event);
  void press(double x, double y, unsigned button, unsigned state, Time time);
  void release();
  void motion(double y, unsigned state);
  void key(XKeyEvent &event);
  void openPopup(int parameter, const Rect &below);
  void choose(int item);
  void sendNote(int note, bool on);
  void resized(int width, int height);

  // What control `parameter` is: a parameter's row, or the sidechain's source switch.
  const ParamSpec &spec(int parameter) const;
  uint32_t portOf(int parameter) const;
  // Writes a parameter's plain value to its port (clamped, whole where the kind is).
  void write(int parameter, float plain);
  void gesture(int parameter, bool grabbed);
  float normalized(int parameter) const;

  const EditorDescription &description_;
  HostLink host_;
  lv2::PortLayout ports_;
  // The sidechain's source switch as a choice, the control after the parameters.
  ParamSpec sourceSpec_;
  Display *x_ = nullptr;
  Window window_ = 0;
  cairo_surface_t *surface_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  double scale_ = 1.0;
  bool dirty_ = true;

  std::vector<float> values_;
  std::vector<float> meters_;
  std::vector<float> peaks_;
  std::vector<int> peakAge_; // meter updates since each peak was set
  std::vector<ControlPlace> controls_;
  std::vector<GroupPlace> groups_;
  Rect displayArea_;
  Rect programs_;
  Rect keyboard_;
  Popup popup_;

  // The control being dragged, where the drag began, and the last press (double-click).
  int dragging_ = -1;
  double dragY_ = 0;
  float dragFrom_ = 0;
  int lastPressed_ = -1;
  Time lastPressTime_ = 0;
  // The value being typed, and the parameter it is for (-1: none).
  int editing_ = -1;
  std::string typed_;
  int noteDown_ = -1;
};

} // namespace tov::ui
