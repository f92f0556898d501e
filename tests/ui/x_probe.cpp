// SPDX-License-Identifier: MIT
// Finds an editor's window inside another program (jalv) and drives it with XTest:
// `find EDITOR` prints the id of the first window of the editor's own size under the root;
// `button EDITOR ID N PARAMETER` presses and releases button N on a parameter's control;
// `key EDITOR ID` presses the keyboard's lowest key and holds it, `release` lets it go;
// `shot EDITOR ID PATH` writes the window as a PNG and prints how many of its pixels are in
// the colour of a live bus. EDITOR is vocoder, carrier or send.
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tests/ui/x11_test.h"
#include "ui/carrier_editor.h"
#include "ui/editor_layout.h"
#include "ui/palette.h"
#include "ui/send_editor.h"
#include "ui/vocoder_editor.h"

namespace {

Window findBySize(Display *display, Window window, int width, int height) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) && attributes.width == width &&
      attributes.height == height && attributes.map_state == IsViewable)
    return window;
  Window root = 0;
  Window parent = 0;
  Window *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i)
    found = findBySize(display, children[i], width, height);
  if (children != nullptr) XFree(children);
  return found;
}

const tov::ui::EditorDescription *editorNamed(std::string_view name) {
  if (name == "vocoder") return &tov::ui::vocoderEditor();
  if (name == "carrier") return &tov::ui::carrierEditor();
  if (name == "send") return &tov::ui::sendEditor();
  return nullptr;
}

// Moves the pointer to a point of the window and presses `button` there (and releases it,
// unless `hold`).
void press(Display *display, Window window, double x, double y, unsigned button,
           bool hold = false) {
  int rootX = 0;
  int rootY = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), static_cast<int>(x),
                        static_cast<int>(y), &rootX, &rootY, &child);
  XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
  XTestFakeButtonEvent(display, button, True, CurrentTime);
  XSync(display, False);
  if (hold) return;
  XTestFakeButtonEvent(display, button, False, CurrentTime);
  XSync(display, False);
}

int shot(Display *display, Window window, const char *path) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, window, &a)) return 1;
  XImage *image = XGetImage(display, window, 0, 0, static_cast<unsigned>(a.width),
                            static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (image == nullptr) return 1;
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.width, a.height);
  cairo_surface_flush(surface);
  unsigned char *data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < a.height; ++y) {
    auto *row = reinterpret_cast<uint32_t *>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < a.width; ++x)
      row[x] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
  }
  cairo_surface_mark_dirty(surface);
  XDestroyImage(image);
  const uint32_t live =
      (uint32_t{tov::ui::kLive.r} << 16) | (uint32_t{tov::ui::kLive.g} << 8) | tov::ui::kLive.b;
  int count = 0;
  for (int y = 0; y < a.height; ++y) {
    const auto *row = reinterpret_cast<const uint32_t *>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < a.width; ++x) count += (row[x] & 0xFFFFFFu) == live ? 1 : 0;
  }
  std::printf("%d\n", count);
  const bool written = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr || argc < 2) return 2;
  int status = 2;
  const tov::ui::EditorDescription *editor = argc >= 3 ? editorNamed(argv[2]) : nullptr;
  if (std::strcmp(argv[1], "find") == 0 && editor != nullptr) {
    const Window found =
        findBySize(display, DefaultRootWindow(display), static_cast<int>(editor->width),
                   static_cast<int>(editor->height));
    if (found != 0) std::printf("%lu\n", found);
    status = found != 0 ? 0 : 1;
  } else if (std::strcmp(argv[1], "button") == 0 && editor != nullptr && argc == 6) {
    const Window window = std::strtoul(argv[3], nullptr, 10);
    for (const tov::ui::ControlPlace &c : tov::ui::layoutEditor(*editor).controls) {
      if (editor->parameters[static_cast<size_t>(c.parameter)].id != argv[5]) continue;
      press(display, window, c.widget.x + c.widget.w / 2, c.widget.y + c.widget.h / 2,
            static_cast<unsigned>(std::atoi(argv[4])));
      status = 0;
    }
  } else if (std::strcmp(argv[1], "key") == 0 && editor != nullptr && argc == 4) {
    const tov::ui::Rect keyboard = tov::ui::layoutEditor(*editor).keyboard;
    press(display, std::strtoul(argv[3], nullptr, 10), keyboard.x + 5, keyboard.y + keyboard.h - 5,
          1);
    status = 0;
  } else if (std::strcmp(argv[1], "shot") == 0 && argc == 5) {
    status = shot(display, std::strtoul(argv[3], nullptr, 10), argv[4]);
  }
  XCloseDisplay(display);
  return status;
}
