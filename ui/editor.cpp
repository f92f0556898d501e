// SPDX-License-Identifier: MIT
#include "ui/editor.h"

#include <lv2/atom/atom.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/drawing.h"
#include "ui/palette.h"

namespace tov::ui {

namespace {

// A drag of this many editor units moves a control over its whole range; Shift ten times
// finer.
constexpr double kDragRange = 200;
// Meter updates a peak holds before it falls back to the meter's value.
constexpr int kPeakHoldUpdates = 45;
constexpr Time kDoubleClick = 400; // ms of the X server's clock
constexpr int kFirstNote = 48;     // the keyboard's lowest key, C3
// Two octaves and the C above them, notes 48 to 72, of which 15 are white.
constexpr int kKeys = 25;

// The remainder is the note's place in its octave, with C as 0, so the test holds for any octave
// of non-negative notes.
bool isWhiteKey(int note) {
  const int n = note % 12;
  return n == 0 || n == 2 || n == 4 || n == 5 || n == 7 || n == 9 || n == 11;
}

// The note under a point of the keyboard, -1 for none: black keys lie over the white ones.
int noteAt(const Rect &keyboard, double x, double y) {
  if (!keyboard.contains(x, y)) return -1;
  int whites = 0;
  for (int k = 0; k < kKeys; ++k) whites += isWhiteKey(kFirstNote + k) ? 1 : 0;
  const double keyWidth = keyboard.w / whites;
  int white = 0;
  // Black keys are tried first because they cover parts of the white ones. Each straddles the
  // boundary after the white keys counted so far. With white keys 20 wide, note 49 covers 14 to 26
  // in the upper 60 percent, so a point at 15 gives 49 near the top but 48 lower down.
  for (int k = 0; k < kKeys; ++k) {
    const int note = kFirstNote + k;
    if (isWhiteKey(note)) {
      ++white;
      continue;
    }
    const double left = keyboard.x + white * keyWidth - keyWidth * 0.3;
    if (y < keyboard.y + keyboard.h * 0.6 && x >= left && x < left + keyWidth * 0.6) return note;
  }
  white = static_cast<int>((x - keyboard.x) / keyWidth);
  // Turns the index of a white key into its note by counting down over the white keys: index 2
  // passes 48 and 50 and stops at 52.
  for (int k = 0; k < kKeys; ++k) {
    const int note = kFirstNote + k;
    if (!isWhiteKey(note)) continue;
    if (white-- == 0) return note;
  }
  return -1;
}

// The sidechain's source port as a choice parameter: its texts, "Auto" by default, as the
// bundle declares it.
ParamSpec sourceChoice(const SidechainPorts *sidechain) {
  ParamSpec spec;
  if (sidechain == nullptr) return spec;
  spec.id = sidechain->sourceSymbol;
  spec.name = sidechain->sourceName;
  spec.kind = ParamKind::Choice;
  // A choice's value is the index of its text, so three texts give a range of 0 to 2.
  spec.max = static_cast<float>(sidechain->sourceChoices.size()) - 1.0f;
  spec.defaultValue = static_cast<float>(SidechainSource::Auto);
  spec.decimals = 0;
  spec.comment = sidechain->sourceComment;
  spec.choices = sidechain->sourceChoices;
  spec.routing = true;
  return spec;
}

} // namespace

// The description is kept by reference and must outlive the editor. Without a display the
// constructor stops early: window_ stays 0, ok() is false and idle() does nothing, while
// portEvent() can still store values.
Editor::Editor(const EditorDescription &description, Window parent, const HostLink &host)
    : description_(description), host_(host),
      ports_(lv2::PortCounts{
          description.ports.audioIns, description.ports.audioOuts, description.ports.hasSidechain,
          static_cast<int32_t>(description.parameters.size()),
          static_cast<int32_t>(description.meters.size()), description.ports.sendsMidi}),
      sourceSpec_(sourceChoice(description.sidechain)),
      values_(description.parameters.size() + (description.sidechain != nullptr ? 1 : 0)),
      meters_(description.meters.size()), peaks_(description.meters.size()),
      peakAge_(description.meters.size(), 0) {
  // The sidechain's source, when there is one, takes the slot after the last parameter; spec()
  // already resolves that index here because sourceSpec_ is initialised before the body runs.
  for (size_t i = 0; i < values_.size(); ++i) values_[i] = spec(static_cast<int>(i)).defaultValue;
  // Peaks start at the meter's minimum too, so the first value at or above it becomes the peak.
  for (size_t i = 0; i < meters_.size(); ++i) meters_[i] = peaks_[i] = description.meters[i].min;
  x_ = XOpenDisplay(nullptr);
  if (x_ == nullptr) return;
  // A factor of zero or less means the editor's own size. Otherwise it is limited to the supported
  // scales: a description 800 wide with a factor of 1.5 opens at 1200 pixels, if 1.5 is within
  // them.
  const double opening = host.scaleFactor > 0.0f ? std::clamp(static_cast<double>(host.scaleFactor),
                                                              kSmallestScale, kLargestScale)
                                                 : 1.0;
  width_ = static_cast<int>(std::lround(description.width * opening));
  height_ = static_cast<int>(std::lround(description.height * opening));
  const int screen = DefaultScreen(x_);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(x_, screen);
  // idle() sees only the events selected here. StructureNotifyMask brings the size changes, and
  // PointerMotionMask the movement that drives a drag.
  attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                          KeyPressMask | StructureNotifyMask;
  // With no parent given, the window becomes a child of the root, that is, a top-level window.
  window_ = XCreateWindow(x_, parent != 0 ? parent : RootWindow(x_, screen), 0, 0,
                          static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0,
                          CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask,
                          &attributes);
  // Sensible limits for hosts that honour them: from a small touch screen to a 4K desktop.
  XSizeHints hints{};
  hints.flags = PMinSize | PMaxSize | PBaseSize;
  hints.min_width = static_cast<int>(description.width * kSmallestScale);
  hints.min_height = static_cast<int>(description.height * kSmallestScale);
  hints.max_width = static_cast<int>(description.width * kLargestScale);
  hints.max_height = static_cast<int>(description.height * kLargestScale);
  hints.base_width = width_;
  hints.base_height = height_;
  XSetWMNormalHints(x_, window_, &hints);
  surface_ = cairo_xlib_surface_create(x_, window_, DefaultVisual(x_, screen), width_, height_);
  XMapRaised(x_, window_);
  // The window exists on the server before the host is given it: the host's own connection
  // may use it at once (to query, reparent or resize it).
  XSync(x_, False);
  if (host_.resize != nullptr) host_.resize->ui_resize(host_.resize->handle, width_, height_);
  // Places are in editor units and do not depend on the window's size, so computing them once is
  // enough; draw() scales them.
  layout();
}

// The order matters: the cairo surface uses the window and the connection, and the window needs
// the connection to be destroyed, so the display is closed last.
Editor::~Editor() {
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
  if (x_ == nullptr) return;
  if (window_ != 0) XDestroyWindow(x_, window_);
  XCloseDisplay(x_);
}

void Editor::layout() {
  const EditorLayout layout = layoutEditor(description_);
  displayArea_ = layout.display;
  programs_ = layout.programs;
  keyboard_ = layout.keyboard;
  controls_ = layout.controls;
  groups_ = layout.groups;
}

// Any index outside the parameters, a negative one included since it turns into a huge size_t,
// gives the source's spec. Callers that also index values_ must therefore stay within its size
// themselves.
const ParamSpec &Editor::spec(int parameter) const {
  const auto at = static_cast<size_t>(parameter);
  return at < description_.parameters.size() ? description_.parameters[at] : sourceSpec_;
}

// Parameter ports are consecutive. With 10 parameters, indices 0 to 9 map to firstParameter
// onwards and 10 to the sidechain's source port.
uint32_t Editor::portOf(int parameter) const {
  const auto at = static_cast<size_t>(parameter);
  return at < description_.parameters.size() ? ports_.firstParameter + static_cast<uint32_t>(at)
                                             : ports_.sidechainSource;
}

float Editor::normalized(int parameter) const {
  return spec(parameter).toNormalized(values_[static_cast<size_t>(parameter)]);
}

// The single way a control's value changes from inside the editor. It stores the value before
// telling the host, so the same value coming back through portEvent() causes no further redraw.
void Editor::write(int parameter, float plain) {
  const ParamSpec &spec = this->spec(parameter);
  // The bounds are sorted first because std::clamp needs them in order and a spec may run from
  // high to low.
  float value = std::clamp(plain, std::min(spec.min, spec.max), std::max(spec.min, spec.max));
  if (spec.kind != ParamKind::Float) value = std::round(value);
  values_[static_cast<size_t>(parameter)] = value;
  dirty_ = true;
  // Format 0 is LV2's plain float for a control port, the same form portEvent() accepts.
  if (host_.write != nullptr)
    host_.write(host_.controller, portOf(parameter), sizeof(float), 0, &value);
}

// Tells the host when the user takes hold of a control and lets go. Each true needs a matching
// false: clicks and wheel steps send both around one write, a drag sends the second from
// release().
void Editor::gesture(int parameter, bool grabbed) {
  if (host_.touch != nullptr) host_.touch->touch(host_.touch->handle, portOf(parameter), grabbed);
}

void Editor::portEvent(uint32_t port, uint32_t size, uint32_t format, const void *buffer) {
  // Only single floats are taken; other formats, such as atoms, are ignored.
  if (format != 0 || size != sizeof(float) || buffer == nullptr) return;
  float value = 0.0f;
  // Copied bytewise since the buffer is untyped and its alignment is not known.
  std::memcpy(&value, buffer, sizeof value);
  if (!std::isfinite(value)) return;
  lv2::PortKind kind{};
  int32_t position = 0;
  if (!ports_.locate(port, kind, position)) return;
  auto at = static_cast<size_t>(position);
  // The source port is treated as one more parameter, at the index just past the real ones, so
  // that it shares the storing and redrawing below.
  if (kind == lv2::PortKind::SidechainSource && description_.sidechain != nullptr) {
    kind = lv2::PortKind::Parameter;
    at = description_.parameters.size();
    position = static_cast<int32_t>(at);
  }
  if (kind == lv2::PortKind::Parameter && at < values_.size()) {
    // A value the host moves while the user drags it is the user's until release.
    if (position != dragging_ && values_[at] != value) {
      values_[at] = value;
      dirty_ = true;
    }
  } else if (kind == lv2::PortKind::Meter && at < meters_.size()) {
    if (meters_[at] != value) dirty_ = true;
    meters_[at] = value;
    // A value at or above the peak replaces it and restarts the count. Lower values only age it:
    // 45 of them leave the peak standing and the 46th becomes the new peak. The hold is thus
    // counted in updates, not in time.
    if (value >= peaks_[at] || ++peakAge_[at] > kPeakHoldUpdates) {
      if (peaks_[at] != value) dirty_ = true;
      peaks_[at] = value;
      peakAge_[at] = 0;
    }
  }
}

// All waiting events are handled before drawing, so a burst of motion or expose events costs one
// frame at most. Without a change nothing is drawn.
void Editor::idle() {
  if (x_ == nullptr) return;
  while (XPending(x_) > 0) {
    XEvent event;
    XNextEvent(x_, &event);
    handle(event);
  }
  if (dirty_) draw();
}

void Editor::resized(int width, int height) {
  // ConfigureNotify also arrives when the window only moves, which needs no new frame.
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  // Cairo does not learn of an Xlib window's new size by itself and would go on drawing to the old
  // bounds.
  cairo_xlib_surface_set_size(surface_, width_, height_);
  dirty_ = true;
}

void Editor::handle(const XEvent &event) {
  // Events come in pixels and the places are in editor units, so positions are divided by the
  // scale of the last frame drawn, the one the user clicked on. At scale 1.5, pixel 300 is unit
  // 200.
  const double scale = scale_ > 0 ? scale_ : 1.0;
  switch (event.type) {
  case Expose:
    dirty_ = true;
    break;
  case ConfigureNotify:
    resized(event.xconfigure.width, event.xconfigure.height);
    break;
  case ButtonPress:
    press(event.xbutton.x / scale, event.xbutton.y / scale, event.xbutton.button,
          event.xbutton.state, event.xbutton.time);
    break;
  case ButtonRelease:
    if (event.xbutton.button == Button1) release();
    break;
  case MotionNotify:
    motion(event.xmotion.y / scale, event.xmotion.state);
    break;
  case KeyPress: {
    // XLookupString takes a pointer to a non-const event, hence the copy.
    XKeyEvent keyEvent = event.xkey;
    key(keyEvent);
    break;
  }
  default:
    break;
  }
}

// Tests what lies under the pointer from the top down: an open popup, the program menu, the
// keyboard, then the controls. The first that takes the press ends the search.
void Editor::press(double x, double y, unsigned button, unsigned state, Time time) {
  // Typed values need the keyboard focus, which a window inside the host's does not get by being
  // clicked.
  XSetInputFocus(x_, window_, RevertToParent, CurrentTime);
  // An open popup swallows every press, the wheel included. A left press outside its area closes
  // it without choosing.
  if (popup_.open) {
    if (button == Button1) {
      // The row height has to match the 20 used in openPopup() and drawPopup(). A press 45 units
      // below the popup's top gives item 2, the third row.
      const double row = 20;
      const int item =
          popup_.area.contains(x, y) ? static_cast<int>((y - popup_.area.y) / row) : -1;
      if (item >= 0) choose(item);
      popup_.open = false;
      dirty_ = true;
    }
    return;
  }
  if (button == Button1 && programs_.contains(x, y) && !description_.programNames.empty()) {
    openPopup(-1, programs_);
    return;
  }
  if (button == Button1 && host_.eventTransfer != 0) {
    const int note = noteAt(keyboard_, x, y);
    if (note >= 0) {
      sendNote(note, true);
      // Remembered so that release() ends this note even if the pointer has left the key by then.
      noteDown_ = note;
      dirty_ = true;
      return;
    }
  }
  for (const ControlPlace &control : controls_) {
    const int p = control.parameter;
    const ParamSpec &spec = this->spec(p);
    const bool onValue = control.value.contains(x, y);
    if (!control.widget.contains(x, y) && !onValue) continue;
    // X reports the wheel as buttons 4 (up) and 5 (down). Each notch is a complete gesture: a
    // hundredth of the range for a float, a thousandth with Shift, and one whole step for other
    // kinds, which write() keeps in range.
    if (button == Button4 || button == Button5) {
      const float direction = button == Button4 ? 1.0f : -1.0f;
      gesture(p, true);
      if (spec.kind == ParamKind::Float) {
        const float step = (state & ShiftMask) != 0 ? 0.001f : 0.01f;
        write(p, spec.toPlain(std::clamp(normalized(p) + direction * step, 0.0f, 1.0f)));
      } else {
        write(p, values_[static_cast<size_t>(p)] + direction);
      }
      gesture(p, false);
      return;
    }
    if (button != Button1) return;
    // Typing that was not confirmed with Enter is dropped here, not written.
    editing_ = -1;
    if (lastPressed_ == p && time - lastPressTime_ < kDoubleClick) {
      // A double click: the default, as one gesture.
      gesture(p, true);
      write(p, spec.defaultValue);
      gesture(p, false);
      // Forgetting the press keeps a third quick click from counting as another double click.
      // Presses at 1000, 1300 and 1500 ms give a first click, a reset to the default and a first
      // click again.
      lastPressed_ = -1;
      return;
    }
    lastPressed_ = p;
    lastPressTime_ = time;
    // Typing starts from an empty text, not from the current value. A switch has nothing to type,
    // so a press on its value area toggles it like the switch itself.
    if (onValue && spec.kind != ParamKind::Bool) {
      editing_ = p;
      typed_.clear();
      dirty_ = true;
      return;
    }
    if (spec.kind == ParamKind::Bool) {
      gesture(p, true);
      write(p, values_[static_cast<size_t>(p)] > 0.5f ? 0.0f : 1.0f);
      gesture(p, false);
    } else if (spec.kind == ParamKind::Choice) {
      openPopup(p, control.widget);
    } else {
      // A drag keeps its starting point and value for motion() to measure from. Its gesture stays
      // open until release().
      dragging_ = p;
      dragY_ = y;
      dragFrom_ = normalized(p);
      gesture(p, true);
    }
    return;
  }
  // Reached when the press hit no control: the next press cannot complete a double click, and
  // unconfirmed typing is dropped.
  lastPressed_ = -1;
  if (editing_ >= 0) {
    editing_ = -1;
    dirty_ = true;
  }
}

void Editor::motion(double y, unsigned state) {
  if (dragging_ < 0) return;
  const ParamSpec &spec = this->spec(dragging_);
  const double range = (state & ShiftMask) != 0 ? kDragRange * 10 : kDragRange;
  // Measured from where the drag began, so rounding does not add up over many small moves. Up is
  // positive: 50 units up is 50 / 200 = 0.25, taking 0.5 to 0.75, or to 0.525 with Shift.
  const auto moved = static_cast<float>((dragY_ - y) / range);
  const float target = std::clamp(dragFrom_ + moved, 0.0f, 1.0f);
  const float plain = spec.toPlain(target);
  // Pulling on past the end of the range gives the same value again, and the host is not told
  // twice.
  if (plain != values_[static_cast<size_t>(dragging_)]) write(dragging_, plain);
}

// Ends whatever the left press started, a note or a drag. Both markers are -1 when idle, so a
// release that follows neither does nothing.
void Editor::release() {
  if (noteDown_ >= 0) {
    sendNote(noteDown_, false);
    noteDown_ = -1;
    dirty_ = true;
  }
  if (dragging_ < 0) return;
  gesture(dragging_, false);
  dragging_ = -1;
}

void Editor::key(XKeyEvent &event) {
  if (editing_ < 0) return;
  char text[8] = {};
  KeySym symbol = 0;
  const int length = XLookupString(&event, text, sizeof text - 1, &symbol, nullptr);
  if (symbol == XK_Return || symbol == XK_KP_Enter) {
    float plain = 0.0f;
    const int p = editing_;
    editing_ = -1;
    // Text that does not parse closes the typing and leaves the parameter as it was.
    if (spec(p).parseValue(typed_.c_str(), plain)) {
      gesture(p, true);
      write(p, plain);
      gesture(p, false);
    }
  } else if (symbol == XK_Escape) {
    editing_ = -1;
  } else if (symbol == XK_BackSpace) {
    if (!typed_.empty()) typed_.pop_back();
  } else if (length > 0 && typed_.size() < 24) {
    typed_.append(text, static_cast<size_t>(length));
  }
  dirty_ = true;
}

// Fills and places the popup for one choice parameter, or for the programs when the index is
// negative. The items' order matters: a row's index is what choose() writes as the value or passes
// on as the program.
void Editor::openPopup(int parameter, const Rect &below) {
  popup_.items.clear();
  if (parameter < 0) {
    for (const char *name : description_.programNames) popup_.items.emplace_back(name);
  } else {
    for (std::string_view choice : spec(parameter).choices) popup_.items.emplace_back(choice);
  }
  popup_.parameter = parameter;
  const double rowHeight = 20;
  const double height = rowHeight * static_cast<double>(popup_.items.size());
  const double width = std::max(below.w, 150.0);
  double top = below.y + below.h;
  // A list that would run off the bottom is moved up, but not above the top edge. Eight items need
  // 160 units: below a control ending at 300 in an editor 400 high they would reach 460, so the
  // list starts at 240.
  if (top + height > description_.height) top = std::max(0.0, description_.height - height);
  const double left = std::min(below.x, description_.width - width);
  popup_.area = {left, top, width, height};
  popup_.open = true;
  dirty_ = true;
}

void Editor::choose(int item) {
  if (item < 0 || item >= static_cast<int>(popup_.items.size())) return;
  if (popup_.parameter >= 0) {
    gesture(popup_.parameter, true);
    write(popup_.parameter, static_cast<float>(item));
    gesture(popup_.parameter, false);
    return;
  }
  // A program: every parameter it holds, as its LV2 preset sets them.
  if (description_.programValue == nullptr) return;
  // The loop covers the description's parameters only, so the sidechain's source, in the slot
  // after them, keeps its value. Those that keptByPrograms names are left alone as well.
  for (int p = 0; p < static_cast<int>(description_.parameters.size()); ++p) {
    if (description_.keptByPrograms != nullptr && description_.keptByPrograms(p)) continue;
    write(p, description_.programValue(p, item));
  }
}

void Editor::sendNote(int note, bool on) {
  if (host_.write == nullptr || host_.eventTransfer == 0) return;
  // LV2 expects an atom's body right after its header. The three bytes need no alignment, so no
  // gap comes between them.
  struct {
    LV2_Atom atom;
    uint8_t midi[3];
  } event{};
  // The atom's size counts the MIDI bytes alone, without the header.
  event.atom.size = 3;
  event.atom.type = host_.midiEvent;
  // Note on or note off, on the first MIDI channel, with a fixed velocity of 100 for on.
  event.midi[0] = on ? 0x90 : 0x80;
  event.midi[1] = static_cast<uint8_t>(note);
  event.midi[2] = on ? 100 : 0;
  // The length is the 8-byte header plus 3, not sizeof event, which would include the padding at
  // the struct's end.
  host_.write(host_.controller, ports_.events, sizeof(LV2_Atom) + 3, host_.eventTransfer, &event);
}

// Builds the whole frame off screen and copies it to the window in one step, so a half-drawn
// editor is not shown. The order is the stacking order: title and display, groups, keyboard, and
// the popup last so that it covers the rest.
void Editor::draw() {
  dirty_ = false;
  // Kept for handle(), which turns pointer positions back into editor units with it.
  scale_ = editorScale(description_, width_, height_);
  cairo_surface_t *frame =
      cairo_surface_create_similar(surface_, CAIRO_CONTENT_COLOR, width_, height_);
  cairo_t *cr = cairo_create(frame);
  setColour(cr, kBackground);
  cairo_paint(cr);
  cairo_scale(cr, scale_, scale_);

  const DisplayState state{values_, meters_, peaks_};
  drawText(cr, description_.title, 10, 26, 18, kText, true);
  if (description_.statusLine != nullptr) {
    // After the title, whatever its length.
    cairo_text_extents_t title;
    const std::string titleText(description_.title);
    // Measured with the font that drawing the title left selected, so no other text may be drawn
    // in between.
    cairo_text_extents(cr, titleText.c_str(), &title);
    // The status is in the normal text colour unless statusLine points this at another.
    const Colour *colour = &kText;
    const std::string status = description_.statusLine(state, &colour);
    drawText(cr, status, 10 + title.x_advance + 24, 26, 13, *colour, false);
  }
  if (!description_.programNames.empty()) drawMenuBox(cr, programs_, "Presets", false);
  if (description_.drawDisplay != nullptr && displayArea_.h > 0)
    description_.drawDisplay(cr, displayArea_, state);

  for (size_t g = 0; g < groups_.size() && g < description_.groups.size(); ++g) {
    const GroupPlace &group = groups_[g];
    drawPanel(cr, group.panel);
    drawText(cr, description_.groups[g].title, group.panel.x + 6, group.panel.y + 13, 11, kDimText,
             true);
    // The controls of all groups lie in one list. A group's share starts at firstControl and is as
    // long as its parameter list.
    const size_t end = group.firstControl + description_.groups[g].parameters.size();
    for (size_t c = group.firstControl; c < end && c < controls_.size(); ++c)
      drawControl(cr, controls_[c]);
  }
  if (keyboard_.w > 0) drawKeyboard(cr);
  if (popup_.open) drawPopup(cr);
  cairo_destroy(cr);

  // This context has no scale, so the frame, already in window pixels, is copied one to one.
  cairo_t *window = cairo_create(surface_);
  cairo_set_source_surface(window, frame, 0, 0);
  cairo_paint(window);
  cairo_destroy(window);
  cairo_surface_destroy(frame);
  // Cairo hands over any drawing it still holds back before the round trip below, which then
  // covers it too.
  cairo_surface_flush(surface_);
  // A round trip, not just a flush: the server has drawn the frame when idle returns, so a
  // host that reads or shows the window next (on a connection of its own, which the server
  // need not serve after ours) sees this frame, and a busy server holds the editor back
  // instead of frames piling up in its queue.
  XSync(x_, False);
}

void Editor::drawControl(cairo_t *cr, const ControlPlace &control) {
  const int p = control.parameter;
  const ParamSpec &spec = this->spec(p);
  const float value = values_[static_cast<size_t>(p)];
  drawCentredText(cr, spec.name, control.widget.x + control.widget.w / 2, control.widget.y - 4, 11,
                  kText);
  if (spec.kind == ParamKind::Bool) {
    drawSwitch(cr, control.widget, value > 0.5f);
  } else if (spec.kind == ParamKind::Choice) {
    const auto index = static_cast<size_t>(
        std::clamp(static_cast<int>(value), 0, static_cast<int>(spec.choices.size()) - 1));
    // The box is 8 units wider than the widget on either side, to leave more room for the text.
    drawMenuBox(cr, {control.widget.x - 8, control.widget.y + 14, control.widget.w + 16, 22},
                spec.choices.empty() ? std::string() : std::string(spec.choices[index]), false);
  } else {
    drawKnob(cr, control.widget, spec.toNormalized(value), p == dragging_);
  }
  std::string text;
  if (editing_ == p) {
    text = typed_;
    // The underscore stands for the cursor and is not part of typed_.
    text.push_back('_');
  } else if (spec.kind != ParamKind::Choice && spec.kind != ParamKind::Bool) {
    text = spec.formatValue(value);
    if (!spec.unit.empty()) text.append(" ").append(spec.unit);
  }
  // Switches and choices show their state in the widget itself, so their text is empty and no box
  // is drawn unless one is being typed into.
  if (!text.empty()) drawValueBox(cr, control.value, text, editing_ == p);
}

void Editor::drawPopup(cairo_t *cr) {
  drawPanel(cr, popup_.area);
  for (size_t i = 0; i < popup_.items.size(); ++i) {
    const double y = popup_.area.y + 20.0 * static_cast<double>(i);
    // The row matching the current value is highlighted: a value of 2 marks the third. The program
    // list has no such row, since the editor does not keep which program was chosen last.
    const bool current = popup_.parameter >= 0 &&
                         static_cast<size_t>(values_[static_cast<size_t>(popup_.parameter)]) == i;
    drawText(cr, popup_.items[i], popup_.area.x + 8, y + 14, 12, current ? kAccent : kText,
             current);
  }
}

void Editor::drawKeyboard(cairo_t *cr) {
  int whites = 0;
  for (int k = 0; k < kKeys; ++k) whites += isWhiteKey(kFirstNote + k) ? 1 : 0;
  const double keyWidth = keyboard_.w / whites;
  int white = 0;
  for (int k = 0; k < kKeys; ++k) {
    const int note = kFirstNote + k;
    if (!isWhiteKey(note)) continue;
    // One unit less than the key's share leaves a gap that separates neighbouring white keys.
    const Rect key{keyboard_.x + white * keyWidth, keyboard_.y, keyWidth - 1, keyboard_.h};
    drawKey(cr, key, true, note == noteDown_);
    ++white;
  }
  // Black keys need a pass of their own after all the white ones, or the next white key would
  // paint over their right half.
  white = 0;
  for (int k = 0; k < kKeys; ++k) {
    const int note = kFirstNote + k;
    if (isWhiteKey(note)) {
      ++white;
      continue;
    }
    const Rect key{keyboard_.x + white * keyWidth - keyWidth * 0.3, keyboard_.y, keyWidth * 0.6,
                   keyboard_.h * 0.6};
    drawKey(cr, key, false, note == noteDown_);
  }
}

} // namespace tov::ui
