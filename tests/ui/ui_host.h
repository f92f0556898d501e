// SPDX-License-Identifier: MIT
// A host for the editors, as an LV2 host embeds one: it loads the UI binary with dlopen,
// instantiates it in a parent window of its own, sends it port values and pointer and key
// events (XTest), records what the editor writes and the gestures it sends, and takes
// screenshots.
#pragma once

#include <cairo.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <map>
#include <string>
#include <vector>

#include "tests/ui/x11_test.h"

namespace uitest {

struct Written {
  uint32_t port;
  uint32_t format; // 0 a float, else an atom's event transfer
  float value;
  std::vector<uint8_t> bytes; // an atom's body
};

struct Gesture {
  uint32_t port;
  bool grabbed;
};

// One editor in one parent window.
class UiHost {
public:
  // `binary` the UI library, `uri` its UI's URI, `plugin` the plug-in's.
  // A `scaleFactor` above 0 is offered as the host's ui:scaleFactor option.
  UiHost(const std::string &binary, const char *uri, const char *plugin, float scaleFactor = 0.0f);
  ~UiHost();
  UiHost(const UiHost &) = delete;
  UiHost &operator=(const UiHost &) = delete;

  bool ok() const { return handle_ != nullptr; }
  // Why the editor is not there when it is not: the step that failed.
  const std::string &failure() const { return failure_; }
  Window editorWindow() const { return editor_; }
  void portEvent(uint32_t port, float value);
  // Idle calls until the editor has taken every event the server has for it.
  void idle();
  // Pointer and keys, in the editor window's pixels.
  void move(int x, int y);
  void button(unsigned button, bool down);
  void click(int x, int y);
  void key(unsigned long keysym, bool shift = false);
  void type(const std::string &text);
  void shift(bool down);
  // The editor window as it is drawn, kept as a PNG at `path` when it is not empty.
  cairo_surface_t *screenshot(const std::string &path);
  void resizeParent(int width, int height);
  void hide();
  void show();
  // Destroys the editor (the host closes it); the host's window stays.
  void close();
  int width() const;
  int height() const;
  LV2_URID map(const char *uri);

  std::vector<Written> written;
  std::vector<Gesture> gestures;
  int requestedWidth = 0;
  int requestedHeight = 0;

private:
  static void write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format,
                    const void *buffer);
  static void touch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed);
  static int resize(LV2UI_Feature_Handle handle, int width, int height);
  static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char *uri);

  Display *display_ = nullptr;
  Window parent_ = 0;
  Window editor_ = 0;
  void *library_ = nullptr;
  const LV2UI_Descriptor *descriptor_ = nullptr;
  LV2UI_Handle handle_ = nullptr;
  const LV2UI_Idle_Interface *idle_ = nullptr;
  LV2UI_Touch touchFeature_{};
  LV2UI_Resize resizeFeature_{};
  LV2_URID_Map mapFeature_{};
  float scaleFactor_ = 0.0f;
  std::map<std::string, LV2_URID> uris_;
  std::string failure_;
};

} // namespace uitest
